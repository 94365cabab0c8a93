// Output phase schedule: sizing, building, and the positions of each block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "instance.h"
#include "src_zel_internal.h"

namespace {

// Length of one block in position units, 2^24 = 16777216. Positions inside a block run from 0 up
// to but not including this value.
constexpr int64_t kSpan = INT64_C(1) << 24;
// It fits a positive int32_t and exceeds 2^24, so it cannot be mistaken for a position inside a
// block.
constexpr int32_t kCanaryWord = 0x5A5A5A5A;
// An overrun of up to this many words lands in memory the vector owns, where guards_intact can see
// it.
constexpr int kGuardWords = 8;

// A schedule context with its two areas, each followed by canary words.
struct Schedule {
    // After a build this holds raw pointers into table and list. Don't resize those vectors or
    // copy a Schedule: the copy's context would still point at the original's storage.
    src_dsl_ctx ctx;
    std::vector<int32_t> table;
    std::vector<int32_t> list;

    Schedule(int32_t frame_len, int32_t in_rate, int32_t out_rate, int32_t path_code)
    {
        // Starting from 0 means that if sizing fails without writing, both areas consist of guard
        // words only.
        int32_t table_size = 0;
        int32_t list_size = 0;
        sized_rc = src_dsl_buffersize_calc(frame_len, in_rate, out_rate, path_code, &table_size,
                                           &list_size);
        ctx = src_dsl_ctx{};
        // The sizes go into the context before src_dsl_init is called. guards_intact later uses
        // them as the offsets of the first canary word in each area.
        ctx.table_size = table_size;
        ctx.list_size = list_size;
        // Stale contents that the build must clear.
        table.assign(static_cast<size_t>(table_size + kGuardWords), kCanaryWord);
        list.assign(static_cast<size_t>(list_size + kGuardWords), kCanaryWord);
        // -7 and -9 are neither 0 nor the canary, so an entry the build leaves alone fails the
        // zero checks, including in the spare entries behind the multiples.
        for (int32_t i = 0; i < table_size; ++i) table[static_cast<size_t>(i)] = -7;
        for (int32_t i = 0; i < list_size; ++i) list[static_cast<size_t>(i)] = -9;
        built_rc = src_dsl_init(frame_len, in_rate, out_rate, path_code, &ctx, table.data(),
                                list.data());
    }

    bool guards_intact() const
    {
        // Both areas are checked at the offsets given by the context, so a test that changes
        // table_size or list_size can no longer rely on this result.
        for (int i = 0; i < kGuardWords; ++i) {
            if (table[static_cast<size_t>(ctx.table_size + i)] != kCanaryWord) return false;
            if (list[static_cast<size_t>(ctx.list_size + i)] != kCanaryWord) return false;
        }
        return true;
    }

    // One block; returns the count it reported.
    int16_t block(int32_t in_rate = 48000, int32_t out_rate = 48000)
    {
        // -1 is not a possible count, so a call that leaves the output unwritten shows up. The
        // default rates need not match the schedule: they are only range-checked, and the step
        // fixed at build time decides the positions.
        int16_t n = -1;
        EXPECT_EQ(src_dsl_proc(&ctx, in_rate, out_rate, &n), SRC_OK);
        return n;
    }

    // The n positions that end at slot write_idx - 1 of the circular list, oldest first.
    std::vector<int32_t> last_positions(int n) const
    {
        // Must be called straight after the block of interest, with n no larger than list_size.
        // Beyond that, slots would repeat and older positions would already be overwritten.
        std::vector<int32_t> out;
        for (int i = n; i > 0; --i) {
            // In C++ the remainder of a negative number is negative or zero, hence the second
            // addition and remainder. Example with list_size 143: after two blocks of 139,
            // write_idx is 278 % 143 = 135. For i = 139 the difference is -4, which becomes slot
            // 139, so the block occupies slots 139 to 142 and then 0 to 134.
            const int32_t slot = ((ctx.write_idx - i) % ctx.list_size + ctx.list_size) % ctx.list_size;
            out.push_back(list[static_cast<size_t>(slot)]);
        }
        return out;
    }

    // Both return codes are stored for the test to check, because gtest's ASSERT_ macros cannot be
    // used in a constructor. Check built_rc before relying on the context.
    int32_t sized_rc;
    int32_t built_rc;
};

// ---- sizes and the built table ------------------------------------------------------

struct SizeCase {
    const char *name;
    int32_t frame_len, in_rate, out_rate, path_code;
    // Distance between two neighbouring positions, in units where a block is 2^24.
    int32_t step;
    // Number of positive multiples of step strictly below 2^24. It is 0 when the step is a block
    // or longer.
    int16_t count;
};

class ScheduleSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ScheduleSizes, StepCountSizesAndClearedAreas)
{
    const SizeCase &c = GetParam();
    Schedule s(c.frame_len, c.in_rate, c.out_rate, c.path_code);
    ASSERT_EQ(s.sized_rc, SRC_OK);
    ASSERT_EQ(s.built_rc, SRC_OK);
    // Both areas get four entries more than the multiples need. A block can yield count + 1
    // positions, so the list needs at least one of them.
    EXPECT_EQ(s.ctx.table_size, c.count + 4);
    EXPECT_EQ(s.ctx.list_size, c.count + 4);
    EXPECT_EQ(s.ctx.step, c.step);
    EXPECT_EQ(s.ctx.step_count, c.count);
    EXPECT_EQ(s.ctx.step_table, s.table.data());
    EXPECT_EQ(s.ctx.pos_list, s.list.data());
    EXPECT_EQ(s.ctx.write_idx, 0);
    EXPECT_EQ(s.ctx.read_idx, 0);
    EXPECT_EQ(s.ctx.carry, 0);
    for (int32_t k = 0; k < s.ctx.table_size; ++k) {
        // Entry k holds (k + 1) * step, so the table starts at the step itself and not at 0. The
        // four entries after the multiples must be 0.
        const int64_t want = k < c.count ? (k + 1) * static_cast<int64_t>(c.step) : 0;
        ASSERT_EQ(s.table[static_cast<size_t>(k)], want) << "entry " << k;
    }
    for (int32_t k = 0; k < s.ctx.list_size; ++k) ASSERT_EQ(s.list[static_cast<size_t>(k)], 0) << k;
    EXPECT_TRUE(s.guards_intact());
    // Invariants of a built table.
    EXPECT_GT(s.ctx.step, 0);
    // No further multiple fits in a block. For step 120422 and count 139, the 139th multiple is
    // 16738658, below 16777216, and the 140th is 16859080, above it. A step of exactly 2^24 gives
    // count 0, because the end of a block is excluded.
    EXPECT_GE((c.count + 1) * static_cast<int64_t>(c.step), kSpan);
}

// The steps equal 2^24 * in_rate / (frame_len * rate), truncated, where rate is the output rate,
// its half or its double depending on the path code. For 128, 44100, 48000 that is 131072 * 44100
// / 48000 = 120422.4, so 120422. In the odd-rate row 44101 is halved to 22050 before the division,
// giving 47554; dividing by 22050.5 would give 47553. The rows from 16 to 19 show that those codes
// behave like 0 to 3.
const SizeCase kSizeCases[] = {
    {"Up44100To48000", 128, 44100, 48000, SRC_PATH_UP2_POLY, 120422, 139},
    {"Down48000To16000", 128, 48000, 16000, SRC_PATH_PRE_POLY_DOWN2, 196608, 85},
    {"Up8000To192000Largest", 128, 8000, 192000, SRC_PATH_UP2_POLY_UP2, 10922, 1536},
    {"Down192000To8000", 128, 192000, 8000, SRC_PATH_DOWN2_POLY_DOWN2, 1572864, 10},
    {"Down192000To176400", 128, 192000, 176400, SRC_PATH_PRE_POLY, 142663, 117},
    {"ShortestFrame44100To48000", 32, 44100, 48000, SRC_PATH_UP2_POLY, 481689, 34},
    {"OddOutputRateHalvedTruncated", 128, 8000, 44101, SRC_PATH_UP2_POLY_UP2, 47554, 352},
    {"StepOfExactlyOneBlock", 32, 128000, 8000, SRC_PATH_UP2_POLY_UP2, 16777216, 0},
    {"StepBeyondOneBlock", 32, 192000, 8000, SRC_PATH_UP2_POLY_UP2, 25165824, 0},
    {"PathCode3UsesOutputRate", 128, 44100, 48000, 3, 120422, 139},
    {"PathCode16ActsAs0", 128, 44100, 48000, 16, 240844, 69},
    {"PathCode17ActsAs1", 128, 44100, 48000, 17, 120422, 139},
    {"PathCode18ActsAs2", 128, 44100, 48000, 18, 60211, 278},
    {"PathCode19ActsAs3", 128, 44100, 48000, 19, 120422, 139},
};

// The name field becomes the suffix of the gtest test name, so within a table it must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Pairs, ScheduleSizes, ::testing::ValuesIn(kSizeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- worked sequences ---------------------------------------------------------------

struct BlockRow {
    int16_t count;
    // First and last are relative to the start of their own block. Carry is last - 2^24, the same
    // last position seen from the start of the next block, so the next block begins at carry +
    // step.
    int32_t first, last, carry;
};

// Continues from the state s is in, so the rows must describe consecutive blocks. Each row needs a
// count of at least 1, since front and back are taken from the positions.
void expect_blocks(Schedule &s, const std::vector<BlockRow> &rows)
{
    for (size_t b = 0; b < rows.size(); ++b) {
        const int16_t n = s.block();
        // Fatal, because the positions read below are located by n and would not line up with the
        // row if the count were wrong.
        ASSERT_EQ(n, rows[b].count) << "block " << b + 1;
        const std::vector<int32_t> pos = s.last_positions(n);
        EXPECT_EQ(pos.front(), rows[b].first) << "block " << b + 1;
        EXPECT_EQ(pos.back(), rows[b].last) << "block " << b + 1;
        EXPECT_EQ(s.ctx.carry, rows[b].carry) << "block " << b + 1;
    }
}

TEST(ScheduleBlocks, Up44100To48000FiveBlocks)
{
    Schedule s(128, 44100, 48000, SRC_PATH_UP2_POLY);
    ASSERT_EQ(s.built_rc, SRC_OK);
    // Block 1 ends at 139 * 120422 = 16738658, leaving carry -38558, and block 2 starts at -38558
    // + 120422 = 81864. Block 4 starts as low as 4748, so a 140th position, 4748 + 139 * 120422 =
    // 16743406, still fits.
    expect_blocks(s, {{139, 120422, 16738658, -38558},
                      {139, 81864, 16700100, -77116},
                      {139, 43306, 16661542, -115674},
                      {140, 4748, 16743406, -33810},
                      {139, 86612, 16704848, -72368}});
}

TEST(ScheduleBlocks, Down48000To16000FourthBlockStartsAtZero)
{
    Schedule s(128, 48000, 16000, SRC_PATH_PRE_POLY_DOWN2);
    ASSERT_EQ(s.built_rc, SRC_OK);
    // After block 3 the carry is exactly -196608, one whole step, so block 4 starts at 0. That
    // position belongs to block 4 because a block includes its start and excludes its end; it
    // makes 86 positions instead of 85.
    expect_blocks(s, {{85, 196608, 16711680, -65536},
                      {85, 131072, 16646144, -131072},
                      {85, 65536, 16580608, -196608},
                      {86, 0, 16711680, -65536}});
}

TEST(ScheduleBlocks, Down192000To8000TenThenEleven)
{
    Schedule s(128, 192000, 8000, SRC_PATH_DOWN2_POLY_DOWN2);
    ASSERT_EQ(s.built_rc, SRC_OK);
    // Block 2 starts at -1048576 + 1572864 = 524288. Ten more steps reach 16252928, still below
    // 2^24, so it holds eleven positions.
    expect_blocks(s, {{10, 1572864, 15728640, -1048576}, {11, 524288, 16252928, -524288}});
}

TEST(ScheduleBlocks, StepOfABlockOrMoreYieldsNoPositions)
{
    // With frame length 32 these rates give steps of 16777216, exactly one block, and 25165824,
    // one and a half blocks. Both have a step count of 0.
    for (int32_t in_rate : {128000, 192000}) {
        Schedule s(32, in_rate, 8000, SRC_PATH_UP2_POLY_UP2);
        ASSERT_EQ(s.built_rc, SRC_OK);
        // A step count of 0 leaves just the four extra entries.
        ASSERT_EQ(s.ctx.list_size, 4);
        for (int b = 0; b < 5; ++b) {
            EXPECT_EQ(s.block(), 0);
            EXPECT_EQ(s.ctx.write_idx, 0);
            // The last position counts as 0, so the carry is a whole block back.
            EXPECT_EQ(s.ctx.carry, -(INT32_C(1) << 24));
        }
        // The list is still as the build cleared it, so the blocks wrote no position at all.
        for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(s.list[static_cast<size_t>(k)], 0);
        EXPECT_TRUE(s.guards_intact());
    }
}

// ---- the progression over many blocks -------------------------------------------------

struct StreamCase {
    const char *name;
    int32_t frame_len, in_rate, out_rate, path_code;
};

class ScheduleStream : public ::testing::TestWithParam<StreamCase> {};

// Block b (from 0) must hold exactly the multiples k * step (k >= 1) that lie in
// [b * 2^24, (b + 1) * 2^24), relative to b * 2^24, in the circular list's next slots.
TEST_P(ScheduleStream, BlocksContinueOneProgression)
{
    const StreamCase &c = GetParam();
    Schedule s(c.frame_len, c.in_rate, c.out_rate, c.path_code);
    ASSERT_EQ(s.built_rc, SRC_OK);
    const int64_t step = s.ctx.step;
    // The model below counts every multiple of step. It does not describe a step of a block or
    // more, for which the schedule reports no positions.
    ASSERT_LT(step, kSpan);
    // Enough blocks to go round the circular list many times. For 44100 to 48000 that is about
    // 418000 positions through 143 slots.
    constexpr int kBlocks = 3000;
    int64_t k = 1;           // next multiple of step
    int64_t total = 0;       // positions reported so far
    int32_t read_slot = 0;   // where the next block's first position must be
    for (int64_t b = 0; b < kBlocks; ++b) {
        const int16_t n = s.block(c.in_rate, c.out_rate);
        int expected = 0;
        // k carries on across blocks and is never reset, so a rounding error or a lost position in
        // one block would show in all later ones. The products are 64-bit, as they far exceed 32
        // bits after 3000 blocks.
        for (; k * step < (b + 1) * kSpan; ++k, ++expected) {
            const int64_t want = k * step - b * kSpan;
            // Stops at a block that reports too few positions, before a stale slot is compared. A
            // block that reports too many is caught by the equality check after the loop.
            ASSERT_LT(expected, n) << "block " << b;
            ASSERT_EQ(s.list[static_cast<size_t>(read_slot)], want) << "block " << b << " k " << k;
            // Tracked here independently of write_idx, so a wrong wrap in the schedule cannot hide
            // itself.
            read_slot = (read_slot + 1) % s.ctx.list_size;
        }
        ASSERT_EQ(n, expected) << "block " << b;
        // A block holds one position more than step_count when its first position is low enough
        // for another step to fit before the end.
        ASSERT_TRUE(n == s.ctx.step_count || n == s.ctx.step_count + 1) << "block " << b;
        total += n;
        ASSERT_EQ(s.ctx.write_idx, total % s.ctx.list_size) << "block " << b;
        // The last position is below 2^24 and less than or exactly one step from it, so carry lies
        // in [-step, 0). The lower bound is reached when the next block starts at 0, as in 48000
        // to 16000 after block 3.
        ASSERT_GE(s.ctx.carry, -step) << "block " << b;
        ASSERT_LT(s.ctx.carry, 0) << "block " << b;
        ASSERT_EQ(s.ctx.read_idx, 0);   // only the polyphase stage moves it
    }
    // The positive multiples of step below kBlocks * 2^24.
    EXPECT_EQ(total, (kBlocks * kSpan - 1) / step);
    EXPECT_TRUE(s.guards_intact());
}

// Mixes steps that divide evenly with truncated ones. For 48000 to 16000 three blocks are exactly
// 256 steps, so from block 2 on the counts repeat as 85, 85, 86. Rows must give a step below 2^24.
const StreamCase kStreamCases[] = {
    {"Up44100To48000", 128, 44100, 48000, SRC_PATH_UP2_POLY},
    {"Down48000To44100", 128, 48000, 44100, SRC_PATH_UP2_POLY},
    {"Down48000To16000ExactStep", 128, 48000, 16000, SRC_PATH_PRE_POLY_DOWN2},
    {"Up8000To192000", 128, 8000, 192000, SRC_PATH_UP2_POLY_UP2},
    {"Up8000To44100", 128, 8000, 44100, SRC_PATH_UP2_POLY_UP2},
    {"Down192000To8000", 128, 192000, 8000, SRC_PATH_DOWN2_POLY_DOWN2},
    {"Down192000To176400", 128, 192000, 176400, SRC_PATH_PRE_POLY},
    {"Down96000To44100", 128, 96000, 44100, SRC_PATH_PRE_POLY_DOWN2},
    {"Down11025To8000", 128, 11025, 8000, SRC_PATH_UP2_POLY},
    {"ShortFrame22050To48000", 37, 22050, 48000, SRC_PATH_UP2_POLY},
    {"PathCode18", 128, 44100, 48000, 18},
};

INSTANTIATE_TEST_SUITE_P(Pairs, ScheduleStream, ::testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ScheduleRebuild, NewInitRestartsTheProgression)
{
    Schedule s(128, 44100, 48000, SRC_PATH_UP2_POLY);
    // Moves the state well away from its start: 975 positions written, write_idx at 975 % 143 =
    // 117 and carry at -29062. A rebuild that kept either value would fail below.
    for (int b = 0; b < 7; ++b) s.block();
    // Reuses the same context and areas, which still have the right sizes because the parameters
    // are unchanged.
    ASSERT_EQ(src_dsl_init(128, 44100, 48000, SRC_PATH_UP2_POLY, &s.ctx, s.table.data(), s.list.data()),
              SRC_OK);
    EXPECT_EQ(s.ctx.write_idx, 0);
    EXPECT_EQ(s.ctx.carry, 0);
    for (int32_t k = 0; k < s.ctx.list_size; ++k) EXPECT_EQ(s.list[static_cast<size_t>(k)], 0);
    EXPECT_EQ(s.block(), 139);
    // The first position goes to slot 0 again and equals the step, since the carry restarts at 0.
    EXPECT_EQ(s.list[0], 120422);
}

// ---- checks and their order -----------------------------------------------------------

struct SizeCheckCase {
    const char *name;
    int32_t frame_len, in_rate, out_rate, path_code;
    // False passes a null pointer for that output.
    bool table_out, list_out;
    int32_t rc;
};

class ScheduleSizeChecks : public ::testing::TestWithParam<SizeCheckCase> {};

TEST_P(ScheduleSizeChecks, CodeAndNothingWrittenOnFailure)
{
    const SizeCheckCase &c = GetParam();
    // A preset value lets the test tell an output left alone from one that was written, even with
    // 0.
    int32_t table_size = kCanaryWord;
    int32_t list_size = kCanaryWord;
    EXPECT_EQ(src_dsl_buffersize_calc(c.frame_len, c.in_rate, c.out_rate, c.path_code,
                                      c.table_out ? &table_size : nullptr,
                                      c.list_out ? &list_size : nullptr),
              c.rc);
    if (c.rc != SRC_OK) {
        // Neither size may be written on failure, so when one output is null the other, valid one
        // must stay untouched too.
        EXPECT_EQ(table_size, kCanaryWord);
        EXPECT_EQ(list_size, kCanaryWord);
    } else {
        EXPECT_EQ(table_size, list_size);
        // The step count cannot be negative, so the four extra entries are the least size.
        EXPECT_GE(table_size, 4);
    }
}

// Rows with two faults fix the order of the checks, as the code returned names the first: frame
// length, input rate, output rate, path code, then null outputs. Frame lengths 32 to 128 and rates
// 8000 to 192000 are accepted, both ends included.
const SizeCheckCase kSizeCheckCases[] = {
    {"AllValidEdgesLow", 32, 8000, 8000, 0, true, true, SRC_OK},
    {"AllValidEdgesHigh", 128, 192000, 192000, 1, true, true, SRC_OK},
    {"FrameLen31", 31, 44100, 48000, 1, true, true, SRC_ERR_FRAME_LEN},
    {"FrameLen129", 129, 44100, 48000, 1, true, true, SRC_ERR_FRAME_LEN},
    {"FrameLenBeforeInRate", 31, 7999, 48000, 1, true, true, SRC_ERR_FRAME_LEN},
    {"InRate7999", 128, 7999, 48000, 1, true, true, SRC_ERR_IN_RATE},
    {"InRate192001", 128, 192001, 48000, 1, true, true, SRC_ERR_IN_RATE},
    {"InRateBeforeOutRate", 128, 7999, 192001, 1, true, true, SRC_ERR_IN_RATE},
    {"OutRate7999", 128, 44100, 7999, 1, true, true, SRC_ERR_OUT_RATE},
    {"OutRate192001", 128, 44100, 192001, 1, true, true, SRC_ERR_OUT_RATE},
    {"OutRateBeforePathCode", 128, 44100, 7999, -1, true, true, SRC_ERR_OUT_RATE},
    {"NegativePathCode", 128, 44100, 48000, -1, true, true, SRC_ERR_STATE},
    {"PathCodeBeforeNullOutputs", 128, 44100, 48000, -4, false, false, SRC_ERR_STATE},
    {"NullTableSizeOut", 128, 44100, 48000, 1, false, true, SRC_ERR_NULL},
    {"NullListSizeOut", 128, 44100, 48000, 1, true, false, SRC_ERR_NULL},
    {"LargePathCodeAccepted", 128, 44100, 48000, 1000001, true, true, SRC_OK},
};

INSTANTIATE_TEST_SUITE_P(Order, ScheduleSizeChecks, ::testing::ValuesIn(kSizeCheckCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct InitCheckCase {
    const char *name;
    int32_t frame_len, in_rate, out_rate, path_code;
    // False passes a null pointer for that argument. The test's own object still exists, so it can
    // be compared afterwards.
    bool ctx, table, list;
    int32_t rc;
};

class ScheduleInitChecks : public ::testing::TestWithParam<InitCheckCase> {};

TEST_P(ScheduleInitChecks, CodeAndNothingWrittenOnFailure)
{
    const InitCheckCase &c = GetParam();
    src_dsl_ctx ctx;
    // Fills the whole struct before the two sizes are set, so the snapshot below starts from known
    // bytes instead of indeterminate ones.
    std::memset(&ctx, srctest::kCanary, sizeof ctx);
    // Larger than the 139 + 4 = 143 entries that 44100 to 48000 needs at frame length 128, so the
    // valid row has room to build.
    ctx.table_size = 200;
    ctx.list_size = 200;
    const std::vector<unsigned char> ctx_before = srctest::bytes_of(ctx);
    std::vector<int32_t> table(200, kCanaryWord);
    std::vector<int32_t> list(200, kCanaryWord);
    EXPECT_EQ(src_dsl_init(c.frame_len, c.in_rate, c.out_rate, c.path_code, c.ctx ? &ctx : nullptr,
                           c.table ? table.data() : nullptr, c.list ? list.data() : nullptr),
              c.rc);
    // A successful build writes to the context and both areas, so the comparisons below apply to
    // failures only.
    if (c.rc == SRC_OK) return;
    EXPECT_EQ(srctest::bytes_of(ctx), ctx_before);
    for (int32_t w : table) ASSERT_EQ(w, kCanaryWord);
    for (int32_t w : list) ASSERT_EQ(w, kCanaryWord);
}

// Same order of checks as for sizing, with the three pointers last: a negative path code is
// reported even when the context or both areas are null.
const InitCheckCase kInitCheckCases[] = {
    {"Valid", 128, 44100, 48000, 1, true, true, true, SRC_OK},
    {"FrameLen31", 31, 44100, 48000, 1, true, true, true, SRC_ERR_FRAME_LEN},
    {"FrameLen129", 129, 44100, 48000, 1, true, true, true, SRC_ERR_FRAME_LEN},
    {"FrameLenBeforeInRate", 129, 192001, 48000, 1, true, true, true, SRC_ERR_FRAME_LEN},
    {"InRate7999", 128, 7999, 48000, 1, true, true, true, SRC_ERR_IN_RATE},
    {"InRateBeforeOutRate", 128, 192001, 7999, 1, true, true, true, SRC_ERR_IN_RATE},
    {"OutRate192001", 128, 44100, 192001, 1, true, true, true, SRC_ERR_OUT_RATE},
    {"OutRateBeforePathCode", 128, 44100, 192001, -1, true, true, true, SRC_ERR_OUT_RATE},
    {"NegativePathCode", 128, 44100, 48000, -1, true, true, true, SRC_ERR_STATE},
    {"PathCodeBeforeNullContext", 128, 44100, 48000, -1, false, true, true, SRC_ERR_STATE},
    {"PathCodeBeforeNullAreas", 128, 44100, 48000, -1, true, false, false, SRC_ERR_STATE},
    {"NullContext", 128, 44100, 48000, 1, false, true, true, SRC_ERR_NULL},
    {"NullStepTable", 128, 44100, 48000, 1, true, false, true, SRC_ERR_NULL},
    {"NullPositionList", 128, 44100, 48000, 1, true, true, false, SRC_ERR_NULL},
};

INSTANTIATE_TEST_SUITE_P(Order, ScheduleInitChecks, ::testing::ValuesIn(kInitCheckCases),
                         [](const auto &info) { return std::string(info.param.name); });

// One src_dsl_proc call, built on a valid schedule and then broken by one row.
struct ProcCall {
    // Points at the test's live context, so a row can change single fields through it as well as
    // replace the pointer by null.
    src_dsl_ctx *sched;
    int32_t in_rate;
    int32_t out_rate;
    int16_t *n_out;
};

struct ProcCheckCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*breaks)(ProcCall &);
    int32_t rc;
};

class ScheduleProcChecks : public ::testing::TestWithParam<ProcCheckCase> {};

TEST_P(ScheduleProcChecks, CodeAndNothingWrittenOnFailure)
{
    const ProcCheckCase &c = GetParam();
    Schedule s(128, 44100, 48000, SRC_PATH_UP2_POLY);
    ASSERT_EQ(s.built_rc, SRC_OK);
    // Running one block first makes the state nonzero, with write_idx 139 and carry -38558, so a
    // failing call that resets it would be noticed.
    s.block();
    int16_t n = 0x5A5A;
    ProcCall call{&s.ctx, 44100, 48000, &n};
    c.breaks(call);
    // Taken after the row has made its change. A snapshot from before would differ by that change
    // alone.
    const src_dsl_ctx ctx_before = s.ctx;
    const std::vector<int32_t> list_before = s.list;
    EXPECT_EQ(src_dsl_proc(call.sched, call.in_rate, call.out_rate, call.n_out), c.rc);
    if (c.rc == SRC_OK) {
        // The second block of 44100 -> 48000, whatever valid rates the call names.
        EXPECT_EQ(n, 139);
        // Two blocks of 139 positions: 278 * 120422 - 2 * 2^24 = -77116.
        EXPECT_EQ(s.ctx.carry, -77116);
        return;
    }
    // Compares s.ctx and not call.sched, which may be null by now.
    EXPECT_EQ(srctest::bytes_of(s.ctx), srctest::bytes_of(ctx_before));
    EXPECT_EQ(s.list, list_before);
    EXPECT_EQ(n, 0x5A5A);
}

// Rows start from step_count 139, list_size 143 and write_idx 139. A block can hold 140 positions,
// so list_size 140 passes and 139 fails; write_idx 142 is the last valid slot and 143 the first
// invalid one. The 32764 row also sets a list of 32767, long enough for such a block, so the count
// itself is what is refused. Rows with two faults fix the order: null context, input rate, output
// rate, null count, negative step_count, null areas, then the sizes and index.
const ProcCheckCase kProcCheckCases[] = {
    {"NullContext", [](ProcCall &p) { p.sched = nullptr; }, SRC_ERR_NULL},
    {"NullContextBeforeInRate", [](ProcCall &p) { p.sched = nullptr; p.in_rate = 0; }, SRC_ERR_NULL},
    {"InRate7999", [](ProcCall &p) { p.in_rate = 7999; }, SRC_ERR_IN_RATE},
    {"InRate192001", [](ProcCall &p) { p.in_rate = 192001; }, SRC_ERR_IN_RATE},
    {"InRateBeforeOutRate", [](ProcCall &p) { p.in_rate = 7999; p.out_rate = 7999; }, SRC_ERR_IN_RATE},
    {"OutRate7999", [](ProcCall &p) { p.out_rate = 7999; }, SRC_ERR_OUT_RATE},
    {"OutRate192001", [](ProcCall &p) { p.out_rate = 192001; }, SRC_ERR_OUT_RATE},
    {"OutRateBeforeNullCount", [](ProcCall &p) { p.out_rate = 0; p.n_out = nullptr; }, SRC_ERR_OUT_RATE},
    {"NullCount", [](ProcCall &p) { p.n_out = nullptr; }, SRC_ERR_NULL},
    {"NullCountBeforeStepCount",
     [](ProcCall &p) { p.n_out = nullptr; p.sched->step_count = -1; }, SRC_ERR_NULL},
    {"NegativeStepCount", [](ProcCall &p) { p.sched->step_count = -1; }, SRC_ERR_STATE},
    {"StepCountBeforeNullList",
     [](ProcCall &p) { p.sched->step_count = -1; p.sched->pos_list = nullptr; }, SRC_ERR_STATE},
    {"NullPositionList", [](ProcCall &p) { p.sched->pos_list = nullptr; }, SRC_ERR_NULL},
    {"NullStepTable", [](ProcCall &p) { p.sched->step_table = nullptr; }, SRC_ERR_NULL},
    {"NullTableBeforeNegativeStep",
     [](ProcCall &p) { p.sched->step_table = nullptr; p.sched->step = -1; }, SRC_ERR_NULL},
    {"NegativeStep", [](ProcCall &p) { p.sched->step = -1; }, SRC_ERR_STATE},
    {"NullListBeforeCounts",
     [](ProcCall &p) { p.sched->pos_list = nullptr; p.sched->step_count = 32764; }, SRC_ERR_NULL},
    {"NegativeStepBeforeCounts",
     [](ProcCall &p) { p.sched->step = -1; p.sched->write_idx = -1; }, SRC_ERR_STATE},
    // Counts that 16 bits cannot carry through a block: the reported count or the list
    // index would wrap, and the next block would write before the list.
    {"StepCount32764", [](ProcCall &p) { p.sched->step_count = 32764; p.sched->list_size = 32767; }, SRC_ERR_STATE},
    {"StepCount32767", [](ProcCall &p) { p.sched->step_count = 32767; p.sched->list_size = 32767; }, SRC_ERR_STATE},
    {"ListSize32768", [](ProcCall &p) { p.sched->list_size = 32768; }, SRC_ERR_STATE},
    {"ListSizeMax", [](ProcCall &p) { p.sched->list_size = INT32_MAX; }, SRC_ERR_STATE},
    // A list shorter than a block would overwrite positions not yet read.
    {"ListSizeStepCount", [](ProcCall &p) { p.sched->list_size = 139; p.sched->write_idx = 0; }, SRC_ERR_STATE},
    {"ListSizeZero", [](ProcCall &p) { p.sched->list_size = 0; p.sched->write_idx = 0; }, SRC_ERR_STATE},
    {"ListSizeNegative", [](ProcCall &p) { p.sched->list_size = -1; }, SRC_ERR_STATE},
    {"WriteIndexNegative", [](ProcCall &p) { p.sched->write_idx = -1; }, SRC_ERR_STATE},
    {"WriteIndexAtListSize", [](ProcCall &p) { p.sched->write_idx = 143; }, SRC_ERR_STATE},
    {"WriteIndexMax", [](ProcCall &p) { p.sched->write_idx = INT16_MAX; }, SRC_ERR_STATE},
    {"ListSizeStepCountPlusOne", [](ProcCall &p) { p.sched->list_size = 140; p.sched->write_idx = 139; }, SRC_OK},
    {"WriteIndexLastSlot", [](ProcCall &p) { p.sched->write_idx = 142; }, SRC_OK},
    {"RatesOnlyRangeChecked", [](ProcCall &p) { p.in_rate = 8000; p.out_rate = 192000; }, SRC_OK},
};

INSTANTIATE_TEST_SUITE_P(Order, ScheduleProcChecks, ::testing::ValuesIn(kProcCheckCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
