// Output-side filters: x2 and /2, fed from the interleaved block (_pre) or from per-channel
// stage samples (_post).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "canary_buffer.h"
#include "filter_model.h"
#include "src_zel_internal.h"

namespace {

using testsupport::CanaryBuffer;

// Picks one of the four filters by direction and input source, so a single test body can run
// against all of them. The ring length is not passed to the filter; it sizes the rig's rings and
// gives the modulus the position checks expect.
struct Op {
    const char *name;
    bool up2;         // x2 (else /2)
    bool from_block;  // _pre_proc (else _post_proc)
    int ring_len;
};

const Op kUp2Pre{"up2_pre", true, true, 128};
const Op kUp2Post{"up2_post", true, false, 128};
const Op kDown2Pre{"down2_pre", false, true, 256};
const Op kDown2Post{"down2_post", false, false, 256};
const Op kAllOps[] = {kUp2Pre, kUp2Post, kDown2Pre, kDown2Post};

// Sizes the rig's buffers, so no feed may exceed it. The largest single feeds here are 200 and 201
// samples, more than the 128-entry ring of x2 holds, which makes those calls wrap the ring on
// purpose.
constexpr int kMaxCount = 256;  // samples per channel a rig can feed in one call

// Gives the four entry points one signature. Only one of block and in reaches the filter, so the
// other may hold anything, even null. The count goes both ways: samples per channel on entry,
// outputs per channel on return.
int32_t invoke(const Op &op, src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
               const void *block, int32_t *const *in, int32_t *const *out)
{
    if (op.up2)
        return op.from_block ? src_up2_postfilter_pre_proc(ctx, count, width, channels, block, out)
                             : src_up2_postfilter_post_proc(ctx, count, width, channels, in, out);
    return op.from_block ? src_down2_postfilter_pre_proc(ctx, count, width, channels, block, out)
                         : src_down2_postfilter_post_proc(ctx, count, width, channels, in, out);
}

// A context as initialisation leaves it, with canary-guarded rings, per-channel input buffers
// (for _post) and output buffers.
struct Rig {
    explicit Rig(const Op &o) : op(o)
    {
        ctx.taps = SRC_PREFILTER_TAPS;
        ctx.coef = src_up2_prefilter_coef_39;
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            rings[ch] = CanaryBuffer<int32_t>(static_cast<std::size_t>(op.ring_len), 0);
            ins[ch] = CanaryBuffer<int32_t>(kMaxCount, 0);
            // No fill value is given here, unlike the rings and inputs, so that canary_from can
            // tell outputs the filter wrote from entries it left alone. The /2 size has one spare
            // entry beyond the 128 outputs that 256 samples give.
            outs[ch] = CanaryBuffer<int32_t>(op.up2 ? 2 * kMaxCount : kMaxCount / 2 + 1);
            // The pointers are taken after the buffers have been assigned, since the
            // default-constructed ones they replace are not the storage the filter should use.
            ctx.hist[ch] = rings[ch].data();
            in_ptrs[ch] = ins[ch].data();
            out_ptrs[ch] = outs[ch].data();
        }
    }

    // Feeds `n` samples per channel: for _pre the interleaved block as given, for _post the
    // stage samples v = 256 s (16-bit) or w (24-bit), which enter the ring exactly as s and w.
    int32_t feed16(const int16_t *block, int n, int channels)
    {
        // Fills the per-channel inputs for the _pre filters too, which ignore them. Going through
        // the buffers and not in_ptrs lets a test null or redirect those pointers and still feed.
        // A count of zero or below copies nothing.
        for (int ch = 0; ch < channels; ++ch)
            for (int k = 0; k < n; ++k)
                ins[ch][static_cast<std::size_t>(k)] = 256 * block[k * channels + ch];
        return run(block, n, 16, channels);
    }
    int32_t feed24(const int32_t *block, int n, int channels)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int k = 0; k < n; ++k)
                ins[ch][static_cast<std::size_t>(k)] = block[k * channels + ch];
        return run(block, n, 24, channels);
    }
    int32_t run(const void *block, int n, int width, int channels)
    {
        // The call replaces this with the number of outputs, so the input count is gone afterwards
        // and each feed has to set it again.
        count = static_cast<int16_t>(n);
        return invoke(op, &ctx, &count, width, static_cast<int16_t>(channels), block, in_ptrs, out_ptrs);
    }
    // Returns the outputs of the latest call only, because each call writes from index 0 again. It
    // needs a count of zero or more, so tests that feed negative counts check the count directly.
    // It reads the rig's own output buffers, not wherever out_ptrs may have been redirected.
    std::vector<int32_t> produced(int ch) const
    {
        return std::vector<int32_t>(outs[ch].data(), outs[ch].data() + count);
    }

    Op op;
    src_postfilter_ctx ctx{};
    int16_t count = 0;
    CanaryBuffer<int32_t> rings[SRC_MAX_CHANNELS];
    CanaryBuffer<int32_t> ins[SRC_MAX_CHANNELS];
    CanaryBuffer<int32_t> outs[SRC_MAX_CHANNELS];
    // Kept apart from the buffers so that a test can null one channel or point an output at an
    // input without losing the storage behind it.
    int32_t *in_ptrs[SRC_MAX_CHANNELS];
    int32_t *out_ptrs[SRC_MAX_CHANNELS];
};

class PostfilterEach : public ::testing::TestWithParam<Op> {};
// The operator's name becomes part of the test name, and GoogleTest requires those to be unique
// within a suite.
INSTANTIATE_TEST_SUITE_P(Ops, PostfilterEach, ::testing::ValuesIn(kAllOps),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- golden figures -------------------------------------------------------------------

// A 16-bit impulse of 1000 (ring entry 512000) writes the prototype: x2 as 2 R(512000, p[m]),
// 77 outputs symmetric about output 38; /2 with parity 0 the even taps, 39 outputs symmetric
// about output 19.
TEST_P(PostfilterEach, ImpulseWritesThePrototype)
{
    const Op &op = GetParam();
    Rig rig(op);
    std::vector<int16_t> block(128, 0);
    block[0] = 1000;
    ASSERT_EQ(rig.feed16(block.data(), 128, 1), SRC_OK);
    const std::vector<int32_t> y = rig.produced(0);
    const std::vector<int32_t> p = model::prototype();
    if (op.up2) {
        ASSERT_EQ(y.size(), 256u);
        for (int m = 0; m < 256; ++m)
            EXPECT_EQ(y[m], m < 77 ? 2 * model::rounded(512000, p[m]) : 0) << "output " << m;
        // The symmetry checks compare outputs with each other and not with the model, so they
        // would still catch a skewed prototype that filter and model shared.
        for (int d = 1; d <= 38; ++d)
            EXPECT_EQ(y[38 - d], y[38 + d]);
        EXPECT_EQ(y[38], 213782);
        // The two sets of figures agree: x2 writes every tap doubled, /2 every second tap
        // undoubled. Tap 0 gives 10 against 5, tap 2 gives -12 against -6, and the centre tap 38
        // gives 213782 against 106891.
        EXPECT_EQ((std::vector<int32_t>(y.begin(), y.begin() + 4)), (std::vector<int32_t>{10, 30, -12, -248}));
    } else {
        ASSERT_EQ(y.size(), 64u);
        for (int j = 0; j < 64; ++j)
            EXPECT_EQ(y[j], j < 39 ? model::rounded(512000, p[2 * j]) : 0) << "output " << j;
        for (int d = 1; d <= 19; ++d)
            EXPECT_EQ(y[19 - d], y[19 + d]);
        EXPECT_EQ(y[19], 106891);
        EXPECT_EQ((std::vector<int32_t>(y.begin(), y.begin() + 3)), (std::vector<int32_t>{5, -6, -334}));
    }
    // Counting the nonzero outputs shows that no tap is lost to rounding at this impulse height:
    // 77 taps for x2, and the 39 even indices from 0 to 76 for /2.
    int nonzero = 0;
    for (int32_t v : y)
        nonzero += v != 0;
    EXPECT_EQ(nonzero, op.up2 ? 77 : 39);
}

// The settled /2 value is the mean of the two x2 values, as x2 doubles the sum of half the taps
// while /2 adds up all of them. For 32767 that is (8283644 + 8283626) / 2 = 8283635.
struct SettleCase {
    const char *name;
    int width;
    int32_t level;  // 16-bit sample or 24-bit word
    int32_t even;   // settled E (x2)
    int32_t odd;    // settled O (x2)
    int32_t down2;  // settled /2 output
};

class PostfilterSettle : public ::testing::TestWithParam<std::tuple<Op, SettleCase>> {};

// A held level settles, from the first output that sees the whole prototype, at these values.
TEST_P(PostfilterSettle, ConstantInputSettles)
{
    const auto &[op, c] = GetParam();
    Rig rig(op);
    if (c.width == 16) {
        const std::vector<int16_t> block(128, static_cast<int16_t>(c.level));
        ASSERT_EQ(rig.feed16(block.data(), 128, 1), SRC_OK);
    } else {
        const std::vector<int32_t> block(128, c.level);
        ASSERT_EQ(rig.feed24(block.data(), 128, 1), SRC_OK);
    }
    const std::vector<int32_t> y = rig.produced(0);
    // The first output with the whole prototype over the input. For x2, output 76 comes from input
    // 38, the 39th sample, and there are 39 even taps. For /2, output 38 comes from input 76, the
    // 77th sample, for all 77 taps.
    const std::size_t from = op.up2 ? 76 : 38;
    for (std::size_t i = from; i < y.size(); ++i)
        EXPECT_EQ(y[i], op.up2 ? (i % 2 == 0 ? c.even : c.odd) : c.down2) << "output " << i;
    // Proves that settling does not happen earlier. For x2 it steps back two, to the previous even
    // output: output 75 uses only the 38 odd taps, which inputs 0 to 37 already fill, so it has
    // settled by then.
    EXPECT_NE(y[op.up2 ? from - 2 : from - 1], op.up2 ? c.even : c.down2);
}

// The 16-bit levels settle relative to 256 times the sample: 1000 stands for 256000 and gives
// 252804, about 0.9875 of it, the same ratio as the 24-bit row.
const SettleCase kSettle[] = {
    {"pcm16_1000", 16, 1000, 252804, 252804, 252804},
    {"pcm16_32767", 16, 32767, 8283644, 8283626, 8283635},
    {"word24_1000000", 24, 1000000, 987514, 987516, 987515},
};

INSTANTIATE_TEST_SUITE_P(Golden, PostfilterSettle,
                         ::testing::Combine(::testing::ValuesIn(kAllOps), ::testing::ValuesIn(kSettle)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- counts, parity and position ------------------------------------------------------

TEST_P(PostfilterEach, FullBlockYieldsTwiceOrHalf)
{
    const Op &op = GetParam();
    for (int16_t parity : {0, 1}) {
        Rig rig(op);
        rig.ctx.parity = parity;
        const std::vector<int16_t> block(128 * 2, 7);
        ASSERT_EQ(rig.feed16(block.data(), 128, 2), SRC_OK);
        EXPECT_EQ(rig.count, op.up2 ? 256 : 64);
        EXPECT_EQ(rig.ctx.parity, parity);  // x2 never touches it; /2 keeps it over an even count
        // Channels 2 to 7 were not asked for, so their outputs must be untouched from index 0,
        // while the first two may be written only up to the produced count.
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch)
            EXPECT_TRUE(rig.outs[ch].canary_from(ch < 2 ? static_cast<std::size_t>(rig.count) : 0)) << ch;
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch)
            EXPECT_TRUE(rig.outs[ch].guards_intact() && rig.rings[ch].guards_intact()) << ch;
    }
}

TEST_P(PostfilterEach, FirstSampleGoesToIndexZeroThenPositionSteps)
{
    const Op &op = GetParam();
    Rig rig(op);
    const std::vector<int32_t> one{123456};
    ASSERT_EQ(rig.feed24(one.data(), 1, 1), SRC_OK);
    // The ring holds twice the stage sample: 2 * 123456 = 246912.
    EXPECT_EQ(rig.ctx.hist[0][0], 246912);
    // The position is the index of the next write and moves downwards, so after index 0 it wraps
    // to the last entry.
    EXPECT_EQ(rig.ctx.pos, op.ring_len - 1);
    const std::vector<int32_t> more(200, -1);
    ASSERT_EQ(rig.feed24(more.data(), 200, 1), SRC_OK);
    // After 201 samples both ring lengths happen to give 55: 256 - 201 for /2, and 128 - 73 for
    // x2, where 201 has wrapped once and left 73.
    EXPECT_EQ(rig.ctx.pos, (op.ring_len - 201 % op.ring_len) % op.ring_len);
}

// In each row produced equals (count + 1 - parity) / 2, and the new parity is the low bit of
// parity + count. With count 5 and parity 1 the phases are 1 to 5, so samples 1 and 3 are kept,
// two outputs are written and the parity becomes 0. Negative counts follow the same arithmetic but
// consume and write nothing.
struct ParityCase {
    const char *name;
    int16_t count;
    int16_t parity;
    int16_t produced;
    int16_t parity_after;
    std::vector<int> kept;  // input samples whose outputs are written
};

class PostfilterParity : public ::testing::TestWithParam<std::tuple<Op, ParityCase>> {};

// Outputs come from the samples of even phase counted from the entry parity; the new parity
// is the phase of the sample after the call.
TEST_P(PostfilterParity, ProducedCountKeptSamplesAndNewParity)
{
    const auto &[op, c] = GetParam();
    Rig rig(op);
    rig.ctx.parity = c.parity;
    rig.ctx.pos = 9;
    std::vector<int32_t> block(8);
    // Gives 1000, -6000, 3000, -12000 and so on. Neighbours differ in sign and size, so keeping
    // the samples of the wrong phase cannot pass by chance.
    for (int k = 0; k < 8; ++k)
        block[k] = 1000 * (k + 1) * (k % 2 == 0 ? 1 : -3);
    ASSERT_EQ(rig.feed24(block.data(), c.count, 1), SRC_OK);
    EXPECT_EQ(rig.count, c.produced);
    EXPECT_EQ(rig.ctx.parity, c.parity_after);
    // A count of zero or below must leave the position at 9, although it can still change the
    // parity.
    EXPECT_EQ(rig.ctx.pos, c.count > 0 ? (9 - c.count + 256) % 256 : 9);

    // The model starts with an empty history, which matches the zeroed ring whatever position the
    // filter starts from. It is fed doubled samples because that is what the ring stores.
    model::History h;
    for (int k = 0; k < std::max<int>(c.count, 0); ++k)
        h.push(2 * block[k]);
    for (std::size_t j = 0; j < c.kept.size(); ++j)
        EXPECT_EQ(rig.outs[0][j], h.full(c.kept[j])) << "output " << j;
    EXPECT_TRUE(rig.outs[0].canary_from(c.kept.size()));
}

const ParityCase kParity[] = {
    {"count5_parity0", 5, 0, 3, 1, {0, 2, 4}},
    {"count5_parity1", 5, 1, 2, 0, {1, 3}},
    {"count7_parity1", 7, 1, 3, 0, {1, 3, 5}},
    {"count7_parity0", 7, 0, 4, 1, {0, 2, 4, 6}},
    {"count1_parity1", 1, 1, 0, 0, {}},
    {"count0_keeps_parity1", 0, 1, 0, 1, {}},
    {"negative3_parity0", -3, 0, -1, 1, {}},
    {"negative4_parity1", -4, 1, -2, 1, {}},
};

// Only the /2 filters are listed, since x2 leaves the parity alone.
INSTANTIATE_TEST_SUITE_P(Table, PostfilterParity,
                         ::testing::Combine(::testing::Values(kDown2Pre, kDown2Post), ::testing::ValuesIn(kParity)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// x2: the count doubles in 16 bits; nothing is consumed for a count of 0 or below.
TEST(PostfilterUp2, CountDoublesAndNonPositiveCountsConsumeNothing)
{
    for (const Op &op : {kUp2Pre, kUp2Post}) {
        Rig rig(op);
        rig.ctx.pos = 5;
        rig.ctx.parity = 1;
        const std::vector<int32_t> block(128, 1);
        ASSERT_EQ(rig.feed24(block.data(), 0, 1), SRC_OK);
        EXPECT_EQ(rig.count, 0);
        ASSERT_EQ(rig.feed24(block.data(), -5, 1), SRC_OK);
        EXPECT_EQ(rig.count, -10);
        EXPECT_EQ(rig.ctx.pos, 5);
        EXPECT_EQ(rig.ctx.parity, 1);
        EXPECT_TRUE(rig.outs[0].canary_from(0));
        // Compared with a freshly zeroed ring before the last feed, which does write to the ring
        // and the outputs.
        EXPECT_EQ(rig.rings[0].raw(), CanaryBuffer<int32_t>(128, 0).raw());
        ASSERT_EQ(rig.feed24(block.data(), 3, 1), SRC_OK);
        EXPECT_EQ(rig.count, 6);
        EXPECT_EQ(rig.ctx.parity, 1);
    }
}

// ---- state carry, in place, model ---------------------------------------------------------

// Outputs of the whole stream, however it is cut into calls.
std::vector<int32_t> run_stream(const Op &op, const std::vector<int32_t> &stream, const std::vector<int> &counts,
                                bool in_place)
{
    Rig rig(op);
    std::vector<int32_t> all;
    std::size_t off = 0;
    for (int n : counts) {
        for (int k = 0; k < n; ++k)
            rig.ins[0][static_cast<std::size_t>(k)] = stream[off + static_cast<std::size_t>(k)];
        // Suits only /2: its output j comes from input 2j or later, so a write never lands on a
        // sample still to be read. With x2 the outputs would overrun the inputs. The input buffer
        // is refilled before each call because the previous one overwrote it.
        if (in_place)
            rig.out_ptrs[0] = rig.in_ptrs[0];
        rig.count = static_cast<int16_t>(n);
        EXPECT_EQ(invoke(op, &rig.ctx, &rig.count, 24, 1, stream.data() + off, rig.in_ptrs, rig.out_ptrs), SRC_OK);
        // Reads through out_ptrs, since in place the results lie in the input buffer. By now the
        // count is the number of outputs, so the offset below advances by n instead.
        all.insert(all.end(), rig.out_ptrs[0], rig.out_ptrs[0] + rig.count);
        off += static_cast<std::size_t>(n);
    }
    EXPECT_TRUE(rig.ins[0].guards_intact());
    return all;
}

// The seed makes a run repeatable, but the standard leaves the algorithm of
// uniform_int_distribution to the library. Values drawn here should therefore be checked against
// the model or a second run, not against fixed constants.
std::vector<int32_t> random_words(std::size_t n, unsigned seed, int32_t lo, int32_t hi)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int32_t> dist(lo, hi);
    std::vector<int32_t> v(n);
    for (auto &w : v)
        w = dist(gen);
    return v;
}

// One run split into calls, odd counts included (the /2 phase carries), equals one call.
TEST_P(PostfilterEach, SplitRunEqualsOneRun)
{
    const Op &op = GetParam();
    const std::vector<int32_t> stream = random_words(256, 21, -8388608, 8388607);
    // The reference is itself two calls of 128, an even count that leaves the /2 phase unchanged
    // between them. Each list of cuts below adds up to the same 256 samples, and 201 is longer
    // than the x2 ring.
    const std::vector<int32_t> whole = run_stream(op, stream, {128, 128}, false);
    for (const std::vector<int> &cuts : {std::vector<int>{63, 65, 127, 1}, std::vector<int>{5, 7, 1, 1, 115, 127},
                                         std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 201}})
        EXPECT_EQ(run_stream(op, stream, cuts, false), whole);
}

// The /2 filter run in place (out[ch] == in[ch]) gives what it gives with separate arrays.
TEST(PostfilterDown2, InPlaceEqualsSeparateArrays)
{
    const std::vector<int32_t> stream = random_words(700, 4, -8388608, 8388607);
    const std::vector<int> cuts{139, 140, 1, 139, 3, 140, 138};
    EXPECT_EQ(run_stream(kDown2Post, stream, cuts, true), run_stream(kDown2Post, stream, cuts, false));
}

// Eight channels of random data in calls of random count agree with the direct-form model
// sample for sample; the /2 phase follows the total count consumed since the start.
TEST_P(PostfilterEach, LongRandomStreamsMatchTheModel)
{
    const Op &op = GetParam();
    for (int width : {16, 24}) {
        Rig rig(op);
        // Inside the 256-entry ring of /2 but past the end of the 128-entry one of x2, where it
        // corresponds to 200 - 128 = 72. The guard checks at the end show whether an index left
        // the ring.
        rig.ctx.pos = 200;
        model::History hist[8];
        std::mt19937 gen(static_cast<unsigned>(width) + (op.from_block ? 1u : 2u));
        // Draws from all 32 bits, so doubling a word on its way into the ring can overflow. The
        // expected values use model::shl for that, as signed overflow in a plain multiplication is
        // undefined.
        std::uniform_int_distribution<int32_t> word(INT32_MIN, INT32_MAX);
        std::uniform_int_distribution<int> count_dist(0, 128);
        for (int call = 0; call < 30; ++call) {
            const int n = count_dist(gen);
            std::vector<int16_t> b16(static_cast<std::size_t>(n * 8));
            std::vector<int32_t> b24(static_cast<std::size_t>(n * 8));
            for (std::size_t i = 0; i < b24.size(); ++i) {
                b24[i] = word(gen);
                b16[i] = static_cast<int16_t>(b24[i]);
            }
            // Must be read before this call's samples are pushed: it is the stream index of the
            // first new sample, from which the expected outputs start.
            const long first = static_cast<long>(hist[0].size());
            int32_t rc;
            if (width == 16 && op.from_block) {
                rc = rig.feed16(b16.data(), n, 8);
            } else {
                rc = rig.feed24(b24.data(), n, 8);  // _post reads stage samples: any word
            }
            ASSERT_EQ(rc, SRC_OK);
            // The shifts repeat what reaches the ring: 9 bits for a 16-bit sample, which is times
            // 256 and then doubled, and 1 bit for a word.
            for (int k = 0; k < n; ++k)
                for (int ch = 0; ch < 8; ++ch)
                    hist[ch].push(width == 16 && op.from_block ? model::shl(b16[k * 8 + ch], 9)
                                                               : model::shl(b24[k * 8 + ch], 1));
            for (int ch = 0; ch < 8; ++ch) {
                std::vector<int32_t> expect;
                // The index counts from the start of the stream, not of the call. The /2 filter
                // starts at parity 0, so it must keep exactly the even indices, also after calls
                // of odd length.
                for (long m = first; m < static_cast<long>(hist[ch].size()); ++m) {
                    if (op.up2) {
                        expect.push_back(model::shl(hist[ch].even(m), 1));
                        expect.push_back(model::shl(hist[ch].odd(m), 1));
                    } else if (m % 2 == 0) {
                        expect.push_back(hist[ch].full(m));
                    }
                }
                ASSERT_EQ(rig.produced(ch), expect) << "call " << call << " ch " << ch;
            }
        }
        for (int ch = 0; ch < 8; ++ch)
            EXPECT_TRUE(rig.outs[ch].guards_intact() && rig.rings[ch].guards_intact());
    }
}

// Eight different signals run together equal each run alone.
TEST_P(PostfilterEach, ChannelsAreIndependent)
{
    const Op &op = GetParam();
    std::vector<int32_t> block(128 * 8);
    // Channels 0, 3 and 6 get sawtooths of different slopes within the 24-bit range; the others
    // get sparse pulses, such as -3000000 on every third sample of channel 1 with -77 between. A
    // sample taken from a neighbouring channel would therefore show.
    for (int k = 0; k < 128; ++k)
        for (int ch = 0; ch < 8; ++ch)
            block[k * 8 + ch] = (ch % 3 == 0) ? (k * 65537 * (ch + 1)) % 16777216 - 8388608
                                              : (k % (ch + 2) == 0 ? 1000000 * (ch - 4) : -ch * 77);
    Rig all(op);
    ASSERT_EQ(all.feed24(block.data(), 101, 8), SRC_OK);
    // Only this second call is compared. The first leaves history in every ring and, being odd,
    // makes /2 enter this one with parity 1.
    ASSERT_EQ(all.feed24(block.data(), 128, 8), SRC_OK);
    for (int ch = 0; ch < 8; ++ch) {
        std::vector<int32_t> mono(128);
        for (int k = 0; k < 128; ++k)
            mono[k] = block[k * 8 + ch];
        Rig one(op);
        ASSERT_EQ(one.feed24(mono.data(), 101, 1), SRC_OK);
        ASSERT_EQ(one.feed24(mono.data(), 128, 1), SRC_OK);
        EXPECT_EQ(all.produced(ch), one.produced(0)) << "ch " << ch;
    }
}

// ---- argument checks ------------------------------------------------------------------

struct Args {
    src_postfilter_ctx *ctx;
    int16_t *count;
    int32_t width;
    int16_t channels;
    const void *block;
    int32_t *const *in;
    int32_t *const *out;
};

// Tells which filters a row suits: a null block matters only to _pre, and null stage inputs only
// to _post.
enum Feeds { kBoth, kBlockOnly, kPerChannelOnly };

struct CheckCase {
    const char *name;
    Feeds feeds;
    void (*spoil)(Args &, Rig &);
    int32_t expect;
};

// Rows named "before" break two things at once and so pin the order of the checks: context and
// count, then width, then channels, then the remaining pointers, then taps. Width 0 with 9
// channels, for instance, must report the width.
const CheckCase kChecks[] = {
    {"ctx_null", kBoth, [](Args &a, Rig &) { a.ctx = nullptr; }, SRC_ERR_NULL},
    {"ctx_null_before_everything_else", kBoth,
     [](Args &a, Rig &) {
         a.ctx = nullptr;
         a.width = 0;
         a.channels = 0;
         a.block = nullptr;
         a.in = nullptr;
     },
     SRC_ERR_NULL},
    {"count_null", kBoth, [](Args &a, Rig &) { a.count = nullptr; }, SRC_ERR_NULL},
    {"count_null_before_width", kBoth,
     [](Args &a, Rig &) {
         a.count = nullptr;
         a.width = 8;
     },
     SRC_ERR_NULL},
    {"width_8", kBoth, [](Args &a, Rig &) { a.width = 8; }, SRC_ERR_WIDTH},
    {"width_32", kBoth, [](Args &a, Rig &) { a.width = 32; }, SRC_ERR_WIDTH},
    {"width_before_channels", kBoth,
     [](Args &a, Rig &) {
         a.width = 0;
         a.channels = 9;
     },
     SRC_ERR_WIDTH},
    {"channels_0", kBoth, [](Args &a, Rig &) { a.channels = 0; }, SRC_ERR_CHANNELS},
    {"channels_9", kBoth, [](Args &a, Rig &) { a.channels = 9; }, SRC_ERR_CHANNELS},
    {"channels_negative", kBoth, [](Args &a, Rig &) { a.channels = -8; }, SRC_ERR_CHANNELS},
    {"channels_before_block_null", kBlockOnly,
     [](Args &a, Rig &) {
         a.channels = 0;
         a.block = nullptr;
     },
     SRC_ERR_CHANNELS},
    {"channels_before_in_null", kPerChannelOnly,
     [](Args &a, Rig &r) {
         a.channels = 0;
         r.in_ptrs[0] = nullptr;
     },
     SRC_ERR_CHANNELS},
    {"block_null", kBlockOnly, [](Args &a, Rig &) { a.block = nullptr; }, SRC_ERR_NULL},
    {"block_null_before_taps", kBlockOnly,
     [](Args &a, Rig &r) {
         a.block = nullptr;
         r.ctx.taps = 0;
     },
     SRC_ERR_NULL},
    {"in_array_null", kPerChannelOnly, [](Args &a, Rig &) { a.in = nullptr; }, SRC_ERR_NULL},
    {"in_of_channel_6_null", kPerChannelOnly, [](Args &, Rig &r) { r.in_ptrs[6] = nullptr; }, SRC_ERR_NULL},
    {"out_array_null", kBoth, [](Args &a, Rig &) { a.out = nullptr; }, SRC_ERR_NULL},
    {"out_of_channel_7_null", kBoth, [](Args &, Rig &r) { r.out_ptrs[7] = nullptr; }, SRC_ERR_NULL},
    {"hist_of_channel_0_null", kBoth, [](Args &, Rig &r) { r.ctx.hist[0] = nullptr; }, SRC_ERR_NULL},
    {"coef_null", kBoth, [](Args &, Rig &r) { r.ctx.coef = nullptr; }, SRC_ERR_NULL},
    {"coef_null_before_taps", kBoth,
     [](Args &, Rig &r) {
         r.ctx.coef = nullptr;
         r.ctx.taps = 0;
     },
     SRC_ERR_NULL},
    {"hist_null_before_taps", kBoth,
     [](Args &, Rig &r) {
         r.ctx.hist[4] = nullptr;
         r.ctx.taps = 0;
     },
     SRC_ERR_NULL},
    {"taps_0", kBoth, [](Args &, Rig &r) { r.ctx.taps = 0; }, SRC_ERR_STATE},
    {"taps_negative", kBoth, [](Args &, Rig &r) { r.ctx.taps = -1; }, SRC_ERR_STATE},
};

std::vector<std::tuple<Op, CheckCase>> check_rows()
{
    std::vector<std::tuple<Op, CheckCase>> rows;
    for (const Op &op : kAllOps)
        for (const CheckCase &c : kChecks)
            if (c.feeds == kBoth || (c.feeds == kBlockOnly) == op.from_block)
                rows.emplace_back(op, c);
    return rows;
}

class PostfilterChecks : public ::testing::TestWithParam<std::tuple<Op, CheckCase>> {};

// The first failing check gives the code; the context, rings, inputs, outputs and count stay
// as they were, and the same call fails the same way again.
TEST_P(PostfilterChecks, FailsWithoutWriting)
{
    const auto &[op, c] = GetParam();
    Rig rig(op);
    const std::vector<int32_t> block = random_words(128 * 8, 9, -8388608, 8388607);
    ASSERT_EQ(rig.feed24(block.data(), 77, 8), SRC_OK);  // some history, parity 1
    // A separate variable, since the feed above has already replaced the rig's own count with its
    // number of outputs.
    int16_t count = 77;
    // All eight channels are requested so that every pointer entry falls under the checks,
    // including input 6 and output 7.
    Args a{&rig.ctx, &count, 24, 8, block.data(), rig.in_ptrs, rig.out_ptrs};
    c.spoil(a, rig);
    // Taken after the spoiling, so that the damage done by the case itself, such as taps set to 0,
    // does not count as a change made by the filter.
    const src_postfilter_ctx before = rig.ctx;
    std::vector<std::vector<int32_t>> buffers;
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch)
        for (const auto *b : {&rig.rings[ch], &rig.ins[ch], &rig.outs[ch]})
            buffers.push_back(b->raw());
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(invoke(op, a.ctx, a.count, a.width, a.channels, a.block, a.in, a.out), c.expect);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(rig.ctx.taps, before.taps);
    EXPECT_EQ(rig.ctx.coef, before.coef);
    EXPECT_EQ(rig.ctx.pos, before.pos);
    EXPECT_EQ(rig.ctx.parity, before.parity);
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        EXPECT_EQ(rig.ctx.hist[ch], before.hist[ch]);
        EXPECT_EQ(rig.rings[ch].raw(), buffers[3 * ch]) << "ring " << ch;
        EXPECT_EQ(rig.ins[ch].raw(), buffers[3 * ch + 1]) << "in " << ch;
        EXPECT_EQ(rig.outs[ch].raw(), buffers[3 * ch + 2]) << "out " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PostfilterChecks, ::testing::ValuesIn(check_rows()), [](const auto &info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
});

// Only the first `channels` pointers are read; the width of _post stage samples is checked
// and changes nothing.
TEST_P(PostfilterEach, PointersBeyondTheChannelCountAreNotRead)
{
    const Op &op = GetParam();
    Rig rig(op);
    // The feed still fills the rig's buffers directly, so only the filter could touch these null
    // entries.
    for (int ch = 3; ch < SRC_MAX_CHANNELS; ++ch) {
        rig.ctx.hist[ch] = nullptr;
        rig.out_ptrs[ch] = nullptr;
        rig.in_ptrs[ch] = nullptr;
    }
    const std::vector<int32_t> block(128 * 3, 1000);
    EXPECT_EQ(rig.feed24(block.data(), 128, 3), SRC_OK);
}

TEST(PostfilterPost, WidthIsCheckedOnly)
{
    for (const Op &op : {kUp2Post, kDown2Post}) {
        Rig a(op), b(op);
        const std::vector<int32_t> block = random_words(128, 2, -8388608, 8388607);
        for (int ch = 0; ch < 1; ++ch)
            for (int k = 0; k < 128; ++k)
                a.ins[ch][static_cast<std::size_t>(k)] = b.ins[ch][static_cast<std::size_t>(k)] = block[k];
        // The null block is accepted because _post filters do not take one. Two rigs are used so
        // that both runs start from an empty history, and equal outputs mean that width 16 does
        // not rescale the stage samples.
        ASSERT_EQ(a.run(nullptr, 128, 16, 1), SRC_OK);
        ASSERT_EQ(b.run(nullptr, 128, 24, 1), SRC_OK);
        EXPECT_EQ(a.produced(0), b.produced(0));
    }
}

}  // namespace
