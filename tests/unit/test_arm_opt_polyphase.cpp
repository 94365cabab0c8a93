// The ARMv6 polyphase stage (src_polyphase_proc under SRC_ZEL_ARM_OPT) against its portable
// definition (srcfx::polyphase_reference): two copies of one stage, the same calls one after
// another with the read index carried, and after every call the same result code, read
// index, kernel area, outputs, position list and inputs, and the canaries past every end.
#if defined(SRC_ZEL_ARM_OPT)

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "canary_buffer.h"
#include "random_words.h"
#include "src_polyfilter_ref.h"
#include "src_zel_internal.h"

namespace {

using testsupport::CanaryBuffer;
using testsupport::RandomWords;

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

// Whole storage of both copies, canaries included, word by word.
template <class T>
::testing::AssertionResult same_words(const char *what, int ch, const CanaryBuffer<T> &a, const CanaryBuffer<T> &b)
{
    const T *pa = a.data() - 16;
    const T *pb = b.data() - 16;
    for (size_t i = 0; i < a.size() + 32; ++i)
        if (pa[i] != pb[i])
            return ::testing::AssertionFailure() << what << " " << ch << ", word " << static_cast<long>(i) - 16
                                                 << ": " << pa[i] << " vs " << pb[i];
    return ::testing::AssertionSuccess();
}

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

class ArmPolyphase : public ::testing::TestWithParam<PolyCase> {};

TEST_P(ArmPolyphase, EveryCallMatchesTheDefinition)
{
    const PolyCase &c = GetParam();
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
    Streams, ArmPolyphase,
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

class ArmPolyphaseOtherTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(ArmPolyphaseOtherTable, MatchesTheDefinition)
{
    const TableCase &c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Tables, ArmPolyphaseOtherTable,
                         ::testing::Values(TableCase{"ExtremeWords", SRC_POLY_COEF_NUM, SRC_POLY_COEF_NUM},
                                           TableCase{"ExtremeWordsCutAtTheLastEntry", 1536, SRC_POLY_COEF_NUM},
                                           TableCase{"LongerTable", 1536, 1536}),
                         [](const ::testing::TestParamInfo<TableCase> &info) { return std::string(info.param.name); });

}  // namespace

#endif  // SRC_ZEL_ARM_OPT
