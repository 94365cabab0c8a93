// Differential suite of the input-side filters (x2, x1, /2): the exported operation, which
// hands the arithmetic to the build's kernel (x86 vector kernels at the level bound at load
// time; the ARMv6 x2 filter under PRE_UP2_OPT_ASM), against the plain definition, on two
// copies of one context. After every call: the same result code, outputs, rings, position
// and intact guard zones. Every filter with a kernel in the build runs every table.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "differential.h"
#include "src_kernels.h"
#include "src_reference.h"
#include "src_zel_internal.h"

namespace {

using testsupport::CanaryBuffer;
using testsupport::RandomWords;
using testsupport::kShapes;
using testsupport::PairName;
using testsupport::same_words;
using testsupport::Shape;

using PrefilterFn = int32_t (*)(src_prefilter_ctx *, int32_t, int32_t, int32_t, const void *, int32_t *const *);

// One row of the filter table: the tests take everything that differs between the three filters
// from here, so another filter needs a row and no new test code. stage and reference share one
// signature, which lets Twin pass both the same arguments.
struct Filter {
    const char *name;
    PrefilterFn stage;
    PrefilterFn reference;
    // Length in int32 words of one channel's ring. Twin allocates exactly this much inside a
    // CanaryBuffer, so a value that is too large here would hide an access past the real end.
    int ring_len;
    int outputs_per_128;   // outputs per channel for a count of 128
    // Makes count_for round an odd count down, because this filter turns two input frames into one
    // output (128 in, 64 out).
    bool even_counts;
    bool has_kernel;       // the build hands this filter to a kernel
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Filter. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Filter &v, std::ostream *os) { *os << v.name; }

// The kernel macros become plain flags, so a filter without a kernel keeps its row. The stream and
// signal tests then skip it at run time, while the stored-value and bad-argument tests still run
// it.
const Filter kFilters[] = {
    {"Up2", src_up2_prefilter_proc, srcfx::up2_prefilter_reference, 128, 256, false, SRCKERN_UP2_PREFILTER != 0},
    {"Same", src_prefilter_proc, srcfx::prefilter_reference, 256, 128, false, SRCKERN_PREFILTER != 0},
    {"Down2", src_down2_prefilter_proc, srcfx::down2_prefilter_reference, 256, 64, true, SRCKERN_DOWN2_PREFILTER != 0},
};

// Largest count the tests pass as valid. The output buffers are sized by outputs_per_128, so a
// larger block length would also need larger buffers there.
constexpr int kMaxCount = SRC_BLOCK_LEN;

using Side = testsupport::FilterSide<src_prefilter_ctx>;

// The two copies. Rings, outputs and position start cleared (as after initialisation) or, with
// a generator, as random words (a stream met mid-way).
struct Twin {
    // Held by reference, so the Filter has to outlive the Twin; the tests bind it to their
    // parameter, which does.
    const Filter &f;
    Side ref, opt;

    // Builds both copies from one set of arguments. The coefficient pointer is stored in both
    // contexts without a copy, so the table has to outlive the Twin. With a generator, words are
    // drawn in a fixed order: position, then ring and output of channel 0, ring and output of
    // channel 1, and so on; changing that order changes the data of all seeded cases that share
    // the generator.
    Twin(const Filter &filter, const int32_t *coef, int16_t taps, RandomWords *fill) : f(filter)
    {
        // Drawn once, ahead of the loop over the sides, so that both start at the same position.
        // The word is not reduced to the ring length, so the filters also meet start values
        // outside 0 .. ring_len - 1.
        const int32_t pos = fill ? fill->word() : 0;
        for (Side *s : {&ref, &opt}) {
            s->ctx.taps = taps;
            s->ctx.coef = coef;
            s->ctx.pos = pos;
            for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
                s->rings[ch] = CanaryBuffer<int32_t>(static_cast<size_t>(f.ring_len), 0);
                // Room for SRC_PRE_OUT_HISTORY words besides the new outputs of the largest call:
                // for Up2 the history plus 256 words, for Down2 the history plus 64.
                s->outs[ch] = CanaryBuffer<int32_t>(static_cast<size_t>(SRC_PRE_OUT_HISTORY + f.outputs_per_128), 0);
                // The context gets the bare address, so it has to be taken after the buffer has
                // been assigned.
                s->ctx.hist[ch] = s->rings[ch].data();
                s->out_ptrs[ch] = s->outs[ch].data();
            }
        }
        if (fill != nullptr) {
            // Fills all channels, also those a call does not use, so that a stray write to an
            // unused channel changes random data and shows up in same().
            for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
                testsupport::fill_words(ref.rings[ch], *fill);
                testsupport::fill_words(ref.outs[ch], *fill);
                // The second copy is duplicated from the first. Filling it from the generator
                // would draw new words and the two would differ before the first call.
                opt.rings[ch] = CanaryBuffer<int32_t>(ref.rings[ch]);
                opt.outs[ch] = CanaryBuffer<int32_t>(ref.outs[ch]);
                // The assignment above may have replaced the storage, so the addresses stored in
                // the first loop are taken again. Otherwise the context could point into a
                // released buffer.
                opt.ctx.hist[ch] = opt.rings[ch].data();
                opt.out_ptrs[ch] = opt.outs[ch].data();
            }
        }
    }

    ::testing::AssertionResult same() const
    {
        // coef is compared by address, which works because both sides were given the same table.
        // The message prints the positions alone; if they are equal there, taps or coef is what
        // differs.
        if (ref.ctx.pos != opt.ctx.pos || ref.ctx.taps != opt.ctx.taps || ref.ctx.coef != opt.ctx.coef)
            return ::testing::AssertionFailure() << "context differs: pos " << ref.ctx.pos << " vs " << opt.ctx.pos;
        // Goes over all channels and not just those of the last call, which catches writes beyond
        // the requested channel count.
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            // The two copies own different rings, so their addresses can never match; what can be
            // compared is whether each is null, which the bad-argument cases set on purpose.
            if ((ref.ctx.hist[ch] == nullptr) != (opt.ctx.hist[ch] == nullptr))
                return ::testing::AssertionFailure() << "ring pointer of channel " << ch << " differs";
            auto r = same_words("ring", ch, ref.rings[ch], opt.rings[ch]);
            if (!r)
                return r;
            // Reuses r, so the first difference found is the one reported, ring before output
            // within a channel.
            if (!(r = same_words("output", ch, ref.outs[ch], opt.outs[ch])))
                return r;
        }
        return ::testing::AssertionSuccess();
    }

    // One call on both copies: the same result code (in *rc), then the same state.
    ::testing::AssertionResult call(int32_t count, int32_t width, int32_t channels, const void *in,
                                    int32_t *rc = nullptr)
    {
        // Both sides read the same input block, which neither may change: it is passed as const
        // void *. The definition runs first, and its code is the one handed back.
        const int32_t rc_ref = f.reference(&ref.ctx, count, width, channels, in, ref.out_ptrs);
        const int32_t rc_opt = f.stage(&opt.ctx, count, width, channels, in, opt.out_ptrs);
        // Equal codes are enough for success here, even when both are errors. A test that needs
        // the call to have worked has to check *rc against SRC_OK itself.
        if (rc != nullptr)
            *rc = rc_ref;
        if (rc_ref != rc_opt)
            return ::testing::AssertionFailure() << "result " << rc_opt << ", definition " << rc_ref;
        return same();
    }
};

// Interleaved input block: int16 elements (width 16) or int32 words (width 24).
struct Block {
    // Both vectors are filled for either width, and width selects the one that data() hands out.
    std::vector<int16_t> pcm16;
    std::vector<int32_t> words;
    int32_t width = 16;
    // The cast gives both branches a common type; int16_t * and int32_t * have none. The pointer
    // holds until the next from_words, which may reallocate.
    const void *data() const { return width == 16 ? static_cast<const void *>(pcm16.data()) : words.data(); }

    // Expects frames * channels interleaved words. For width 16 a word outside the int16 range is
    // cut and not clamped: 98305 (0x18001) becomes -32767 (0x8001).
    void from_words(const std::vector<int32_t> &w, int32_t block_width)
    {
        width = block_width;
        words = w;
        pcm16.assign(w.begin(), w.end());   // width 16: each word's low 16 bits
    }
};

// Clears the lowest bit for a filter that needs even counts: 33 becomes 32, 127 becomes 126, 128
// stays. The smallest count used is 32, itself even, so rounding never drops below the accepted
// minimum.
int32_t count_for(const Filter &f, int32_t count) { return f.even_counts ? count & ~1 : count; }

// ---- random words through calls of every count ----------------------------------------------

class PrefilterKernelShapes : public ::testing::TestWithParam<std::tuple<Filter, Shape>> {};

// Random state and input words beyond any valid scale, so that the wrapping of every sum is
// compared as well; counts that fill whole vectors and counts that leave remainders.
TEST_P(PrefilterKernelShapes, RandomWordStreams)
{
    const auto &[f, shape] = GetParam();
    if (!f.has_kernel) GTEST_SKIP() << "no kernel for this filter in this build";
    RandomWords rng{1234};
    // Uses SRC_PREFILTER_TAPS because the kernels decline other stored-value counts; with another
    // value both sides would run plain loops and the comparison would miss the kernel.
    Twin t(f, src_up2_prefilter_coef_39, SRC_PREFILTER_TAPS, &rng);
    // The state carries over from call to call, so a short or odd count also shifts the start
    // position of the calls after it. For Down2 the odd entries 33, 127 and 37 become 32, 126 and
    // 36.
    const int counts[] = {128, 128, 32, 33, 127, 100, 64, 128, 37, 128};
    Block b;
    // The bound is the length of counts; change both together.
    for (int call = 0; call < 10; ++call) {
        const int count = count_for(f, counts[call]);
        std::vector<int32_t> words(static_cast<size_t>(count * shape.channels));
        for (auto &w : words) w = rng.word();
        b.from_words(words, shape.width);
        int32_t rc = -1;
        ASSERT_TRUE(t.call(count, shape.width, shape.channels, b.data(), &rc)) << "call " << call << " count " << count;
        ASSERT_EQ(rc, SRC_OK);
    }
}

// Valid input at full scale, where a wrong rounding would show in the low bits.
TEST_P(PrefilterKernelShapes, FullScaleExtremes)
{
    const auto &[f, shape] = GetParam();
    if (!f.has_kernel) GTEST_SKIP() << "no kernel for this filter in this build";
    RandomWords rng{99};
    Twin t(f, src_up2_prefilter_coef_39, SRC_PREFILTER_TAPS, &rng);
    // The two's complement limits: -2^15 and 2^15 - 1 for width 16, -2^23 and 2^23 - 1 for width
    // 24.
    const int32_t lo = shape.width == 16 ? -32768 : -8388608;
    const int32_t hi = shape.width == 16 ? 32767 : 8388607;
    Block b;
    // Six blocks of 128 make 768 frames, three times the longest ring of 256 words.
    for (int call = 0; call < 6; ++call) {
        std::vector<int32_t> words(static_cast<size_t>(kMaxCount * shape.channels));
        // One random bit picks an extreme for each sample, so neighbouring frames and channels get
        // independent signs and no sample lies between the limits.
        for (auto &w : words) w = (rng.next() & 1) != 0 ? hi : lo;
        b.from_words(words, shape.width);
        ASSERT_TRUE(t.call(kMaxCount, shape.width, shape.channels, b.data())) << "call " << call;
    }
}

// Combine pairs each filter with each shape, and PairName turns the pair into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Filters, PrefilterKernelShapes, ::testing::Combine(::testing::ValuesIn(kFilters), ::testing::ValuesIn(kShapes)),
    PairName());

// ---- signals --------------------------------------------------------------------------------

enum class Signal {
    Impulse,         // full scale on frame 0 of channel 0 and a later frame per channel
    PositiveFull,    // constant positive full scale
    NegativeFull,    // constant negative full scale
    Alternating,     // positive and negative full scale in turn
    Random,          // random samples of the width's range
    ArbitraryWords,  // width 24 only: any 32-bit word, sums wrap
};

// first_frame is the stream index of the block's first frame, which lets a signal run on across
// calls. The generator is drawn from just for Random and ArbitraryWords, one word per sample in
// frame order, so the other signals leave its sequence untouched.
void fill_block(Block &b, Signal sig, int32_t width, int32_t frames, int32_t channels, int64_t first_frame,
                RandomWords &rng)
{
    const int32_t hi = width == 16 ? 32767 : 8388607;
    // One step further from zero than hi: -32768 or -8388608.
    const int32_t lo = -hi - 1;
    std::vector<int32_t> words(static_cast<size_t>(frames * channels), 0);
    for (int32_t k = 0; k < frames; ++k)
        for (int32_t ch = 0; ch < channels; ++ch) {
            // Index within the whole stream and not the block; with k alone the impulses would
            // come back in every block.
            const int64_t n = first_frame + k;
            int32_t v = 0;
            switch (sig) {
            // Channel 0 has pulses at frames 0 and 61, channel 1 a negative one at 98, channel 7
            // one at 61 + 259 = 320. That last frame falls in the third block of 128, so an
            // eight-channel case needs at least three full calls to reach it.
            case Signal::Impulse: v = (n == 0 && ch == 0) || n == 61 + 37 * ch ? (ch % 2 ? lo : hi) : 0; break;
            case Signal::PositiveFull: v = hi; break;
            case Signal::NegativeFull: v = lo; break;
            // Adding ch puts neighbouring channels in opposite phase: frame 0 is hi on channel 0
            // and lo on channel 1. A kernel that mixes up channels would show it.
            case Signal::Alternating: v = (n + ch) % 2 ? lo : hi; break;
            case Signal::Random: v = rng.in(lo, hi); break;
            case Signal::ArbitraryWords: v = rng.word(); break;
            }
            // Interleaved order: with 8 channels, frame 3 of channel 1 lands at index 25.
            words[static_cast<size_t>(k * channels + ch)] = v;
        }
    b.from_words(words, width);
}

struct StreamCase {
    const char *name;
    int32_t width;
    int32_t channels;
    Signal signal;
    int32_t calls;
    bool random_counts;  // each call's count drawn from 32..128 (else 128, as the chain)
    bool random_start;   // rings, outputs and pos start as random words (else cleared, pos 0)
};

void PrintTo(const StreamCase &v, std::ostream *os) { *os << v.name; }

class PrefilterKernelSignals : public ::testing::TestWithParam<std::tuple<Filter, StreamCase>> {};

// Plays one signal through a single pair of copies and compares the full state after each call, so
// a mismatch is reported at the call that caused it and not at the end of the stream.
TEST_P(PrefilterKernelSignals, EveryCallMatchesTheDefinition)
{
    const auto &[f, c] = GetParam();
    if (!f.has_kernel) GTEST_SKIP() << "no kernel for this filter in this build";
    // The seed depends on width and channels alone, for example 16 * 131 + 1 = 2097 for 16-bit
    // mono. Cases that share both, and the three filters, therefore start from the same seed and a
    // failure can be repeated.
    RandomWords rng{UINT64_C(0x2545f4914f6cdd1d) ^ static_cast<uint64_t>(c.width * 131 + c.channels)};
    Twin t(f, src_up2_prefilter_coef_39, SRC_PREFILTER_TAPS, c.random_start ? &rng : nullptr);
    Block b;
    int64_t frame = 0;
    for (int32_t call = 0; call < c.calls; ++call) {
        // A fixed count draws nothing from the generator. Rounding comes before fill_block, so the
        // block holds exactly the frames that are passed on.
        const int32_t count = count_for(f, c.random_counts ? rng.in(32, kMaxCount) : kMaxCount);
        fill_block(b, c.signal, c.width, count, c.channels, frame, rng);
        int32_t rc = -1;
        ASSERT_TRUE(t.call(count, c.width, c.channels, b.data(), &rc)) << "call " << call << ", count " << count;
        ASSERT_EQ(rc, SRC_OK);
        // Advances by the rounded count, so the signal has no gap: if Down2 draws 33, it consumes
        // 32 and the next block starts at frame 32.
        frame += count;
    }
}

// The impulse cases run four calls, 512 frames, to get past the last pulse at frame 320. The
// constant signals run 384 frames, longer than the longest ring of 256. ArbitraryWords is paired
// with width 24, since width 16 would keep just the low half of each word.
INSTANTIATE_TEST_SUITE_P(
    Signals, PrefilterKernelSignals,
    ::testing::Combine(
        ::testing::ValuesIn(kFilters),
        ::testing::Values(StreamCase{"Impulse16Mono", 16, 1, Signal::Impulse, 4, false, false},
                          StreamCase{"Impulse24Octo", 24, 8, Signal::Impulse, 4, false, false},
                          StreamCase{"PositiveFull16Mono", 16, 1, Signal::PositiveFull, 3, false, false},
                          StreamCase{"NegativeFull16Octo", 16, 8, Signal::NegativeFull, 3, false, false},
                          StreamCase{"PositiveFull24Octo", 24, 8, Signal::PositiveFull, 3, false, false},
                          StreamCase{"NegativeFull24Mono", 24, 1, Signal::NegativeFull, 3, false, false},
                          StreamCase{"Alternating16Octo", 16, 8, Signal::Alternating, 3, true, false},
                          StreamCase{"Alternating24Mono", 24, 1, Signal::Alternating, 3, true, false},
                          StreamCase{"ArbitraryWords24Stereo", 24, 2, Signal::ArbitraryWords, 200, true, true},
                          StreamCase{"ShortCallsFromMidStream16Trio", 16, 3, Signal::Random, 300, true, true})),
    PairName());

// The bulk: at least 10 million random input samples per filter, over every start position of
// the ring, split so that the runs go in parallel.
INSTANTIATE_TEST_SUITE_P(
    Bulk, PrefilterKernelSignals,
    ::testing::Combine(::testing::ValuesIn(kFilters),
                       ::testing::Values(StreamCase{"Random16Mono", 16, 1, Signal::Random, 10000, true, true},
                                         StreamCase{"Random16Octo", 16, 8, Signal::Random, 2500, false, true},
                                         StreamCase{"Random24Mono", 24, 1, Signal::Random, 10000, true, true},
                                         StreamCase{"Random24Octo", 24, 8, Signal::Random, 2500, false, true},
                                         StreamCase{"Random16Stereo", 16, 2, Signal::Random, 8000, false, false},
                                         StreamCase{"Random24Stereo", 24, 2, Signal::Random, 8000, false, false})),
    PairName());

// ---- other stored-value counts: the kernels decline, the stage runs its plain loops ----------

struct TapsCase {
    const char *name;
    // Passed to the context as it is and also used to size the coefficient table.
    int16_t taps;
    int32_t width;
    int32_t channels;
};

void PrintTo(const TapsCase &v, std::ostream *os) { *os << v.name; }

class PrefilterKernelTaps : public ::testing::TestWithParam<std::tuple<Filter, TapsCase>> {};

// has_kernel is not consulted here, because the plain loops under test exist for each filter in
// any build.
TEST_P(PrefilterKernelTaps, MatchesTheDefinition)
{
    const auto &[f, c] = GetParam();
    RandomWords rng{UINT64_C(0x9e3779b97f4a7c15) + static_cast<uint64_t>(c.taps)};
    // The x2 definition reads c[0] .. c[2 (T / 2)]: T + 1 values for an even T.
    std::vector<int32_t> coef(static_cast<size_t>(c.taps) + 1);
    // Arbitrary 32-bit coefficients make the sums wrap, so the order and width of the arithmetic
    // are compared too, not just sensible filter values.
    for (auto &v : coef) v = rng.word();
    // The contexts keep the bare pointer, so coef is declared before t and is destroyed after it.
    Twin t(f, coef.data(), c.taps, &rng);
    Block b;
    for (int32_t call = 0; call < 6; ++call) {
        const int32_t count = count_for(f, rng.in(32, kMaxCount));
        // The first frame can stay 0, since random samples do not depend on the index.
        fill_block(b, Signal::Random, c.width, count, c.channels, 0, rng);
        ASSERT_TRUE(t.call(count, c.width, c.channels, b.data())) << "call " << call;
    }
}

// Odd and even counts are both present because the x2 filter reads one value more for an even
// count. The longest, 201, exceeds the 128-word ring of Up2 but not the 256-word rings of the
// other two.
INSTANTIATE_TEST_SUITE_P(
    Counts, PrefilterKernelTaps,
    ::testing::Combine(::testing::ValuesIn(kFilters),
                       ::testing::Values(TapsCase{"One", 1, 16, 1}, TapsCase{"TwoEven", 2, 24, 2},
                                         TapsCase{"Three", 3, 16, 8}, TapsCase{"ThirtyEightEven", 38, 24, 1},
                                         TapsCase{"Forty", 40, 16, 2}, TapsCase{"SeventySeven", 77, 24, 8},
                                         TapsCase{"LongerThanTheRing", 201, 16, 3})),
    PairName());

// ---- bad arguments: the same code from both, nothing written ---------------------------------

struct BadCase {
    const char *name;
    int32_t count, width, channels;
    // These replace a whole argument by null, whereas the two channel numbers below clear a single
    // entry of an array.
    bool null_ctx, null_in, null_out_array;
    int null_out_ch, null_hist_ch;  // -1: none
    bool null_coef;
    int16_t taps;
    int32_t expected;
};

void PrintTo(const BadCase &v, std::ostream *os) { *os << v.name; }

class PrefilterKernelBadArgs : public ::testing::TestWithParam<std::tuple<Filter, BadCase>> {};

// Each case runs once on both copies. The calls are made directly and not through Twin::call,
// which has no way to pass a null context or a null output array.
TEST_P(PrefilterKernelBadArgs, SameCodeAndNothingWritten)
{
    const auto &[f, c] = GetParam();
    RandomWords rng{UINT64_C(0x7f4a7c159e3779b9)};
    Twin t(f, src_up2_prefilter_coef_39, c.taps, &rng);
    // Both copies get the same nulls, so same() still finds them equal. The buffers remain owned
    // by the sides, so their contents can be checked although the context no longer points to
    // them.
    for (Side *s : {&t.ref, &t.opt}) {
        if (c.null_out_ch >= 0) s->out_ptrs[c.null_out_ch] = nullptr;
        if (c.null_hist_ch >= 0) s->ctx.hist[c.null_hist_ch] = nullptr;
        if (c.null_coef) s->ctx.coef = nullptr;
    }
    // A snapshot of one side is enough: the copies start equal and same() compares them
    // afterwards, so if the reference is unchanged the other is too. Rings sit at index 2 * ch and
    // outputs at 2 * ch + 1.
    std::vector<std::vector<int32_t>> before;
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        before.push_back(t.ref.rings[ch].raw());
        before.push_back(t.ref.outs[ch].raw());
    }
    const int32_t pos_before = t.ref.ctx.pos;
    Block b;
    RandomWords data{1};
    // The block is filled for 128 frames of 8 channels whatever the case asks for, so accepted
    // calls have all the input they need. A width other than 24 falls back to 16.
    fill_block(b, Signal::Random, c.width == 24 ? 24 : 16, kMaxCount, SRC_MAX_CHANNELS, 0, data);
    const void *input = c.null_in ? nullptr : b.data();

    const int32_t rc_ref = f.reference(c.null_ctx ? nullptr : &t.ref.ctx, c.count, c.width, c.channels, input,
                                       c.null_out_array ? nullptr : t.ref.out_ptrs);
    const int32_t rc_opt = f.stage(c.null_ctx ? nullptr : &t.opt.ctx, c.count, c.width, c.channels, input,
                                   c.null_out_array ? nullptr : t.opt.out_ptrs);
    // Both codes are compared with the table, since comparing them just with each other would pass
    // if both were wrong in the same way.
    EXPECT_EQ(rc_ref, c.expected);
    EXPECT_EQ(rc_opt, c.expected);
    EXPECT_TRUE(t.same());
    // The accepted cases do write, so for them the snapshot does not apply and same() is the
    // check.
    if (c.expected != SRC_OK) {
        EXPECT_EQ(t.ref.ctx.pos, pos_before);
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            EXPECT_EQ(t.ref.rings[ch].raw(), before[static_cast<size_t>(2 * ch)]) << "ring " << ch;
            EXPECT_EQ(t.ref.outs[ch].raw(), before[static_cast<size_t>(2 * ch + 1)]) << "output " << ch;
        }
    }
}

constexpr int kNo = -1;
constexpr int16_t kT = SRC_PREFILTER_TAPS;

// A name with Before marks a case with two faults that expects the code of the one checked first;
// Count129BeforeBadWidth has count 129 and width 20 and expects SRC_ERR_FRAME_LEN. Together they
// fix the order: context, count, width, channels, pointers, stored-value count.
// PointersBeyondChannelsUnused clears channels 2 and 5 of a two-channel call, which has to
// succeed.
INSTANTIATE_TEST_SUITE_P(
    Table, PrefilterKernelBadArgs,
    ::testing::Combine(
        ::testing::ValuesIn(kFilters),
        ::testing::Values(
            BadCase{"NullContextBeforeEverything", 0, 0, 0, true, true, true, 0, 0, true, 0, SRC_ERR_NULL},
            BadCase{"Count31", 31, 16, 2, false, false, false, kNo, kNo, false, kT, SRC_ERR_FRAME_LEN},
            BadCase{"Count129BeforeBadWidth", 129, 20, 2, false, false, false, kNo, kNo, false, kT, SRC_ERR_FRAME_LEN},
            BadCase{"NegativeCount", -128, 16, 2, false, false, false, kNo, kNo, false, kT, SRC_ERR_FRAME_LEN},
            BadCase{"Width8BeforeBadChannels", 64, 8, 0, false, false, false, kNo, kNo, false, kT, SRC_ERR_WIDTH},
            BadCase{"NoChannels", 64, 24, 0, false, false, false, kNo, kNo, false, kT, SRC_ERR_CHANNELS},
            BadCase{"NineChannelsBeforeNullInput", 64, 16, 9, false, true, false, kNo, kNo, false, kT,
                    SRC_ERR_CHANNELS},
            BadCase{"NullInputBeforeZeroTaps", 64, 16, 2, false, true, false, kNo, kNo, false, 0, SRC_ERR_NULL},
            BadCase{"NullOutputArray", 64, 16, 2, false, false, true, kNo, kNo, false, kT, SRC_ERR_NULL},
            BadCase{"NullOutputOfLastChannel", 64, 16, 4, false, false, false, 3, kNo, false, kT, SRC_ERR_NULL},
            BadCase{"NullRingOfChannelTwo", 64, 24, 8, false, false, false, kNo, 2, false, kT, SRC_ERR_NULL},
            BadCase{"NullCoefficientsBeforeZeroTaps", 64, 16, 2, false, false, false, kNo, kNo, true, 0, SRC_ERR_NULL},
            BadCase{"ZeroTaps", 64, 16, 2, false, false, false, kNo, kNo, false, 0, SRC_ERR_STATE},
            BadCase{"NegativeTaps", 64, 16, 2, false, false, false, kNo, kNo, false, -39, SRC_ERR_STATE},
            BadCase{"PointersBeyondChannelsUnused", 32, 16, 2, false, false, false, 2, 5, false, kT, SRC_OK},
            BadCase{"Count128Accepted", 128, 24, 8, false, false, false, kNo, kNo, false, kT, SRC_OK})),
    PairName());

}  // namespace
