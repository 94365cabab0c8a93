// Cases the fuzz targets (tests/fuzz) found, kept as regression tests. Where the defect was
// undefined behaviour, the asan preset's UndefinedBehaviorSanitizer is what fails on a
// regression; each case also pins the defined result.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "src_zel_internal.h"

// A schedule context with a carry near the 32-bit limit (not one that blocks of a built
// schedule leave, but one a caller can hand over): the carry after the block is the last
// position minus 2^24, wrapped, not a signed overflow.
TEST(FuzzFindings, ScheduleCarryWrapsNearTheLowerLimit)
{
    int32_t step_table[1] = {5};
    int32_t pos_list[4] = {};
    src_dsl_ctx sched{};
    sched.step_count = 1;
    sched.step = 0;
    sched.carry = INT32_MIN;
    sched.table_size = 5;
    sched.list_size = 4;
    sched.step_table = step_table;
    sched.pos_list = pos_list;
    int16_t n_out = -1;
    ASSERT_EQ(src_dsl_proc(&sched, 48000, 48000, &n_out), SRC_OK);
    // The position 5 + INT32_MIN, then (a step of 0) the same position once more as it
    // lies below 2^24; the carry is that position minus 2^24 modulo 2^32.
    EXPECT_EQ(n_out, 2);
    EXPECT_EQ(pos_list[0], INT32_MIN + 5);
    EXPECT_EQ(pos_list[1], INT32_MIN + 5);
    EXPECT_EQ(sched.carry, 2130706437);
    EXPECT_EQ(sched.write_idx, 2);
}

// fuzz_stages input IwYx/3/yfvk///8= (base64): a context with step_count 32767 and a huge
// step. A block would append 32768 positions, so the 16-bit count and write index wrap to
// -32768 and the next block writes before the list. Both the list the fuzzer gave (one
// entry) and one of step_count + 4 entries are refused before anything is written.
TEST(FuzzFindings, ScheduleCountBeyond16BitsRefused)
{
    for (const int32_t list_size : {1, 32767 + 4}) {
        SCOPED_TRACE(list_size);
        std::vector<int32_t> step_table(32767, 7);
        std::vector<int32_t> pos_list(static_cast<size_t>(list_size), -9);
        src_dsl_ctx sched{};
        sched.step_count = 32767;
        sched.step = 1073315570;
        sched.carry = 65535;
        sched.table_size = 32767 + 4;
        sched.list_size = list_size;
        sched.step_table = step_table.data();
        sched.pos_list = pos_list.data();
        const src_dsl_ctx before = sched;
        int16_t n_out = 0x5A5A;
        EXPECT_EQ(src_dsl_proc(&sched, 8000, 8000, &n_out), SRC_ERR_STATE);
        EXPECT_EQ(n_out, 0x5A5A);
        EXPECT_EQ(std::vector<int32_t>(static_cast<size_t>(list_size), -9), pos_list);
        EXPECT_EQ(0, memcmp(&sched, &before, sizeof sched));
    }
}

// The largest counts that still fit: 32763 positions from the table and one more, written
// around the end of a list of 32767 entries; the write index wraps inside 16 bits.
TEST(FuzzFindings, ScheduleLargestCountsThatFit)
{
    std::vector<int32_t> step_table(32763);
    for (size_t k = 0; k < step_table.size(); ++k) step_table[k] = static_cast<int32_t>(k + 1);
    std::vector<int32_t> pos_list(32767, -9);
    src_dsl_ctx sched{};
    sched.step_count = 32763;
    sched.step = 1;
    sched.carry = 0;
    sched.table_size = 32767;
    sched.list_size = 32767;
    sched.write_idx = 32766;
    sched.step_table = step_table.data();
    sched.pos_list = pos_list.data();
    int16_t n_out = -1;
    ASSERT_EQ(src_dsl_proc(&sched, 8000, 8000, &n_out), SRC_OK);
    EXPECT_EQ(n_out, 32764);
    EXPECT_EQ(sched.write_idx, (32766 + 32764) % 32767);
    EXPECT_EQ(pos_list[32766], 1);
    EXPECT_EQ(pos_list[0], 2);
    EXPECT_EQ(pos_list[32762], 32764);
    EXPECT_EQ(pos_list[32763], -9);
    EXPECT_EQ(sched.carry, 32764 - (1 << 24));
}
