// Input-side filters: x2 (internal), x1 and /2.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "canary_buffer.h"
#include "filter_model.h"
#include "src_reference.h"
#include "src_zel_internal.h"

namespace {

using testsupport::CanaryBuffer;

using PrefilterFn = int32_t (*)(src_prefilter_ctx *, int32_t, int32_t, int32_t, const void *, int32_t *const *);

enum class Rate { up2, same, down2 };

struct Filter {
    const char *name;
    PrefilterFn fn;
    Rate rate;
    int ring_len;
};

const Filter kUp2{"up2", src_up2_prefilter_proc, Rate::up2, 128};
const Filter kSame{"same", src_prefilter_proc, Rate::same, 256};
const Filter kDown2{"down2", src_down2_prefilter_proc, Rate::down2, 256};
const Filter kUp2Reference{"up2_reference", srcfx::up2_prefilter_reference, Rate::up2, 128};

// Outputs a call of `count` input frames writes per channel.
int produced(const Filter &f, int count)
{
    switch (f.rate) {
    case Rate::up2: return 2 * count;
    case Rate::same: return count;
    case Rate::down2: return count / 2;
    }
    return 0;
}

constexpr int kHead = 10;  // carried outputs at the head of every buffer

// A context as initialisation leaves it (taps 39, the table, pos 0, zero rings, zero output
// buffers sized for a count of 128), with canaries around every ring and buffer.
struct Rig {
    explicit Rig(const Filter &filter) : f(filter)
    {
        ctx.taps = SRC_PREFILTER_TAPS;
        ctx.coef = src_up2_prefilter_coef_39;
        ctx.pos = 0;
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            rings[ch] = CanaryBuffer<int32_t>(static_cast<std::size_t>(f.ring_len), 0);
            outs[ch] = CanaryBuffer<int32_t>(static_cast<std::size_t>(kHead + produced(f, 128)), 0);
            ctx.hist[ch] = rings[ch].data();
            out_ptrs[ch] = outs[ch].data();
        }
    }

    int32_t call(int32_t count, int32_t width, int32_t channels, const void *in)
    {
        return f.fn(&ctx, count, width, channels, in, out_ptrs);
    }

    // The new outputs of the last call with `count` frames, channel ch.
    std::vector<int32_t> fresh(int ch, int count) const
    {
        const int32_t *b = outs[ch].data();
        return std::vector<int32_t>(b + kHead, b + kHead + produced(f, count));
    }

    bool guards_intact() const
    {
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            if (!rings[ch].guards_intact() || !outs[ch].guards_intact())
                return false;
        }
        return true;
    }

    Filter f;
    src_prefilter_ctx ctx{};
    CanaryBuffer<int32_t> rings[SRC_MAX_CHANNELS];
    CanaryBuffer<int32_t> outs[SRC_MAX_CHANNELS];
    int32_t *out_ptrs[SRC_MAX_CHANNELS];
};

// Expected new outputs for one channel's ring entries x (the whole stream so far), for the
// samples from `first` to the end.
std::vector<int32_t> model_outputs(const Filter &f, const model::History &h, long first)
{
    std::vector<int32_t> y;
    for (long n = first; n < static_cast<long>(h.size()); ++n) {
        switch (f.rate) {
        case Rate::up2:
            y.push_back(model::shl(h.even(n), 4));
            y.push_back(model::shl(h.odd(n), 4));
            break;
        case Rate::same:
            y.push_back(model::shl(h.full(n), 3));
            break;
        case Rate::down2:
            if (n % 2 == 0)
                y.push_back(model::shl(h.full(n), 3));
            break;
        }
    }
    return y;
}

std::string filter_name(const ::testing::TestParamInfo<Filter> &info) { return info.param.name; }

class PrefilterEach : public ::testing::TestWithParam<Filter> {};

INSTANTIATE_TEST_SUITE_P(Filters, PrefilterEach, ::testing::Values(kUp2, kSame, kDown2, kUp2Reference),
                         filter_name);

// ---- golden figures -------------------------------------------------------------------

struct ConstantCase {
    const char *name;
    Filter f;
    int16_t level;
    std::vector<int32_t> first;  // first outputs of the call (may be empty)
    int settled_from;            // first output index at the settled value
    int unsettled;               // an output just before, not yet settled
    int32_t settled_even;        // settled value of even outputs (E for x2)
    int32_t settled_odd;         // settled value of odd outputs (O for x2)
};

class PrefilterConstant : public ::testing::TestWithParam<ConstantCase> {};

// From a cleared context a held 16-bit level gives these first outputs, and every output from
// the one that first sees the whole prototype on holds the settled value; the output before
// it does not.
TEST_P(PrefilterConstant, FirstOutputsAndSettledValue)
{
    const ConstantCase &c = GetParam();
    Rig rig(c.f);
    const std::vector<int16_t> in(128, c.level);
    ASSERT_EQ(rig.call(128, 16, 1, in.data()), SRC_OK);
    const std::vector<int32_t> y = rig.fresh(0, 128);
    for (std::size_t i = 0; i < c.first.size(); ++i)
        EXPECT_EQ(y[i], c.first[i]) << "output " << i;
    for (std::size_t i = static_cast<std::size_t>(c.settled_from); i < y.size(); ++i)
        EXPECT_EQ(y[i], i % 2 == 0 ? c.settled_even : c.settled_odd) << "output " << i;
    EXPECT_NE(y[static_cast<std::size_t>(c.unsettled)], c.unsettled % 2 == 0 ? c.settled_even : c.settled_odd);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, PrefilterConstant,
    ::testing::Values(
        ConstantCase{"same_10000", kSame, 10000, {408, 1600, 1104, -8808}, 76, 75, 20224352, 20224352},
        ConstantCase{"down2_10000", kDown2, 10000, {408, 1104, -35520, -93184}, 38, 37, 20224352, 20224352},
        // Outputs 76 and 77 are E and O of input 38, the 39th. O already holds its value
        // from input 37 on (it reaches back 37 samples), so the last unsettled output is E(37).
        ConstantCase{"up2_10000", kUp2, 10000, {816, 2384, -176, -17440}, 76, 74, 20224400, 20224304},
        ConstantCase{"same_minus32768", kSame, -32768, {}, 76, 75, -66271112, -66271112},
        ConstantCase{"down2_minus32768", kDown2, -32768, {}, 38, 37, -66271112, -66271112},
        ConstantCase{"up2_minus32768", kUp2, -32768, {}, 76, 74, -66271184, -66271040}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PrefilterConstant, OddBranchSettlesOneInputBeforeEvenBranch)
{
    Rig rig(kUp2);
    const std::vector<int16_t> in(128, 10000);
    ASSERT_EQ(rig.call(128, 16, 1, in.data()), SRC_OK);
    const std::vector<int32_t> y = rig.fresh(0, 128);
    EXPECT_EQ(y[75], 20224304);  // O of input 37
    EXPECT_NE(y[73], 20224304);  // O of input 36
}

// One 24-bit word 8388607 (ring entry 16777214) followed by zeros writes the prototype.
TEST(PrefilterImpulse, SameRateWritesThePrototype)
{
    Rig rig(kSame);
    std::vector<int32_t> in(128, 0);
    in[0] = 8388607;
    ASSERT_EQ(rig.call(128, 24, 1, in.data()), SRC_OK);
    const std::vector<int32_t> y = rig.fresh(0, 128);
    const std::vector<int32_t> p = model::prototype();
    for (int k = 0; k < 128; ++k)
        EXPECT_EQ(y[k], k < 77 ? 8 * model::rounded(16777214, p[k]) : 0) << "output " << k;
    EXPECT_EQ((std::vector<int32_t>(y.begin(), y.begin() + 4)), (std::vector<int32_t>{1344, 3896, -1632, -32488}));
    EXPECT_EQ(y[38], 28020728);
    EXPECT_EQ(rig.ctx.hist[0][0], 16777214);
}

TEST(PrefilterImpulse, Up2WritesThePrototypeAtTwiceTheRate)
{
    Rig rig(kUp2);
    std::vector<int32_t> in(128, 0);
    in[0] = 8388607;
    ASSERT_EQ(rig.call(128, 24, 1, in.data()), SRC_OK);
    const std::vector<int32_t> y = rig.fresh(0, 128);
    const std::vector<int32_t> p = model::prototype();
    for (int m = 0; m < 256; ++m)
        EXPECT_EQ(y[m], m < 77 ? 16 * model::rounded(16777214, p[m]) : 0) << "output " << m;
    EXPECT_EQ((std::vector<int32_t>(y.begin(), y.begin() + 4)), (std::vector<int32_t>{2688, 7792, -3264, -64976}));
}

TEST(PrefilterImpulse, Down2WritesTheEvenTapsOfThePrototype)
{
    Rig rig(kDown2);
    std::vector<int32_t> in(128, 0);
    in[0] = 8388607;
    ASSERT_EQ(rig.call(128, 24, 1, in.data()), SRC_OK);
    const std::vector<int32_t> y = rig.fresh(0, 128);
    const std::vector<int32_t> p = model::prototype();
    for (int m = 0; m < 64; ++m)
        EXPECT_EQ(y[m], m < 39 ? 8 * model::rounded(16777214, p[2 * m]) : 0) << "output " << m;
}

// ---- ring contents and position -------------------------------------------------------

// The ring holds sample k at index (pos - k) mod N: 16-bit s as s * 512, a 24-bit word as
// w * 2 with no masking or clipping, also outside the 24-bit range.
TEST_P(PrefilterEach, RingHoldsScaledSamplesAtFallingIndices)
{
    const Filter &f = GetParam();
    const std::vector<int32_t> words{-8388608, 8388607, -1, 0x7FFFFFFF, INT32_MIN, 0x00C00000, -0x00C00001, 5};
    std::vector<int32_t> in(128, 0);
    std::copy(words.begin(), words.end(), in.begin());
    Rig rig(f);
    rig.ctx.pos = 3;
    ASSERT_EQ(rig.call(128, 24, 1, in.data()), SRC_OK);
    const std::vector<int32_t> expect{-16777216, 16777214, -2, -2, 0, 0x01800000, -0x01800002, 10};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(rig.ctx.hist[0][(3 - k + f.ring_len) % f.ring_len], expect[k]) << "sample " << k;

    Rig rig16(f);
    const std::vector<int16_t> in16{-32768, 32767, -1, 1};
    std::vector<int16_t> block(128, 0);
    std::copy(in16.begin(), in16.end(), block.begin());
    ASSERT_EQ(rig16.call(128, 16, 1, block.data()), SRC_OK);
    const std::vector<int32_t> expect16{-16777216, 16776704, -512, 512};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(rig16.ctx.hist[0][(f.ring_len - k) % f.ring_len], expect16[k]) << "sample " << k;
}

TEST_P(PrefilterEach, PositionMovesDownByTheCount)
{
    const Filter &f = GetParam();
    Rig rig(f);
    const std::vector<int32_t> in(128 * 8, 0);
    ASSERT_EQ(rig.call(32, 24, 2, in.data()), SRC_OK);
    EXPECT_EQ(rig.ctx.pos, f.ring_len - 32);
    ASSERT_EQ(rig.call(128, 24, 2, in.data()), SRC_OK);
    EXPECT_EQ(rig.ctx.pos, (f.ring_len - 160 + 256) % f.ring_len);
    rig.ctx.pos = 0;
    ASSERT_EQ(rig.call(128, 24, 2, in.data()), SRC_OK);
    EXPECT_EQ(rig.ctx.pos, f.ring_len == 128 ? 0 : 128);
    ASSERT_EQ(rig.call(128, 24, 2, in.data()), SRC_OK);
    EXPECT_EQ(rig.ctx.pos, 0);
}

// A call with count 128 writes exactly its M new entries per channel, from entry 10 on, and
// the carried head; channels beyond the count and everything past the buffers stay untouched.
TEST_P(PrefilterEach, WritesExactlyTheHeadAndTheNewEntries)
{
    const Filter &f = GetParam();
    Rig rig(f);
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch)
        rig.outs[ch].fill(testsupport::canary_value<int32_t>());
    std::vector<int16_t> in(128 * 3, 1000);
    ASSERT_EQ(rig.call(128, 16, 3, in.data()), SRC_OK);
    for (int ch = 0; ch < 3; ++ch) {
        // The head was copied from entries M .. M + 9 (canaries here), the rest is new.
        const int32_t *b = rig.outs[ch].data();
        for (int i = kHead; i < kHead + produced(f, 128); ++i)
            ASSERT_NE(b[i], testsupport::canary_value<int32_t>()) << "ch " << ch << " entry " << i;
    }
    for (int ch = 3; ch < SRC_MAX_CHANNELS; ++ch) {
        EXPECT_TRUE(rig.outs[ch].canary_from(0)) << "ch " << ch;
        EXPECT_EQ(rig.rings[ch].raw(), CanaryBuffer<int32_t>(static_cast<std::size_t>(f.ring_len), 0).raw()) << "ch " << ch;
    }
    EXPECT_TRUE(rig.guards_intact());

    Rig small(f);
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch)
        small.outs[ch].fill(testsupport::canary_value<int32_t>());
    ASSERT_EQ(small.call(32, 16, 1, in.data()), SRC_OK);
    EXPECT_TRUE(small.outs[0].canary_from(static_cast<std::size_t>(kHead + produced(f, 32))));
}

// ---- state carry ----------------------------------------------------------------------

// Entries 0..9 of the next call equal the last ten outputs of this one (same count).
TEST_P(PrefilterEach, HeadOfNextCallIsTheLastTenOutputs)
{
    const Filter &f = GetParam();
    Rig rig(f);
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    std::vector<int16_t> in(128 * 2);
    for (auto &s : in)
        s = static_cast<int16_t>(dist(gen));
    ASSERT_EQ(rig.call(128, 16, 2, in.data()), SRC_OK);
    const int m = produced(f, 128);
    std::vector<int32_t> last[2];
    for (int ch = 0; ch < 2; ++ch)
        last[ch].assign(rig.outs[ch].data() + m, rig.outs[ch].data() + m + kHead);
    ASSERT_EQ(rig.call(128, 16, 2, in.data()), SRC_OK);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(std::vector<int32_t>(rig.outs[ch].data(), rig.outs[ch].data() + kHead), last[ch]) << "ch " << ch;
        EXPECT_NE(last[ch], std::vector<int32_t>(kHead, 0));
    }
}

struct SplitCase {
    const char *name;
    Filter f;
    std::vector<int> counts;
};

class PrefilterSplit : public ::testing::TestWithParam<SplitCase> {};

// A stream fed in calls of these counts gives the same outputs as the same stream in calls
// of 128; with two equal counts the second call's head is the first call's last ten outputs.
TEST_P(PrefilterSplit, SplitRunEqualsOneRun)
{
    const SplitCase &c = GetParam();
    int total = 0;
    for (int n : c.counts)
        total += n;
    ASSERT_EQ(total % 128, 0);
    std::mt19937 gen(11);
    std::uniform_int_distribution<int32_t> dist(-8388608, 8388607);
    const int channels = 3;
    std::vector<int32_t> in(static_cast<std::size_t>(total * channels));
    for (auto &w : in)
        w = dist(gen);

    Rig whole(c.f);
    std::vector<int32_t> expect[channels];
    for (int off = 0; off < total; off += 128) {
        ASSERT_EQ(whole.call(128, 24, channels, in.data() + off * channels), SRC_OK);
        for (int ch = 0; ch < channels; ++ch) {
            const std::vector<int32_t> y = whole.fresh(ch, 128);
            expect[ch].insert(expect[ch].end(), y.begin(), y.end());
        }
    }

    Rig split(c.f);
    std::vector<int32_t> got[channels];
    int off = 0;
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
        const int n = c.counts[i];
        ASSERT_EQ(split.call(n, 24, channels, in.data() + off * channels), SRC_OK);
        for (int ch = 0; ch < channels; ++ch) {
            if (i > 0 && c.counts[i - 1] == n) {
                const std::vector<int32_t> head(split.outs[ch].data(), split.outs[ch].data() + kHead);
                EXPECT_EQ(head, std::vector<int32_t>(got[ch].end() - kHead, got[ch].end())) << "call " << i;
            }
            const std::vector<int32_t> y = split.fresh(ch, n);
            got[ch].insert(got[ch].end(), y.begin(), y.end());
        }
        off += n;
    }
    for (int ch = 0; ch < channels; ++ch)
        EXPECT_EQ(got[ch], expect[ch]) << "ch " << ch;
    EXPECT_EQ(split.ctx.pos, whole.ctx.pos);
}

INSTANTIATE_TEST_SUITE_P(
    Splits, PrefilterSplit,
    ::testing::Values(SplitCase{"up2_64_64", kUp2, {64, 64}}, SplitCase{"up2_32_96_50_78", kUp2, {32, 96, 50, 78}},
                      SplitCase{"same_64_64", kSame, {64, 64}},
                      SplitCase{"same_33_95_127_33_48_48", kSame, {33, 95, 127, 33, 48, 48}},
                      SplitCase{"down2_64_64", kDown2, {64, 64}},
                      SplitCase{"down2_32_96_64_32_36_124", kDown2, {32, 96, 64, 32, 36, 124}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- long streams against the direct-form model ---------------------------------------

// Eight channels of random words over the whole 32-bit range (the sums wrap as defined) and
// of random 16-bit samples, in calls of varying count, agree with the model output by output.
TEST_P(PrefilterEach, LongRandomStreamsMatchTheModel)
{
    const Filter &f = GetParam();
    for (int width : {16, 24}) {
        Rig rig(f);
        rig.ctx.pos = 77;  // any starting position
        model::History hist[SRC_MAX_CHANNELS];
        std::mt19937 gen(static_cast<unsigned>(width));
        std::uniform_int_distribution<int32_t> word(INT32_MIN, INT32_MAX);
        std::uniform_int_distribution<int> count_dist(16, 64);
        for (int call = 0; call < 24; ++call) {
            const int count = 2 * count_dist(gen);
            std::vector<int16_t> in16(static_cast<std::size_t>(count * 8));
            std::vector<int32_t> in24(static_cast<std::size_t>(count * 8));
            for (std::size_t i = 0; i < in24.size(); ++i) {
                in24[i] = word(gen);
                in16[i] = static_cast<int16_t>(in24[i]);
            }
            const long first = static_cast<long>(hist[0].size());
            for (int k = 0; k < count; ++k) {
                for (int ch = 0; ch < 8; ++ch) {
                    const int32_t v = width == 16 ? in16[k * 8 + ch] : in24[k * 8 + ch];
                    hist[ch].push(model::shl(v, width == 16 ? 9 : 1));
                }
            }
            ASSERT_EQ(rig.call(count, width, 8, width == 16 ? static_cast<const void *>(in16.data()) : in24.data()),
                      SRC_OK);
            for (int ch = 0; ch < 8; ++ch)
                ASSERT_EQ(rig.fresh(ch, count), model_outputs(f, hist[ch], first)) << "call " << call << " ch " << ch;
        }
        EXPECT_TRUE(rig.guards_intact());
    }
}

// Each channel's output depends only on its own samples: eight different signals run
// together equal each signal run alone.
TEST_P(PrefilterEach, ChannelsAreIndependent)
{
    const Filter &f = GetParam();
    std::vector<int16_t> in(128 * 8);
    for (int k = 0; k < 128; ++k) {
        for (int ch = 0; ch < 8; ++ch)
            in[k * 8 + ch] = static_cast<int16_t>(ch % 2 == 0 ? (k * (ch + 3) * 997) % 65536 - 32768
                                                              : (k % (ch + 2) == 0 ? 20000 * (ch - 4) : -ch * 300));
    }
    Rig all(f);
    ASSERT_EQ(all.call(128, 16, 8, in.data()), SRC_OK);
    ASSERT_EQ(all.call(128, 16, 8, in.data()), SRC_OK);
    for (int ch = 0; ch < 8; ++ch) {
        std::vector<int16_t> mono(128);
        for (int k = 0; k < 128; ++k)
            mono[k] = in[k * 8 + ch];
        Rig one(f);
        ASSERT_EQ(one.call(128, 16, 1, mono.data()), SRC_OK);
        ASSERT_EQ(one.call(128, 16, 1, mono.data()), SRC_OK);
        EXPECT_EQ(std::vector<int32_t>(all.outs[ch].data(), all.outs[ch].data() + all.outs[ch].size()),
                  std::vector<int32_t>(one.outs[0].data(), one.outs[0].data() + one.outs[0].size()))
            << "ch " << ch;
    }
}

// The definition that the ARM routine is compared against is what the chain calls.
TEST(PrefilterUp2, ProcMatchesReferenceOutputsAndState)
{
    std::mt19937 gen(3);
    std::uniform_int_distribution<int32_t> word(-8388608, 8388607);
    Rig proc(kUp2), ref(kUp2Reference);
    for (int call = 0; call < 6; ++call) {
        std::vector<int32_t> in(128 * 5);
        for (auto &w : in)
            w = word(gen);
        const int count = call == 3 ? 77 : 128;
        ASSERT_EQ(proc.call(count, 24, 5, in.data()), ref.call(count, 24, 5, in.data()));
        EXPECT_EQ(proc.ctx.pos, ref.ctx.pos);
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            EXPECT_EQ(proc.outs[ch].raw(), ref.outs[ch].raw()) << "call " << call << " ch " << ch;
            EXPECT_EQ(proc.rings[ch].raw(), ref.rings[ch].raw()) << "call " << call << " ch " << ch;
        }
    }
}

// ---- argument checks ------------------------------------------------------------------

struct Args {
    src_prefilter_ctx *ctx;
    int32_t count;
    int32_t width;
    int32_t channels;
    const void *in;
    int32_t *const *out;
};

struct CheckCase {
    const char *name;
    void (*spoil)(Args &, Rig &);
    int32_t expect;
};

const CheckCase kChecks[] = {
    {"ctx_null", [](Args &a, Rig &) { a.ctx = nullptr; }, SRC_ERR_NULL},
    {"ctx_null_before_everything_else",
     [](Args &a, Rig &r) {
         a.ctx = nullptr;
         a.count = 0;
         a.width = 0;
         a.channels = 0;
         a.in = nullptr;
         r.ctx.taps = 0;
     },
     SRC_ERR_NULL},
    {"count_31", [](Args &a, Rig &) { a.count = 31; }, SRC_ERR_FRAME_LEN},
    {"count_129", [](Args &a, Rig &) { a.count = 129; }, SRC_ERR_FRAME_LEN},
    {"count_negative", [](Args &a, Rig &) { a.count = -128; }, SRC_ERR_FRAME_LEN},
    {"count_zero", [](Args &a, Rig &) { a.count = 0; }, SRC_ERR_FRAME_LEN},
    {"count_before_width",
     [](Args &a, Rig &) {
         a.count = 129;
         a.width = 8;
     },
     SRC_ERR_FRAME_LEN},
    {"width_8", [](Args &a, Rig &) { a.width = 8; }, SRC_ERR_WIDTH},
    {"width_32", [](Args &a, Rig &) { a.width = 32; }, SRC_ERR_WIDTH},
    {"width_before_channels",
     [](Args &a, Rig &) {
         a.width = 20;
         a.channels = 0;
     },
     SRC_ERR_WIDTH},
    {"channels_0", [](Args &a, Rig &) { a.channels = 0; }, SRC_ERR_CHANNELS},
    {"channels_9", [](Args &a, Rig &) { a.channels = 9; }, SRC_ERR_CHANNELS},
    {"channels_negative", [](Args &a, Rig &) { a.channels = -1; }, SRC_ERR_CHANNELS},
    {"channels_before_in",
     [](Args &a, Rig &) {
         a.channels = 9;
         a.in = nullptr;
     },
     SRC_ERR_CHANNELS},
    {"in_null", [](Args &a, Rig &) { a.in = nullptr; }, SRC_ERR_NULL},
    {"in_null_before_taps",
     [](Args &a, Rig &r) {
         a.in = nullptr;
         r.ctx.taps = 0;
     },
     SRC_ERR_NULL},
    {"out_array_null", [](Args &a, Rig &) { a.out = nullptr; }, SRC_ERR_NULL},
    {"out_of_last_channel_null", [](Args &, Rig &r) { r.out_ptrs[7] = nullptr; }, SRC_ERR_NULL},
    {"hist_of_channel_2_null", [](Args &, Rig &r) { r.ctx.hist[2] = nullptr; }, SRC_ERR_NULL},
    {"coef_null", [](Args &, Rig &r) { r.ctx.coef = nullptr; }, SRC_ERR_NULL},
    {"coef_null_before_taps",
     [](Args &, Rig &r) {
         r.ctx.coef = nullptr;
         r.ctx.taps = 0;
     },
     SRC_ERR_NULL},
    {"hist_null_before_taps",
     [](Args &, Rig &r) {
         r.ctx.hist[5] = nullptr;
         r.ctx.taps = 0;
     },
     SRC_ERR_NULL},
    {"taps_0", [](Args &, Rig &r) { r.ctx.taps = 0; }, SRC_ERR_STATE},
    {"taps_negative", [](Args &, Rig &r) { r.ctx.taps = -39; }, SRC_ERR_STATE},
};

class PrefilterChecks : public ::testing::TestWithParam<std::tuple<Filter, CheckCase>> {};

// The first failing check gives the code; nothing is written (context, rings, outputs and
// everything around them unchanged), and the same call fails the same way again.
TEST_P(PrefilterChecks, FailsWithoutWriting)
{
    const auto &[f, c] = GetParam();
    Rig rig(f);
    std::mt19937 gen(5);
    std::vector<int32_t> in(128 * 8);
    for (auto &w : in)
        w = static_cast<int32_t>(gen() % 16777216) - 8388608;
    // A working state: rings and buffers hold the results of earlier calls.
    ASSERT_EQ(rig.call(128, 24, 8, in.data()), SRC_OK);
    rig.ctx.pos = 37;

    Args a{&rig.ctx, 128, 24, 8, in.data(), rig.out_ptrs};
    c.spoil(a, rig);
    const src_prefilter_ctx ctx_before = rig.ctx;
    std::vector<std::vector<int32_t>> before;
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        before.push_back(rig.rings[ch].raw());
        before.push_back(rig.outs[ch].raw());
    }
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(f.fn(a.ctx, a.count, a.width, a.channels, a.in, a.out), c.expect);
    EXPECT_EQ(rig.ctx.taps, ctx_before.taps);
    EXPECT_EQ(rig.ctx.coef, ctx_before.coef);
    EXPECT_EQ(rig.ctx.pos, ctx_before.pos);
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch)
        EXPECT_EQ(rig.ctx.hist[ch], ctx_before.hist[ch]);
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        EXPECT_EQ(rig.rings[ch].raw(), before[2 * ch]) << "ring " << ch;
        EXPECT_EQ(rig.outs[ch].raw(), before[2 * ch + 1]) << "out " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PrefilterChecks,
                         ::testing::Combine(::testing::Values(kUp2, kSame, kDown2), ::testing::ValuesIn(kChecks)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The /2 filter keeps no decimation phase, so it takes even counts only; the others take
// any count in range. The count check still comes before the width check.
TEST(PrefilterDown2, RejectsOddCountsWithTheCountCheck)
{
    std::vector<int32_t> in(128, 0);
    for (int32_t count : {33, 127}) {
        Rig down(kDown2);
        const auto rings_before = down.rings[0].raw();
        const auto out_before = down.outs[0].raw();
        EXPECT_EQ(down.call(count, 24, 1, in.data()), SRC_ERR_FRAME_LEN) << count;
        EXPECT_EQ(down.call(count, 8, 1, in.data()), SRC_ERR_FRAME_LEN) << count;
        EXPECT_EQ(down.ctx.pos, 0);
        EXPECT_EQ(down.rings[0].raw(), rings_before);
        EXPECT_EQ(down.outs[0].raw(), out_before);
        for (const Filter &f : {kUp2, kSame}) {
            Rig other(f);
            EXPECT_EQ(other.call(count, 24, 1, in.data()), SRC_OK) << f.name << " " << count;
        }
    }
    Rig down(kDown2);
    EXPECT_EQ(down.call(32, 24, 1, in.data()), SRC_OK);
    EXPECT_EQ(down.call(128, 24, 1, in.data()), SRC_OK);
}

// Only the first `channels` pointers are read: the others may be null.
TEST_P(PrefilterEach, PointersBeyondTheChannelCountAreNotRead)
{
    const Filter &f = GetParam();
    Rig rig(f);
    for (int ch = 2; ch < SRC_MAX_CHANNELS; ++ch) {
        rig.ctx.hist[ch] = nullptr;
        rig.out_ptrs[ch] = nullptr;
    }
    const std::vector<int16_t> in(256, 100);
    EXPECT_EQ(rig.call(128, 16, 2, in.data()), SRC_OK);
}

}  // namespace
