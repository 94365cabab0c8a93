// The rig shared by the differential suites (tests/unit/test_<stage>_kernels.cpp): a stage
// is run twice from identical state, once through its exported operation (which hands the
// arithmetic to the build's kernel where there is one) and once through its plain definition
// (src_reference.h), and everything either may touch is compared word for word, guard zones
// included. Random data comes from RandomWords, buffers are CanaryBuffers.
#ifndef TESTS_SUPPORT_DIFFERENTIAL_H
#define TESTS_SUPPORT_DIFFERENTIAL_H

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <tuple>

#include "canary_buffer.h"
#include "random_words.h"
#include "src_zel.h"

namespace testsupport {

// Two buffers, guard zones included, equal word for word; `what` and `index` name the
// buffer in the failure message.
template <class T>
::testing::AssertionResult same_words(const char *what, int index, const CanaryBuffer<T> &a,
                                      const CanaryBuffer<T> &b)
{
    const std::vector<T> &ra = a.raw();
    const std::vector<T> &rb = b.raw();
    if (ra.size() != rb.size())
        return ::testing::AssertionFailure() << what << " " << index << ": sizes differ";
    const long guard = static_cast<long>((ra.size() - a.size()) / 2);
    for (size_t i = 0; i < ra.size(); ++i)
        if (ra[i] != rb[i])
            return ::testing::AssertionFailure() << what << " " << index << ", word " << static_cast<long>(i) - guard
                                                 << ": " << +ra[i] << " vs " << +rb[i];
    return ::testing::AssertionSuccess();
}

// The usable part of a buffer filled with random words.
template <class T>
void fill_words(CanaryBuffer<T> &b, RandomWords &rng)
{
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<T>(rng.word());
}

// The sample layouts every filter's stream runs through: width and channel count.
struct Shape {
    const char *name;
    int width;
    int channels;
};

inline void PrintTo(const Shape &v, std::ostream *os) { *os << v.name; }

inline constexpr Shape kShapes[] = {{"W16Mono", 16, 1}, {"W16Stereo", 16, 2}, {"W24Stereo", 24, 2},
                                    {"W24Octo", 24, 8}, {"W16Octo", 16, 8}, {"W16Quintet", 16, 5}};

// One copy of a filter stage's state: its context, 8 rings and 8 output buffers behind guard
// zones, and the output pointers handed to the stage.
template <class Ctx>
struct FilterSide {
    Ctx ctx{};
    CanaryBuffer<int32_t> rings[SRC_MAX_CHANNELS];
    CanaryBuffer<int32_t> outs[SRC_MAX_CHANNELS];
    int32_t *out_ptrs[SRC_MAX_CHANNELS];
};

// Test name of a (filter, case) parameter pair: the two rows' names joined by "_".
struct PairName {
    template <class Filter, class Case>
    std::string operator()(const ::testing::TestParamInfo<std::tuple<Filter, Case>> &info) const
    {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    }
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_DIFFERENTIAL_H
