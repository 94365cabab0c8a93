// Cases the fuzz targets (tests/fuzz) found, kept as regression tests. Where the defect was
// undefined behaviour, the asan preset's UndefinedBehaviorSanitizer is what fails on a
// regression; each case also pins the defined result.
#include <gtest/gtest.h>

#include <cstdint>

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
