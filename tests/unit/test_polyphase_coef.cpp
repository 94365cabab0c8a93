// The exported interpolation prototype: every integer property its users rely on.
//
// The pinned entries, the shape, the sums and the per-instant tap bounds. The response of the
// prototype is measured by tools/design_polyphase_coef.py --check, which CTest runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "polyphase_model.h"
#include "src_zel_internal.h"

namespace {

using polymodel::kLast;

TEST(PolyphaseCoef, PinnedEntries)
{
    for (const auto &[index, value] : polymodel::kPinned)
        EXPECT_EQ(src_polyphase_coef[index], value) << "entry " << index;
}

TEST(PolyphaseCoef, CentreIsTheLargestAnd451TheMostNegative)
{
    for (int i = 1; i <= kLast; ++i)
        EXPECT_LT(src_polyphase_coef[i], src_polyphase_coef[0]) << "entry " << i;
    for (int i = 0; i <= kLast; ++i) {
        if (i != 451) {
            EXPECT_GT(src_polyphase_coef[i], src_polyphase_coef[451]) << "entry " << i;
        }
    }
}

// Positive from 0 to 328, negative from 329 to 675, positive from 676 to the end: exactly two
// changes of sign and no zero entry.
TEST(PolyphaseCoef, SignPattern)
{
    for (int i = 0; i <= kLast; ++i) {
        const bool negative = i >= 329 && i <= 675;
        if (negative) {
            EXPECT_LT(src_polyphase_coef[i], 0) << "entry " << i;
        } else {
            EXPECT_GT(src_polyphase_coef[i], 0) << "entry " << i;
        }
    }
}

// Both halves, the centre once: 2561 points.
TEST(PolyphaseCoef, FullPrototypeSum)
{
    int64_t sum = 0;
    for (int i = 1; i <= kLast; ++i)
        sum += src_polyphase_coef[i];
    EXPECT_EQ(2 * sum + src_polyphase_coef[0], INT64_C(136273405888));
}

// Every kernel the stage can build, taken from the stage's kernel area: the taps add up to
// 532316238 .. 532318395 (0.99152 * 2^29 within 0.0002 %), and their absolute values to at
// most 731697034, which keeps any sum of 11 rounded products inside 32 bits.
TEST(PolyphaseCoef, EveryKernelWithinTapBounds)
{
    int32_t taps[SRC_POLY_TAP_NUM];
    int32_t in[256 + 10] = {};
    int32_t out[1];
    int32_t *ins[SRC_MAX_CHANNELS] = {in};
    int32_t *outs[SRC_MAX_CHANNELS] = {out};
    src_polyphase_ctx poly{SRC_POLY_COEF_NUM, SRC_POLY_PHASE_NUM, SRC_POLY_SIDE_TAPS, SRC_POLY_TAP_NUM,
                           src_polyphase_coef, taps};
    int64_t lowest = INT64_MAX, highest = INT64_MIN, widest = 0;
    for (int32_t v = 0; v < 65536; ++v) {
        int16_t read_idx = 0;
        ASSERT_EQ(src_polyphase_proc(&poly, 1, SRC_PATH_UP2_POLY, 1, &read_idx, 1, &v, ins, outs), SRC_OK);
        polymodel::Kernel k{};
        for (int t = 0; t < SRC_POLY_TAP_NUM; ++t)
            k[static_cast<std::size_t>(t)] = taps[t];
        const int64_t sum = polymodel::tap_sum(k);
        const int64_t abs_sum = polymodel::abs_tap_sum(k);
        ASSERT_GE(sum, 532316238) << "phase " << (v >> 8) << " fraction " << (v & 255);
        ASSERT_LE(sum, 532318395) << "phase " << (v >> 8) << " fraction " << (v & 255);
        ASSERT_LE(abs_sum, 731697034) << "phase " << (v >> 8) << " fraction " << (v & 255);
        lowest = sum < lowest ? sum : lowest;
        highest = sum > highest ? sum : highest;
        widest = abs_sum > widest ? abs_sum : widest;
    }
    RecordProperty("tap_sum_lowest", std::to_string(lowest));
    RecordProperty("tap_sum_highest", std::to_string(highest));
    RecordProperty("abs_tap_sum_highest", std::to_string(widest));
}

}  // namespace
