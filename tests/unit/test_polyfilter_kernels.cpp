// Differential suite of the polyphase stage: the exported operation, which hands the
// outputs to the build's kernel (x86 vector kernels at the level bound at load time; the
// ARMv6 form under SRC_ZEL_ARM_OPT) and then sets the read index and the kernel area itself,
// against the plain definition, on two copies of one stage. After every call: the same result
// code, read index, kernel area, outputs, untouched inputs and position list, intact guards.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "differential.h"
#include "src_kernels.h"
#include "src_reference.h"
#include "src_zel_internal.h"

namespace {


using testsupport::CanaryBuffer;
using testsupport::RandomWords;
using testsupport::same_words;

constexpr int kInLen = 256 + SRC_PRE_OUT_HISTORY;   // the longest stage block plus its history
constexpr int kMaxOut = 700;

// One stage's memory: context, kernel area, position list, input and output buffers, all
// guarded by canaries.
struct Stage {
    src_polyphase_ctx poly{};
    CanaryBuffer<int32_t> taps{SRC_POLY_TAP_NUM};
    CanaryBuffer<int32_t> list;
    CanaryBuffer<int32_t> ins[SRC_MAX_CHANNELS];
    CanaryBuffer<int32_t> outs[SRC_MAX_CHANNELS];
    int32_t *in_ptrs[SRC_MAX_CHANNELS];
    int32_t *out_ptrs[SRC_MAX_CHANNELS];
    int16_t read_idx = 0;

    Stage(int32_t list_size, const int32_t *coef, int16_t coef_num) : list(static_cast<size_t>(list_size), 0)
    {
        poly.coef_num = coef_num;
        poly.phase_num = SRC_POLY_PHASE_NUM;
        poly.side_taps = SRC_POLY_SIDE_TAPS;
        poly.tap_num = SRC_POLY_TAP_NUM;
        poly.coef = coef;
        poly.tap_buf = taps.data();
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            ins[ch] = CanaryBuffer<int32_t>(kInLen, 0);
            outs[ch] = CanaryBuffer<int32_t>(kMaxOut);
            in_ptrs[ch] = ins[ch].data();
            out_ptrs[ch] = outs[ch].data();
        }
    }
};

::testing::AssertionResult same_stage(const Stage &a, const Stage &b)
{
    if (a.read_idx != b.read_idx)
        return ::testing::AssertionFailure() << "read index " << a.read_idx << " vs " << b.read_idx;
    if (a.poly.coef != b.poly.coef || a.poly.coef_num != b.poly.coef_num || a.poly.phase_num != b.poly.phase_num ||
        a.poly.side_taps != b.poly.side_taps || a.poly.tap_num != b.poly.tap_num)
        return ::testing::AssertionFailure() << "context differs";
    ::testing::AssertionResult r = same_words("kernel area", 0, a.taps, b.taps);
    if (!r)
        return r;
    if (!(r = same_words("position list", 0, a.list, b.list)))
        return r;
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        if (!(r = same_words("input", ch, a.ins[ch], b.ins[ch])))
            return r;
        if (!(r = same_words("output", ch, a.outs[ch], b.outs[ch])))
            return r;
    }
    return ::testing::AssertionSuccess();
}

enum class Inputs {
    StageScale,   // what an input-side filter writes: below 2^27 in magnitude
    Extreme,      // any word, edges of the range half of the time
};

enum class Positions {
    Schedule,     // increasing positions inside the block span, as the schedule lists them
    AnyWord,      // any 32-bit word: every field, and the bits above and below them
    PhaseZero,    // phase 0 (the only phase whose farthest past tap is not zero), any fraction
    FractionEdges // fractions 0, 1, 127, 128, 129 and 255 at any phase, including phase 0
};

struct PolyCase {
    const char *name;
    int32_t path_code;
    int32_t channels;
    int32_t list_size;
    Inputs inputs;
    Positions positions;
    int32_t calls;
};

int32_t make_position(Positions kind, RandomWords &rng, int32_t shift, int32_t k, int32_t n)
{
    switch (kind) {
    case Positions::Schedule:
        return (INT32_C(1) << 24) / n * k + rng.in(0, (INT32_C(1) << 24) / n - 1);
    case Positions::AnyWord:
        return rng.word();
    case Positions::PhaseZero:
        return static_cast<int32_t>(static_cast<uint32_t>(rng.word()) & ~(0xFFu << (8 + shift)));
    case Positions::FractionEdges: {
        static constexpr uint32_t kFractions[] = {0, 1, 127, 128, 129, 255};
        const uint32_t fr = kFractions[rng.next() % 6];
        uint32_t v = static_cast<uint32_t>(rng.word()) & ~(0xFFu << shift);
        if (rng.next() % 4 == 0)
            v &= ~(0xFFu << (8 + shift));
        return static_cast<int32_t>(v | (fr << shift));
    }
    }
    return 0;
}

void PrintTo(const PolyCase &c, std::ostream *os) { *os << c.name; }

class PolyphaseKernels : public ::testing::TestWithParam<PolyCase> {};

TEST_P(PolyphaseKernels, EveryCallMatchesTheDefinition)
{
    const PolyCase &c = GetParam();
    if (!SRCKERN_POLYPHASE) GTEST_SKIP() << "no polyphase kernel in this build";
    const int32_t stage = c.path_code / 4;
    const int32_t shift = stage == 0 ? 0 : (stage == 1 ? 1 : 2);
    RandomWords rng{UINT64_C(0x9e3779b97f4a7c15) ^ static_cast<uint64_t>(c.path_code * 977 + c.channels * 31 +
                                                                        c.list_size)};
    Stage ref(c.list_size, src_polyphase_coef, SRC_POLY_COEF_NUM);
    Stage opt(c.list_size, src_polyphase_coef, SRC_POLY_COEF_NUM);
    for (int32_t call = 0; call < c.calls; ++call) {
        // A new block: new inputs and positions, as the chain's earlier stages leave them.
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch)
            for (int i = 0; i < kInLen; ++i)
                ref.ins[ch][static_cast<size_t>(i)] = opt.ins[ch][static_cast<size_t>(i)] =
                    c.inputs == Inputs::StageScale ? rng.in(-(1 << 27), (1 << 27) - 1) : rng.extreme();
        for (int32_t k = 0; k < c.list_size; ++k)
            ref.list[static_cast<size_t>(k)] = opt.list[static_cast<size_t>(k)] =
                make_position(c.positions, rng, shift, k, c.list_size);
        // Up to twice round the list, so a block may wrap more than once; sometimes none.
        const int32_t count = call % 7 == 3 ? 0 : rng.in(1, 2 * c.list_size < kMaxOut ? 2 * c.list_size : kMaxOut);

        const int32_t rc_ref = srcfx::polyphase_reference(&ref.poly, count, c.path_code, c.channels, &ref.read_idx,
                                                          c.list_size, ref.list.data(), ref.in_ptrs, ref.out_ptrs);
        const int32_t rc_opt = src_polyphase_proc(&opt.poly, count, c.path_code, c.channels, &opt.read_idx,
                                                  c.list_size, opt.list.data(), opt.in_ptrs, opt.out_ptrs);
        ASSERT_EQ(rc_ref, SRC_OK);
        ASSERT_EQ(rc_opt, SRC_OK);
        ASSERT_TRUE(same_stage(opt, ref)) << "call " << call << ", " << count << " positions";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PolyphaseKernels,
    ::testing::Values(
        PolyCase{"Up2StereoSchedule", SRC_PATH_UP2_POLY, 2, 144, Inputs::StageScale, Positions::Schedule, 40},
        PolyCase{"Up2StereoExtremeAnyWord", SRC_PATH_UP2_POLY_UP2, 2, 144, Inputs::Extreme, Positions::AnyWord, 40},
        PolyCase{"Up2MonoAnyWord", SRC_PATH_UP2_POLY, 1, 97, Inputs::Extreme, Positions::AnyWord, 30},
        PolyCase{"Up2OctoPhaseZero", SRC_PATH_UP2_POLY, 8, 60, Inputs::Extreme, Positions::PhaseZero, 20},
        PolyCase{"Up2TrioFractionEdges", SRC_PATH_UP2_POLY, 3, 80, Inputs::StageScale, Positions::FractionEdges, 30},
        PolyCase{"SameStereoPhaseZero", SRC_PATH_PRE_POLY, 2, 50, Inputs::Extreme, Positions::PhaseZero, 30},
        PolyCase{"SameMonoFractionEdges", SRC_PATH_PRE_POLY_DOWN2, 1, 77, Inputs::Extreme, Positions::FractionEdges,
                 30},
        PolyCase{"SameOctoAnyWord", SRC_PATH_PRE_POLY, 8, 133, Inputs::Extreme, Positions::AnyWord, 20},
        PolyCase{"Down2StereoAnyWord", SRC_PATH_DOWN2_POLY_DOWN2, 2, 140, Inputs::Extreme, Positions::AnyWord, 30},
        PolyCase{"Down2SeptetFractionEdges", SRC_PATH_DOWN2_POLY_DOWN2, 7, 90, Inputs::Extreme,
                 Positions::FractionEdges, 20},
        PolyCase{"Down2MonoPhaseZero", SRC_PATH_DOWN2_POLY_DOWN2, 1, 64, Inputs::StageScale, Positions::PhaseZero,
                 30},
        // Path codes above 10 split positions as the /2 stage does.
        PolyCase{"Code15StereoAnyWord", 15, 2, 41, Inputs::Extreme, Positions::AnyWord, 20},
        PolyCase{"ListOfOneOcto", SRC_PATH_UP2_POLY, 8, 1, Inputs::Extreme, Positions::AnyWord, 20}),
    [](const ::testing::TestParamInfo<PolyCase> &info) { return std::string(info.param.name); });

// Any table of 1281 entries takes the routine: neighbour differences are 32-bit words that
// wrap, in the routine as in the definition. A longer table, whose farthest past tap reads
// real entries at every phase, is left to the plain loops.
struct TableCase {
    const char *name;
    int32_t entries;
    int16_t coef_num;
};

void PrintTo(const TableCase &c, std::ostream *os) { *os << c.name; }

class PolyphaseKernelOtherTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(PolyphaseKernelOtherTable, MatchesTheDefinition)
{
    const TableCase &c = GetParam();
    if (!SRCKERN_POLYPHASE) GTEST_SKIP() << "no polyphase kernel in this build";
    RandomWords rng{UINT64_C(0x51ed270b27f64a9d) + static_cast<uint64_t>(c.entries)};
    std::vector<int32_t> table(static_cast<size_t>(c.entries));
    for (auto &v : table)
        v = rng.extreme();
    Stage ref(50, table.data(), c.coef_num);
    Stage opt(50, table.data(), c.coef_num);
    for (int32_t call = 0; call < 30; ++call) {
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < kInLen; ++i)
                ref.ins[ch][static_cast<size_t>(i)] = opt.ins[ch][static_cast<size_t>(i)] = rng.extreme();
        for (int32_t k = 0; k < 50; ++k)
            ref.list[static_cast<size_t>(k)] = opt.list[static_cast<size_t>(k)] =
                make_position(k % 3 == 0 ? Positions::PhaseZero : Positions::AnyWord, rng, 0, k, 50);
        const int32_t count = rng.in(1, 90);
        ASSERT_EQ(srcfx::polyphase_reference(&ref.poly, count, 0, 3, &ref.read_idx, 50, ref.list.data(), ref.in_ptrs,
                                             ref.out_ptrs),
                  SRC_OK);
        ASSERT_EQ(src_polyphase_proc(&opt.poly, count, 0, 3, &opt.read_idx, 50, opt.list.data(), opt.in_ptrs,
                                     opt.out_ptrs),
                  SRC_OK);
        ASSERT_TRUE(same_stage(opt, ref)) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, PolyphaseKernelOtherTable,
                         ::testing::Values(TableCase{"ExtremeWords", SRC_POLY_COEF_NUM, SRC_POLY_COEF_NUM},
                                           TableCase{"ExtremeWordsCutAtTheLastEntry", 1536, SRC_POLY_COEF_NUM},
                                           TableCase{"LongerTable", 1536, 1536}),
                         [](const ::testing::TestParamInfo<TableCase> &info) { return std::string(info.param.name); });

// ---- random split positions over several blocks -----------------------------------------------

struct SplitCase {
    const char *name;
    int32_t path_code;   // its input stage selects the position split
    int channels;
};

void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

const SplitCase kSplitCases[] = {
    {"x2_split_stereo", 1, 2}, {"x2_split_8ch", 0, 8}, {"x1_split_mono", 5, 1},
    {"x1_split_stereo", 6, 2}, {"down2_split_stereo", 10, 2}, {"down2_split_5ch", 11, 5},
    {"x2_split_mono", 1, 1},   {"down2_split_mono", 10, 1},   {"x1_split_4ch", 5, 4},
    {"x2_split_3ch", 0, 3},
};

class PolyphaseKernelSplits : public ::testing::TestWithParam<SplitCase> {};

// Random positions (any 32-bit word: the split masks every field), random input words, a
// read index that wraps inside the block, several blocks in a row.
TEST_P(PolyphaseKernelSplits, BlocksMatchThePlainDefinition)
{
    const SplitCase &c = GetParam();
    if (!SRCKERN_POLYPHASE) GTEST_SKIP() << "no polyphase kernel in this build";
    RandomWords rng{77};
    constexpr int kListSize = 143;
    constexpr int kInLen = 256 + 10;
    std::vector<int32_t> pos_list(kListSize);
    for (auto &v : pos_list) v = rng.word();
    CanaryBuffer<int32_t> taps_a(SRC_POLY_TAP_NUM, 0), taps_b(SRC_POLY_TAP_NUM, 0);
    src_polyphase_ctx pa{SRC_POLY_COEF_NUM, SRC_POLY_PHASE_NUM, SRC_POLY_SIDE_TAPS, SRC_POLY_TAP_NUM,
                         src_polyphase_coef, taps_a.data()};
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
    int16_t read_a = 100, read_b = 100;
    const int counts[] = {139, 140, 1, 0, 86, 143, 11};
    int block = 0;
    for (const int count : counts) {
        for (auto &buf : in)
            for (auto &w : buf) w = rng.word();
        const std::string where = "block " + std::to_string(block++) + " count " + std::to_string(count);
        const int32_t ra = srcfx::polyphase_reference(&pa, count, c.path_code, c.channels, &read_a, kListSize,
                                                      pos_list.data(), in_ptrs, out_pa);
        const int32_t rb = src_polyphase_proc(&pb, count, c.path_code, c.channels, &read_b, kListSize,
                                              pos_list.data(), in_ptrs, out_pb);
        ASSERT_EQ(ra, SRC_OK) << where;
        ASSERT_EQ(rb, ra) << where;
        ASSERT_EQ(read_b, read_a) << where;
        ASSERT_TRUE(taps_a.guards_intact() && taps_b.guards_intact()) << where;
        for (int t = 0; t < SRC_POLY_TAP_NUM; ++t) ASSERT_EQ(taps_b[t], taps_a[t]) << where << " tap " << t;
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            ASSERT_TRUE(out_a[ch].guards_intact() && out_b[ch].guards_intact()) << where;
            for (int j = 0; j < kListSize; ++j) ASSERT_EQ(out_b[ch][j], out_a[ch][j]) << where << " ch " << ch << " j " << j;
        }
    }
}

// Every phase and fraction: the kernel area after a single position equals the definition's.
TEST(PolyphaseKernelTaps, EveryPhaseAndFractionBuildsTheDefinitionsKernel)
{
    if (!SRCKERN_POLYPHASE) GTEST_SKIP() << "no polyphase kernel in this build";
    int32_t taps_a[SRC_POLY_TAP_NUM], taps_b[SRC_POLY_TAP_NUM];
    src_polyphase_ctx pa{SRC_POLY_COEF_NUM, SRC_POLY_PHASE_NUM, SRC_POLY_SIDE_TAPS, SRC_POLY_TAP_NUM,
                         src_polyphase_coef, taps_a};
    src_polyphase_ctx pb = pa;
    pb.tap_buf = taps_b;
    std::vector<int32_t> in(266, 1 << 26);
    int32_t *in_ptrs[SRC_MAX_CHANNELS] = {in.data()};
    int32_t out_a = 0, out_b = 0;
    int32_t *pa_out[SRC_MAX_CHANNELS] = {&out_a}, *pb_out[SRC_MAX_CHANNELS] = {&out_b};
    for (int32_t v = 0; v < (1 << 16); ++v) {
        int16_t ra = 0, rb = 0;
        ASSERT_EQ(srcfx::polyphase_reference(&pa, 1, 1, 1, &ra, 1, &v, in_ptrs, pa_out), SRC_OK);
        ASSERT_EQ(src_polyphase_proc(&pb, 1, 1, 1, &rb, 1, &v, in_ptrs, pb_out), SRC_OK);
        for (int t = 0; t < SRC_POLY_TAP_NUM; ++t) ASSERT_EQ(taps_b[t], taps_a[t]) << "position " << v << " tap " << t;
        ASSERT_EQ(out_b, out_a) << "position " << v;
    }
}

std::string split_case_name(const ::testing::TestParamInfo<SplitCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Paths, PolyphaseKernelSplits, ::testing::ValuesIn(kSplitCases), split_case_name);

}  // namespace
