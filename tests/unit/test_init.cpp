// Initialisation: output buffer size, placing and carving, starting values, checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "instance.h"
#include "src_zel_internal.h"

namespace {

using srctest::bytes_of;
using srctest::Config;
using srctest::Instance;
using srctest::Layout;

// A non-zero fill, so a byte that init cleared to zero can be told from one it never touched. The
// tests that use it query first, fill the blocks and only then call init.
constexpr unsigned char kStale = 0xCD;   // what a block held before init

// Where init places a buffer: x + 4 rounded down to 4; the state, x + A rounded down to A,
// A its alignment (8 where pointers are 8 bytes wide).
template <typename T = unsigned char>
T *placed(const void *x)
{
    // An address that is already aligned still moves on by a whole a, so the shift is 1 to a bytes
    // and never 0. With a = 4, a base ending in 0 goes to 4 (4 bytes in) and one ending in 3 goes
    // to 4 (1 byte in). A block therefore needs up to a spare bytes beyond its contents.
    constexpr uintptr_t a = std::is_same_v<T, src_state> ? alignof(src_state) : 4;
    return reinterpret_cast<T *>((reinterpret_cast<uintptr_t>(x) + a) & ~(a - 1));
}

// Block 0 past the state: init clears it and writes nothing there.
bool zero_past_state(const Instance &inst)
{
    // The state pointer is cast to bytes before sizeof is added, so the scan starts right behind
    // the struct and runs to the end of block 0. Bytes in front of the state, skipped for
    // alignment, are not looked at.
    const auto *end = reinterpret_cast<const unsigned char *>(inst.state()) + sizeof(src_state);
    for (const unsigned char *p = end; p < inst.base(0) + inst.size(0); ++p) {
        if (*p != 0) return false;
    }
    return true;
}

// For tests that call init themselves: they can check the query, fill the blocks or damage the
// table before the first init runs.
Layout no_init(int residue = 0)
{
    Layout layout = Layout::with_residue(residue);
    layout.init = false;
    return layout;
}

// With n of 0 or less the loop does not run and the answer is true, so a caller learns nothing
// about an empty block.
bool all_bytes(const unsigned char *p, int32_t n, unsigned char value)
{
    for (int32_t i = 0; i < n; ++i) {
        if (p[i] != value) return false;
    }
    return true;
}

// ---- output buffer size -------------------------------------------------------------

struct OutSizeCase {
    // The name becomes the last part of the test's name in gtest, so it must be unique within the
    // table and hold only letters, digits or underscores.
    const char *name;
    int32_t in_rate, out_rate, channels, out_width, pack24, mode;
    int32_t out_buf_size;
    // Last in the struct and with a default, so that rows which use the normal block length can
    // leave it out.
    int32_t frame_len = SRC_BLOCK_LEN;   // fast mode takes any, and stores it unchecked
};

class InitOutBufSize : public ::testing::TestWithParam<OutSizeCase> {};

// Covers the size that init writes to the table, not a conversion. For 44100 to 48000 with N = 128
// the 12-bit fixed-point ratio is 4458, q = 4458 * 128 >> 12 = 139, and two channels of 2 bytes
// give 4 * (128 + 139) = 1068.
TEST_P(InitOutBufSize, NPlusQFramesInTheOutputFormat)
{
    const OutSizeCase &c = GetParam();
    Config cfg;
    cfg.in_rate = c.in_rate;
    cfg.out_rate = c.out_rate;
    cfg.channels = c.channels;
    cfg.out_width = c.out_width;
    cfg.pack24 = c.pack24;
    cfg.mode = c.mode;
    cfg.frame_len = c.frame_len;
    Instance inst(cfg);
    ASSERT_TRUE(inst.ready()) << inst.init_result();
    EXPECT_EQ(inst.table().out_buf_size, c.out_buf_size);
}

// (N + q) frames of C samples of B bytes, formed exactly; a size past the table's 32 bits
// saturates rather than wrapping to a small or negative count.
constexpr int32_t exact_or_saturated(int64_t n, int64_t ratio, int64_t channels, int64_t bytes)
{
    // ratio is out_rate / in_rate times 4096, cut to an integer, and the product is shifted after
    // the multiplication, so q is rounded down once more. 8000 to 192000 gives 98304 and q = 24 n;
    // 192000 to 8000 gives 170 and, for n = 128, q = 21760 >> 12 = 5. The 64-bit type holds the
    // products of the rows that use this function; a negative size becomes 0.
    const int64_t size = bytes * channels * (n + (ratio * n >> 12));
    return size > INT32_MAX ? INT32_MAX : (size < 0 ? 0 : static_cast<int32_t>(size));
}

// The rows with 2684354 frames sit at the upper edge: 25 * 2684354 * 32 = 2147483200 still fits in
// 32 bits, while one frame more gives 2147484000 and would saturate. The plain INT32_MAX rows lie
// past the limit, and a negative frame length must give 0 rather than a negative size.
const OutSizeCase kOutSizes[] = {
    {"Up44100To48000Out16", 44100, 48000, 2, 16, 0, 0, 1068},
    {"Up44100To48000Packed24", 44100, 48000, 2, 24, 1, 0, 1602},
    {"Up44100To48000Words24", 44100, 48000, 2, 24, 0, 0, 2136},
    {"Up44100To48000AnyOtherPackIsWords", 44100, 48000, 2, 24, 2, 0, 2136},
    {"Up44100To48000PackIgnoredFor16", 44100, 48000, 2, 16, 1, 0, 1068},
    {"FastUp44100To48000Out16", 44100, 48000, 2, 16, 0, SRC_MODE_FAST, 1068},
    {"FastUp44100To48000Packed24", 44100, 48000, 2, 24, 1, SRC_MODE_FAST, 1602},
    {"FastUp44100To48000Words24", 44100, 48000, 2, 24, 0, SRC_MODE_FAST, 2136},
    {"Up8000To192000EightChannels", 8000, 192000, 8, 24, 0, 0, 4 * 8 * (128 + 3072)},
    {"Down192000To8000Mono", 192000, 8000, 1, 16, 0, 0, 2 * (128 + 5)},
    {"Down48000To16000Packed", 48000, 16000, 3, 24, 1, 0, 3 * 3 * (128 + 42)},
    // Fast-mode frame lengths far beyond a call's at the highest ratio (q = 24 N), where the
    // byte count passes 2^31 (its 32-bit product would be negative), 2^32 (it would wrap to a
    // small positive count: 4 320 000 000 - 2^32 = 25 032 704), or stays just inside.
    {"FastLongFrameUp8000To192000Words8ch", 8000, 192000, 8, 24, 0, SRC_MODE_FAST,
     exact_or_saturated(2684354, 98304, 8, 4), 2684354},
    {"FastLongFramePast31BitsWords8ch", 8000, 192000, 8, 24, 0, SRC_MODE_FAST, INT32_MAX, 4000000},
    {"FastLongFramePast32BitsWords8ch", 8000, 192000, 8, 24, 0, SRC_MODE_FAST, INT32_MAX, 5400000},
    {"FastLongFramePast32BitsPacked8ch", 8000, 192000, 8, 24, 1, SRC_MODE_FAST, INT32_MAX, 7200000},
    {"FastLongFramePast32BitsStereo16", 8000, 192000, 2, 16, 0, SRC_MODE_FAST, INT32_MAX, 43200000},
    {"FastLongFrameStereo16Inside", 8000, 192000, 2, 16, 0, SRC_MODE_FAST,
     exact_or_saturated(20000000, 98304, 2, 2), 20000000},
    {"FastLongFrameMono16Down", 192000, 8000, 1, 16, 0, SRC_MODE_FAST,
     exact_or_saturated(1000000000, 170, 1, 2), 1000000000},
    {"FastFrameLengthMax", 8000, 192000, 8, 24, 0, SRC_MODE_FAST, INT32_MAX, INT32_MAX},
    {"FastFrameLengthNegative", 8000, 192000, 8, 24, 0, SRC_MODE_FAST, 0, -64},
    {"FastFrameLengthMin", 8000, 192000, 8, 24, 0, SRC_MODE_FAST, 0, INT32_MIN},
};

INSTANTIATE_TEST_SUITE_P(Formats, InitOutBufSize, ::testing::ValuesIn(kOutSizes),
                         [](const auto &info) { return std::string(info.param.name); });

// With equal rates the ratio is exactly 4096, so q = N and the size is that of 2 * 128 frames in
// either mode. Eight channels of 32-bit words need 2 * 128 * 8 * 4 = 8192 bytes.
TEST(InitOutBufSizeEqualRates, TwoBlocksOfFramesPerCall)
{
    for (int32_t channels = 1; channels <= SRC_MAX_CHANNELS; ++channels) {
        for (int32_t mode : {0, SRC_MODE_FAST}) {
            Config cfg;
            cfg.in_rate = cfg.out_rate = 44100;
            cfg.channels = channels;
            cfg.mode = mode;
            const struct { int32_t width, pack24, bytes; } formats[] = {{16, 0, 2}, {24, 1, 3}, {24, 0, 4}};
            for (const auto &f : formats) {
                cfg.out_width = f.width;
                cfg.pack24 = f.pack24;
                Instance inst(cfg);
                ASSERT_TRUE(inst.ready());
                EXPECT_EQ(inst.table().out_buf_size, 2 * 128 * channels * f.bytes)
                    << channels << " channels, width " << f.width << " pack " << f.pack24;
            }
        }
    }
}

// The packing flag is stored as what it means (1 packs, anything else is 32-bit words), the
// only two values the process call accepts, so no value a caller may pass is refused later.
TEST(InitPack24, StoredAsPackedOrWordsAndEveryValueRuns)
{
    for (int32_t mode : {0, SRC_MODE_FAST}) {
        for (int32_t out_width : {16, 24}) {
            // 1 | INT32_MIN has 1 in its low 16 bits but is not 1. A test of the lowest bit alone,
            // or a narrowing to 16 bits before the comparison, would wrongly store it as packed.
            for (int32_t pack24 : {0, 1, 2, -1, 7, INT32_MIN, INT32_MAX, 1 | INT32_MIN}) {
                Config cfg;
                cfg.out_width = out_width;
                cfg.pack24 = pack24;
                cfg.mode = mode;
                Instance inst(cfg);
                ASSERT_TRUE(inst.ready());
                // The flag is normalised for 16-bit output as well, where it has no influence on
                // the sample size.
                EXPECT_EQ(inst.state()->pack24, pack24 == 1 ? 1 : 0) << pack24;
                std::vector<int16_t> in(2 * SRC_BLOCK_LEN, 1000);
                std::vector<unsigned char> out(static_cast<size_t>(inst.table().out_buf_size));
                ASSERT_EQ(inst.process(in.data(), out.data()), SRC_OK) << mode << " " << out_width << " " << pack24;
                const int32_t bytes = out_width == 16 ? 2 : (pack24 == 1 ? 3 : 4);
                // 2 * bytes is one stereo frame. Both the size init reports and the size a call
                // produces must be whole frames, or a reader would lose track of the channels.
                EXPECT_EQ(inst.table().out_bytes % (2 * bytes), 0);
                EXPECT_EQ(inst.table().out_buf_size % (2 * bytes), 0);
            }
        }
    }
}

// ---- carving and starting values -------------------------------------------------------

enum Buffer { kPreHist, kPreOut, kPolyOut, kPostHist, kFinalOut, kStepTable, kPosList, kTapBuf };

// One row of the expected memory layout. The same rows give the pointers that init must store and
// the ranges that the overlap test writes, so a wrong row shows up in both.
struct Carved {
    Buffer what;
    int block;
    // In bytes, unlike entries. Each non-zero stride in the table is 4 * entries + 4: the spare
    // word leaves room for the 1 to 4 bytes that placing skips. For 128 entries that is 4 * 128 +
    // 4 = 516.
    int32_t stride;      // per channel; 0 for a single buffer
    int32_t entries;     // usable 32-bit entries (per channel)
};

struct PathCase {
    const char *name;
    int32_t in_rate, out_rate;
    int16_t path;
    int32_t q;
    // On the polyphase paths this is step_count + 4, for example 139 + 4 = 143. The paths without
    // that stage still store 131 in the state, although they carve no step table or position list.
    int32_t sched_size;          // table_size and list_size
    // In the polyphase rows step_count is the number of whole steps that fit below 2^24. For path
    // 1, 139 * 120422 = 16738658 is below 16777216 and a 140th step would pass it. A change to
    // step must therefore be followed by one to step_count and sched_size.
    int32_t step;                // 0 on paths without polyphase stage
    int16_t step_count;
    std::vector<Carved> carved;  // blocks 1.. in order
};

// Strides and usable lengths with N = 128.
std::vector<PathCase> path_cases()
{
    constexpr int32_t n = 128;
    // The polyphase stage takes three consecutive single blocks, starting at the block number
    // given: step table, position list, tap buffer. The number must follow on from the last
    // per-channel block of the same path, 6 on path 0 and 4 on path 1.
    auto poly = [](int32_t a, int first) {
        return std::vector<Carved>{{kStepTable, first, 0, a}, {kPosList, first + 1, 0, a}, {kTapBuf, first + 2, 0, 11}};
    };
    auto join = [](std::vector<Carved> a, const std::vector<Carved> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The extra frames of each pair of rates for N = 128, from the 12-bit ratio rounded down. For
    // 8000 to 44100 the ratio is 22579 and 22579 * 128 >> 12 = 705. The poly_out lengths, and on
    // path 0 the final_out length, grow with them.
    const int32_t q0 = 705, q1 = 139, q5 = 117, q6 = 42, q10 = 5;
    // A buffer missing from a row is an expectation too: its pointers must stay null, because the
    // expected state starts from zero and only listed buffers are filled in. Paths 6 and 10, for
    // instance, have no final_out.
    return {
        {"Path0Up8000To44100", 8000, 44100, 0, q0, 356, 47554, 352,
         join({{kPreHist, 1, 516, 128}, {kPreOut, 2, 8 * n + 44, 2 * n + 10}, {kPolyOut, 3, 516 + 4 * q0, 128 + q0},
               {kPostHist, 4, 516, 128}, {kFinalOut, 5, 260 + 4 * q0, 64 + q0}}, poly(356, 6))},
        {"Path1Up44100To48000", 44100, 48000, 1, q1, 143, 120422, 139,
         join({{kPreHist, 1, 516, 128}, {kPreOut, 2, 8 * n + 44, 2 * n + 10}, {kPolyOut, 3, 260 + 4 * q1, 64 + q1}},
              poly(143, 4))},
        {"Path5Down192000To176400", 192000, 176400, 5, q5, 121, 142663, 117,
         join({{kPreHist, 1, 1028, 256}, {kPreOut, 2, 4 * n + 44, n + 10}, {kPolyOut, 3, 260 + 4 * q5, 64 + q5}},
              poly(121, 4))},
        {"Path6Down48000To16000", 48000, 16000, 6, q6, 89, 196608, 85,
         join({{kPreHist, 1, 1028, 256}, {kPreOut, 2, 4 * n + 44, n + 10}, {kPolyOut, 3, 516 + 4 * q6, 128 + q6},
               {kPostHist, 4, 1028, 256}}, poly(89, 5))},
        {"Path10Down192000To8000", 192000, 8000, 10, q10, 14, 1572864, 10,
         join({{kPreHist, 1, 1028, 256}, {kPreOut, 2, 4 * n + 44, n + 10}, {kPolyOut, 3, 516 + 4 * q10, 128 + q10},
               {kPostHist, 4, 1028, 256}}, poly(14, 5))},
        {"Path12Up8000To16000", 8000, 16000, 12, 256, 131, 0, 0,
         {{kPostHist, 1, 516, 128}, {kFinalOut, 2, 8 * n + 260, 2 * n + 64}}},
        {"Path13Equal48000", 48000, 48000, 13, 128, 131, 0, 0, {{kFinalOut, 1, 4 * n + 260, n + 64}}},
        {"Path14Down48000To24000", 48000, 24000, 14, 64, 131, 0, 0,
         {{kPostHist, 1, 1028, 256}, {kFinalOut, 2, 4 * n + 260, n + 64}}},
    };
}

// The pointer array or single pointer of the state that a carved buffer fills.
int32_t **slot(src_state &st, Buffer what, int ch)
{
    // The address of the pointer is returned, so one function serves both to write the expected
    // state and to read the real one. For the last three kinds ch is ignored, as they have one
    // buffer for all channels.
    switch (what) {
    case kPreHist: return &st.pre.hist[ch];
    case kPreOut: return &st.pre_out[ch];
    case kPolyOut: return &st.poly_out[ch];
    case kPostHist: return &st.post.hist[ch];
    case kFinalOut: return &st.final_out[ch];
    case kStepTable: return &st.dsl.step_table;
    case kPosList: return &st.dsl.pos_list;
    case kTapBuf: return &st.poly.tap_buf;
    }
    return nullptr;
}

// The state that init must leave for a standard-mode path, from the tables of starting
// values and carving alone.
void expected_standard_state(src_state &e, const Instance &inst, const PathCase &p)
{
    const Config &c = inst.config();
    // The comparison with the real state goes byte by byte, so padding must be zero as well as the
    // fields not set below. mode stays 0 here, which is the standard mode.
    std::memset(&e, 0, sizeof e);
    e.in_rate = c.in_rate;
    e.out_rate = c.out_rate;
    e.channels = static_cast<int16_t>(c.channels);
    e.in_width = static_cast<int16_t>(c.in_width);
    e.out_width = static_cast<int16_t>(c.out_width);
    e.pack24 = c.pack24;
    e.frame_len = static_cast<int16_t>(c.frame_len);
    e.path = p.path;
    // The filter settings do not depend on the path: they are expected even where the path carves
    // no history for that stage, as on path 13.
    e.pre.taps = 39;
    e.pre.coef = src_up2_prefilter_coef_39;
    e.post.taps = 39;
    e.post.coef = src_up2_prefilter_coef_39;
    e.poly.coef_num = 1281;
    e.poly.phase_num = 256;
    e.poly.side_taps = 6;
    e.poly.tap_num = 11;
    e.poly.coef = src_polyphase_coef;
    e.dsl.table_size = p.sched_size;
    e.dsl.list_size = p.sched_size;
    e.dsl.step = p.step;
    e.dsl.step_count = p.step_count;
    for (const Carved &b : p.carved) {
        // A stride of 0 marks a single buffer, which is entered once. Otherwise the stride is
        // added to the block base before placing, and as it is a multiple of 4 each channel is
        // shifted by the same few bytes.
        const int channels = b.stride == 0 ? 1 : c.channels;
        for (int ch = 0; ch < channels; ++ch) {
            *slot(e, b.what, ch) = placed<int32_t>(inst.base(b.block) + ch * b.stride);
        }
    }
    // 8-bit input adds one staging block behind those of the path, so it is found from the block
    // count and not from a fixed number. With other widths the pointer stays null.
    if (c.in_width == 8) e.in8_buf = placed<int16_t>(inst.base(inst.blocks() - 1));
}

struct CarveParam {
    PathCase path;
    int32_t channels;
    int32_t in_width;
    int residue;
};

// Each field that varies is part of the name, which keeps the names unique, for example
// Path1Up44100To48000_Ch3_In8_Residue3.
std::string carve_name(const ::testing::TestParamInfo<CarveParam> &info)
{
    return std::string(info.param.path.name) + "_Ch" + std::to_string(info.param.channels) + "_In" +
           std::to_string(info.param.in_width) + "_Residue" + std::to_string(info.param.residue);
}

// Eight paths, three channel counts, two input widths and two residues give 96 parameters, and
// each of them runs in both tests of the fixture. Residue 0 gives the largest shift of a buffer, 4
// bytes, and residue 3 the smallest, 1 byte.
std::vector<CarveParam> carve_params()
{
    std::vector<CarveParam> params;
    for (const PathCase &p : path_cases()) {
        for (int32_t channels : {1, 3, 8}) {
            for (int32_t in_width : {16, 8}) {
                for (int residue : {0, 3}) params.push_back({p, channels, in_width, residue});
            }
        }
    }
    return params;
}

class InitCarving : public ::testing::TestWithParam<CarveParam> {
protected:
    // The output format is held fixed because the path rows have no column for it. What is not set
    // here keeps the default of Config, including the block length of 128 on which the strides
    // rest.
    Config config() const
    {
        const CarveParam &c = GetParam();
        Config cfg;
        cfg.in_rate = c.path.in_rate;
        cfg.out_rate = c.path.out_rate;
        cfg.channels = c.channels;
        cfg.in_width = c.in_width;
        cfg.out_width = 24;
        cfg.pack24 = 1;
        return cfg;
    }
};

TEST_P(InitCarving, WholeStateMatchesStartingValuesAndCarving)
{
    const CarveParam &c = GetParam();
    Layout layout = Layout::with_residue(c.residue);
    layout.init = false;
    Instance inst(config(), layout);
    ASSERT_EQ(inst.query_result(), SRC_OK);
    // Filling after the query and before init proves that the zeros in the state come from init
    // and not from fresh memory.
    inst.fill(kStale);
    ASSERT_EQ(inst.init(), SRC_OK);
    ASSERT_EQ(inst.state(), placed<src_state>(inst.base(0)));
    src_state expected;
    expected_standard_state(expected, inst, c.path);
    // Set last, because the check word is computed from the state and needs the fields and
    // pointers filled in above. Setting a field after this line would make the expected word
    // stale.
    expected.check_word = srcfx::state_check_word(expected);
    EXPECT_EQ(bytes_of(*inst.state()), bytes_of(expected));
    EXPECT_TRUE(inst.guards_intact());
}

// Every carved buffer, at its full usable length, fits in its block (AddressSanitizer or
// the guards report the end of a block) and overlaps no other buffer and not the state.
TEST_P(InitCarving, UsableLengthsFitExactBlocksWithoutOverlap)
{
    const CarveParam &c = GetParam();
    // With a guard of 0 nothing lies between the usable end and the real end of the block, which
    // lets AddressSanitizer see an overrun of a single byte. The guard of 16 catches it on builds
    // without the sanitizer.
    for (int32_t guard : {0, 16}) {
        Layout layout = Layout::with_residue(c.residue);
        layout.guard = guard;
        Instance inst(config(), layout);
        ASSERT_TRUE(inst.ready()) << inst.init_result();
        src_state &st = *inst.state();
        const std::vector<unsigned char> state_before = bytes_of(st);

        struct Span { int32_t *p; int32_t n; int32_t tag; };
        std::vector<Span> spans;
        // Tags start at 1 so that they differ from the zeros init leaves, and each channel gets
        // its own, so that two channels of one kind cannot overlap unnoticed.
        int32_t tag = 1;
        for (const Carved &b : c.path.carved) {
            const int channels = b.stride == 0 ? 1 : c.channels;
            for (int ch = 0; ch < channels; ++ch) spans.push_back({*slot(st, b.what, ch), b.entries, tag++});
        }
        // Writing and checking must stay separate passes. If two buffers shared an entry, the
        // later one would overwrite the tag of the earlier one, which is seen only when all writes
        // are done.
        for (const Span &s : spans) {
            for (int32_t i = 0; i < s.n; ++i) s.p[i] = s.tag;
        }
        // The staging buffer holds 16-bit samples, one block of 128 for each channel. It is filled
        // with all bits set before the tags are read back, so an overlap would change a tag, whose
        // value is small.
        if (c.in_width == 8) {
            for (int32_t i = 0; i < 128 * c.channels; ++i) st.in8_buf[i] = -1;
        }
        for (const Span &s : spans) {
            for (int32_t i = 0; i < s.n; ++i) ASSERT_EQ(s.p[i], s.tag) << "buffer " << s.tag << " entry " << i;
        }
        // The state holds the very pointers used above; if it is unchanged, no buffer reaches into
        // it.
        EXPECT_EQ(bytes_of(st), state_before);
        EXPECT_TRUE(inst.guards_intact()) << "guard " << guard;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, InitCarving, ::testing::ValuesIn(carve_params()), carve_name);

// Every residue of a block base modulo 8: the first buffer of the block begins 4, 3, 2 or
// 1 bytes in, and each later channel one stride further; the state begins A - residue mod A
// bytes in, A its alignment (4 on the 32-bit target, 8 where pointers are 8 bytes wide).
TEST(InitPlacing, FirstBufferFourToOneBytesInStateAtItsAlignment)
{
    Config cfg;
    cfg.in_rate = 8000;
    cfg.out_rate = 44100;
    cfg.channels = 3;
    cfg.in_width = 8;   // path 0 with staging: all ten kinds of block
    for (int shift = 0; shift < 8; ++shift) {
        Layout layout;
        // Neighbouring blocks get different residues, and over the eight rounds each block meets
        // all eight of them. A placement that looked only at the base of block 0 would fail here.
        for (int j = 0; j < SRC_MAX_BLOCKS; ++j) layout.residue[j] = (j + shift) % 8;
        Instance inst(cfg, layout);
        ASSERT_TRUE(inst.ready());
        ASSERT_EQ(inst.blocks(), 10);
        const src_state &st = *inst.state();
        // Returns how far p lies beyond the expected start of the first buffer, so the
        // expectations below are pure channel offsets. With a residue of 3 the expected start is 4
        // - 3 = 1 byte in, or 8 - 3 = 5 for an alignment of 8. It first checks that the block
        // really has the residue asked for.
        auto in = [&](const void *p, int j, int align = 4) {
            const int residue = static_cast<int>(reinterpret_cast<uintptr_t>(inst.base(j)) % 8);
            EXPECT_EQ(residue, layout.residue[j]);
            return static_cast<const unsigned char *>(p) - inst.base(j) - (align - residue % align);
        };
        EXPECT_EQ(in(st.pre.hist[0], 1), 0);
        EXPECT_EQ(in(st.pre.hist[2], 1), 2 * 516);
        EXPECT_EQ(in(st.pre_out[1], 2), 8 * 128 + 44);
        EXPECT_EQ(in(st.poly_out[2], 3), 2 * (516 + 4 * 705));
        EXPECT_EQ(in(st.post.hist[1], 4), 516);
        EXPECT_EQ(in(st.final_out[2], 5), 2 * (260 + 4 * 705));
        EXPECT_EQ(in(st.dsl.step_table, 6), 0);
        EXPECT_EQ(in(st.dsl.pos_list, 7), 0);
        EXPECT_EQ(in(st.poly.tap_buf, 8), 0);
        EXPECT_EQ(in(st.in8_buf, 9), 0);
        EXPECT_EQ(in(inst.state(), 0, alignof(src_state)), 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(inst.table().state) % alignof(src_state), 0u);
    }
}

TEST(InitSchedule, BuiltInItsBlocksWithFirstInstantOneStepIn)
{
    Instance inst(Config{});
    ASSERT_TRUE(inst.ready());
    const src_dsl_ctx &d = inst.state()->dsl;
    for (int32_t k = 0; k < d.table_size; ++k) {
        // Entry k holds k + 1 steps, so the first is 120422 and the 139th 16738658. The four
        // entries behind them, 139 to 142, are spare and must be zero.
        EXPECT_EQ(d.step_table[k], k < 139 ? (k + 1) * 120422 : 0) << k;
    }
    // Init prepares only the step table; positions are not computed before a block is processed.
    for (int32_t k = 0; k < d.list_size; ++k) EXPECT_EQ(d.pos_list[k], 0) << k;
}

TEST(InitFastMode, StateHoldsArgumentsAndModeOnly)
{
    // Init accepts input widths it does not know, such as 12, in this mode. Only 8 changes the
    // layout, by a staging block behind the state, hence two blocks instead of one.
    for (int32_t in_width : {8, 16, 24, 12}) {
        Config cfg;
        cfg.mode = SRC_MODE_FAST;
        cfg.channels = 5;
        cfg.in_width = in_width;
        cfg.out_width = 24;
        cfg.pack24 = 7;
        cfg.frame_len = 64;
        Layout layout = no_init(2);
        Instance inst(cfg, layout);
        ASSERT_EQ(inst.query_result(), SRC_OK);
        ASSERT_EQ(inst.blocks(), in_width == 8 ? 2 : 1);
        inst.fill(kStale);
        ASSERT_EQ(inst.init(), SRC_OK);
        src_state e;
        // No filter, schedule or path field is set after this, so any standard-mode starting value
        // that init wrote in fast mode would make the comparison fail.
        std::memset(&e, 0, sizeof e);
        e.in_rate = 44100;
        e.out_rate = 48000;
        e.channels = 5;
        e.in_width = static_cast<int16_t>(in_width);
        e.out_width = 24;
        e.pack24 = 0;   // stored as the flag's meaning: any value but 1 is 32-bit words
        e.mode = SRC_MODE_FAST;
        e.frame_len = 64;
        if (in_width == 8) e.in8_buf = placed<int16_t>(inst.base(1));
        e.check_word = srcfx::state_check_word(e);
        EXPECT_EQ(bytes_of(*inst.state()), bytes_of(e)) << in_width;
        EXPECT_TRUE(zero_past_state(inst));
    }
}

TEST(InitFastMode, FrameLength200InitialisesAndTheCallRejectsIt)
{
    Config cfg;
    cfg.mode = SRC_MODE_FAST;
    cfg.in_width = 8;
    cfg.frame_len = 200;
    Instance inst(cfg);
    ASSERT_TRUE(inst.ready()) << inst.init_result();
    EXPECT_EQ(inst.size(1), 2 * 200 * 2 + 4);
    EXPECT_EQ(inst.state()->frame_len, 200);
    // 4458 * 200 = 891600, shifted by 12 gives 217, so the size is 4 * 417 = 1668 bytes. Sizes
    // follow the stored frame length even though processing then refuses it.
    EXPECT_EQ(inst.table().out_buf_size, 2 * 2 * (200 + (4458 * 200 >> 12)));
    std::vector<uint8_t> in(200 * 2, 128);
    std::vector<unsigned char> out(static_cast<size_t>(inst.table().out_buf_size));
    EXPECT_EQ(inst.process(in.data(), out.data()), SRC_ERR_FRAME_LEN);
}

// The 16-bit state fields that init does not validate must not wrap into valid values.
TEST(InitFastMode, UnvalidatedFieldsSaturateRatherThanWrap)
{
    Config cfg;
    cfg.mode = SRC_MODE_FAST;
    // Cut to 16 bits, 65600 would become 64, a plausible frame length. Stored as 32767 it stays
    // recognisably wrong and the process call returns the frame length error.
    cfg.frame_len = 65536 + 64;
    Instance inst(cfg);
    ASSERT_TRUE(inst.ready());
    EXPECT_EQ(inst.state()->frame_len, INT16_MAX);
    std::vector<int16_t> in(128 * 2, 0);
    std::vector<unsigned char> out(4096);
    EXPECT_EQ(inst.process(in.data(), out.data()), SRC_ERR_FRAME_LEN);

    cfg.frame_len = 128;
    // In the same way 65552 would wrap to 16 and -65528 to 8, both real sample widths, so they
    // must end at the upper and the lower limit of the field.
    cfg.in_width = 65536 + 16;
    Instance wide(cfg);
    ASSERT_TRUE(wide.ready());
    EXPECT_EQ(wide.state()->in_width, INT16_MAX);
    cfg.in_width = -65536 + 8;
    Instance narrow(cfg);
    ASSERT_TRUE(narrow.ready());
    EXPECT_EQ(narrow.state()->in_width, INT16_MIN);
}

TEST(InitStaging, LastBlockInBothModes)
{
    for (int32_t mode : {0, SRC_MODE_FAST}) {
        // Three pairs with different numbers of blocks in standard mode, so the staging block has
        // a different index each time and a fixed index would fail.
        for (auto rates : {std::pair{8000, 192000}, std::pair{48000, 48000}, std::pair{48000, 24000}}) {
            Config cfg;
            cfg.in_rate = rates.first;
            cfg.out_rate = rates.second;
            cfg.in_width = 8;
            cfg.mode = mode;
            Instance inst(cfg, Layout::with_residue(1));
            ASSERT_TRUE(inst.ready());
            const int last = inst.blocks() - 1;
            EXPECT_EQ(inst.size(last), 2 * 128 * 2 + 4);
            EXPECT_EQ(inst.state()->in8_buf, placed<int16_t>(inst.base(last)));
        }
    }
}

TEST(InitReinit, StartsAgainFromSilence)
{
    Config cfg;
    cfg.in_rate = 8000;
    cfg.out_rate = 44100;
    cfg.channels = 3;
    cfg.in_width = 8;
    Instance inst(cfg, Layout::with_residue(1));
    ASSERT_TRUE(inst.ready());
    // Both snapshots come from the same blocks, so the pointers inside the state are equal as well
    // and the images can be compared whole.
    const std::vector<unsigned char> fresh = inst.snapshot();
    const std::vector<unsigned char> table = bytes_of(inst.table());

    // A schedule that has moved on, then every byte of every block disturbed.
    int16_t n = 0;
    // The schedule is driven directly, without a conversion, which is enough to move its carry,
    // write index and position list. The EXPECT_NE below makes sure that something really changed,
    // as the comparison after init would otherwise prove nothing.
    for (int b = 0; b < 5; ++b) {
        ASSERT_EQ(src_dsl_proc(&inst.state()->dsl, 8000, 22050, &n), SRC_OK);
    }
    EXPECT_NE(inst.snapshot(), fresh);
    ASSERT_EQ(inst.init(), SRC_OK);
    EXPECT_EQ(inst.snapshot(), fresh);

    // This also destroys the old state, so init cannot depend on anything a previous init left
    // behind.
    inst.fill(0xEE);
    ASSERT_EQ(inst.init(), SRC_OK);
    EXPECT_EQ(inst.snapshot(), fresh);
    EXPECT_EQ(bytes_of(inst.table()), table);
}

// ---- checks and what a failure leaves -------------------------------------------------

// A table that a query with the base configuration filled, blocks stale, ready for init.
struct InitCall {
    // The arguments are a copy and the table a pointer. A case can thus pass a null table or other
    // arguments while the instance keeps its own table for the checks afterwards.
    Config cfg;
    src_mem_table *table;
    Instance *inst;
};

struct CheckCase {
    const char *name;
    // A plain function pointer, which works because the lambdas in the table capture nothing.
    void (*change)(InitCall &);
    int32_t rc;
};

// Base: 44100 -> 48000, two channels, 8-bit input (eight blocks), 16-bit output.
Config check_base()
{
    // Block numbers in the cases below follow from this path: 0 state, 1 pre history, 2 pre
    // output, 3 poly output, 4 step table, 5 position list, 6 tap buffer, 7 staging. Another base
    // configuration would shift them.
    Config cfg;
    cfg.in_width = 8;
    return cfg;
}

class InitChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(InitChecks, CodeAndNothingWritten)
{
    const CheckCase &c = GetParam();
    Instance inst(check_base(), no_init(2));
    ASSERT_EQ(inst.query_result(), SRC_OK);
    inst.fill(kStale);
    InitCall call{check_base(), &inst.table(), &inst};
    c.change(call);
    // Taken after the change, so that the damage done by the case itself does not count as a write
    // by init.
    const std::vector<unsigned char> table = bytes_of(inst.table());
    const std::vector<unsigned char> blocks = inst.snapshot();
    // Called directly and not through the instance, because the arguments may differ from those of
    // the query and the table may be null.
    EXPECT_EQ(src_zel_init(call.table, call.cfg.in_rate, call.cfg.out_rate, call.cfg.channels,
                           call.cfg.in_width, call.cfg.out_width, call.cfg.pack24, call.cfg.mode),
              c.rc);
    EXPECT_EQ(bytes_of(inst.table()), table);
    EXPECT_EQ(inst.snapshot(), blocks);
    EXPECT_TRUE(inst.guards_intact());
}

// Cases with Before in their name break two things at once and expect the code of the first, which
// fixes the order: null table, channels, input rate, output rate, frame length, block list, null
// base, output width. The block count must match exactly. LongerOutputThanQueried needs q = 4643 *
// 128 >> 12 = 145 frames where the query allowed 139, so the poly output block is too short.
const CheckCase kChecks[] = {
    {"NullTable", [](InitCall &c) { c.table = nullptr; }, SRC_ERR_NULL},
    {"NullTableBeforeChannels", [](InitCall &c) { c.table = nullptr; c.cfg.channels = 0; }, SRC_ERR_NULL},
    {"Channels0", [](InitCall &c) { c.cfg.channels = 0; }, SRC_ERR_CHANNELS},
    {"Channels9", [](InitCall &c) { c.cfg.channels = 9; }, SRC_ERR_CHANNELS},
    {"ChannelsBeforeInRate", [](InitCall &c) { c.cfg.channels = 9; c.cfg.in_rate = 7999; }, SRC_ERR_CHANNELS},
    {"ChannelsBeforeNullBase",
     [](InitCall &c) { c.cfg.channels = -1; c.table->blocks[0].base = nullptr; }, SRC_ERR_CHANNELS},
    {"InRate7999", [](InitCall &c) { c.cfg.in_rate = 7999; }, SRC_ERR_IN_RATE},
    {"InRate192001", [](InitCall &c) { c.cfg.in_rate = 192001; }, SRC_ERR_IN_RATE},
    {"InRateBeforeOutRate", [](InitCall &c) { c.cfg.in_rate = 0; c.cfg.out_rate = 0; }, SRC_ERR_IN_RATE},
    {"InRateInFastMode", [](InitCall &c) { c.cfg.in_rate = 7999; c.cfg.mode = SRC_MODE_FAST; }, SRC_ERR_IN_RATE},
    {"OutRate7999", [](InitCall &c) { c.cfg.out_rate = 7999; }, SRC_ERR_OUT_RATE},
    {"OutRate192001", [](InitCall &c) { c.cfg.out_rate = 192001; }, SRC_ERR_OUT_RATE},
    {"OutRateBeforeFrameLen", [](InitCall &c) { c.cfg.out_rate = 7999; c.table->frame_len = 64; }, SRC_ERR_OUT_RATE},
    {"FrameLen64", [](InitCall &c) { c.table->frame_len = 64; }, SRC_ERR_FRAME_LEN},
    {"FrameLen129", [](InitCall &c) { c.table->frame_len = 129; }, SRC_ERR_FRAME_LEN},
    {"FrameLenOtherStandardMode", [](InitCall &c) { c.table->frame_len = 32; c.cfg.mode = 3; }, SRC_ERR_FRAME_LEN},
    {"FrameLenBeforeBlockList", [](InitCall &c) { c.table->frame_len = 64; c.table->num_blocks = 3; }, SRC_ERR_FRAME_LEN},
    {"FrameLenBeforeNullBase",
     [](InitCall &c) { c.table->frame_len = 64; c.table->blocks[0].base = nullptr; }, SRC_ERR_FRAME_LEN},
    {"FewerBlocks", [](InitCall &c) { c.table->num_blocks = 7; }, SRC_ERR_STATE},
    {"MoreBlocks", [](InitCall &c) { c.table->num_blocks = 9; }, SRC_ERR_STATE},
    {"ElevenBlocks", [](InitCall &c) { c.table->num_blocks = 11; }, SRC_ERR_STATE},
    {"NoBlocks", [](InitCall &c) { c.table->num_blocks = 0; }, SRC_ERR_STATE},
    {"NegativeBlockCount", [](InitCall &c) { c.table->num_blocks = -1; }, SRC_ERR_STATE},
    {"StateBlockShort", [](InitCall &c) { c.table->blocks[0].size -= 1; }, SRC_ERR_STATE},
    {"PolyOutBlockShort", [](InitCall &c) { c.table->blocks[3].size -= 1; }, SRC_ERR_STATE},
    {"StagingBlockShort", [](InitCall &c) { c.table->blocks[7].size -= 1; }, SRC_ERR_STATE},
    {"NegativeBlockSize", [](InitCall &c) { c.table->blocks[5].size = -4; }, SRC_ERR_STATE},
    {"BlockListBeforeNullBase",
     [](InitCall &c) { c.table->num_blocks = 7; c.table->blocks[0].base = nullptr; }, SRC_ERR_STATE},
    {"ShortBlockBeforeNullBase",
     [](InitCall &c) { c.table->blocks[6].size -= 4; c.table->blocks[1].base = nullptr; }, SRC_ERR_STATE},
    {"ShortBlockBeforeOutWidth",
     [](InitCall &c) { c.table->blocks[6].size -= 4; c.cfg.out_width = 20; }, SRC_ERR_STATE},
    {"InputWidthOtherThanQueried", [](InitCall &c) { c.cfg.in_width = 16; }, SRC_ERR_STATE},
    {"MoreChannelsThanQueried", [](InitCall &c) { c.cfg.channels = 3; }, SRC_ERR_STATE},
    {"LongerOutputThanQueried", [](InitCall &c) { c.cfg.out_rate = 50000; }, SRC_ERR_STATE},
    {"OtherPathThanQueried", [](InitCall &c) { c.cfg.out_rate = 192000; }, SRC_ERR_STATE},
    {"FastModeOnStandardList", [](InitCall &c) { c.cfg.mode = SRC_MODE_FAST; }, SRC_ERR_STATE},
};

INSTANTIATE_TEST_SUITE_P(Order, InitChecks, ::testing::ValuesIn(kChecks),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(InitBlocks, LargerBlocksAreClearedWhole)
{
    Layout layout = no_init(3);
    // Sizes above the required ones are accepted, unlike a wrong number of blocks. Init must clear
    // by the size in the table, or the surplus bytes would stay stale.
    layout.extra = 7;
    Instance inst(check_base(), layout);
    ASSERT_EQ(inst.query_result(), SRC_OK);
    inst.fill(kStale);
    ASSERT_EQ(inst.init(), SRC_OK);
    // The state's fields are the only non-zero bytes of block 0; the others are zero
    // except the built step table.
    for (int j = 1; j < inst.blocks(); ++j) {
        if (j == 4) continue;   // step table
        EXPECT_TRUE(all_bytes(inst.base(j), inst.size(j), 0)) << "block " << j;
    }
    EXPECT_TRUE(zero_past_state(inst));
    EXPECT_TRUE(inst.guards_intact());
}

TEST(InitBlocks, FewerChannelsThanQueriedFit)
{
    Instance inst(check_base(), no_init());
    ASSERT_EQ(inst.query_result(), SRC_OK);
    // One channel needs the same blocks as two, only shorter, so the list still passes. The
    // pointers of the channel not in use must be null.
    EXPECT_EQ(src_zel_init(&inst.table(), 44100, 48000, 1, 8, 16, 0, 0), SRC_OK);
    EXPECT_EQ(inst.state()->channels, 1);
    EXPECT_EQ(inst.state()->pre_out[1], nullptr);
}

class InitNullBase : public ::testing::TestWithParam<int> {};

TEST_P(InitNullBase, EarlierBlocksClearedLaterUntouchedTableUnchanged)
{
    const int null_block = GetParam();
    Instance inst(check_base(), no_init(1));
    ASSERT_EQ(inst.query_result(), SRC_OK);
    inst.fill(kStale);
    // Kept so that the base can be put back before the loop below looks at the contents of that
    // block.
    unsigned char *saved = inst.base(null_block);
    inst.table().blocks[null_block].base = nullptr;
    const std::vector<unsigned char> table = bytes_of(inst.table());
    EXPECT_EQ(inst.init(), SRC_ERR_NULL);
    EXPECT_EQ(bytes_of(inst.table()), table);
    inst.table().blocks[null_block].base = saved;
    for (int j = 0; j < inst.blocks(); ++j) {
        // Bases are checked one by one while clearing, not all in advance. With block 3 null,
        // blocks 0 to 2 are zero and 3 to 7 stale; with block 0 null nothing is cleared.
        EXPECT_TRUE(all_bytes(inst.base(j), inst.size(j), j < null_block ? 0 : kStale)) << "block " << j;
    }
    EXPECT_TRUE(inst.guards_intact());
}

// First, middle and last of the eight blocks of the base configuration.
INSTANTIATE_TEST_SUITE_P(Blocks, InitNullBase, ::testing::Values(0, 3, 7));

TEST(InitNullBaseOrder, NullBaseBeforeOutputWidth)
{
    Instance inst(check_base(), no_init());
    ASSERT_EQ(inst.query_result(), SRC_OK);
    inst.table().blocks[2].base = nullptr;
    EXPECT_EQ(src_zel_init(&inst.table(), 44100, 48000, 2, 8, 20, 0, 0), SRC_ERR_NULL);
}

TEST(InitOutputWidth, OtherWidthClearsEveryBlockAndLeavesTheTable)
{
    for (int32_t mode : {0, SRC_MODE_FAST}) {
        for (int32_t width : {20, 0, 8, 32, -16}) {
            Config cfg = check_base();
            cfg.mode = mode;
            Instance inst(cfg, no_init(3));
            ASSERT_EQ(inst.query_result(), SRC_OK);
            inst.fill(kStale);
            const std::vector<unsigned char> table = bytes_of(inst.table());
            // The output width is checked only after clearing, so this failure wipes block 0 too
            // and an instance that was there is gone. That is why these widths are not among the
            // InitChecks cases, which expect untouched blocks.
            EXPECT_EQ(src_zel_init(&inst.table(), 44100, 48000, 2, 8, width, 0, mode), SRC_ERR_STATE);
            EXPECT_EQ(bytes_of(inst.table()), table) << "width " << width;
            for (int j = 0; j < inst.blocks(); ++j) {
                EXPECT_TRUE(all_bytes(inst.base(j), inst.size(j), 0)) << "width " << width << " block " << j;
            }
        }
    }
}

// A failure in the first checks leaves the instance that the table held usable.
TEST(InitChecksKeepInstance, EarlyFailureKeepsPreviousInstance)
{
    Instance inst(Config{});
    ASSERT_TRUE(inst.ready());
    const std::vector<unsigned char> blocks = inst.snapshot();
    const std::vector<unsigned char> table = bytes_of(inst.table());
    EXPECT_EQ(src_zel_init(&inst.table(), 44100, 48000, 0, 16, 16, 0, 0), SRC_ERR_CHANNELS);
    EXPECT_EQ(src_zel_init(&inst.table(), 44100, 192001, 2, 16, 16, 0, 0), SRC_ERR_OUT_RATE);
    // The arguments are valid in themselves, but 8-bit input needs a staging block that the query
    // for 16-bit input did not list, so the block count does not match.
    EXPECT_EQ(src_zel_init(&inst.table(), 44100, 48000, 2, 8, 16, 0, 0), SRC_ERR_STATE);
    EXPECT_EQ(inst.snapshot(), blocks);
    EXPECT_EQ(bytes_of(inst.table()), table);
    EXPECT_EQ(inst.state()->channels, 2);
}

}  // namespace
