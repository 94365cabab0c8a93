// Memory query: the block list that each configuration asks for, and its checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "instance.h"
#include "src_zel_internal.h"

namespace {

using srctest::bytes_of;
using srctest::fill_canary;

// Size of the state block: the extra alignof bytes leave room to move the record up to an aligned
// address wherever the block starts.
constexpr int32_t kS = static_cast<int32_t>(sizeof(src_state) + alignof(src_state));

// Fixes the two output format arguments at 16 and 0; OutputFormatIsNotRead shows that they do not
// influence the list. The frame length is no argument, it has to be in the table beforehand.
int32_t query(src_mem_table *table, int32_t in_rate, int32_t out_rate, int32_t channels,
              int32_t in_width, int32_t mode = 0)
{
    return src_query_zel_mem(table, in_rate, out_rate, channels, in_width, 16, 0, mode);
}

// The second bound keeps a wrong num_blocks from reading past the array; a negative one gives an
// empty list.
std::vector<int32_t> listed_sizes(const src_mem_table &t)
{
    std::vector<int32_t> sizes;
    for (int j = 0; j < t.num_blocks && j < SRC_MAX_BLOCKS; ++j) sizes.push_back(t.blocks[j].size);
    return sizes;
}

// Everything but num_blocks and the listed sizes and attributes is as the canary left it.
void expect_only_list_written(const src_mem_table &t, int32_t frame_len)
{
    // Builds the expected table from the same canary and copies in just the fields the query may
    // write. frame_len has to be the value the test gave to fill_canary, or the comparison fails
    // on that field.
    src_mem_table want;
    fill_canary(want, frame_len);
    want.num_blocks = t.num_blocks;
    for (int j = 0; j < t.num_blocks; ++j) {
        EXPECT_EQ(t.blocks[j].attr, 1) << "block " << j;
        want.blocks[j].size = t.blocks[j].size;
        want.blocks[j].attr = 1;
    }
    // Comparing bytes also covers the base pointers, the later entries and any padding.
    EXPECT_EQ(bytes_of(t), bytes_of(want));
}

TEST(Query, Up44100To48000Stereo)
{
    src_mem_table t;
    fill_canary(t, 128);
    ASSERT_EQ(query(&t, 44100, 48000, 2, 16), SRC_OK);
    // Path 1 with q = 139 and 143 schedule entries: 516 * 2 = 1032, (1024 + 44) * 2 = 2136, (260 +
    // 4 * 139) * 2 = 1632, and 4 * 143 + 4 = 576 twice.
    EXPECT_EQ(listed_sizes(t), (std::vector<int32_t>{kS, 1032, 2136, 1632, 576, 576, 48}));
    expect_only_list_written(t, 128);

    fill_canary(t, 128);
    ASSERT_EQ(query(&t, 44100, 48000, 2, 8), SRC_OK);
    // Width 8 appends one staging block: 2 bytes for each of 128 * 2 samples plus 4 gives 516. The
    // other sizes stay as they were.
    EXPECT_EQ(listed_sizes(t), (std::vector<int32_t>{kS, 1032, 2136, 1632, 576, 576, 48, 516}));
    expect_only_list_written(t, 128);
}

TEST(Query, FastModeListsStateAndStaging)
{
    src_mem_table t;
    fill_canary(t, 64);
    ASSERT_EQ(query(&t, 44100, 48000, 2, 8, SRC_MODE_FAST), SRC_OK);
    // 2 * 64 * 2 + 4 = 260: the staging size follows the table's frame length, which need not be
    // 128 in this mode.
    EXPECT_EQ(listed_sizes(t), (std::vector<int32_t>{kS, 260}));
    expect_only_list_written(t, 64);

    fill_canary(t, 64);
    // At width 24 no staging is needed, so even the widest rate step with eight channels leaves
    // the state block alone.
    ASSERT_EQ(query(&t, 8000, 192000, 8, 24, SRC_MODE_FAST), SRC_OK);
    EXPECT_EQ(listed_sizes(t), (std::vector<int32_t>{kS}));
    expect_only_list_written(t, 64);
}

TEST(Query, FastModeDoesNotExamineFrameLength)
{
    src_mem_table t;
    fill_canary(t, 200);
    ASSERT_EQ(query(&t, 44100, 48000, 3, 8, SRC_MODE_FAST), SRC_OK);
    EXPECT_EQ(listed_sizes(t), (std::vector<int32_t>{kS, 2 * 200 * 3 + 4}));
    // A frame length no caller could mean still yields a size a block can have.
    for (int32_t frame_len : {0, -1, -1000, INT32_MIN, INT32_MAX}) {
        fill_canary(t, frame_len);
        ASSERT_EQ(query(&t, 44100, 48000, 8, 8, SRC_MODE_FAST), SRC_OK) << frame_len;
        // Stops here if the staging block is missing, since blocks[1] would then still hold canary
        // bytes.
        ASSERT_EQ(t.num_blocks, 2);
        // 4 is what the formula gives for zero frames, the smallest size such a block can have.
        EXPECT_GE(t.blocks[1].size, 4) << frame_len;
    }
}

TEST(Query, Down2OnlyStateBlockWhateverTheChannels)
{
    for (int32_t channels = 1; channels <= SRC_MAX_CHANNELS; ++channels) {
        src_mem_table t;
    fill_canary(t, 128);
        ASSERT_EQ(query(&t, 48000, 24000, channels, 16), SRC_OK);
        ASSERT_EQ(t.num_blocks, 3);
        // The larger of the two sizes, independent of the channel count. The records test holds kS
        // to at most 1380, so while that passes the result is 1380.
        EXPECT_EQ(t.blocks[0].size, kS > 1380 ? kS : 1380) << channels;
        EXPECT_GE(t.blocks[0].size, kS);
    }
}

TEST(Query, LargestListFillsTheTable)
{
    for (int32_t channels : {1, 8}) {
        src_mem_table t;
    fill_canary(t, 128);
        // Path 0 lists nine blocks and width 8 adds the staging block, which makes the ten of
        // SRC_MAX_BLOCKS. A further block on this path would overrun the table.
        ASSERT_EQ(query(&t, 8000, 192000, channels, 8), SRC_OK);
        EXPECT_EQ(t.num_blocks, SRC_MAX_BLOCKS);
        expect_only_list_written(t, 128);
    }
}

TEST(Query, OutputFormatIsNotRead)
{
    src_mem_table reference;
    fill_canary(reference, 128);
    ASSERT_EQ(src_query_zel_mem(&reference, 44100, 48000, 2, 16, 16, 0, 0), SRC_OK);
    src_mem_table odd;
    fill_canary(odd, 128);
    // Both tables start from the same canary, so equal bytes mean that the changed format values
    // 20 and 7 left no trace.
    ASSERT_EQ(src_query_zel_mem(&odd, 44100, 48000, 2, 16, 20, 7, 0), SRC_OK);
    EXPECT_EQ(bytes_of(odd), bytes_of(reference));
}

TEST(Query, AnyModeOtherThanFastIsStandard)
{
    src_mem_table reference;
    fill_canary(reference, 128);
    ASSERT_EQ(query(&reference, 44100, 48000, 2, 8, 0), SRC_OK);
    // The low 16 bits of 0x10001 are 1, the value of SRC_MODE_FAST, so a comparison on a truncated
    // mode would wrongly take the fast list.
    for (int32_t mode : {2, -1, 0x10001}) {
        src_mem_table t;
    fill_canary(t, 128);
        ASSERT_EQ(query(&t, 44100, 48000, 2, 8, mode), SRC_OK);
        EXPECT_EQ(bytes_of(t), bytes_of(reference)) << mode;
    }
}

// ---- every path's list ----------------------------------------------------------------

struct PathListCase {
    // One row per rate pair. Both q and a are written out and not computed by the test, so an
    // error in the sizing code cannot repeat itself in the expectation.
    const char *name;
    int32_t in_rate, out_rate;
    int16_t path;
    int32_t q;   // (out * 4096 / in) * 128 >> 12
    int32_t a;   // schedule sizes (step table and position list), entries
};

// The list of one path from the sizing rules, for N = 128.
std::vector<int32_t> expected_list(const PathListCase &c, int32_t ch, bool staging)
{
    const int32_t n = 128;
    const int32_t q = c.q;
    // Bytes of one schedule block: a entries of 4 bytes plus 4, so 356 entries need 1428.
    const int32_t sched = 4 * c.a + 4;
    std::vector<int32_t> l;
    // The order within each list matters, because the vectors are compared entry by entry. In the
    // per-channel sizes 516 is 4 * 128 + 4 and 1028 is 4 * 256 + 4.
    switch (c.path) {
    // For mono from 8000 to 44100, q = 705 gives 516, 1068, 3336, 516, 3080, 1428, 1428 and 48
    // after the state block.
    case 0: l = {kS, 516 * ch, ch * (8 * n + 44), ch * (516 + 4 * q), 516 * ch, ch * (260 + 4 * q), sched, sched, 48}; break;
    case 1: l = {kS, 516 * ch, ch * (8 * n + 44), ch * (260 + 4 * q), sched, sched, 48}; break;
    case 5: l = {kS, 1028 * ch, ch * (4 * n + 44), ch * (260 + 4 * q), sched, sched, 48}; break;
    case 6:
    case 10: l = {kS, 1028 * ch, ch * (4 * n + 44), ch * (516 + 4 * q), 1028 * ch, sched, sched, 48}; break;
    case 12: l = {kS, 516 * ch, ch * (8 * n + 260)}; break;
    case 13: l = {kS, ch * (4 * n + 260)}; break;
    case 14: l = {kS > 1380 ? kS : 1380, 1028 * ch, ch * (4 * n + 260)}; break;
    default: break;
    }
    // Staging comes last, so the indices of the other blocks do not depend on the input width.
    if (staging) l.push_back(2 * n * ch + 4);
    return l;
}

class QueryPathList : public ::testing::TestWithParam<PathListCase> {};

TEST_P(QueryPathList, SizesFollowThePathForEveryChannelCount)
{
    const PathListCase &c = GetParam();
    // Starts at a value that no path has, so a call that leaves it unwritten fails the check
    // below.
    int16_t path = -1;
    src_proctypedef(c.in_rate, c.out_rate, &path);
    // Checked first, so that a changed path choice is reported as such and not as a list of wrong
    // sizes.
    ASSERT_EQ(path, c.path);
    for (int32_t ch = 1; ch <= SRC_MAX_CHANNELS; ++ch) {
        for (int32_t in_width : {16, 24, 8}) {
            src_mem_table t;
    fill_canary(t, 128);
            ASSERT_EQ(query(&t, c.in_rate, c.out_rate, ch, in_width), SRC_OK);
            EXPECT_EQ(listed_sizes(t), expected_list(c, ch, in_width == 8))
                << ch << " channels, width " << in_width;
            expect_only_list_written(t, 128);
        }
    }
}

// q is cut twice: for 8000 to 44100, 44100 * 4096 / 8000 gives 22579, and 22579 * 128 >> 12 gives
// 705. For 192000 to 8000 the steps give 170 and then 5.
const PathListCase kPathLists[] = {
    {"Path0Up8000To44100", 8000, 44100, 0, 705, 356},
    {"Path0Up8000To192000", 8000, 192000, 0, 3072, 1540},
    {"Path1Up44100To48000", 44100, 48000, 1, 139, 143},
    {"Path1Down48000To44100", 48000, 44100, 1, 117, 121},
    {"Path5Down192000To176400", 192000, 176400, 5, 117, 121},
    {"Path6Down48000To16000", 48000, 16000, 6, 42, 89},
    {"Path10Down192000To8000", 192000, 8000, 10, 5, 14},
    {"Path12Up8000To16000", 8000, 16000, 12, 256, 131},
    {"Path13Equal48000", 48000, 48000, 13, 128, 131},
    {"Path14Down48000To24000", 48000, 24000, 14, 64, 131},
};

INSTANTIATE_TEST_SUITE_P(Paths, QueryPathList, ::testing::ValuesIn(kPathLists),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- checks and their order -----------------------------------------------------------

struct QueryCheckCase {
    const char *name;
    bool null_table;
    int32_t frame_len, in_rate, out_rate, channels, mode;
    int32_t rc;
};

class QueryChecks : public ::testing::TestWithParam<QueryCheckCase> {};

TEST_P(QueryChecks, CodeAndPreviousTableUnchanged)
{
    const QueryCheckCase &c = GetParam();
    // Without a table there is nothing to compare afterwards, so the code is the whole check.
    if (c.null_table) {
        EXPECT_EQ(query(nullptr, c.in_rate, c.out_rate, c.channels, 8, c.mode), c.rc);
        return;
    }
    // A table that a previous query and the caller filled.
    src_mem_table t;
    fill_canary(t, 128);
    // Needs the valid frame length 128; the case's own value is put in after this query has filled
    // all ten entries.
    ASSERT_EQ(query(&t, 8000, 192000, 8, 8), SRC_OK);
    // Any non-null address will do; it makes an entry that is cleared before the arguments are
    // checked visible in the byte comparison.
    for (int j = 0; j < SRC_MAX_BLOCKS; ++j) t.blocks[j].base = &t.blocks[j];
    t.frame_len = c.frame_len;
    const std::vector<unsigned char> before = bytes_of(t);
    EXPECT_EQ(query(&t, c.in_rate, c.out_rate, c.channels, 8, c.mode), c.rc);
    if (c.rc != SRC_OK) {
        EXPECT_EQ(bytes_of(t), before);
    }
}

// The Before rows carry two faults and expect the code of the earlier check, which fixes the
// order: table, channels, input rate, output rate, frame length. Fast mode leaves out the last
// check and keeps the others.
const QueryCheckCase kQueryChecks[] = {
    {"NullTable", true, 128, 44100, 48000, 2, 0, SRC_ERR_STATE},
    {"NullTableBeforeChannels", true, 128, 44100, 48000, 0, 0, SRC_ERR_STATE},
    {"EdgesAccepted", false, 128, 8000, 192000, 1, 0, SRC_OK},
    {"EdgesAcceptedHigh", false, 128, 192000, 8000, 8, 0, SRC_OK},
    {"Channels0", false, 128, 44100, 48000, 0, 0, SRC_ERR_CHANNELS},
    {"Channels9", false, 128, 44100, 48000, 9, 0, SRC_ERR_CHANNELS},
    {"ChannelsBeforeInRate", false, 128, 7999, 48000, 9, 0, SRC_ERR_CHANNELS},
    {"ChannelsInFastMode", false, 128, 44100, 48000, -1, SRC_MODE_FAST, SRC_ERR_CHANNELS},
    {"InRate7999", false, 128, 7999, 48000, 2, 0, SRC_ERR_IN_RATE},
    {"InRate192001", false, 128, 192001, 48000, 2, 0, SRC_ERR_IN_RATE},
    {"InRateBeforeOutRate", false, 128, 192001, 7999, 2, 0, SRC_ERR_IN_RATE},
    {"InRateInFastMode", false, 128, 7999, 48000, 2, SRC_MODE_FAST, SRC_ERR_IN_RATE},
    {"OutRate7999", false, 128, 44100, 7999, 2, 0, SRC_ERR_OUT_RATE},
    {"OutRate192001", false, 128, 44100, 192001, 2, 0, SRC_ERR_OUT_RATE},
    {"OutRateBeforeFrameLen", false, 64, 44100, 192001, 2, 0, SRC_ERR_OUT_RATE},
    {"OutRateInFastMode", false, 200, 44100, 192001, 2, SRC_MODE_FAST, SRC_ERR_OUT_RATE},
    {"FrameLen127", false, 127, 44100, 48000, 2, 0, SRC_ERR_FRAME_LEN},
    {"FrameLen129", false, 129, 44100, 48000, 2, 0, SRC_ERR_FRAME_LEN},
    {"FrameLen32", false, 32, 44100, 48000, 2, 0, SRC_ERR_FRAME_LEN},
    {"FrameLen0", false, 0, 44100, 48000, 2, 0, SRC_ERR_FRAME_LEN},
    {"FrameLenOtherStandardMode", false, 64, 44100, 48000, 2, 2, SRC_ERR_FRAME_LEN},
    {"FrameLenEqualRates", false, 64, 48000, 48000, 2, 0, SRC_ERR_FRAME_LEN},
    {"FrameLenNotExaminedInFastMode", false, 200, 44100, 48000, 2, SRC_MODE_FAST, SRC_OK},
};

INSTANTIATE_TEST_SUITE_P(Order, QueryChecks, ::testing::ValuesIn(kQueryChecks),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Query, ShorterListLeavesLaterEntriesAsTheyWere)
{
    src_mem_table t;
    fill_canary(t, 128);
    ASSERT_EQ(query(&t, 8000, 192000, 8, 8), SRC_OK);
    const src_mem_table longer = t;
    ASSERT_EQ(query(&t, 48000, 48000, 1, 16), SRC_OK);
    ASSERT_EQ(t.num_blocks, 2);
    // Entries past num_blocks keep the sizes of the longer list, so a caller has to go by
    // num_blocks and cannot tell the end of the list from the entries.
    for (int j = 2; j < SRC_MAX_BLOCKS; ++j) {
        EXPECT_EQ(bytes_of(t.blocks[j]), bytes_of(longer.blocks[j])) << j;
    }
}

}  // namespace
