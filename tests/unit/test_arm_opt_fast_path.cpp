// The ARMv6 fast path (src_zel_fast_process under SRC_ZEL_ARM_OPT) against its portable
// definition (srcfx::fast_process_reference): two instances of one configuration, the same
// input blocks one call after another, and after every call the same result, byte count,
// output bytes (with the canaries behind them), every byte of the state record and of every
// block, and intact block guards.
#if defined(SRC_ZEL_ARM_OPT)

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "canary_buffer.h"
#include "instance.h"
#include "random_words.h"
#include "src_fast_process_ref.h"
#include "src_zel_internal.h"

namespace {

using testsupport::CanaryBuffer;
using testsupport::RandomWords;

enum class Input {
    Random,       // any 16-bit sample (or 24-bit word for width 24)
    FullScale,    // -32768 and 32767 (or any word) in runs, the largest differences
};

struct FastCase {
    const char *name;
    int32_t in_rate, out_rate, channels, in_width, out_width, pack24, frame_len;
    Input input;
    int32_t calls;
};

void PrintTo(const FastCase &c, std::ostream *os) { *os << c.name; }

// The state record with the one pointer that differs between two instances (the staging
// buffer of 8-bit input, in the instance's own block) cleared.
std::vector<unsigned char> state_bytes(const src_state &st)
{
    src_state copy = st;
    copy.in8_buf = nullptr;
    return srctest::bytes_of(copy);
}

class ArmFastPath : public ::testing::TestWithParam<FastCase> {};

TEST_P(ArmFastPath, EveryCallMatchesTheDefinition)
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
    const size_t out_size = static_cast<size_t>(ref.table().out_buf_size);
    for (int32_t call = 0; call < c.calls; ++call) {
        const bool run = rng.next() % 8 != 0;
        for (size_t i = 0; i < samples; ++i) {
            int32_t v = rng.word();
            if (c.input == Input::FullScale)
                v = run ? (i / 2 % 2 ? -32768 : 32767) : rng.extreme();
            pcm16[i] = static_cast<int16_t>(c.input == Input::FullScale ? (v < 0 ? -32768 : 32767) : v >> 16);
            words[i] = c.input == Input::FullScale ? v : v >> 8;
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
    Conversions, ArmFastPath,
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
        // Forms the routine leaves to the plain loop.
        FastCase{"TrioStaysPlain", 44100, 48000, 3, 16, 16, 0, 128, Input::Random, 20},
        FastCase{"OctoStaysPlain", 48000, 44100, 8, 16, 16, 0, 100, Input::FullScale, 20},
        FastCase{"Width24InputStaysPlain", 44100, 48000, 2, 24, 16, 0, 128, Input::FullScale, 20},
        FastCase{"Packed24OutputStaysPlain", 44100, 48000, 2, 16, 24, 1, 128, Input::Random, 20},
        FastCase{"Word24OutputStaysPlain", 48000, 44100, 1, 16, 24, 0, 128, Input::Random, 20}),
    [](const ::testing::TestParamInfo<FastCase> &info) { return std::string(info.param.name); });

// Stored samples outside the 16-bit range (a state no call leaves) go to the plain loop,
// which the routine's scaled samples would not reproduce.
TEST(ArmFastPathState, StoredWordsBeyondSixteenBitsRunThePlainLoop)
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

}  // namespace

#endif  // SRC_ZEL_ARM_OPT
