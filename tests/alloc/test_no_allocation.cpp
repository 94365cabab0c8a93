// No allocation: this executable replaces malloc, calloc, realloc, free (and the aligned
// forms) with counting wrappers around the C library's own (alloc_hooks.c), and shows that
// query, init and thousands of process calls on every path, in both modes and for every
// input width, call none of them. The wrappers count only while the flag is set, so the
// test's own containers and GoogleTest allocate as they like outside the measured calls.
//
// Built only where the C library is glibc and no sanitizer replaces the allocator itself.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <cstdlib>
#include <vector>

#include "instance.h"
#include "streams.h"

#include "alloc_hooks.h"

namespace {

using srctest::Config;

// Counts the allocator calls that f makes.
template <typename F>
long allocations_in(F f)
{
    alloc_hooks_calls = 0;
    alloc_hooks_counting = 1;
    f();
    alloc_hooks_counting = 0;
    return alloc_hooks_calls;
}

TEST(AllocatorWrappers, SeeAnAllocation)
{
    // volatile: the pair must not be optimised away.
    void *volatile p = nullptr;
    const long n = allocations_in([&] { p = std::malloc(16); std::free(p); });
    EXPECT_EQ(n, 2);
}

struct Case {
    const char *name;
    int32_t in_rate, out_rate, mode, frame_len;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class NoAllocation : public ::testing::TestWithParam<Case> {};

TEST_P(NoAllocation, QueryInitAndThousandsOfCalls)
{
    const Case &c = GetParam();
    for (int32_t in_width : {8, 16, 24}) {
        Config cfg;
        cfg.in_rate = c.in_rate;
        cfg.out_rate = c.out_rate;
        cfg.channels = 2;
        cfg.in_width = in_width;
        cfg.out_width = in_width == 24 ? 24 : 16;
        cfg.mode = c.mode;
        cfg.frame_len = c.frame_len;

        src_mem_table probe{};
        probe.frame_len = cfg.frame_len;
        EXPECT_EQ(allocations_in([&] {
                      src_query_zel_mem(&probe, cfg.in_rate, cfg.out_rate, cfg.channels, cfg.in_width,
                                        cfg.out_width, cfg.pack24, cfg.mode);
                  }),
                  0) << "query, width " << in_width;

        srctest::Layout layout;
        layout.init = false;
        srctest::Instance inst(cfg, layout);
        ASSERT_EQ(inst.query_result(), SRC_OK);
        int32_t rc = -1;
        EXPECT_EQ(allocations_in([&] { rc = inst.init(); }), 0) << "init, width " << in_width;
        ASSERT_EQ(rc, SRC_OK);

        std::vector<uint8_t> input(srctest::input_bytes_per_call(cfg));
        std::vector<uint8_t> output(static_cast<size_t>(inst.table().out_buf_size));
        srctest::Noise noise(11);
        srctest::fill_noise(input, in_width, noise, 1);
        int32_t failures = 0;
        EXPECT_EQ(allocations_in([&] {
                      for (int call = 0; call < 2000; ++call) {
                          if (inst.process(input.data(), output.data()) != SRC_OK) ++failures;
                      }
                  }),
                  0) << "process, width " << in_width;
        EXPECT_EQ(failures, 0) << "width " << in_width;
    }
}

std::vector<Case> cases()
{
    std::vector<Case> v;
    for (const srctest::PathRates &p : srctest::kPathRates) v.push_back({p.name, p.in_rate, p.out_rate, 0, SRC_BLOCK_LEN});
    v.push_back({"Fast_44100to48000", 44100, 48000, SRC_MODE_FAST, 100});
    v.push_back({"Fast_96000to8000", 96000, 8000, SRC_MODE_FAST, 32});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Paths, NoAllocation, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
