// Polyphase interpolation stage: kernels, position split, read index, argument checks, and
// agreement with a straightforward model on many channels and random positions.
//
// Most checks hold for any prototype table that carries the pinned entries; the constant-input
// bounds and the worked example's tap sum need the table's shape as well.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "canary_buffer.h"
#include "filter_model.h"
#include "polyphase_model.h"
#include "src_zel_internal.h"

namespace {

using polymodel::Kernel;
using testsupport::CanaryBuffer;

constexpr int kHistory = 10;   // carried samples at the head of every input buffer

constexpr int32_t kCodeUp2 = SRC_PATH_UP2_POLY;           // 1: x2 input stage
constexpr int32_t kCodeSame = SRC_PATH_PRE_POLY;          // 5: x1
constexpr int32_t kCodeDown2 = SRC_PATH_DOWN2_POLY_DOWN2; // 10: /2

// Bit at which the position fields of an input stage start.
int shift_of(int32_t path_code)
{
    return path_code / 4 == 0 ? 0 : (path_code / 4 == 1 ? 1 : 2);
}

// A position with the given fields on the input stage of path_code.
int32_t position(int32_t path_code, int idx, int ph, int fr)
{
    const int s = shift_of(path_code);
    return (idx << (16 + s)) | (ph << (8 + s)) | (fr << s);
}

// A context as initialisation leaves it, with canary-guarded kernel area, position list,
// input buffers (L + 10 entries, zero) and output buffers for every channel.
struct Rig {
    explicit Rig(int32_t code, int32_t list_len = 256, int32_t out_len = 1600)
        : path_code(code), list_size(list_len), taps(SRC_POLY_TAP_NUM), list(static_cast<std::size_t>(list_len), 0)
    {
        poly.coef_num = SRC_POLY_COEF_NUM;
        poly.phase_num = SRC_POLY_PHASE_NUM;
        poly.side_taps = SRC_POLY_SIDE_TAPS;
        poly.tap_num = SRC_POLY_TAP_NUM;
        poly.coef = src_polyphase_coef;
        poly.tap_buf = taps.data();
        const auto in_len = static_cast<std::size_t>(polymodel::block_len(code) + kHistory);
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            ins[ch] = CanaryBuffer<int32_t>(in_len, 0);
            outs[ch] = CanaryBuffer<int32_t>(static_cast<std::size_t>(out_len));
            in_ptrs[ch] = ins[ch].data();
            out_ptrs[ch] = outs[ch].data();
        }
    }

    int32_t call(int32_t pos_count, int32_t channels)
    {
        return src_polyphase_proc(&poly, pos_count, path_code, channels, &read_idx, list_size, list.data(), in_ptrs,
                                  out_ptrs);
    }

    // The kernel the stage builds for one position (read index reset to 0).
    Kernel kernel_of(int32_t v)
    {
        list[0] = v;
        read_idx = 0;
        EXPECT_EQ(call(1, 1), SRC_OK);
        return kernel();
    }

    Kernel kernel() const
    {
        Kernel k{};
        for (int t = 0; t < polymodel::kTaps; ++t)
            k[static_cast<std::size_t>(t)] = taps[static_cast<std::size_t>(t)];
        return k;
    }

    void fill_random(std::mt19937 &rng, int channels)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (std::size_t b = 0; b < ins[ch].size(); ++b)
                ins[ch][b] = static_cast<int32_t>(rng());
    }

    // Everything the stage could write, guards included.
    std::vector<int32_t> snapshot() const
    {
        std::vector<int32_t> all(taps.raw());
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch)
            all.insert(all.end(), outs[ch].raw().begin(), outs[ch].raw().end());
        all.push_back(read_idx);
        return all;
    }

    bool guards_intact() const
    {
        if (!taps.guards_intact() || !list.guards_intact())
            return false;
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch)
            if (!ins[ch].guards_intact() || !outs[ch].guards_intact())
                return false;
        return true;
    }

    int32_t path_code;
    int32_t list_size;
    src_polyphase_ctx poly{};
    CanaryBuffer<int32_t> taps;
    CanaryBuffer<int32_t> list;
    CanaryBuffer<int32_t> ins[SRC_MAX_CHANNELS];
    CanaryBuffer<int32_t> outs[SRC_MAX_CHANNELS];
    int32_t *in_ptrs[SRC_MAX_CHANNELS];
    int32_t *out_ptrs[SRC_MAX_CHANNELS];
    int16_t read_idx = 0;
};

// The symmetric row C(1280), C(1024), .., C(0), .., C(1280) of phase 0, fraction 0.
const Kernel kRowAtSample{1631, 2032616, 10466654, -48252812, 93502272, 416817152,
                          93502272, -48252812, 10466654, 2032616, 1631};

// ---- kernels of single positions -------------------------------------------------------

struct KernelCase {
    const char *name;
    int32_t path_code;
    int32_t v;
    std::vector<std::pair<int, int32_t>> slots;   // slot, value that any valid table gives
};

std::vector<std::pair<int, int32_t>> all_slots(const Kernel &k)
{
    std::vector<std::pair<int, int32_t>> s;
    for (int t = 0; t < polymodel::kTaps; ++t)
        s.emplace_back(t, k[static_cast<std::size_t>(t)]);
    return s;
}

const Kernel kRowHalfway{0, 202751, 7518919, -8470331, -41374468, 308282048,
                         308282048, -41374468, -8470331, 7518919, 202751};

class PolyphaseKernel : public ::testing::TestWithParam<KernelCase> {};

// The kernel area holds the listed slots, the whole kernel agrees with the model, and the
// kernel is applied to entries idx .. idx + 10 of every channel.
TEST_P(PolyphaseKernel, SlotsAndOutput)
{
    const KernelCase &c = GetParam();
    Rig rig(c.path_code);
    std::mt19937 rng(7);
    rig.fill_random(rng, 2);
    rig.list[0] = c.v;
    ASSERT_EQ(rig.call(1, 2), SRC_OK);
    for (const auto &[slot, value] : c.slots)
        EXPECT_EQ(rig.taps[static_cast<std::size_t>(slot)], value) << "slot " << slot;
    const polymodel::Split s = polymodel::split(c.v, c.path_code);
    const Kernel expected = polymodel::kernel(s.ph, s.fr);
    EXPECT_EQ(rig.kernel(), expected);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(rig.outs[ch][0], polymodel::apply(expected, rig.ins[ch].data(), s.idx)) << "channel " << ch;
    EXPECT_TRUE(rig.outs[0].canary_from(1));
    EXPECT_EQ(rig.read_idx, 1);
    EXPECT_TRUE(rig.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, PolyphaseKernel,
    ::testing::Values(
        KernelCase{"position0_up2", kCodeUp2, 0, all_slots(kRowAtSample)},
        KernelCase{"position0_up2_code0", SRC_PATH_UP2_POLY_UP2, 0, all_slots(kRowAtSample)},
        KernelCase{"position0_same", kCodeSame, 0, all_slots(kRowAtSample)},
        KernelCase{"position0_down2", kCodeDown2, 0, all_slots(kRowAtSample)},
        KernelCase{"sample7_up2", kCodeUp2, position(kCodeUp2, 7, 0, 0), all_slots(kRowAtSample)},
        KernelCase{"halfway_up2", kCodeUp2, position(kCodeUp2, 0, 128, 0), all_slots(kRowHalfway)},
        KernelCase{"halfway_same", kCodeSame, position(kCodeSame, 3, 128, 0), all_slots(kRowHalfway)},
        KernelCase{"halfway_down2", kCodeDown2, position(kCodeDown2, 63, 128, 0), all_slots(kRowHalfway)},
        // The farthest past tap interpolates C(1280) towards the zero beyond it.
        KernelCase{"phase0_fraction255_up2", kCodeUp2, position(kCodeUp2, 0, 0, 255), {{0, 6}}},
        KernelCase{"phase0_fraction255_same", kCodeSame, position(kCodeSame, 0, 0, 255), {{0, 6}}},
        KernelCase{"phase0_fraction255_down2", kCodeDown2, position(kCodeDown2, 0, 0, 255), {{0, 6}}},
        // The nearest future tap: C(1) moved 255/256 of the way towards C(0).
        KernelCase{"phase255_fraction255_up2", kCodeUp2, position(kCodeUp2, 0, 255, 255), {{6, 416817123}}},
        KernelCase{"phase255_fraction255_same", kCodeSame, position(kCodeSame, 127, 255, 255), {{6, 416817123}}},
        KernelCase{"phase255_fraction255_down2", kCodeDown2, position(kCodeDown2, 0, 255, 255), {{6, 416817123}}},
        // Between the flat-top entries: C(1) + floor((C(2) - C(1)) 77 / 256) on the past side.
        KernelCase{"phase1_fraction77_up2", kCodeUp2, position(kCodeUp2, 0, 1, 77), {{5, 416803211}}},
        // Every past tap beyond index 1280 reads zero once the phase is above 0.
        KernelCase{"phase1_fraction0_up2", kCodeUp2, position(kCodeUp2, 0, 1, 0), {{0, 0}, {5, 416809824}}}),
    [](const auto &info) { return std::string(info.param.name); });

// With phase and fraction 0 the symmetric row sits on entries idx .. idx + 10 and nowhere else:
// an impulse on entry b reaches the output through slot b - idx only.
TEST(PolyphaseKernelWindow, ImpulseSweepOnEveryStage)
{
    constexpr int32_t kImpulse = INT32_MAX;
    for (int32_t code : {kCodeUp2, kCodeSame, kCodeDown2}) {
        const int len = polymodel::block_len(code);
        for (int idx : {0, 1, len / 2, len - 1}) {
            Rig rig(code);
            for (int b = 0; b < len + kHistory; ++b) {
                rig.ins[0].fill(0);
                rig.ins[0][static_cast<std::size_t>(b)] = kImpulse;
                rig.list[0] = position(code, idx, 0, 0);
                rig.read_idx = 0;
                ASSERT_EQ(rig.call(1, 1), SRC_OK);
                const int t = b - idx;
                const int32_t expected = t >= 0 && t < polymodel::kTaps
                                             ? model::rounded(kRowAtSample[static_cast<std::size_t>(t)], kImpulse)
                                             : 0;
                ASSERT_EQ(rig.outs[0][0], expected) << "code " << code << " idx " << idx << " entry " << b;
            }
        }
    }
}

// Every phase and fraction on the x2 stage: the kernel area equals the model's kernel.
TEST(PolyphaseKernelAll, EveryPhaseAndFractionMatchesModel)
{
    Rig rig(kCodeUp2, 1);
    for (int ph = 0; ph < 256; ++ph) {
        for (int fr = 0; fr < 256; ++fr) {
            const Kernel k = rig.kernel_of(position(kCodeUp2, 0, ph, fr));
            ASSERT_EQ(k, polymodel::kernel(ph, fr)) << "phase " << ph << " fraction " << fr;
        }
    }
    EXPECT_TRUE(rig.guards_intact());
}

// The farthest past tap reads zero beyond entry coef_num - 1, whatever the memory after it
// holds, and reads a longer prototype as far as coef_num says.
TEST(PolyphasePrototypeEnd, FarthestTapStopsAtCoefNum)
{
    std::vector<int32_t> longer(src_polyphase_coef, src_polyphase_coef + SRC_POLY_COEF_NUM);
    for (int i = SRC_POLY_COEF_NUM; i < 1537; ++i)
        longer.push_back(1000000 + i);
    Rig rig(kCodeUp2, 1);
    rig.poly.coef = longer.data();

    EXPECT_EQ(rig.kernel_of(position(kCodeUp2, 0, 0, 128))[0], 1631 + polymodel::floor_div(-1631 * 128, 256));
    EXPECT_EQ(rig.kernel_of(position(kCodeUp2, 0, 1, 0))[0], 0);

    rig.poly.coef_num = 1537;
    EXPECT_EQ(rig.kernel_of(position(kCodeUp2, 0, 0, 128))[0], 1631 + polymodel::floor_div((1001281 - 1631) * 128, 256));
    EXPECT_EQ(rig.kernel_of(position(kCodeUp2, 0, 255, 64))[0], 1001535 + polymodel::floor_div(1 * 64, 256));
    EXPECT_EQ(rig.kernel_of(position(kCodeUp2, 0, 255, 255))[0], 1001535);
    // Below the farthest tap nothing changes.
    const Kernel k = rig.kernel_of(position(kCodeUp2, 0, 37, 200));
    const Kernel expected = polymodel::kernel(37, 200);
    for (int t = 1; t < polymodel::kTaps; ++t)
        EXPECT_EQ(k[static_cast<std::size_t>(t)], expected[static_cast<std::size_t>(t)]) << "slot " << t;
}

// ---- worked example ----------------------------------------------------------------------

// a + floor(2 (b - a) 128 fr / 2^16), the interpolation written out.
int32_t between(int ia, int ib, int fr)
{
    const int64_t a = polymodel::coef(ia);
    const int64_t b = polymodel::coef(ib);
    return static_cast<int32_t>(a + polymodel::floor_div(2 * (b - a) * 128 * fr, 65536));
}

// The first output instant of 44100 Hz to 48000 Hz: position 120422 on an x2 stage is input
// index 1, phase 214, fraction 102, and the kernel covers entries 1 to 11.
TEST(PolyphaseWorkedExample, FirstInstantOf44100To48000)
{
    constexpr int32_t v = 120422;
    const polymodel::Split s = polymodel::split(v, kCodeUp2);
    EXPECT_EQ(s.idx, 1);
    EXPECT_EQ(s.ph, 214);
    EXPECT_EQ(s.fr, 102);

    Rig rig(kCodeUp2);
    std::mt19937 rng(120422);
    rig.fill_random(rng, 1);
    rig.list[0] = v;
    ASSERT_EQ(rig.call(1, 1), SRC_OK);

    const Kernel expected{0,
                          between(1238, 1239, 102), between(982, 983, 102), between(726, 727, 102),
                          between(470, 471, 102), between(214, 215, 102),
                          between(42, 41, 102), between(298, 297, 102), between(554, 553, 102),
                          between(810, 809, 102), between(1066, 1065, 102)};
    EXPECT_EQ(rig.kernel(), expected);
    EXPECT_EQ(rig.outs[0][0], polymodel::apply(expected, rig.ins[0].data(), 1));

    // Entries 0 and 12 on do not take part.
    rig.ins[0][0] = INT32_MIN;
    for (std::size_t b = 12; b < rig.ins[0].size(); ++b)
        rig.ins[0][b] = INT32_MAX;
    rig.read_idx = 0;
    ASSERT_EQ(rig.call(1, 1), SRC_OK);
    EXPECT_EQ(rig.outs[0][0], polymodel::apply(expected, rig.ins[0].data(), 1));
}

TEST(PolyphaseWorkedExample, TapsOfTheFirstInstantWithinBounds)
{
    Rig rig(kCodeUp2, 1);
    const int64_t sum = polymodel::tap_sum(rig.kernel_of(120422));
    EXPECT_GE(sum, 532316238);
    EXPECT_LE(sum, 532318395);
}

// ---- constant input ------------------------------------------------------------------

// A steady 16-bit input of 10000 reaches the stage as 20224352 on every entry; whatever the
// position, the output lies within 2506592 .. 2506612 (the tap-sum bounds, plus one half per
// rounded product).
constexpr int32_t kLevel = 20224352;

// The two instants whose kernels the pinned entries fix (tap sums 532317874 and 532317838).
TEST(PolyphaseConstantInput, PinnedInstants)
{
    for (int32_t code : {kCodeUp2, kCodeSame, kCodeDown2}) {
        Rig rig(code, 2);
        rig.ins[0].fill(kLevel);
        rig.list[0] = position(code, 0, 0, 0);
        rig.list[1] = position(code, 1, 128, 0);
        ASSERT_EQ(rig.call(2, 1), SRC_OK);
        EXPECT_EQ(rig.outs[0][0], 2506605) << "code " << code;
        EXPECT_EQ(rig.outs[0][1], 2506604) << "code " << code;
    }
}

// Every phase and fraction on every stage, at varying input indices.
TEST(PolyphaseConstantInput, EveryPositionWithinBounds)
{
    for (int32_t code : {kCodeUp2, kCodeSame, kCodeDown2}) {
        Rig rig(code, 256, 256);
        for (int ch = 0; ch < 2; ++ch)
            rig.ins[ch].fill(kLevel);
        const int len = polymodel::block_len(code);
        for (int ph = 0; ph < 256; ++ph) {
            for (int fr = 0; fr < 256; ++fr)
                rig.list[static_cast<std::size_t>(fr)] = position(code, (ph * 7 + fr) % len, ph, fr);
            rig.read_idx = 0;
            ASSERT_EQ(rig.call(256, 2), SRC_OK);
            for (int ch = 0; ch < 2; ++ch) {
                for (int fr = 0; fr < 256; ++fr) {
                    const int32_t y = rig.outs[ch][static_cast<std::size_t>(fr)];
                    ASSERT_GE(y, 2506592) << "code " << code << " phase " << ph << " fraction " << fr;
                    ASSERT_LE(y, 2506612) << "code " << code << " phase " << ph << " fraction " << fr;
                }
            }
        }
    }
}

// ---- position split --------------------------------------------------------------------

struct SplitCase {
    const char *name;
    int32_t path_code;
    int32_t v;
    polymodel::Split expected;
};

class PolyphaseSplit : public ::testing::TestWithParam<SplitCase> {};

// The position's fields, as the kernel area and the window of the output show them.
TEST_P(PolyphaseSplit, FieldsOfTheInputStage)
{
    const SplitCase &c = GetParam();
    if (c.v >= 0 && c.v < (1 << 24)) {
        const polymodel::Split s = polymodel::split(c.v, c.path_code);
        EXPECT_EQ(s.idx, c.expected.idx);
        EXPECT_EQ(s.ph, c.expected.ph);
        EXPECT_EQ(s.fr, c.expected.fr);
    }
    Rig rig(c.path_code);
    std::mt19937 rng(static_cast<uint32_t>(c.v));
    rig.fill_random(rng, 2);
    rig.list[0] = c.v;
    ASSERT_EQ(rig.call(1, 2), SRC_OK);
    const Kernel k = polymodel::kernel(c.expected.ph, c.expected.fr);
    EXPECT_EQ(rig.kernel(), k);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(rig.outs[ch][0], polymodel::apply(k, rig.ins[ch].data(), c.expected.idx)) << "channel " << ch;
    EXPECT_TRUE(rig.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(
    PathCodes, PolyphaseSplit,
    ::testing::Values(
        // One position read three ways; each reading lands on a kernel the pinned entries fix.
        SplitCase{"a0000_code0", 0, 0x0A0000, {10, 0, 0}},
        SplitCase{"a0000_code5", 5, 0x0A0000, {5, 0, 0}},
        SplitCase{"a0000_code10", 10, 0x0A0000, {2, 128, 0}},
        // All fields busy; x1 ignores bit 0 and /2 bits 0 and 1 (both set here).
        SplitCase{"abcdef_code0", 0, 0xABCDEF, {171, 205, 239}},
        SplitCase{"abcdef_code1", 1, 0xABCDEF, {171, 205, 239}},
        SplitCase{"abcdef_code2", 2, 0xABCDEF, {171, 205, 239}},
        SplitCase{"abcdef_code3", 3, 0xABCDEF, {171, 205, 239}},
        SplitCase{"abcdef_code4", 4, 0xABCDEF, {85, 230, 247}},
        SplitCase{"abcdef_code5", 5, 0xABCDEF, {85, 230, 247}},
        SplitCase{"abcdef_code6", 6, 0xABCDEF, {85, 230, 247}},
        SplitCase{"abcdef_code7", 7, 0xABCDEF, {85, 230, 247}},
        SplitCase{"abcdef_code8", 8, 0xABCDEF, {42, 243, 123}},
        SplitCase{"abcdef_code10", 10, 0xABCDEF, {42, 243, 123}},
        SplitCase{"abcdef_code11", 11, 0xABCDEF, {42, 243, 123}},
        SplitCase{"abcdef_code14", 14, 0xABCDEF, {42, 243, 123}},
        SplitCase{"abcdef_code1000", 1000, 0xABCDEF, {42, 243, 123}},
        SplitCase{"last_position_code1", 1, 0xFFFFFF, {255, 255, 255}},
        SplitCase{"last_position_code5", 5, 0xFFFFFF, {127, 255, 255}},
        SplitCase{"last_position_code10", 10, 0xFFFFFF, {63, 255, 255}},
        // Bits above the 24 position bits are not part of any field: a stray position still
        // reads inside the buffer.
        SplitCase{"high_bits_code1", 1, static_cast<int32_t>(0xFF0A0000u), {10, 0, 0}},
        SplitCase{"high_bits_code5", 5, static_cast<int32_t>(0x810A0000u), {5, 0, 0}},
        SplitCase{"high_bits_code10", 10, static_cast<int32_t>(0x7F0A0000u), {2, 128, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- read index ------------------------------------------------------------------------

// Positions are read from the circular list at the read index, which wraps from list_size - 1
// to 0 in the middle of a block and is written back wrapped.
TEST(PolyphaseReadIndex, WrapsMidBlockAndIsWrittenBack)
{
    constexpr int32_t kListSize = 7;
    Rig rig(kCodeUp2, kListSize);
    std::mt19937 rng(3);
    rig.fill_random(rng, 1);
    const int32_t positions[kListSize] = {0x010203, 0x2A8000, 0x7F00FF, 0xC01234, 0x33FF01, 0xFF7F80, 0x000A05};
    for (int i = 0; i < kListSize; ++i)
        rig.list[static_cast<std::size_t>(i)] = positions[i];

    rig.read_idx = 5;
    ASSERT_EQ(rig.call(4, 1), SRC_OK);
    EXPECT_EQ(rig.read_idx, 2);
    const int order[] = {5, 6, 0, 1};
    for (int j = 0; j < 4; ++j) {
        const polymodel::Split s = polymodel::split(positions[order[j]], kCodeUp2);
        EXPECT_EQ(rig.outs[0][static_cast<std::size_t>(j)],
                  polymodel::apply(polymodel::kernel(s.ph, s.fr), rig.ins[0].data(), s.idx))
            << "output " << j;
    }
    EXPECT_TRUE(rig.outs[0].canary_from(4));
    const polymodel::Split last = polymodel::split(positions[1], kCodeUp2);
    EXPECT_EQ(rig.kernel(), polymodel::kernel(last.ph, last.fr));

    // A block that ends exactly at the list's end leaves the index at 0.
    rig.read_idx = 5;
    ASSERT_EQ(rig.call(2, 1), SRC_OK);
    EXPECT_EQ(rig.read_idx, 0);
    EXPECT_TRUE(rig.guards_intact());
}

TEST(PolyphaseReadIndex, EmptyBlockWritesNothing)
{
    Rig rig(kCodeUp2, 7);
    rig.read_idx = 3;
    const std::vector<int32_t> before = rig.snapshot();
    EXPECT_EQ(rig.call(0, 2), SRC_OK);
    EXPECT_EQ(rig.snapshot(), before);
    EXPECT_EQ(rig.read_idx, 3);

    // With nothing to read, the read index is not looked at.
    rig.read_idx = 7;
    EXPECT_EQ(rig.call(0, 2), SRC_OK);
    EXPECT_EQ(rig.read_idx, 7);
}

// ---- argument checks -------------------------------------------------------------------

// The arguments of one call, built from a rig and then broken by a case.
struct Call {
    src_polyphase_ctx *poly;
    int32_t pos_count;
    int32_t path_code;
    int32_t channels;
    int16_t *read_idx_ptr;
    int32_t list_size;
    const int32_t *pos_list;
    int32_t *const *in_bufs;
    int32_t *const *out_bufs;
};

struct CheckCase {
    const char *name;
    void (*mutate)(Rig &, Call &);
    int32_t expected;
};

class PolyphaseChecks : public ::testing::TestWithParam<CheckCase> {};

// Each broken call returns the code of its first failing check and writes nothing: outputs,
// kernel area and read index keep their canaries.
TEST_P(PolyphaseChecks, FirstFailingCheckAndNothingWritten)
{
    const CheckCase &c = GetParam();
    Rig rig(kCodeUp2, 8);
    for (int i = 0; i < 8; ++i)
        rig.list[static_cast<std::size_t>(i)] = 100000 * (i + 1);
    rig.read_idx = 2;
    Call call{&rig.poly, 4, kCodeUp2, 2, &rig.read_idx, 8, rig.list.data(), rig.in_ptrs, rig.out_ptrs};
    c.mutate(rig, call);
    const std::vector<int32_t> before = rig.snapshot();
    EXPECT_EQ(src_polyphase_proc(call.poly, call.pos_count, call.path_code, call.channels, call.read_idx_ptr,
                                 call.list_size, call.pos_list, call.in_bufs, call.out_bufs),
              c.expected);
    EXPECT_EQ(rig.snapshot(), before);
    EXPECT_TRUE(rig.guards_intact());
}

int32_t *const kNoBuffers[SRC_MAX_CHANNELS] = {};

INSTANTIATE_TEST_SUITE_P(
    Table, PolyphaseChecks,
    ::testing::Values(
        CheckCase{"null_context", [](Rig &, Call &c) { c.poly = nullptr; }, SRC_ERR_NULL},
        CheckCase{"null_context_before_negative_count",
                  [](Rig &, Call &c) { c.poly = nullptr; c.pos_count = -1; }, SRC_ERR_NULL},
        CheckCase{"negative_count", [](Rig &, Call &c) { c.pos_count = -1; }, SRC_ERR_STAGE_ARG},
        CheckCase{"negative_count_before_zero_channels",
                  [](Rig &, Call &c) { c.pos_count = -1; c.channels = 0; }, SRC_ERR_STAGE_ARG},
        CheckCase{"negative_count_before_nine_channels",
                  [](Rig &, Call &c) { c.pos_count = -1; c.channels = 9; }, SRC_ERR_STAGE_ARG},
        CheckCase{"negative_path_code", [](Rig &, Call &c) { c.path_code = -1; }, SRC_ERR_STAGE_ARG},
        CheckCase{"negative_list_size", [](Rig &, Call &c) { c.list_size = -1; }, SRC_ERR_STAGE_ARG},
        CheckCase{"null_position_list", [](Rig &, Call &c) { c.pos_list = nullptr; }, SRC_ERR_STAGE_ARG},
        CheckCase{"null_read_index", [](Rig &, Call &c) { c.read_idx_ptr = nullptr; }, SRC_ERR_STAGE_ARG},
        CheckCase{"null_read_index_before_nine_channels",
                  [](Rig &, Call &c) { c.read_idx_ptr = nullptr; c.channels = 9; }, SRC_ERR_STAGE_ARG},
        CheckCase{"read_index_at_list_size", [](Rig &r, Call &) { r.read_idx = 8; }, SRC_ERR_STAGE_ARG},
        CheckCase{"negative_read_index", [](Rig &r, Call &) { r.read_idx = -1; }, SRC_ERR_STAGE_ARG},
        CheckCase{"empty_list", [](Rig &r, Call &c) { c.list_size = 0; r.read_idx = 0; }, SRC_ERR_STAGE_ARG},
        CheckCase{"bad_read_index_before_nine_channels",
                  [](Rig &r, Call &c) { r.read_idx = 8; c.channels = 9; }, SRC_ERR_STAGE_ARG},
        CheckCase{"zero_channels", [](Rig &, Call &c) { c.channels = 0; }, SRC_ERR_CHANNELS},
        CheckCase{"nine_channels", [](Rig &, Call &c) { c.channels = 9; }, SRC_ERR_CHANNELS},
        CheckCase{"nine_channels_before_missing_input",
                  [](Rig &r, Call &c) { c.channels = 9; r.in_ptrs[0] = nullptr; }, SRC_ERR_CHANNELS},
        CheckCase{"missing_input_channel0", [](Rig &r, Call &) { r.in_ptrs[0] = nullptr; }, SRC_ERR_NULL},
        CheckCase{"missing_input_channel1", [](Rig &r, Call &) { r.in_ptrs[1] = nullptr; }, SRC_ERR_NULL},
        CheckCase{"missing_output_channel1_of_2", [](Rig &r, Call &) { r.out_ptrs[1] = nullptr; }, SRC_ERR_NULL},
        CheckCase{"missing_input_array", [](Rig &, Call &c) { c.in_bufs = nullptr; }, SRC_ERR_NULL},
        CheckCase{"missing_output_array", [](Rig &, Call &c) { c.out_bufs = nullptr; }, SRC_ERR_NULL},
        CheckCase{"all_outputs_missing", [](Rig &, Call &c) { c.out_bufs = kNoBuffers; }, SRC_ERR_NULL},
        CheckCase{"missing_prototype", [](Rig &r, Call &) { r.poly.coef = nullptr; }, SRC_ERR_NULL},
        CheckCase{"missing_kernel_area", [](Rig &r, Call &) { r.poly.tap_buf = nullptr; }, SRC_ERR_NULL},
        CheckCase{"missing_prototype_before_short_prototype",
                  [](Rig &r, Call &) { r.poly.coef = nullptr; r.poly.coef_num = 0; }, SRC_ERR_NULL},
        CheckCase{"short_prototype", [](Rig &r, Call &) { r.poly.coef_num = SRC_POLY_COEF_NUM - 1; }, SRC_ERR_STATE}),
    [](const auto &info) { return std::string(info.param.name); });

// Only the first `channels` buffer pointers are looked at.
TEST(PolyphaseChecksAccepted, UnusedChannelPointersMayBeNull)
{
    Rig rig(kCodeSame, 4);
    for (int ch = 2; ch < SRC_MAX_CHANNELS; ++ch) {
        rig.in_ptrs[ch] = nullptr;
        rig.out_ptrs[ch] = nullptr;
    }
    EXPECT_EQ(rig.call(4, 2), SRC_OK);
    EXPECT_EQ(rig.read_idx, 0);
    EXPECT_TRUE(rig.outs[1].canary_from(4));
    EXPECT_FALSE(rig.outs[1].canary_from(3));
}

// ---- channels and random streams against the model -------------------------------------

// Eight channels of unlike signals share one kernel per instant: each channel equals the model
// and equals the same buffer run as a single channel.
TEST(PolyphaseChannels, EightChannelsShareTheKernel)
{
    constexpr int32_t kCount = 140;
    Rig rig(kCodeUp2, 143);
    std::mt19937 rng(8);
    for (int j = 0; j < kCount; ++j)
        rig.list[static_cast<std::size_t>(j)] = static_cast<int32_t>((4748 + 120422 * j) % (1 << 24));
    const std::size_t len = rig.ins[0].size();
    for (std::size_t b = 0; b < len; ++b) {
        const auto i = static_cast<int32_t>(b);
        rig.ins[0][b] = static_cast<int32_t>(rng());
        rig.ins[1][b] = 20224352;
        rig.ins[2][b] = (i - 133) * 500000;
        rig.ins[3][b] = (b % 2 == 0) ? (1 << 26) : -(1 << 26);
        rig.ins[4][b] = INT32_MIN;
        rig.ins[5][b] = INT32_MAX;
        rig.ins[6][b] = 0;
        rig.ins[7][b] = static_cast<int32_t>(rng() % 2001) - 1000;
    }
    ASSERT_EQ(rig.call(kCount, SRC_MAX_CHANNELS), SRC_OK);
    EXPECT_EQ(rig.read_idx, kCount);

    std::vector<std::vector<int32_t>> together(SRC_MAX_CHANNELS);
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        for (int j = 0; j < kCount; ++j) {
            const polymodel::Split s = polymodel::split(rig.list[static_cast<std::size_t>(j)], kCodeUp2);
            const int32_t y = rig.outs[ch][static_cast<std::size_t>(j)];
            ASSERT_EQ(y, polymodel::apply(polymodel::kernel(s.ph, s.fr), rig.ins[ch].data(), s.idx))
                << "channel " << ch << " output " << j;
            together[static_cast<std::size_t>(ch)].push_back(y);
        }
        EXPECT_TRUE(rig.outs[ch].canary_from(kCount));
    }

    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        Rig alone(kCodeUp2, 143);
        for (std::size_t b = 0; b < len; ++b)
            alone.ins[0][b] = rig.ins[ch][b];
        for (int j = 0; j < kCount; ++j)
            alone.list[static_cast<std::size_t>(j)] = rig.list[static_cast<std::size_t>(j)];
        ASSERT_EQ(alone.call(kCount, 1), SRC_OK);
        for (int j = 0; j < kCount; ++j)
            ASSERT_EQ(alone.outs[0][static_cast<std::size_t>(j)], together[static_cast<std::size_t>(ch)][static_cast<std::size_t>(j)])
                << "channel " << ch << " output " << j;
    }
    EXPECT_TRUE(rig.guards_intact());
}

// Random blocks of random positions over random inputs, extreme words included, on every
// input stage: outputs, the last kernel and the read index carried across calls all agree
// with the model.
TEST(PolyphaseRandom, BlocksAgainstModel)
{
    constexpr int32_t kListSize = 143;
    std::mt19937 rng(2024);
    for (int32_t code : {0, 1, 5, 6, 10, 14}) {
        Rig rig(code, kListSize, 200);
        int32_t write_idx = 0;
        int expected_read = 0;
        for (int block = 0; block < 40; ++block) {
            const int channels = 1 + static_cast<int>(rng() % SRC_MAX_CHANNELS);
            for (int ch = 0; ch < channels; ++ch) {
                for (std::size_t b = 0; b < rig.ins[ch].size(); ++b) {
                    const uint32_t r = rng();
                    switch (r % 8) {
                    case 0: rig.ins[ch][b] = INT32_MIN; break;
                    case 1: rig.ins[ch][b] = INT32_MAX; break;
                    case 2: rig.ins[ch][b] = static_cast<int32_t>(rng() % (1u << 27)) - (1 << 26); break;
                    default: rig.ins[ch][b] = static_cast<int32_t>(rng()); break;
                    }
                }
            }
            const int count = static_cast<int>(rng() % 141);
            std::vector<int32_t> positions;
            for (int j = 0; j < count; ++j) {
                const auto v = static_cast<int32_t>(rng() % (1u << 24));
                positions.push_back(v);
                rig.list[static_cast<std::size_t>(write_idx)] = v;
                write_idx = (write_idx + 1) % kListSize;
            }
            ASSERT_EQ(rig.call(count, channels), SRC_OK);
            expected_read = (expected_read + count) % kListSize;
            ASSERT_EQ(rig.read_idx, expected_read) << "code " << code << " block " << block;
            for (int j = 0; j < count; ++j) {
                const polymodel::Split s = polymodel::split(positions[static_cast<std::size_t>(j)], code);
                const Kernel k = polymodel::kernel(s.ph, s.fr);
                for (int ch = 0; ch < channels; ++ch)
                    ASSERT_EQ(rig.outs[ch][static_cast<std::size_t>(j)], polymodel::apply(k, rig.ins[ch].data(), s.idx))
                        << "code " << code << " block " << block << " channel " << ch << " output " << j;
                if (j == count - 1) {
                    ASSERT_EQ(rig.kernel(), k);
                }
            }
            for (int ch = channels; ch < SRC_MAX_CHANNELS; ++ch)
                ASSERT_TRUE(rig.outs[ch].canary_from(0)) << "unused channel " << ch;
            for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch)
                rig.outs[ch].fill(testsupport::canary_value<int32_t>());
        }
        EXPECT_TRUE(rig.guards_intact());
    }
}

}  // namespace
