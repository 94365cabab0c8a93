// Differential suite of the fast path: the exported operation, which hands the conversion
// to the build's kernel (the ARMv6 forms under SRC_ZEL_ARM_OPT)
// and then stores what it carries, against the plain definition: two instances of one
// configuration, the same input, and after every call the same result, output bytes (guard
// zones included), byte count, state record and every other block of the instance.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "canary_buffer.h"
#include "instance.h"
#include "random_words.h"
#include "src_kernels.h"
#include "src_reference.h"
#include "src_zel_internal.h"

namespace {

using testsupport::CanaryBuffer;
using testsupport::RandomWords;

enum class Input {
    Random,       // any 16-bit sample (or 24-bit word for width 24)
    FullScale,    // -32768 and 32767 (or any word) in runs, the largest differences
    Beyond24,     // 24-bit words 8388608 and -8388608 alternating: the one word just past the
                  // range, whose offset OR of words plus 2^23 is exactly 2^24
};

struct FastCase {
    const char *name;
    int32_t in_rate, out_rate, channels, in_width, out_width, pack24, frame_len;
    Input input;
    int32_t calls;
};

void PrintTo(const FastCase &c, std::ostream *os) { *os << c.name; }

// The state record with the one pointer that differs between two instances (the staging
// buffer of 8-bit input, in the instance's own block) and the check word it enters cleared.
std::vector<unsigned char> state_bytes(const src_state &st)
{
    src_state copy = st;
    copy.in8_buf = nullptr;
    copy.check_word = 0;
    return srctest::bytes_of(copy);
}

class FastPathKernels : public ::testing::TestWithParam<FastCase> {};

TEST_P(FastPathKernels, EveryCallMatchesTheDefinition)
{
    const FastCase &c = GetParam();
    const srctest::Config config{.in_rate = c.in_rate, .out_rate = c.out_rate, .channels = c.channels,
                                 .in_width = c.in_width, .out_width = c.out_width, .pack24 = c.pack24,
                                 .mode = SRC_MODE_FAST, .frame_len = c.frame_len};
    srctest::Layout layout;
    layout.guard = 16;
    srctest::Instance ref(config, layout), opt(config, layout);
    ASSERT_TRUE(ref.ready());
    ASSERT_TRUE(opt.ready());

    RandomWords rng{UINT64_C(0xd1b54a32d192ed03) + static_cast<uint64_t>(c.in_rate * 7 + c.out_rate)};
    const size_t samples = static_cast<size_t>(c.frame_len) * static_cast<size_t>(c.channels);
    std::vector<int16_t> pcm16(samples);
    std::vector<int32_t> words(samples);
    ASSERT_GT(ref.table().out_buf_size, 0);
    const size_t out_size = static_cast<size_t>(ref.table().out_buf_size);
    for (int32_t call = 0; call < c.calls; ++call) {
        const bool run = rng.next() % 8 != 0;
        for (size_t i = 0; i < samples; ++i) {
            int32_t v = rng.word();
            if (c.input == Input::FullScale)
                v = run ? (i / 2 % 2 ? -32768 : 32767) : rng.extreme();
            pcm16[i] = static_cast<int16_t>(c.input == Input::FullScale ? (v < 0 ? -32768 : 32767) : v >> 16);
            words[i] = c.input == Input::FullScale ? v : v >> 8;
            if (c.input == Input::Beyond24)
                words[i] = (i + i / static_cast<size_t>(c.channels)) % 2 ? -8388608 : 8388608;
        }
        const void *in = c.in_width == 24 ? static_cast<const void *>(words.data()) : pcm16.data();
        ref.state()->in_ptr = in;
        opt.state()->in_ptr = in;
        CanaryBuffer<uint8_t> out_ref(out_size), out_opt(out_size);
        const int32_t rc_ref = srcfx::fast_process_reference(&ref.table(), out_ref.data());
        const int32_t rc_opt = src_zel_fast_process(&opt.table(), out_opt.data());
        ASSERT_EQ(rc_opt, rc_ref) << "call " << call;
        ASSERT_EQ(rc_ref, SRC_OK);
        ASSERT_EQ(opt.table().out_bytes, ref.table().out_bytes) << "call " << call;
        ASSERT_EQ(std::memcmp(out_opt.data() - 16, out_ref.data() - 16, out_size + 32), 0) << "call " << call;
        ASSERT_EQ(state_bytes(*opt.state()), state_bytes(*ref.state())) << "call " << call;
        for (int j = 1; j < ref.blocks(); ++j)
            ASSERT_EQ(std::memcmp(opt.base(j), ref.base(j), static_cast<size_t>(ref.size(j))), 0) << "block " << j;
        ASSERT_TRUE(opt.guards_intact());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, FastPathKernels,
    ::testing::Values(
        FastCase{"Stereo44100To48000", 44100, 48000, 2, 16, 16, 0, 128, Input::Random, 200},
        FastCase{"StereoFullScale44100To48000", 44100, 48000, 2, 16, 16, 0, 128, Input::FullScale, 200},
        FastCase{"Mono8000To192000", 8000, 192000, 1, 16, 16, 0, 32, Input::FullScale, 100},
        FastCase{"Mono192000To8000", 192000, 8000, 1, 16, 16, 0, 128, Input::Random, 100},
        FastCase{"StereoEqualRates", 48000, 48000, 2, 16, 16, 0, 77, Input::FullScale, 100},
        // Coprime rates into 191987 Hz: weights up to 32769, which with full-scale differences
        // carry the interpolation past the 16-bit range before the clamp.
        FastCase{"StereoCoprime44100To191987", 44100, 191987, 2, 16, 16, 0, 128, Input::FullScale, 300},
        FastCase{"MonoCoprime8000To191987", 8000, 191987, 1, 16, 16, 0, 101, Input::FullScale, 200},
        FastCase{"StereoCoprime44101To48000", 44101, 48000, 2, 16, 16, 0, 128, Input::FullScale, 100},
        FastCase{"StereoWidened8Bit", 22050, 44100, 2, 8, 16, 0, 64, Input::Random, 100},
        FastCase{"StereoShortFrame", 32000, 44100, 2, 16, 16, 0, 1, Input::FullScale, 300},
        // The general routine: any channel count, 24-bit input, 24-bit output forms, and
        // down-conversions whose runs of input frames it skips through.
        FastCase{"Trio44100To48000", 44100, 48000, 3, 16, 16, 0, 128, Input::Random, 20},
        FastCase{"Octo48000To44100", 48000, 44100, 8, 16, 16, 0, 100, Input::FullScale, 20},
        FastCase{"Packed24Output44100To48000", 44100, 48000, 2, 16, 24, 1, 128, Input::Random, 20},
        FastCase{"Word24Output48000To44100", 48000, 44100, 1, 16, 24, 0, 128, Input::Random, 20},
        FastCase{"Width24To16Bit44100To48000", 44100, 48000, 2, 24, 16, 0, 128, Input::Random, 100},
        FastCase{"Width24ToPacked5ch96000To44100", 96000, 44100, 5, 24, 24, 1, 128, Input::Random, 100},
        FastCase{"Width24ToWord7ch8000To48000", 8000, 48000, 7, 24, 24, 0, 33, Input::Random, 100},
        FastCase{"Stereo192000To8000", 192000, 8000, 2, 16, 16, 0, 128, Input::FullScale, 100},
        // A run whose length the reciprocal first overestimates by one (after an output at
        // phase 0 the run's remainder is exactly one output period).
        FastCase{"Stereo192000To96000", 192000, 96000, 2, 16, 16, 0, 128, Input::Random, 50},
        FastCase{"Stereo48000To44100Runs", 48000, 44100, 2, 16, 16, 0, 97, Input::Random, 100},
        FastCase{"Stereo24Packed192000To44100", 192000, 44100, 2, 24, 24, 1, 128, Input::Random, 50},
        FastCase{"Mono24Word48000To8000", 48000, 8000, 1, 24, 24, 0, 128, Input::Random, 50},
        FastCase{"Mono16Packed96000To22050", 96000, 22050, 1, 16, 24, 1, 111, Input::FullScale, 50},
        FastCase{"Widened8BitOcto44100To8000", 44100, 8000, 8, 8, 24, 1, 128, Input::Random, 50},
        // 24-bit words beyond the 24-bit range: the routine's call is redone by the plain loop.
        FastCase{"Width24BeyondRangeRunsPlain", 44100, 48000, 2, 24, 16, 0, 128, Input::FullScale, 20},
        // Only 8388608 beyond the range, alternating with -8388608, in every form of the one-
        // and two-channel routines and the general one: clamped as the definition clamps it.
        FastCase{"MonoBeyond24To16Bit", 44100, 48000, 1, 24, 16, 0, 128, Input::Beyond24, 4},
        FastCase{"MonoBeyond24ToPacked", 48000, 44100, 1, 24, 24, 1, 128, Input::Beyond24, 4},
        FastCase{"MonoBeyond24ToWord", 8000, 48000, 1, 24, 24, 0, 64, Input::Beyond24, 4},
        FastCase{"StereoBeyond24To16Bit", 48000, 44100, 2, 24, 16, 0, 128, Input::Beyond24, 4},
        FastCase{"StereoBeyond24ToPacked", 44100, 48000, 2, 24, 24, 1, 128, Input::Beyond24, 4},
        FastCase{"StereoBeyond24ToWord", 48000, 48000, 2, 24, 24, 0, 100, Input::Beyond24, 4},
        FastCase{"TrioBeyond24ToWord", 44100, 48000, 3, 24, 24, 0, 128, Input::Beyond24, 4},
        // Output rates where the reciprocal's correction matters (powers of two divide 2^32)
        // and the range ends, each up and down and in several forms.
        FastCase{"Stereo44100To8000", 44100, 8000, 2, 16, 16, 0, 128, Input::FullScale, 50},
        FastCase{"Stereo44100To8192", 44100, 8192, 2, 16, 16, 0, 128, Input::FullScale, 50},
        FastCase{"Stereo44100To16384", 44100, 16384, 2, 16, 16, 0, 128, Input::FullScale, 50},
        FastCase{"Stereo44100To32768", 44100, 32768, 2, 16, 16, 0, 128, Input::FullScale, 50},
        FastCase{"Stereo44100To65536", 44100, 65536, 2, 16, 16, 0, 128, Input::FullScale, 50},
        FastCase{"Stereo44100To131072", 44100, 131072, 2, 16, 16, 0, 128, Input::FullScale, 50},
        FastCase{"Stereo44100To192000", 44100, 192000, 2, 16, 16, 0, 128, Input::FullScale, 50},
        FastCase{"Octo24Packed11025To8000", 11025, 8000, 8, 24, 24, 1, 128, Input::Random, 30},
        FastCase{"Octo24Packed11025To8192", 11025, 8192, 8, 24, 24, 1, 128, Input::Random, 30},
        FastCase{"Octo24Packed11025To16384", 11025, 16384, 8, 24, 24, 1, 128, Input::Random, 30},
        FastCase{"Octo24Packed11025To32768", 11025, 32768, 8, 24, 24, 1, 128, Input::Random, 30},
        FastCase{"Octo24Packed11025To65536", 11025, 65536, 8, 24, 24, 1, 128, Input::Random, 30},
        FastCase{"Octo24Packed11025To131072", 11025, 131072, 8, 24, 24, 1, 128, Input::Random, 30},
        FastCase{"Octo24Packed11025To192000", 11025, 192000, 8, 24, 24, 1, 64, Input::Random, 30},
        FastCase{"Trio16Word192000To8000", 192000, 8000, 3, 16, 24, 0, 128, Input::FullScale, 50},
        FastCase{"Trio16Word192000To8192", 192000, 8192, 3, 16, 24, 0, 128, Input::FullScale, 50},
        FastCase{"Trio16Word192000To16384", 192000, 16384, 3, 16, 24, 0, 128, Input::FullScale, 50},
        FastCase{"Trio16Word192000To32768", 192000, 32768, 3, 16, 24, 0, 128, Input::FullScale, 50},
        FastCase{"Trio16Word192000To65536", 192000, 65536, 3, 16, 24, 0, 128, Input::FullScale, 50},
        FastCase{"Trio16Word192000To131072", 192000, 131072, 3, 16, 24, 0, 128, Input::FullScale, 50},
        FastCase{"Mono24To16Bit192000To192000", 192000, 192000, 1, 24, 16, 0, 128, Input::Random, 30},
        FastCase{"Quad16Packed37913To8192", 37913, 8192, 4, 16, 24, 1, 119, Input::Random, 50},
        FastCase{"Hexa24Word8000To173311", 8000, 173311, 6, 24, 24, 0, 40, Input::Random, 30}),
    [](const ::testing::TestParamInfo<FastCase> &info) { return std::string(info.param.name); });

// A run of input frames whose length the reciprocal first overestimates by one, so that the
// general routine's correction decides it: 192000 -> 95994 Hz from the accumulator
// -(2 out_rate - 1) leaves -out_rate + 1 after the run's first frame, and 95992 recip / 2^32
// is 1 where 95992 / 95994 is 0. Few rate pairs reach such a state, so the test sets it.
TEST(FastPathKernelState, RunLengthEstimateIsCorrected)
{
    const srctest::Config config{.in_rate = 192000, .out_rate = 95994, .channels = 2, .mode = SRC_MODE_FAST};
    srctest::Instance ref(config), opt(config);
    ASSERT_TRUE(ref.ready() && opt.ready());
    std::vector<int16_t> in(2 * SRC_BLOCK_LEN);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int16_t>(i % 4 < 2 ? 32767 - 1000 * static_cast<int>(i) : -32768);
    for (srctest::Instance *inst : {&ref, &opt}) {
        inst->state()->fast_phase = -(2 * 95994 - 1);
        inst->state()->in_ptr = in.data();
    }
    std::vector<uint8_t> out_ref(static_cast<size_t>(ref.table().out_buf_size));
    std::vector<uint8_t> out_opt(out_ref.size());
    ASSERT_EQ(srcfx::fast_process_reference(&ref.table(), out_ref.data()), SRC_OK);
    ASSERT_EQ(src_zel_fast_process(&opt.table(), out_opt.data()), SRC_OK);
    EXPECT_EQ(opt.table().out_bytes, ref.table().out_bytes);
    EXPECT_EQ(out_opt, out_ref);
    EXPECT_EQ(state_bytes(*opt.state()), state_bytes(*ref.state()));
}

// Stored samples outside the 16-bit range (a state no call leaves) go to the plain loop,
// which the routines' scaled samples would not reproduce.
TEST(FastPathKernelState, StoredWordsBeyondSixteenBitsRunThePlainLoop)
{
    srctest::Config config;
    config.mode = SRC_MODE_FAST;
    srctest::Instance ref(config), opt(config);
    ASSERT_TRUE(ref.ready() && opt.ready());
    for (srctest::Instance *inst : {&ref, &opt}) {
        inst->state()->fast_cur[0] = 70000;
        inst->state()->fast_prev[1] = -40000;
    }
    std::vector<int16_t> in(2 * SRC_BLOCK_LEN, 1234);
    ref.state()->in_ptr = in.data();
    opt.state()->in_ptr = in.data();
    std::vector<uint8_t> out_ref(static_cast<size_t>(ref.table().out_buf_size));
    std::vector<uint8_t> out_opt(out_ref.size());
    ASSERT_EQ(srcfx::fast_process_reference(&ref.table(), out_ref.data()), SRC_OK);
    ASSERT_EQ(src_zel_fast_process(&opt.table(), out_opt.data()), SRC_OK);
    EXPECT_EQ(opt.table().out_bytes, ref.table().out_bytes);
    EXPECT_EQ(out_opt, out_ref);
    EXPECT_EQ(state_bytes(*opt.state()), state_bytes(*ref.state()));
}

// A call with a 24-bit word outside the 24-bit range is the plain loop's: the kernel declines
// before it writes, so the output is as it was, wherever in the call the word lies, for every
// routine (one lane, two, the general one) and output form. A build without the kernel
// declines at once.
struct DeclineCase {
    const char *name;
    int32_t channels, out_width, pack24;
};

void PrintTo(const DeclineCase &c, std::ostream *os) { *os << c.name; }

class FastPathKernelDecline : public ::testing::TestWithParam<DeclineCase> {};

TEST_P(FastPathKernelDecline, WordBeyondTwentyFourBitsLeavesTheOutputUntouched)
{
    const DeclineCase &c = GetParam();
    const srctest::Config config{.channels = c.channels, .in_width = 24, .out_width = c.out_width,
                                 .pack24 = c.pack24, .mode = SRC_MODE_FAST};
    srctest::Instance inst(config);
    ASSERT_TRUE(inst.ready());
    const int32_t words = inst.state()->frame_len * c.channels;
    std::vector<int32_t> in(static_cast<size_t>(words));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int32_t>((i * 2654435761u) % (1u << 24)) - (1 << 23);
    inst.state()->in_ptr = in.data();
    const std::vector<uint8_t> untouched(static_cast<size_t>(inst.table().out_buf_size), 0xA5);
    const int32_t beyond[] = {1 << 23, -(1 << 23) - 1, INT32_MIN, INT32_MAX};
    for (int32_t at = 0; at < words; ++at) {
        const int32_t kept = in[static_cast<size_t>(at)];
        in[static_cast<size_t>(at)] = beyond[at % 4];
        std::vector<uint8_t> out = untouched;
        srckern::FastResult result{};
        EXPECT_FALSE(srckern::entry::fast_process(*inst.state(), out.data(), &result)) << "word " << at;
        ASSERT_EQ(out, untouched) << "word " << at;
        in[static_cast<size_t>(at)] = kept;
    }
    // Only 8388608 beyond the range, alternating with -8388608: the words' offsets by 2^23
    // are 2^24 and 0, so no other word's bits hide a range check that lets 2^24 through.
    for (size_t i = 0; i < in.size(); ++i) in[i] = i % 2 ? -(1 << 23) : 1 << 23;
    std::vector<uint8_t> out = untouched;
    srckern::FastResult result{};
    EXPECT_FALSE(srckern::entry::fast_process(*inst.state(), out.data(), &result)) << "alternating";
    EXPECT_EQ(out, untouched) << "alternating";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FastPathKernelDecline,
    ::testing::Values(DeclineCase{"MonoTo16", 1, 16, 0}, DeclineCase{"MonoToPacked24", 1, 24, 1},
                      DeclineCase{"MonoToWords24", 1, 24, 0}, DeclineCase{"StereoTo16", 2, 16, 0},
                      DeclineCase{"StereoToPacked24", 2, 24, 1}, DeclineCase{"StereoToWords24", 2, 24, 0},
                      DeclineCase{"ThreeTo16", 3, 16, 0}, DeclineCase{"SixToPacked24", 6, 24, 1},
                      DeclineCase{"EightToWords24", 8, 24, 0}),
    [](const ::testing::TestParamInfo<DeclineCase> &info) { return std::string(info.param.name); });

}  // namespace
