// Differential suite of the packing stage: the exported operation, which hands 16-bit
// packing to the build's kernel (x86 vector kernels; the ARMv6 form under SRC_ZEL_ARM_OPT)
// and the 24-bit layouts to theirs (ARMv6), against the plain definition: the same byte
// count, every output byte and the guard zones around the output, at any output alignment;
// the stage samples untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "canary_buffer.h"
#include "random_words.h"
#include "src_kernels.h"
#include "src_reference.h"
#include "src_zel_internal.h"

namespace {


using testsupport::CanaryBuffer;
using testsupport::RandomWords;

struct PackCase {
    const char *name;
    int32_t width;
    int32_t pack24;
    int16_t channels;
    int16_t count;
    bool extreme;      // edge words half of the time (else stage samples near full scale)
    int32_t calls;
};

void PrintTo(const PackCase &c, std::ostream *os) { *os << c.name; }

class PackingKernels : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackingKernels, EveryByteMatchesTheDefinition)
{
    const PackCase &c = GetParam();
    if (!(c.width == 16 ? SRCKERN_PACK16 : SRCKERN_PACK24)) GTEST_SKIP() << "no packing kernel in this build";
    RandomWords rng{UINT64_C(0x2545f4914f6cdd1d) + static_cast<uint64_t>(c.channels * 1000 + c.count)};
    std::vector<int32_t> samples[SRC_MAX_CHANNELS];
    int32_t *in[SRC_MAX_CHANNELS] = {};
    const size_t bytes = static_cast<size_t>(c.count) * static_cast<size_t>(c.channels) * 4;
    for (int32_t call = 0; call < c.calls; ++call) {
        for (int ch = 0; ch < c.channels; ++ch) {
            samples[ch].resize(static_cast<size_t>(c.count) + 1);
            for (auto &v : samples[ch])
                v = c.extreme ? rng.extreme() : rng.in(-8400000, 8400000);
            in[ch] = samples[ch].data();
        }
        const std::vector<int32_t> before[2] = {samples[0], samples[c.channels - 1]};
        // The output may start at any byte: the caller's buffer has no alignment promise.
        for (size_t offset = 0; offset < 4; ++offset) {
            CanaryBuffer<uint8_t> ref(bytes + offset), opt(bytes + offset);
            int32_t ref_bytes = -1, opt_bytes = -1;
            ASSERT_EQ(srcfx::output_reference(in, c.count, &ref_bytes, c.width, c.channels, c.pack24,
                                              ref.data() + offset),
                      SRC_OK);
            ASSERT_EQ(src_output_proc(in, c.count, &opt_bytes, c.width, c.channels, c.pack24, opt.data() + offset),
                      SRC_OK);
            ASSERT_EQ(opt_bytes, ref_bytes);
            const uint8_t *a = ref.data() - 16;
            const uint8_t *b = opt.data() - 16;
            for (size_t i = 0; i < bytes + offset + 32; ++i)
                ASSERT_EQ(b[i], a[i]) << "call " << call << ", offset " << offset << ", byte "
                                      << static_cast<long>(i) - 16 - static_cast<long>(offset);
        }
        EXPECT_EQ(samples[0], before[0]);
        EXPECT_EQ(samples[c.channels - 1], before[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PackingKernels,
    ::testing::Values(PackCase{"StereoChainBlock", 16, 0, 2, 140, false, 20},
                      PackCase{"StereoExtremeWords", 16, 0, 2, 139, true, 40},
                      PackCase{"MonoExtremeWords", 16, 1, 1, 517, true, 20},
                      PackCase{"TrioSevenSamples", 16, 0, 3, 7, true, 50},
                      PackCase{"OctoExtremeWords", 16, 0, 8, 281, true, 10},
                      PackCase{"OctoOneSample", 16, 0, 8, 1, true, 50},
                      PackCase{"StereoEightSamples", 16, 0, 2, 8, true, 50},
                      PackCase{"StereoNineSamples", 16, 0, 2, 9, true, 50},
                      PackCase{"StereoNothing", 16, 0, 2, 0, true, 2},
                      PackCase{"Packed24StereoChainBlock", 24, 1, 2, 140, false, 20},
                      PackCase{"Packed24StereoExtremeWords", 24, 1, 2, 139, true, 20},
                      PackCase{"Packed24MonoOneSample", 24, 1, 1, 1, true, 20},
                      PackCase{"Packed24OctoExtremeWords", 24, 1, 8, 77, true, 10},
                      PackCase{"Packed24Nothing", 24, 1, 3, 0, true, 2},
                      PackCase{"Word24FiveExtremeWords", 24, 0, 5, 33, true, 10},
                      PackCase{"Word24StereoChainBlock", 24, 0, 2, 140, false, 10},
                      PackCase{"Word24OctoOneSample", 24, 0, 8, 1, true, 20}),
    [](const ::testing::TestParamInfo<PackCase> &info) { return std::string(info.param.name); });

// ---- every count with and without a remainder, every channel count --------------------------

// Random words, most of them far outside the 24-bit range, so that both clamps and the
// rounding of every sample are compared; counts with and without a remainder.
TEST(PackingKernelCounts, Pcm16MatchesThePlainDefinition)
{
    if (!SRCKERN_PACK16) GTEST_SKIP() << "no packing kernel in this build";
    RandomWords rng{5};
    for (int channels = 1; channels <= SRC_MAX_CHANNELS; ++channels) {
        for (const int count : {0, 1, 3, 4, 7, 8, 139, 140, 256}) {
            std::vector<std::vector<int32_t>> samples(SRC_MAX_CHANNELS, std::vector<int32_t>(256));
            int32_t *in[SRC_MAX_CHANNELS];
            for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
                for (auto &v : samples[ch]) v = (rng.next() & 3) == 0 ? rng.word() : static_cast<int32_t>(rng.next() >> 8) - (1 << 23);
                in[ch] = samples[ch].data();
            }
            CanaryBuffer<uint8_t> a(static_cast<size_t>(2 * 256 * channels)), b(static_cast<size_t>(2 * 256 * channels));
            int32_t bytes_a = -1, bytes_b = -1;
            ASSERT_EQ(srcfx::output_reference(in, static_cast<int16_t>(count), &bytes_a, 16, static_cast<int16_t>(channels),
                                              0, a.data()),
                      SRC_OK);
            ASSERT_EQ(src_output_proc(in, static_cast<int16_t>(count), &bytes_b, 16, static_cast<int16_t>(channels), 0,
                                      b.data()),
                      SRC_OK);
            ASSERT_EQ(bytes_b, bytes_a);
            ASSERT_TRUE(a.guards_intact() && b.guards_intact());
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(b[i], a[i]) << channels << " channels, count " << count << ", byte " << i;
        }
    }
}

}  // namespace
