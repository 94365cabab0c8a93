// The ARM assembly x2 input-side filter (src_up2_prefilter_proc under PRE_UP2_OPT_ASM)
// against its portable definition (srcfx::up2_prefilter_reference): two copies of one
// instance, the same calls, and after every call the same result code, output buffers,
// rings, context and the canaries past every buffer end.
#if defined(PRE_UP2_OPT_ASM)

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "src_prefilter_ref.h"
#include "src_zel_internal.h"

namespace {

// Rings are sized for exactly this many words, and the canaries begin right after them, so an
// index that fails to wrap at 128 lands in a canary.
constexpr int kRingLen = 128;
constexpr int kMaxCount = SRC_BLOCK_LEN;
// The filter yields two output words per input frame, so the largest call needs 10 words of
// history plus 2 * 128 new ones, which makes 266.
constexpr int kOutLen = SRC_PRE_OUT_HISTORY + 2 * kMaxCount;  // 266
// An overrun of more than 8 words runs on into the next channel's array, which same_state compares
// as well.
constexpr int kCanaryWords = 8;
constexpr int32_t kCanary = 0x5ca1ab1e;

// xorshift64*: reproducible data without a library generator.
struct Rng {
    // Must be seeded with a nonzero value, since the shifts and xors turn zero into zero and every
    // draw would then be 0.
    uint64_t s;
    uint32_t next()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return static_cast<uint32_t>((s * UINT64_C(2685821657736338717)) >> 32);
    }
    int32_t word() { return static_cast<int32_t>(next()); }
    // Both ends are included: in(32, 128) takes the remainder by 97 and adds 0..96 to 32. The span
    // hi - lo + 1 has to fit in int32_t; the widest one used here, the 24-bit sample range, is
    // 16777216.
    int32_t in(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

// One x2 filter instance in test-owned memory: context, 8 rings and 8 output buffers, each
// followed by canary words.
struct Instance {
    src_prefilter_ctx ctx{};
    int32_t rings[SRC_MAX_CHANNELS][kRingLen + kCanaryWords];
    int32_t outs[SRC_MAX_CHANNELS][kOutLen + kCanaryWords];
    int32_t *out_ptrs[SRC_MAX_CHANNELS];

    // taps and coef as given; pos as given; rings and outputs zero (as after initialisation)
    // or, with a generator, random words (a stream met mid-way).
    void init(const int32_t *coef, int16_t taps, int32_t pos, Rng *fill)
    {
        ctx.taps = taps;
        ctx.coef = coef;
        ctx.pos = pos;
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            // Random start words make a skipped or misplaced write visible. Over a cleared buffer,
            // a missing write of 0 would look the same as a correct one.
            for (int i = 0; i < kRingLen; ++i)
                rings[ch][i] = fill ? fill->word() : 0;
            for (int i = 0; i < kOutLen; ++i)
                outs[ch][i] = fill ? fill->word() : 0;
            for (int i = 0; i < kCanaryWords; ++i)
                rings[ch][kRingLen + i] = outs[ch][kOutLen + i] = kCanary;
            // Pointers are set again on every init, because the tests keep their instances in
            // static storage and an earlier case may have nulled some of them.
            ctx.hist[ch] = rings[ch];
            out_ptrs[ch] = outs[ch];
        }
    }

    // A copy whose pointers lead into its own memory (a null pointer stays null).
    void copy_from(const Instance &o)
    {
        // The sizes cover the canary words too, so a copy is complete without running init on it.
        std::memcpy(rings, o.rings, sizeof rings);
        std::memcpy(outs, o.outs, sizeof outs);
        ctx.taps = o.ctx.taps;
        ctx.coef = o.ctx.coef;
        ctx.pos = o.ctx.pos;
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            // Copying the pointer itself would make both instances work on one ring, and comparing
            // them would then prove nothing.
            ctx.hist[ch] = o.ctx.hist[ch] ? rings[ch] : nullptr;
            out_ptrs[ch] = o.out_ptrs[ch] ? outs[ch] : nullptr;
        }
    }
};

// Everything a call may change or must leave alone: context fields, rings, outputs, canaries.
::testing::AssertionResult same_state(const Instance &a, const Instance &b)
{
    // The coefficient pointer is compared by address, which works because both instances share one
    // read-only table. pos is compared as the raw stored value, so two values naming the same ring
    // slot still count as different.
    if (a.ctx.taps != b.ctx.taps || a.ctx.coef != b.ctx.coef || a.ctx.pos != b.ctx.pos)
        return ::testing::AssertionFailure() << "context differs: taps " << a.ctx.taps << "/" << b.ctx.taps
                                             << ", pos " << a.ctx.pos << "/" << b.ctx.pos;
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        // Ring pointers of two instances never have equal addresses, so only their being null or
        // not can be compared. The contents are checked entry by entry below.
        if ((a.ctx.hist[ch] == nullptr) != (b.ctx.hist[ch] == nullptr))
            return ::testing::AssertionFailure() << "ring pointer of channel " << ch << " differs";
        // The bound takes in the canaries: a reported entry of 128 or more for a ring, or 266 or
        // more for an output, means a write past the end.
        for (int i = 0; i < kRingLen + kCanaryWords; ++i)
            if (a.rings[ch][i] != b.rings[ch][i])
                return ::testing::AssertionFailure() << "ring " << ch << " entry " << i << ": " << a.rings[ch][i]
                                                     << " vs " << b.rings[ch][i];
        for (int i = 0; i < kOutLen + kCanaryWords; ++i)
            if (a.outs[ch][i] != b.outs[ch][i])
                return ::testing::AssertionFailure() << "output " << ch << " entry " << i << ": " << a.outs[ch][i]
                                                     << " vs " << b.outs[ch][i];
    }
    return ::testing::AssertionSuccess();
}

// Interleaved input block: int16 elements (width 16) or int32 words (width 24).
struct Block {
    std::vector<int16_t> pcm16;
    std::vector<int32_t> words;
    int32_t width = 16;
    // The cast gives the conditional a common type, as int16_t and int32_t pointers have none. Any
    // width other than 16 reads the 32-bit words.
    const void *data() const { return width == 16 ? static_cast<const void *>(pcm16.data()) : words.data(); }
};

// The two implementations side by side on two copies of one instance.
struct Pair {
    // The trailing underscore is needed because asm is a C++ keyword.
    Instance ref, asm_;

    void init(const int32_t *coef, int16_t taps, int32_t pos, Rng *fill)
    {
        ref.init(coef, taps, pos, fill);
        // A second init with the same generator would draw different words, so the second instance
        // is copied from the first.
        asm_.copy_from(ref);
    }

    ::testing::AssertionResult call(int32_t count, int32_t width, int32_t channels, const void *in,
                                    int32_t *rc_out = nullptr)
    {
        // Both sides read the same input and then keep their own state for the next call. Nothing
        // is brought back into step between calls, so a stream tests the carried-over ring and
        // position as well as the single block.
        const int32_t rc_ref = srcfx::up2_prefilter_reference(&ref.ctx, count, width, channels, in, ref.out_ptrs);
        const int32_t rc_asm = src_up2_prefilter_proc(&asm_.ctx, count, width, channels, in, asm_.out_ptrs);
        // Stored before the codes are compared, so the caller gets the reference's code even when
        // the two disagree.
        if (rc_out)
            *rc_out = rc_ref;
        if (rc_ref != rc_asm)
            return ::testing::AssertionFailure() << "result " << rc_asm << ", reference " << rc_ref;
        return same_state(asm_, ref);
    }
};

// ---- signals -------------------------------------------------------------------------------

enum class Signal {
    Impulse,         // full scale on frame 0 of channel 0 and a later frame per channel
    PositiveFull,    // constant positive full scale
    NegativeFull,    // constant negative full scale
    Alternating,     // positive and negative full scale in turn
    Random,          // random samples of the width's range
    ArbitraryWords,  // width 24 only: any 32-bit word, sums wrap
};

// Writes frames * channels interleaved samples, the one for frame k and channel ch at k * channels
// + ch. first_frame is the stream index of the block's first frame; Impulse and Alternating depend
// on it to run on across calls of any length. Both vectors are resized, but only the one matching
// the width receives samples.
void fill_block(Block &b, Signal sig, int32_t width, int32_t frames, int32_t channels, int64_t first_frame, Rng &rng)
{
    const int32_t hi = width == 16 ? 32767 : 8388607;
    // Gives the two's complement minimum: -32768 for width 16 and -8388608 for width 24.
    const int32_t lo = -hi - 1;
    b.width = width;
    b.pcm16.assign(static_cast<size_t>(frames * channels), 0);
    b.words.assign(static_cast<size_t>(frames * channels), 0);
    for (int32_t k = 0; k < frames; ++k)
        for (int32_t ch = 0; ch < channels; ++ch) {
            const int64_t n = first_frame + k;
            int32_t v = 0;
            switch (sig) {
            case Signal::Impulse:
                // The whole || expression is the condition. Channel 0 fires at frames 0 and 61,
                // channel 1 at 98 with negative full scale, and channel 7 at 61 + 259 = 320. With
                // 128-frame calls that last one falls in the third call, so an impulse stream
                // needs at least three calls to reach all 8 channels.
                v = (n == 0 && ch == 0) || n == 61 + 37 * ch ? (ch % 2 ? lo : hi) : 0;
                break;
            case Signal::PositiveFull: v = hi; break;
            case Signal::NegativeFull: v = lo; break;
            // Adding ch gives neighbouring channels opposite signs, so samples taken from the
            // wrong channel change the result.
            case Signal::Alternating: v = (n + ch) % 2 ? lo : hi; break;
            case Signal::Random: v = rng.in(lo, hi); break;
            case Signal::ArbitraryWords: v = rng.word(); break;
            }
            if (width == 16)
                b.pcm16[static_cast<size_t>(k * channels + ch)] = static_cast<int16_t>(v);
            else
                b.words[static_cast<size_t>(k * channels + ch)] = v;
        }
}

// ---- streams through the unrolled body (the table's 39 values) -----------------------------

struct StreamCase {
    const char *name;
    int32_t width;
    int32_t channels;
    Signal signal;
    int32_t calls;
    bool random_counts;  // each call's count drawn from 32..128 (else 128, as the chain)
    bool random_start;   // rings, outputs and pos start as random words (else cleared, pos 0)
};

class PrefilterAsmStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PrefilterAsmStream, EveryCallMatchesTheReference)
{
    const StreamCase &c = GetParam();
    // The seed depends on width and channels alone, so a failing case repeats exactly, and cases
    // sharing both values start from the same random sequence.
    Rng rng{UINT64_C(0x2545f4914f6cdd1d) ^ static_cast<uint64_t>(c.width * 131 + c.channels)};
    static Pair p;  // large; one per test is enough
    // A random start position can be any 32-bit word, negative ones included, so both sides must
    // derive the same ring slot from values far outside 0..127.
    p.init(src_up2_prefilter_coef_39, SRC_PREFILTER_TAPS, c.random_start ? rng.word() : 0,
           c.random_start ? &rng : nullptr);
    Block b;
    int64_t frame = 0;
    for (int32_t call = 0; call < c.calls; ++call) {
        const int32_t count = c.random_counts ? rng.in(32, kMaxCount) : kMaxCount;
        fill_block(b, c.signal, c.width, count, c.channels, frame, rng);
        int32_t rc = -1;
        ASSERT_TRUE(p.call(count, c.width, c.channels, b.data(), &rc)) << "call " << call << ", count " << count;
        // Agreement alone is not enough: if both sides refused every call, the comparison would
        // pass without any filtering done.
        ASSERT_EQ(rc, SRC_OK);
        frame += count;
    }
}

// The generator's names become part of the test names, so googletest requires them to be unique
// within the suite and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Signals, PrefilterAsmStream,
    ::testing::Values(
        StreamCase{"Impulse16Mono", 16, 1, Signal::Impulse, 4, false, false},
        StreamCase{"Impulse24Octo", 24, 8, Signal::Impulse, 4, false, false},
        StreamCase{"PositiveFull16Mono", 16, 1, Signal::PositiveFull, 3, false, false},
        StreamCase{"NegativeFull16Octo", 16, 8, Signal::NegativeFull, 3, false, false},
        StreamCase{"PositiveFull24Octo", 24, 8, Signal::PositiveFull, 3, false, false},
        StreamCase{"NegativeFull24Mono", 24, 1, Signal::NegativeFull, 3, false, false},
        StreamCase{"Alternating16Octo", 16, 8, Signal::Alternating, 3, true, false},
        StreamCase{"Alternating24Mono", 24, 1, Signal::Alternating, 3, true, false},
        StreamCase{"ArbitraryWords24Stereo", 24, 2, Signal::ArbitraryWords, 200, true, true},
        StreamCase{"ShortCallsFromMidStream16Trio", 16, 3, Signal::Random, 300, true, true}),
    [](const ::testing::TestParamInfo<StreamCase> &info) { return std::string(info.param.name); });

// The bulk: at least 10 million random input samples in all, over every start position of
// the ring, split so that the runs go in parallel.
INSTANTIATE_TEST_SUITE_P(
    Bulk, PrefilterAsmStream,
    ::testing::Values(
        StreamCase{"Random16Mono", 16, 1, Signal::Random, 10000, true, true},
        StreamCase{"Random16Octo", 16, 8, Signal::Random, 2500, false, true},
        StreamCase{"Random24Mono", 24, 1, Signal::Random, 10000, true, true},
        StreamCase{"Random24Octo", 24, 8, Signal::Random, 2500, false, true},
        StreamCase{"Random16Stereo", 16, 2, Signal::Random, 8000, false, false},
        StreamCase{"Random24Stereo", 24, 2, Signal::Random, 8000, false, false}),
    [](const ::testing::TestParamInfo<StreamCase> &info) { return std::string(info.param.name); });

// ---- other stored-value counts: the term-by-term body ---------------------------------------

struct TapsCase {
    const char *name;
    int16_t taps;
    int32_t width;
    int32_t channels;
};

class PrefilterAsmTaps : public ::testing::TestWithParam<TapsCase> {};

TEST_P(PrefilterAsmTaps, MatchesTheReference)
{
    const TapsCase &c = GetParam();
    Rng rng{UINT64_C(0x9e3779b97f4a7c15) + static_cast<uint64_t>(c.taps)};
    // The definition reads c[0] .. c[2 (T / 2)]: T + 1 values for an even T.
    std::vector<int32_t> coef(static_cast<size_t>(c.taps) + 1);
    for (auto &v : coef)
        v = rng.word();
    static Pair p;
    // The static pair still holds this pointer after coef is destroyed at the end of the test, so
    // init has to come before any call in the next case.
    p.init(coef.data(), c.taps, rng.word(), &rng);
    Block b;
    for (int32_t call = 0; call < 6; ++call) {
        const int32_t count = rng.in(32, kMaxCount);
        // Random samples ignore the frame index, so 0 serves for every call.
        fill_block(b, Signal::Random, c.width, count, c.channels, 0, rng);
        ASSERT_TRUE(p.call(count, c.width, c.channels, b.data())) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, PrefilterAsmTaps,
    ::testing::Values(TapsCase{"One", 1, 16, 1}, TapsCase{"TwoEven", 2, 24, 2}, TapsCase{"Three", 3, 16, 8},
                      TapsCase{"ThirtyEightEven", 38, 24, 1}, TapsCase{"Forty", 40, 16, 2},
                      TapsCase{"SeventySeven", 77, 24, 8}, TapsCase{"LongerThanTheRing", 201, 16, 3}),
    [](const ::testing::TestParamInfo<TapsCase> &info) { return std::string(info.param.name); });

// ---- bad arguments: same code, nothing written ----------------------------------------------

struct BadCase {
    const char *name;
    int32_t count, width, channels;
    bool null_ctx, null_in, null_out_array;
    int null_out_ch, null_hist_ch;  // -1: none
    bool null_coef;
    int16_t taps;
    int32_t expected;
};

class PrefilterAsmBadArgs : public ::testing::TestWithParam<BadCase> {};

TEST_P(PrefilterAsmBadArgs, SameCodeAndNothingWritten)
{
    const BadCase &c = GetParam();
    Rng rng{UINT64_C(0x7f4a7c159e3779b9)};
    static Pair p;
    p.init(src_up2_prefilter_coef_39, c.taps, 77, &rng);
    // Has to follow init, which sets all pointers, and must treat both instances alike, or
    // same_state would report a ring pointer difference that the filter did not cause.
    for (Instance *in : {&p.ref, &p.asm_}) {
        if (c.null_out_ch >= 0)
            in->out_ptrs[c.null_out_ch] = nullptr;
        if (c.null_hist_ch >= 0)
            in->ctx.hist[c.null_hist_ch] = nullptr;
        if (c.null_coef)
            in->ctx.coef = nullptr;
    }
    static Instance before;
    // Taken after the pointers are nulled, so the snapshot has the same null rings as the
    // instances it is compared with.
    before.copy_from(p.ref);
    Block b;
    Rng data{1};
    // Widths such as 0, 8 and 20 have no sample format here, so they get a 16-bit block; the call
    // itself still receives the width under test.
    fill_block(b, Signal::Random, c.width == 24 ? 24 : 16, kMaxCount, SRC_MAX_CHANNELS, 0, data);
    const void *input = c.null_in ? nullptr : b.data();

    // Called directly because Pair::call has no way to pass a null context or a null output array.
    const int32_t rc_ref = srcfx::up2_prefilter_reference(c.null_ctx ? nullptr : &p.ref.ctx, c.count, c.width,
                                                          c.channels, input, c.null_out_array ? nullptr : p.ref.out_ptrs);
    const int32_t rc_asm = src_up2_prefilter_proc(c.null_ctx ? nullptr : &p.asm_.ctx, c.count, c.width, c.channels,
                                                  input, c.null_out_array ? nullptr : p.asm_.out_ptrs);
    EXPECT_EQ(rc_ref, c.expected);
    EXPECT_EQ(rc_asm, c.expected);
    EXPECT_TRUE(same_state(p.asm_, p.ref));
    // Accepted calls are meant to change the state, so only refused ones are held against the
    // snapshot. The reference is covered too, since it was just found equal to the assembly side.
    if (c.expected != SRC_OK) {
        EXPECT_TRUE(same_state(p.asm_, before));
    }
}

// Fails the >= 0 tests above, which leaves 0 free to mean the first channel.
constexpr int kNo = -1;
constexpr int16_t kT = SRC_PREFILTER_TAPS;

// Rows with several bad arguments fix the order of the checks: context, count, width, channels,
// the remaining pointers, then taps. Count 129 with width 20, for example, must report the count.
// The limits are tried from both sides, with 31 and 129 refused and 32 and 128 accepted. Null
// pointers at channels 2 and 5 must not matter to a two-channel call.
INSTANTIATE_TEST_SUITE_P(
    Table, PrefilterAsmBadArgs,
    ::testing::Values(
        BadCase{"NullContextBeforeEverything", 0, 0, 0, true, true, true, 0, 0, true, 0, SRC_ERR_NULL},
        BadCase{"Count31", 31, 16, 2, false, false, false, kNo, kNo, false, kT, SRC_ERR_FRAME_LEN},
        BadCase{"Count129BeforeBadWidth", 129, 20, 2, false, false, false, kNo, kNo, false, kT, SRC_ERR_FRAME_LEN},
        BadCase{"NegativeCount", -128, 16, 2, false, false, false, kNo, kNo, false, kT, SRC_ERR_FRAME_LEN},
        BadCase{"Width8BeforeBadChannels", 64, 8, 0, false, false, false, kNo, kNo, false, kT, SRC_ERR_WIDTH},
        BadCase{"NoChannels", 64, 24, 0, false, false, false, kNo, kNo, false, kT, SRC_ERR_CHANNELS},
        BadCase{"NineChannelsBeforeNullInput", 64, 16, 9, false, true, false, kNo, kNo, false, kT, SRC_ERR_CHANNELS},
        BadCase{"NullInputBeforeZeroTaps", 64, 16, 2, false, true, false, kNo, kNo, false, 0, SRC_ERR_NULL},
        BadCase{"NullOutputArray", 64, 16, 2, false, false, true, kNo, kNo, false, kT, SRC_ERR_NULL},
        BadCase{"NullOutputOfLastChannel", 64, 16, 4, false, false, false, 3, kNo, false, kT, SRC_ERR_NULL},
        BadCase{"NullRingOfChannelTwo", 64, 24, 8, false, false, false, kNo, 2, false, kT, SRC_ERR_NULL},
        BadCase{"NullCoefficientsBeforeZeroTaps", 64, 16, 2, false, false, false, kNo, kNo, true, 0, SRC_ERR_NULL},
        BadCase{"ZeroTaps", 64, 16, 2, false, false, false, kNo, kNo, false, 0, SRC_ERR_STATE},
        BadCase{"NegativeTaps", 64, 16, 2, false, false, false, kNo, kNo, false, -39, SRC_ERR_STATE},
        BadCase{"PointersBeyondChannelsUnused", 32, 16, 2, false, false, false, 2, 5, false, kT, SRC_OK},
        BadCase{"Count128Accepted", 128, 24, 8, false, false, false, kNo, kNo, false, kT, SRC_OK}),
    [](const ::testing::TestParamInfo<BadCase> &info) { return std::string(info.param.name); });

}  // namespace

#endif  // PRE_UP2_OPT_ASM
