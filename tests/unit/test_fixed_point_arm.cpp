// The rounded product and its accumulation in the form the build uses (SMMULR/SMMLAR on
// ARM11) against their portable definitions: anchor values on every build, and on the
// ARM build a sweep of millions of operands through both forms.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "random_words.h"
#include "src_fixed_point.h"

namespace {

struct ProductCase {
    const char *name;
    int32_t a;
    int32_t b;
    int32_t expected;  // R(a, b)
};

class RoundedProductAnchor : public ::testing::TestWithParam<ProductCase> {};

TEST_P(RoundedProductAnchor, BothFormsGiveTheDefinedValue)
{
    const ProductCase &c = GetParam();
    EXPECT_EQ(srcfx::rounded_product_reference(c.a, c.b), c.expected);
    EXPECT_EQ(srcfx::rounded_product(c.a, c.b), c.expected);
    EXPECT_EQ(srcfx::rounded_product(c.b, c.a), c.expected);
    // Accumulating onto a value next to the wrap point carries into the sum exactly.
    EXPECT_EQ(srcfx::mac_rounded(INT32_MAX, c.a, c.b), srcfx::wrap_add(INT32_MAX, c.expected));
    EXPECT_EQ(srcfx::mac_rounded(INT32_MIN, c.a, c.b), srcfx::wrap_add(INT32_MIN, c.expected));
    EXPECT_EQ(srcfx::mac_rounded_reference(-7, c.a, c.b), srcfx::wrap_add(-7, c.expected));
}

constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

INSTANTIATE_TEST_SUITE_P(
    Table, RoundedProductAnchor,
    ::testing::Values(
        ProductCase{"MinTimesMinIsTheLargest", kMin, kMin, 1 << 30},
        ProductCase{"MinTimesMaxIsTheSmallest", kMin, kMax, 1 - (1 << 30)},
        ProductCase{"MaxTimesMax", kMax, kMax, (1 << 30) - 1},
        ProductCase{"MaxTimesOneRoundsToZero", kMax, 1, 0},
        ProductCase{"MaxTimesMinusOneRoundsToZero", kMax, -1, 0},
        ProductCase{"MinTimesMinusOneIsAHalfUp", kMin, -1, 1},
        ProductCase{"MinTimesOneIsMinusHalfUp", kMin, 1, 0},
        ProductCase{"MinusOneSquared", -1, -1, 0},
        ProductCase{"Zero", 0, kMin, 0},
        ProductCase{"PositiveTieRoundsUp", 1 << 16, 1 << 15, 1},
        ProductCase{"NegativeTieRoundsUp", -(1 << 16), 3 << 15, -1},
        ProductCase{"JustBelowPositiveTie", 1 << 16, (1 << 15) - 1, 0},
        ProductCase{"JustBeyondNegativeTie", -(1 << 16), (1 << 15) + 1, -1},
        ProductCase{"FullScaleTimesCentreTap", 16777214, 896663296, 3502591}),
    [](const ::testing::TestParamInfo<ProductCase> &info) { return std::string(info.param.name); });

#if defined(TGT_CPU_ARM11)

// Reproducible operands (the suites' shared generator).
using Operands = testsupport::RandomWords;

struct Mismatch {
    long count = 0;
    int32_t acc = 0, a = 0, b = 0;
    void note(int32_t acc_, int32_t a_, int32_t b_)
    {
        if (count++ == 0) {
            acc = acc_;
            a = a_;
            b = b_;
        }
    }
};

void compare(Mismatch &m, int32_t acc, int32_t a, int32_t b)
{
    if (srcfx::rounded_product(a, b) != srcfx::rounded_product_reference(a, b) ||
        srcfx::mac_rounded(acc, a, b) != srcfx::mac_rounded_reference(acc, a, b))
        m.note(acc, a, b);
}

#define EXPECT_NO_MISMATCH(m)                                                                \
    EXPECT_EQ((m).count, 0) << "first at acc=" << (m).acc << " a=" << (m).a << " b=" << (m).b

TEST(RoundedProductSweep, RandomOperandsMatchTheDefinition)
{
    Operands rng{UINT64_C(0x9e3779b97f4a7c15)};
    Mismatch m;
    for (long i = 0; i < 4000000; ++i) {
        const auto a = static_cast<int32_t>(rng.next());
        const auto b = static_cast<int32_t>(rng.next());
        compare(m, static_cast<int32_t>(rng.next()), a, b);
    }
    EXPECT_NO_MISMATCH(m);
}

// Products whose low word is exactly 2^31 (odd multiples of 2^31): every one is a tie
// between two results, of either sign, where a truncating or symmetric rounding differs.
TEST(RoundedProductSweep, TiesRoundUpForBothSigns)
{
    Operands rng{UINT64_C(0x243f6a8885a308d3)};
    Mismatch m;
    long ties = 0;
    for (long i = 0; i < 1000000; ++i) {
        // a = odd * 2^s and b = odd * 2^(31 - s), both below 2^30 in magnitude.
        const int s = 1 + static_cast<int>(rng.next() % 30);
        const int32_t odd_a = (static_cast<int32_t>(rng.next()) >> (s + 1)) | 1;
        const int32_t odd_b = (static_cast<int32_t>(rng.next()) >> (32 - s)) | 1;
        const int32_t a = odd_a * (INT32_C(1) << s);
        const int32_t b = odd_b * (INT32_C(1) << (31 - s));
        const int64_t p = static_cast<int64_t>(a) * b;
        ties += (static_cast<uint64_t>(p) & 0xffffffffu) == 0x80000000u;
        compare(m, static_cast<int32_t>(rng.next()), a, b);
    }
    EXPECT_NO_MISMATCH(m);
    EXPECT_EQ(ties, 1000000) << "every operand pair is an exact tie";
}

TEST(RoundedProductSweep, EdgeOperandsInEveryPairing)
{
    const int32_t edges[] = {kMin, kMin + 1, -(1 << 30), -65536, -65535, -32768, -2, -1, 0,
                             1, 2, 32767, 32768, 65535, 65536, 1 << 30, kMax - 1, kMax};
    Operands rng{UINT64_C(0x13198a2e03707344)};
    Mismatch m;
    for (int32_t a : edges)
        for (int32_t b : edges) {
            for (int32_t acc : edges)
                compare(m, acc, a, b);
            for (int k = 0; k < 64; ++k)
                compare(m, static_cast<int32_t>(rng.next()), a, b);
        }
    // Each edge value against random partners, in both operand positions.
    for (int32_t e : edges)
        for (int k = 0; k < 20000; ++k) {
            const auto r = static_cast<int32_t>(rng.next());
            const auto acc = static_cast<int32_t>(rng.next());
            compare(m, acc, e, r);
            compare(m, acc, r, e);
        }
    EXPECT_NO_MISMATCH(m);
}

#endif  // TGT_CPU_ARM11

}  // namespace
