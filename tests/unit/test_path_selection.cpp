// Path selection: the chain that a pair of rates selects.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "src_zel_internal.h"

namespace {

struct PathCase {
    const char *name;
    int32_t in_rate;
    int32_t out_rate;
    int16_t path;
};

class PathSelection : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathSelection, SelectsCodeAndWritesOnlyIt)
{
    const PathCase &c = GetParam();
    // Only the middle slot is passed. The neighbours reveal a store wider than 16 bits or one at
    // the wrong offset.
    int16_t slots[3] = {0x5A5A, 0x5A5A, 0x5A5A};
    EXPECT_EQ(src_proctypedef(c.in_rate, c.out_rate, &slots[1]), SRC_OK);
    EXPECT_EQ(slots[1], c.path);
    EXPECT_EQ(slots[0], 0x5A5A);
    EXPECT_EQ(slots[2], 0x5A5A);
}

// Rows sit on and one step beside each boundary. From 8000, an output of 32000 is exactly four
// times and needs no second doubling, while 32001 does. 32003 to 8000 is slightly more than a
// quarter down and still takes the same path as the exact quarter.
const PathCase kPathCases[] = {
    {"Up44100To48000", 44100, 48000, SRC_PATH_UP2_POLY},
    {"Down48000To44100", 48000, 44100, SRC_PATH_UP2_POLY},
    {"Down192000To176400HighInput", 192000, 176400, SRC_PATH_PRE_POLY},
    {"Down100000To99999AtThreshold", 100000, 99999, SRC_PATH_UP2_POLY},
    {"Down100001To100000AboveThreshold", 100001, 100000, SRC_PATH_PRE_POLY},
    {"UpExactlyFour8000To32000", 8000, 32000, SRC_PATH_UP2_POLY},
    {"UpBeyondFour8000To32001", 8000, 32001, SRC_PATH_UP2_POLY_UP2},
    {"UpLargest8000To192000", 8000, 192000, SRC_PATH_UP2_POLY_UP2},
    {"UpJustBelowTwo8000To15999", 8000, 15999, SRC_PATH_UP2_POLY},
    {"UpExactlyTwo8000To16000", 8000, 16000, SRC_PATH_UP2_ONLY},
    {"UpJustAboveTwo8000To16001", 8000, 16001, SRC_PATH_UP2_POLY},
    {"UpByOneHz8000To8001", 8000, 8001, SRC_PATH_UP2_POLY},
    {"Equal48000", 48000, 48000, SRC_PATH_COPY},
    {"EqualLowest8000", 8000, 8000, SRC_PATH_COPY},
    {"EqualHighest192000", 192000, 192000, SRC_PATH_COPY},
    {"DownExactlyTwo16000To8000", 16000, 8000, SRC_PATH_DOWN2_ONLY},
    {"DownExactlyTwo48000To24000", 48000, 24000, SRC_PATH_DOWN2_ONLY},
    {"DownExactlyTwo192000To96000", 192000, 96000, SRC_PATH_DOWN2_ONLY},
    {"DownJustBelowTwoLowInput48000To24001", 48000, 24001, SRC_PATH_UP2_POLY},
    {"DownJustBelowTwoHighInput192000To96001", 192000, 96001, SRC_PATH_PRE_POLY},
    {"DownJustBeyondTwo192000To95999", 192000, 95999, SRC_PATH_PRE_POLY_DOWN2},
    {"DownExactlyQuarter32000To8000", 32000, 8000, SRC_PATH_DOWN2_POLY_DOWN2},
    {"DownJustBelowQuarter32000To8001", 32000, 8001, SRC_PATH_PRE_POLY_DOWN2},
    {"DownBeyondQuarter32001To8000", 32001, 8000, SRC_PATH_DOWN2_POLY_DOWN2},
    {"DownTruncatedQuarter32003To8000", 32003, 8000, SRC_PATH_DOWN2_POLY_DOWN2},
    {"DownByThree48000To16000", 48000, 16000, SRC_PATH_PRE_POLY_DOWN2},
    {"DownLargest192000To8000", 192000, 8000, SRC_PATH_DOWN2_POLY_DOWN2},
};

INSTANTIATE_TEST_SUITE_P(Boundaries, PathSelection, ::testing::ValuesIn(kPathCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The regions of rate pairs, written as whole-number inequalities rather than as the
// ordered rules: both must agree on every pair of valid rates.
int16_t path_of_region(int64_t in, int64_t out)
{
    // The tests run from the highest output rate down, and each relies on the earlier ones having
    // failed: the next line therefore covers ratios above two up to and including four.
    // Multiplying instead of dividing keeps fractions from being truncated.
    if (out > 4 * in) return SRC_PATH_UP2_POLY_UP2;
    if (2 * in < out) return SRC_PATH_UP2_POLY;
    if (out == 2 * in) return SRC_PATH_UP2_ONLY;
    if (in < out) return SRC_PATH_UP2_POLY;
    if (out == in) return SRC_PATH_COPY;
    // Only outputs below the input get here. An input of exactly 100000 still counts as low;
    // 100001 is the first to take the other path.
    if (in < 2 * out) return in > 100000 ? SRC_PATH_PRE_POLY : SRC_PATH_UP2_POLY;
    if (in == 2 * out) return SRC_PATH_DOWN2_ONLY;
    // Here the input is more than twice the output. From 32000, an output of 8000 gives 32000 <=
    // 32000 and the first path; 8001 gives 32004 and the second.
    return 4 * out <= in ? SRC_PATH_DOWN2_POLY_DOWN2 : SRC_PATH_PRE_POLY_DOWN2;
}

TEST(PathSelectionSweep, EveryOutputRateAgreesWithTheRegions)
{
    // 99999, 100000 and 100001 surround the input threshold, the one rule that depends on the
    // input rate itself rather than on the ratio.
    const int32_t inputs[] = {8000, 11025, 22050, 32000, 44100, 48000, 99999, 100000, 100001,
                              176400, 192000};
    for (int32_t in : inputs) {
        for (int32_t out = SRC_MIN_RATE; out <= SRC_MAX_RATE; ++out) {
            // The return code is not looked at in this sweep. A call that wrote nothing would
            // leave -1 here, which is then compared with the region's code like any other result.
            int16_t path = -1;
            src_proctypedef(in, out, &path);
            // FAIL returns from the test body, so the sweep stops at the first pair that disagrees
            // and reports only that one.
            if (path != path_of_region(in, out)) {
                FAIL() << in << " -> " << out << " gave " << path << ", region "
                       << path_of_region(in, out);
            }
        }
    }
}

}  // namespace
