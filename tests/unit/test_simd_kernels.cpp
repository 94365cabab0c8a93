// Vector kernels against the plain definitions (input-side and output-side filters, polyphase
// stage): the same
// operation run twice from identical random state, once through the exported stage (which uses the kernel in a vector build)
// and once through the plain reference, must leave identical result codes, outputs, rings
// and positions. State and input are random 32-bit words, beyond any valid scale, so the
// wrapping of every sum is exercised as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "canary_buffer.h"
#include "src_output_ref.h"
#include "src_polyfilter_ref.h"
#include "src_postfilter_ref.h"
#include "src_prefilter_ref.h"
#include "src_kernels.h"
#include "src_zel_internal.h"

namespace {

using testsupport::CanaryBuffer;
using PrefilterFn = int32_t (*)(src_prefilter_ctx *, int32_t, int32_t, int32_t, const void *, int32_t *const *);

// Pairs an exported stage with its plain reference. Both have the same signature, so one test body
// can drive either through a pointer.
struct PrefilterPair {
    const char *name;
    PrefilterFn stage;
    PrefilterFn reference;
    // Entries in each channel's history ring, which is also the limit for the start position drawn
    // at random.
    int ring_len;
    int outputs_per_128;   // outputs per channel for a count of 128
    // Set for the filter that yields 64 outputs from 128 inputs; its odd test counts are rounded
    // down to even ones.
    bool even_counts;
};

const PrefilterPair kPrefilters[] = {
    {"up2", src_up2_prefilter_proc, srcfx::up2_prefilter_reference, 128, 256, false},
    {"same", src_prefilter_proc, srcfx::prefilter_reference, 256, 128, false},
    {"down2", src_down2_prefilter_proc, srcfx::down2_prefilter_reference, 256, 64, true},
};

// gtest finds this overload by argument lookup and prints the row's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const PrefilterPair &f, std::ostream *os) { *os << f.name; }

// One filter context with its rings and output buffers, all in canary-guarded storage.
struct PrefilterRig {
    // Draws the whole state from rng in a fixed order, so two rigs built from generators with the
    // same seed are identical word for word. A change in the order or number of draws is harmless
    // as long as both rigs go through this constructor.
    PrefilterRig(const PrefilterPair &f, std::mt19937 &rng)
    {
        ctx.taps = SRC_PREFILTER_TAPS;
        ctx.coef = src_up2_prefilter_coef_39;
        // The start position may be anywhere in the ring, so runs begin in the middle and the wrap
        // at its end falls at varying points of a call.
        ctx.pos = static_cast<int32_t>(rng() % static_cast<uint32_t>(f.ring_len));
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            rings[ch] = CanaryBuffer<int32_t>(static_cast<size_t>(f.ring_len), 0);
            outs[ch] = CanaryBuffer<int32_t>(static_cast<size_t>(10 + f.outputs_per_128), 0);
            for (size_t i = 0; i < rings[ch].size(); ++i) rings[ch][i] = static_cast<int32_t>(rng());
            // Outputs begin as random words and not as zeros. Both rigs hold the same ones, so a
            // word that only one side writes, or only one side leaves out, almost surely shows as
            // a difference.
            for (size_t i = 0; i < outs[ch].size(); ++i) outs[ch][i] = static_cast<int32_t>(rng());
            // Taken once the buffer sits in its final place. The context and out_ptrs point into
            // this rig's own arrays, so a copy of the rig would still work on the storage of its
            // source.
            ctx.hist[ch] = rings[ch].data();
            out_ptrs[ch] = outs[ch].data();
        }
    }

    src_prefilter_ctx ctx{};
    CanaryBuffer<int32_t> rings[SRC_MAX_CHANNELS];
    CanaryBuffer<int32_t> outs[SRC_MAX_CHANNELS];
    int32_t *out_ptrs[SRC_MAX_CHANNELS];
};

// Compares the whole state and not just the fresh outputs. Channels beyond the ones in use are
// included, so a kernel that touches an unused channel is found too. A failed ASSERT leaves this
// helper only, and the calling test goes on to its next call.
void expect_same(const PrefilterRig &a, const PrefilterRig &b, const std::string &where)
{
    EXPECT_EQ(a.ctx.pos, b.ctx.pos) << where;
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        ASSERT_TRUE(a.rings[ch].guards_intact() && b.rings[ch].guards_intact()) << where << " ch " << ch;
        ASSERT_TRUE(a.outs[ch].guards_intact() && b.outs[ch].guards_intact()) << where << " ch " << ch;
        for (size_t i = 0; i < a.rings[ch].size(); ++i)
            ASSERT_EQ(a.rings[ch][i], b.rings[ch][i]) << where << " ring of ch " << ch << " entry " << i;
        for (size_t i = 0; i < a.outs[ch].size(); ++i)
            ASSERT_EQ(a.outs[ch][i], b.outs[ch][i]) << where << " output of ch " << ch << " entry " << i;
    }
}

struct Shape {
    const char *name;
    int width;
    int channels;
};

// 16-bit shapes are fed packed int16_t samples, 24-bit shapes one int32_t word per sample. The
// channel counts include one, an odd number and eight.
const Shape kShapes[] = {{"w16_mono", 16, 1}, {"w16_stereo", 16, 2}, {"w24_stereo", 24, 2}, {"w24_8ch", 24, 8},
                         {"w16_5ch", 16, 5}};

void PrintTo(const Shape &s, std::ostream *os) { *os << s.name; }

class PrefilterVector : public ::testing::TestWithParam<std::tuple<PrefilterPair, Shape>> {};

// A stream of calls with counts that fill whole vectors and counts that leave remainders.
TEST_P(PrefilterVector, StreamMatchesThePlainDefinition)
{
    const auto &[f, shape] = GetParam();
    // Without kernels the comparison would say nothing about vector code, so the test is reported
    // as skipped and not as passed.
    if (!SRCKERN_POLYPHASE) GTEST_SKIP() << "built without kernels";
    std::mt19937 rng(1234);
    PrefilterRig a(f, rng);
    // A second generator with the same seed gives the second rig the same state. The first
    // generator then carries on and supplies the input, which both sides share.
    std::mt19937 same_rng(1234);
    PrefilterRig b(f, same_rng);
    // 128, 64 and 32 are whole multiples of common vector widths, while 33, 127, 100 and 37 leave
    // some remainder at one width or another. The ring position carries over between calls, so the
    // same count meets different wrap points.
    const int counts[] = {128, 128, 32, 33, 127, 100, 64, 128, 37, 128};
    for (int call = 0; call < 10; ++call) {
        // Clearing the lowest bit turns 33 into 32, 127 into 126 and 37 into 36 for the filter
        // that needs even counts.
        const int count = f.even_counts ? counts[call] & ~1 : counts[call];
        std::vector<int32_t> words(static_cast<size_t>(count * shape.channels));
        for (auto &w : words) w = static_cast<int32_t>(rng());
        // Keeps the low 16 bits of each word. The copy is made for both widths, but only the
        // 16-bit shapes read it; the others get the 32-bit words as they are.
        const std::vector<int16_t> pcm(words.begin(), words.end());
        const void *in = shape.width == 16 ? static_cast<const void *>(pcm.data()) : words.data();
        // The reference runs on rig a and the stage on rig b, with the same input block. Each has
        // its own state, so a difference in one call would carry into the next ones.
        const int32_t ra = f.reference(&a.ctx, count, shape.width, shape.channels, in, a.out_ptrs);
        const int32_t rb = f.stage(&b.ctx, count, shape.width, shape.channels, in, b.out_ptrs);
        ASSERT_EQ(ra, SRC_OK);
        ASSERT_EQ(rb, ra);
        expect_same(a, b, "call " + std::to_string(call) + " count " + std::to_string(count));
    }
}

// Valid input at full scale, where a wrong rounding would show in the low bits.
TEST_P(PrefilterVector, FullScaleExtremesMatchThePlainDefinition)
{
    const auto &[f, shape] = GetParam();
    if (!SRCKERN_POLYPHASE) GTEST_SKIP() << "built without kernels";
    std::mt19937 rng(99);
    PrefilterRig a(f, rng);
    std::mt19937 same_rng(99);
    PrefilterRig b(f, same_rng);
    // The ends of the signed 16-bit and 24-bit ranges. Each sample is one of the two at random,
    // which mixes signs and drives the filter sums to large values in both directions.
    const int32_t lo = shape.width == 16 ? -32768 : -8388608;
    const int32_t hi = shape.width == 16 ? 32767 : 8388607;
    for (int call = 0; call < 6; ++call) {
        std::vector<int32_t> words(static_cast<size_t>(128 * shape.channels));
        for (auto &w : words) w = (rng() & 1) != 0 ? hi : lo;
        const std::vector<int16_t> pcm(words.begin(), words.end());
        const void *in = shape.width == 16 ? static_cast<const void *>(pcm.data()) : words.data();
        ASSERT_EQ(f.reference(&a.ctx, 128, shape.width, shape.channels, in, a.out_ptrs), SRC_OK);
        ASSERT_EQ(f.stage(&b.ctx, 128, shape.width, shape.channels, in, b.out_ptrs), SRC_OK);
        expect_same(a, b, "call " + std::to_string(call));
    }
}

// Joins filter and shape, as in up2_w16_stereo, so the names stay unique over all combinations.
std::string kernel_name(const ::testing::TestParamInfo<PrefilterVector::ParamType> &info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Prefilters, PrefilterVector,
                         ::testing::Combine(::testing::ValuesIn(kPrefilters), ::testing::ValuesIn(kShapes)),
                         kernel_name);

// ---- output-side filters ---------------------------------------------------------------

using PostPreFn = int32_t (*)(src_postfilter_ctx *, int16_t *, int32_t, int16_t, const void *, int32_t *const *);
using PostPostFn = int32_t (*)(src_postfilter_ctx *, int16_t *, int32_t, int16_t, int32_t *const *,
                               int32_t *const *);

// A row fills one of the two pairs of pointers and leaves the other null. The test picks its
// branch by pre_stage, so stage and reference of a pair must be set together.
struct PostfilterPair {
    const char *name;
    PostPreFn pre_stage, pre_reference;     // fed from the interleaved block, or null
    PostPostFn post_stage, post_reference;  // fed from per-channel stage samples, or null
    int ring_len;
    bool up2;
    bool in_place;                          // /2 from stage samples runs in place in the chain
};

void PrintTo(const PostfilterPair &f, std::ostream *os) { *os << f.name; }

const PostfilterPair kPostfilters[] = {
    {"up2_pre", src_up2_postfilter_pre_proc, srcfx::up2_postfilter_pre_reference, nullptr, nullptr, 128, true, false},
    {"up2_post", nullptr, nullptr, src_up2_postfilter_post_proc, srcfx::up2_postfilter_post_reference, 128, true,
     false},
    {"down2_pre", src_down2_postfilter_pre_proc, srcfx::down2_postfilter_pre_reference, nullptr, nullptr, 256, false,
     false},
    {"down2_post", nullptr, nullptr, src_down2_postfilter_post_proc, srcfx::down2_postfilter_post_reference, 256,
     false, false},
    {"down2_post_in_place", nullptr, nullptr, src_down2_postfilter_post_proc, srcfx::down2_postfilter_post_reference,
     256, false, true},
};

constexpr int kMaxPostCount = 1600;   // beyond the largest polyphase block (1537 samples)

// The counterpart of PrefilterRig for the output-side filters, with the same rule that equal seeds
// give equal rigs. It adds the parity to the random state.
struct PostfilterRig {
    PostfilterRig(const PostfilterPair &f, std::mt19937 &rng)
    {
        ctx.taps = SRC_PREFILTER_TAPS;
        ctx.coef = src_up2_prefilter_coef_39;
        ctx.pos = static_cast<int32_t>(rng() % static_cast<uint32_t>(f.ring_len));
        // Draws 0 or 1, so a run may start in either phase of the /2 filter.
        ctx.parity = static_cast<int16_t>(rng() & 1);
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            rings[ch] = CanaryBuffer<int32_t>(static_cast<size_t>(f.ring_len), 0);
            // An x2 filter turns the largest count used here, 1537, into 3074 samples, which fits
            // in these 3200 words. The size is the same for every filter, so the /2 rows leave
            // most of the buffer unwritten, and that part is compared as well.
            outs[ch] = CanaryBuffer<int32_t>(static_cast<size_t>(2 * kMaxPostCount), 0);
            for (size_t i = 0; i < rings[ch].size(); ++i) rings[ch][i] = static_cast<int32_t>(rng());
            for (size_t i = 0; i < outs[ch].size(); ++i) outs[ch][i] = static_cast<int32_t>(rng());
            ctx.hist[ch] = rings[ch].data();
            out_ptrs[ch] = outs[ch].data();
        }
    }

    src_postfilter_ctx ctx{};
    CanaryBuffer<int32_t> rings[SRC_MAX_CHANNELS];
    CanaryBuffer<int32_t> outs[SRC_MAX_CHANNELS];
    int32_t *out_ptrs[SRC_MAX_CHANNELS];
};

void expect_same(const PostfilterRig &a, const PostfilterRig &b, const std::string &where)
{
    EXPECT_EQ(a.ctx.pos, b.ctx.pos) << where;
    // The parity decides where the next call picks up, so a wrong one after an odd count would
    // spoil later blocks even when the current output agrees.
    EXPECT_EQ(a.ctx.parity, b.ctx.parity) << where;
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        ASSERT_TRUE(a.rings[ch].guards_intact() && b.rings[ch].guards_intact()) << where << " ch " << ch;
        ASSERT_TRUE(a.outs[ch].guards_intact() && b.outs[ch].guards_intact()) << where << " ch " << ch;
        for (size_t i = 0; i < a.rings[ch].size(); ++i)
            ASSERT_EQ(a.rings[ch][i], b.rings[ch][i]) << where << " ring of ch " << ch << " entry " << i;
        for (size_t i = 0; i < a.outs[ch].size(); ++i)
            ASSERT_EQ(a.outs[ch][i], b.outs[ch][i]) << where << " output of ch " << ch << " entry " << i;
    }
}

class PostfilterVector : public ::testing::TestWithParam<std::tuple<PostfilterPair, Shape>> {};

// Counts of one block, of remainders, of nothing, odd counts that move the /2 phase, and the
// largest polyphase block that an x2 output filter receives, in several chunks.
TEST_P(PostfilterVector, StreamMatchesThePlainDefinition)
{
    const auto &[f, shape] = GetParam();
    if (!SRCKERN_POLYPHASE) GTEST_SKIP() << "built without kernels";
    std::mt19937 rng(4321);
    PostfilterRig a(f, rng);
    std::mt19937 same_rng(4321);
    PostfilterRig b(f, same_rng);
    // The counts run on one pair of rigs, so the odd ones shift the phase for whatever follows.
    // The 0 checks that an empty call leaves both sides in the same state, and 128 after 1537
    // returns to a normal block from the state that the largest one left.
    const int counts[] = {128, 139, 0, 1, 5, 7, 64, 300, 1537, 128, 255, 33};
    int call = 0;
    for (const int count : counts) {
        const std::string where = "call " + std::to_string(call++) + " count " + std::to_string(count);
        // The count is passed by pointer and compared after the call. Both copies are set anew
        // from the list on each turn, so whatever a call leaves there does not become the next
        // input count.
        int16_t ca = static_cast<int16_t>(count), cb = static_cast<int16_t>(count);
        int32_t ra, rb;
        if (f.pre_stage != nullptr) {
            // The extra word keeps the vectors from being empty when count is 0, since data() of
            // an empty vector may be null and the call should meet a count of 0 alone, not a null
            // input as well.
            std::vector<int32_t> words(static_cast<size_t>(count * shape.channels) + 1);
            for (auto &w : words) w = static_cast<int32_t>(rng());
            const std::vector<int16_t> pcm(words.begin(), words.end());
            const void *in = shape.width == 16 ? static_cast<const void *>(pcm.data()) : words.data();
            ra = f.pre_reference(&a.ctx, &ca, shape.width, static_cast<int16_t>(shape.channels), in, a.out_ptrs);
            rb = f.pre_stage(&b.ctx, &cb, shape.width, static_cast<int16_t>(shape.channels), in, b.out_ptrs);
        } else {
            // Stage samples per channel; in place, the rigs' own output arrays hold them.
            std::vector<std::vector<int32_t>> samples(SRC_MAX_CHANNELS, std::vector<int32_t>(kMaxPostCount));
            int32_t *in_a[SRC_MAX_CHANNELS], *in_b[SRC_MAX_CHANNELS];
            for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
                for (auto &w : samples[ch]) w = static_cast<int32_t>(rng());
                // In place, a call overwrites its own input, so each rig needs its own copy of the
                // samples. The copy covers 1600 words of each output array, the same for both
                // rigs, so the full comparison afterwards stays valid.
                if (f.in_place) {
                    std::copy(samples[ch].begin(), samples[ch].end(), a.out_ptrs[ch]);
                    std::copy(samples[ch].begin(), samples[ch].end(), b.out_ptrs[ch]);
                    in_a[ch] = a.out_ptrs[ch];
                    in_b[ch] = b.out_ptrs[ch];
                } else {
                    in_a[ch] = in_b[ch] = samples[ch].data();
                }
            }
            ra = f.post_reference(&a.ctx, &ca, shape.width, static_cast<int16_t>(shape.channels), in_a, a.out_ptrs);
            rb = f.post_stage(&b.ctx, &cb, shape.width, static_cast<int16_t>(shape.channels), in_b, b.out_ptrs);
        }
        // The reference must succeed before the codes are compared. Otherwise two equal failures
        // would pass without any filtering done.
        ASSERT_EQ(ra, SRC_OK) << where;
        ASSERT_EQ(rb, ra) << where;
        ASSERT_EQ(cb, ca) << where;
        expect_same(a, b, where);
    }
}

std::string post_kernel_name(const ::testing::TestParamInfo<PostfilterVector::ParamType> &info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Postfilters, PostfilterVector,
                         ::testing::Combine(::testing::ValuesIn(kPostfilters), ::testing::ValuesIn(kShapes)),
                         post_kernel_name);

// ---- polyphase stage -----------------------------------------------------------------------

struct PolyCase {
    const char *name;
    // Only the stage's code is passed, no filter is run here. The rows cover the x2, x1 and /2
    // splits, each with mono and with more channels, as mono and stereo may take different routes
    // through a kernel.
    int32_t path_code;   // its input stage selects the position split
    int channels;
};

void PrintTo(const PolyCase &c, std::ostream *os) { *os << c.name; }

const PolyCase kPolyCases[] = {
    {"x2_split_stereo", 1, 2}, {"x2_split_8ch", 0, 8}, {"x1_split_mono", 5, 1},
    {"x1_split_stereo", 6, 2}, {"down2_split_stereo", 10, 2}, {"down2_split_5ch", 11, 5},
    {"x2_split_mono", 1, 1},   {"down2_split_mono", 10, 1},   {"x1_split_4ch", 5, 4},
    {"x2_split_3ch", 0, 3},
};

class PolyphaseVector : public ::testing::TestWithParam<PolyCase> {};

// Random positions (any 32-bit word: the split masks every field), random input words, a
// read index that wraps inside the block, several blocks in a row.
TEST_P(PolyphaseVector, BlocksMatchThePlainDefinition)
{
    const PolyCase &c = GetParam();
    if (!SRCKERN_POLYPHASE) GTEST_SKIP() << "built without kernels";
    std::mt19937 rng(77);
    // 143 is the list length that a schedule of 139 steps has, four more than the count. It is
    // also the length of each output buffer, so the largest block below, 143, fills it exactly.
    constexpr int kListSize = 143;
    constexpr int kInLen = 256 + 10;
    std::vector<int32_t> pos_list(kListSize);
    for (auto &v : pos_list) v = static_cast<int32_t>(rng());
    CanaryBuffer<int32_t> taps_a(SRC_POLY_TAP_NUM, 0), taps_b(SRC_POLY_TAP_NUM, 0);
    src_polyphase_ctx pa{SRC_POLY_COEF_NUM, SRC_POLY_PHASE_NUM, SRC_POLY_SIDE_TAPS, SRC_POLY_TAP_NUM,
                         src_polyphase_coef, taps_a.data()};
    // The copy shares the coefficient table and the sizes; only the tap buffer is replaced. With
    // separate buffers the taps left by each side can be compared after a block.
    src_polyphase_ctx pb = pa;
    pb.tap_buf = taps_b.data();
    std::vector<std::vector<int32_t>> in(SRC_MAX_CHANNELS, std::vector<int32_t>(kInLen));
    int32_t *in_ptrs[SRC_MAX_CHANNELS];
    CanaryBuffer<int32_t> out_a[SRC_MAX_CHANNELS], out_b[SRC_MAX_CHANNELS];
    int32_t *out_pa[SRC_MAX_CHANNELS], *out_pb[SRC_MAX_CHANNELS];
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        in_ptrs[ch] = in[ch].data();
        out_a[ch] = CanaryBuffer<int32_t>(kListSize, 0);
        out_b[ch] = CanaryBuffer<int32_t>(kListSize, 0);
        out_pa[ch] = out_a[ch].data();
        out_pb[ch] = out_b[ch].data();
    }
    // Starting at slot 100, a block of 139 takes the 43 entries up to slot 142 and then 96 more
    // from slot 0. Each side keeps its own index, and both run on through the blocks.
    int16_t read_a = 100, read_b = 100;
    // Includes an empty block, a single sample, and 143, which passes once round the whole list.
    const int counts[] = {139, 140, 1, 0, 86, 143, 11};
    int block = 0;
    for (const int count : counts) {
        for (auto &buf : in)
            for (auto &w : buf) w = static_cast<int32_t>(rng());
        const std::string where = "block " + std::to_string(block++) + " count " + std::to_string(count);
        const int32_t ra = srcfx::polyphase_reference(&pa, count, c.path_code, c.channels, &read_a, kListSize,
                                                      pos_list.data(), in_ptrs, out_pa);
        const int32_t rb = src_polyphase_proc(&pb, count, c.path_code, c.channels, &read_b, kListSize,
                                              pos_list.data(), in_ptrs, out_pb);
        ASSERT_EQ(ra, SRC_OK) << where;
        ASSERT_EQ(rb, ra) << where;
        ASSERT_EQ(read_b, read_a) << where;
        ASSERT_TRUE(taps_a.guards_intact() && taps_b.guards_intact()) << where;
        // The taps are the filter built for a position, so a mismatch here points at building the
        // filter, while equal taps with unequal outputs point at applying it.
        for (int t = 0; t < SRC_POLY_TAP_NUM; ++t) ASSERT_EQ(taps_b[t], taps_a[t]) << where << " tap " << t;
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            ASSERT_TRUE(out_a[ch].guards_intact() && out_b[ch].guards_intact()) << where;
            // Covers the whole buffer and not just the first count samples, so words written past
            // the block's end, or into channels not in use, are found too.
            for (int j = 0; j < kListSize; ++j) ASSERT_EQ(out_b[ch][j], out_a[ch][j]) << where << " ch " << ch << " j " << j;
        }
    }
}

// Every phase and fraction: the kernel area after a single position equals the definition's.
TEST(PolyphaseVectorTaps, EveryPhaseAndFractionBuildsTheDefinitionsKernel)
{
    if (!SRCKERN_POLYPHASE) GTEST_SKIP() << "built without kernels";
    int32_t taps_a[SRC_POLY_TAP_NUM], taps_b[SRC_POLY_TAP_NUM];
    src_polyphase_ctx pa{SRC_POLY_COEF_NUM, SRC_POLY_PHASE_NUM, SRC_POLY_SIDE_TAPS, SRC_POLY_TAP_NUM,
                         src_polyphase_coef, taps_a};
    src_polyphase_ctx pb = pa;
    pb.tap_buf = taps_b;
    // A constant input makes the output depend on the taps alone and not on which samples a
    // position selects, so the one buffer serves for the whole sweep.
    std::vector<int32_t> in(266, 1 << 26);
    // The other channel pointers are null, which is why the calls name one channel.
    int32_t *in_ptrs[SRC_MAX_CHANNELS] = {in.data()};
    int32_t out_a = 0, out_b = 0;
    int32_t *pa_out[SRC_MAX_CHANNELS] = {&out_a}, *pb_out[SRC_MAX_CHANNELS] = {&out_b};
    // Goes through the 65536 values of the low 16 bits. The assertions are fatal, so the first
    // mismatch ends the sweep and names its position.
    for (int32_t v = 0; v < (1 << 16); ++v) {
        // The list has a single entry, so both read indices go back to 0 for each position.
        int16_t ra = 0, rb = 0;
        ASSERT_EQ(srcfx::polyphase_reference(&pa, 1, 1, 1, &ra, 1, &v, in_ptrs, pa_out), SRC_OK);
        ASSERT_EQ(src_polyphase_proc(&pb, 1, 1, 1, &rb, 1, &v, in_ptrs, pb_out), SRC_OK);
        for (int t = 0; t < SRC_POLY_TAP_NUM; ++t) ASSERT_EQ(taps_b[t], taps_a[t]) << "position " << v << " tap " << t;
        ASSERT_EQ(out_b, out_a) << "position " << v;
    }
}

std::string poly_case_name(const ::testing::TestParamInfo<PolyCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Paths, PolyphaseVector, ::testing::ValuesIn(kPolyCases), poly_case_name);

// ---- packing --------------------------------------------------------------------------

// Random words, most of them far outside the 24-bit range, so that both clamps and the
// rounding of every sample are compared; counts with and without a remainder.
TEST(PackingVector, Pcm16MatchesThePlainDefinition)
{
    if (!SRCKERN_POLYPHASE) GTEST_SKIP() << "built without kernels";
    std::mt19937 rng(5);
    for (int channels = 1; channels <= SRC_MAX_CHANNELS; ++channels) {
        // 0, 4, 8, 140 and 256 divide evenly by four; 1, 3, 7 and 139 leave a remainder. 256 uses
        // the sample arrays and the byte buffers to their full length.
        for (const int count : {0, 1, 3, 4, 7, 8, 139, 140, 256}) {
            std::vector<std::vector<int32_t>> samples(SRC_MAX_CHANNELS, std::vector<int32_t>(256));
            int32_t *in[SRC_MAX_CHANNELS];
            for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
                // About one sample in four is a raw 32-bit word, which may lie far outside 24 bits
                // and meet a clamp. The others are 24-bit values shifted down by 2^23, so they run
                // from -8388608 to 8388607 and mainly test the rounding.
                for (auto &v : samples[ch]) v = (rng() & 3) == 0 ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() >> 8) - (1 << 23);
                in[ch] = samples[ch].data();
            }
            // Two bytes for each of 256 samples per channel, just enough for the largest count. At
            // 256 a single byte too many lands in the guard area.
            CanaryBuffer<uint8_t> a(static_cast<size_t>(2 * 256 * channels)), b(static_cast<size_t>(2 * 256 * channels));
            // -1 is no valid byte count, so a side that fails to report its length differs from
            // one that does.
            int32_t bytes_a = -1, bytes_b = -1;
            ASSERT_EQ(srcfx::output_reference(in, static_cast<int16_t>(count), &bytes_a, 16, static_cast<int16_t>(channels),
                                              0, a.data()),
                      SRC_OK);
            ASSERT_EQ(src_output_proc(in, static_cast<int16_t>(count), &bytes_b, 16, static_cast<int16_t>(channels), 0,
                                      b.data()),
                      SRC_OK);
            ASSERT_EQ(bytes_b, bytes_a);
            ASSERT_TRUE(a.guards_intact() && b.guards_intact());
            // Compares the full buffers and not just the reported bytes. For 3 samples of 2
            // channels that means the 12 packed bytes and also the 1012 behind them, which a
            // kernel that stores whole vectors could overwrite.
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(b[i], a[i]) << channels << " channels, count " << count << ", byte " << i;
        }
    }
}

}  // namespace
