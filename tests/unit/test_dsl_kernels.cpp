// Differential suite of the schedule step: the exported operation, which hands the step
// table's positions to the build's kernel (the ARMv6 form under SRC_ZEL_ARM_OPT, the x86 kernels at the level bound at load time) and then
// moves the write index itself, against the plain definition: two copies of one schedule,
// the same calls one after another, and after every call the same count, context, step table
// and position list, guard zones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

#include "canary_buffer.h"
#include "random_words.h"
#include "src_kernels.h"
#include "src_reference.h"
#include "src_zel_internal.h"

namespace {

using testsupport::CanaryBuffer;
using testsupport::RandomWords;

struct Schedule {
    src_dsl_ctx ctx{};
    CanaryBuffer<int32_t> table;
    CanaryBuffer<int32_t> list;

    Schedule(int32_t table_size, int32_t list_size)
        : table(static_cast<size_t>(table_size), 0), list(static_cast<size_t>(list_size), 0)
    {
        ctx.table_size = table_size;
        ctx.list_size = list_size;
        ctx.step_table = table.data();
        ctx.pos_list = list.data();
    }
};

::testing::AssertionResult same_schedule(const Schedule &a, const Schedule &b)
{
    const src_dsl_ctx &x = a.ctx;
    const src_dsl_ctx &y = b.ctx;
    if (x.write_idx != y.write_idx || x.read_idx != y.read_idx || x.carry != y.carry ||
        x.step_count != y.step_count || x.step != y.step || x.table_size != y.table_size ||
        x.list_size != y.list_size)
        return ::testing::AssertionFailure() << "context differs: write index " << x.write_idx << "/" << y.write_idx
                                             << ", carry " << x.carry << "/" << y.carry;
    for (long i = -16; i < static_cast<long>(a.table.size()) + 16; ++i)
        if (a.table.data()[i] != b.table.data()[i])
            return ::testing::AssertionFailure() << "step table word " << i;
    for (long i = -16; i < static_cast<long>(a.list.size()) + 16; ++i)
        if (a.list.data()[i] != b.list.data()[i])
            return ::testing::AssertionFailure() << "position list word " << i << ": " << a.list.data()[i]
                                                 << " vs " << b.list.data()[i];
    return ::testing::AssertionSuccess();
}

struct ScheduleCase {
    const char *name;
    int32_t in_rate, out_rate, path_code;   // a schedule as initialisation builds it, or
    bool random_state;                      // any step, carry, table words and write index
    int32_t list_size;                      // for random states
    int32_t calls;
};

void PrintTo(const ScheduleCase &c, std::ostream *os) { *os << c.name; }

class ScheduleKernels : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleKernels, EveryCallMatchesTheDefinition)
{
    const ScheduleCase &c = GetParam();
    RandomWords rng{UINT64_C(0x94d049bb133111eb) + static_cast<uint64_t>(c.in_rate + c.list_size)};
    int32_t table_size = 0, list_size = 0;
    if (c.random_state) {
        table_size = rng.in(1, 400);
        list_size = c.list_size;
    } else {
        ASSERT_EQ(src_dsl_buffersize_calc(SRC_BLOCK_LEN, c.in_rate, c.out_rate, c.path_code, &table_size, &list_size),
                  SRC_OK);
    }
    Schedule ref(table_size, list_size), opt(table_size, list_size);
    if (c.random_state) {
        // The operation refuses a list shorter than a block's positions.
        ref.ctx.step_count = static_cast<int16_t>(rng.in(0, std::min(table_size, list_size - 1)));
        ref.ctx.step = rng.in(0, INT32_MAX);
        ref.ctx.carry = rng.extreme();
        ref.ctx.write_idx = static_cast<int16_t>(rng.in(0, list_size - 1));
        for (size_t i = 0; i < ref.table.size(); ++i)
            ref.table[i] = rng.extreme();
        opt.ctx.step_count = ref.ctx.step_count;
        opt.ctx.step = ref.ctx.step;
        opt.ctx.carry = ref.ctx.carry;
        opt.ctx.write_idx = ref.ctx.write_idx;
        for (size_t i = 0; i < ref.table.size(); ++i)
            opt.table[i] = ref.table[i];
    } else {
        ASSERT_EQ(src_dsl_init(SRC_BLOCK_LEN, c.in_rate, c.out_rate, c.path_code, &ref.ctx, ref.table.data(),
                               ref.list.data()),
                  SRC_OK);
        ASSERT_EQ(src_dsl_init(SRC_BLOCK_LEN, c.in_rate, c.out_rate, c.path_code, &opt.ctx, opt.table.data(),
                               opt.list.data()),
                  SRC_OK);
    }
    for (int32_t call = 0; call < c.calls; ++call) {
        int16_t n_ref = -1, n_opt = -2;
        ASSERT_EQ(srcfx::dsl_proc_reference(&ref.ctx, c.in_rate, c.out_rate, &n_ref), SRC_OK);
        ASSERT_EQ(src_dsl_proc(&opt.ctx, c.in_rate, c.out_rate, &n_opt), SRC_OK);
        ASSERT_EQ(n_opt, n_ref) << "call " << call;
        ASSERT_TRUE(same_schedule(opt, ref)) << "call " << call;
        if (c.random_state && call % 5 == 4) {
            // Another state met mid-stream: a fresh carry and write index.
            ref.ctx.carry = opt.ctx.carry = rng.extreme();
            ref.ctx.write_idx = opt.ctx.write_idx = static_cast<int16_t>(rng.in(0, list_size - 1));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, ScheduleKernels,
    ::testing::Values(ScheduleCase{"Up2Poly44100To48000", 44100, 48000, SRC_PATH_UP2_POLY, false, 0, 400},
                      ScheduleCase{"Up2PolyUp28000To44100", 8000, 44100, SRC_PATH_UP2_POLY_UP2, false, 0, 300},
                      ScheduleCase{"PrePoly48000To44100", 48000, 44100, SRC_PATH_PRE_POLY, false, 0, 300},
                      ScheduleCase{"Down2Poly192000To11025", 192000, 11025, SRC_PATH_DOWN2_POLY_DOWN2, false, 0,
                                   300},
                      ScheduleCase{"PrePolyDown2192000To96001", 192000, 96001, SRC_PATH_PRE_POLY_DOWN2, false, 0,
                                   300},
                      // Any words, the write index anywhere in a list that holds one block.
                      ScheduleCase{"AnyStateListOfOne", 44100, 48000, 0, true, 1, 60},
                      ScheduleCase{"AnyStateListOfSeven", 44100, 48000, 0, true, 7, 60},
                      ScheduleCase{"AnyStateListOf100", 44100, 48000, 0, true, 100, 60},
                      ScheduleCase{"AnyStateListOf500", 44100, 48000, 0, true, 500, 60}),
    [](const ::testing::TestParamInfo<ScheduleCase> &info) { return std::string(info.param.name); });

// A write index outside the list is refused by both forms before anything is written.
TEST(ScheduleKernelOddIndex, WriteIndexAtTheListEndRefused)
{
    Schedule ref(8, 8), opt(8, 8);
    for (Schedule *s : {&ref, &opt}) {
        s->ctx.step_count = 3;
        s->ctx.step = 1000;
        s->ctx.carry = -500;
        s->ctx.write_idx = 8;   // one past the end: the first position lands in the canary zone
        for (int i = 0; i < 8; ++i)
            s->table[static_cast<size_t>(i)] = 1000 * (i + 1);
    }
    const Schedule untouched(8, 8);
    int16_t n_ref = 0, n_opt = 0;
    EXPECT_EQ(srcfx::dsl_proc_reference(&ref.ctx, 44100, 48000, &n_ref), SRC_ERR_STATE);
    EXPECT_EQ(src_dsl_proc(&opt.ctx, 44100, 48000, &n_opt), SRC_ERR_STATE);
    EXPECT_EQ(n_ref, 0);
    EXPECT_EQ(n_opt, 0);
    EXPECT_TRUE(same_schedule(opt, ref));
    for (long i = -16; i < 8 + 16; ++i)
        EXPECT_EQ(opt.list.data()[i], untouched.list.data()[i]) << "position list word " << i;
}

}  // namespace
