// Widening of unsigned 8-bit input (128 = zero) to signed 16-bit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canary_buffer.h"
#include "src_zel_internal.h"

namespace {

using testsupport::CanaryBuffer;

// One table row: a single input byte and the 16-bit value expected for it; `name` becomes the
// test's suffix.
struct WidenCase {
    const char *name;
    uint8_t in;
    int16_t out;
};

class Widening : public ::testing::TestWithParam<WidenCase> {};

TEST_P(Widening, SampleValue)
{
    const WidenCase &c = GetParam();
    CanaryBuffer<int16_t> out(1);
    // One frame of one channel, so the address of the single byte serves as the whole input.
    // ASSERT stops here on failure, before out[0] is compared.
    ASSERT_EQ(src_tansform_8bitTo16bit(&c.in, out.data(), 1, 1), SRC_OK);
    EXPECT_EQ(out[0], c.out);
    EXPECT_TRUE(out.guards_intact());
}

// The rows follow (in - 128) * 256: 127 gives -256, 255 gives 32512. They cover both ends and the
// neighbours of zero. Names must stay unique, as gtest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Table, Widening,
                         ::testing::Values(WidenCase{"byte_0", 0, -32768}, WidenCase{"byte_127", 127, -256},
                                           WidenCase{"byte_128", 128, 0}, WidenCase{"byte_129", 129, 256},
                                           WidenCase{"byte_255", 255, 32512}),
                         [](const auto &info) { return std::string(info.param.name); });

// Every byte value, in order, interleaving kept.
TEST(WideningBlock, AllByteValuesInOrder)
{
    // Input falls from 255 to 0, so out[0] is 32512 and out[255] is -32768. A descending ramp
    // keeps position and value distinct, and 128 frames of 2 channels cover all 256 bytes.
    std::vector<uint8_t> in(256);
    for (int i = 0; i < 256; ++i)
        in[i] = static_cast<uint8_t>(255 - i);
    CanaryBuffer<int16_t> out(256);
    ASSERT_EQ(src_tansform_8bitTo16bit(in.data(), out.data(), 128, 2), SRC_OK);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(out[i], (255 - i - 128) * 256) << i;
    EXPECT_TRUE(out.guards_intact());
}

// 3 frames of 3 channels: all 9 samples and nothing beyond them.
TEST(WideningBlock, OddSampleCountWritesExactlyThoseSamples)
{
    // Two bytes more than the 3 x 3 samples asked for, so a loop that rounds the count up has
    // input to read and leaves a trace in out[9] or out[10].
    const std::vector<uint8_t> in{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    CanaryBuffer<int16_t> out(11);
    ASSERT_EQ(src_tansform_8bitTo16bit(in.data(), out.data(), 3, 3), SRC_OK);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], (i - 128) * 256);
    EXPECT_TRUE(out.canary_from(9));
    EXPECT_TRUE(out.guards_intact());
}

// No sample to widen: success without writing. The count is the 32-bit product, so 65536
// frames of 65536 channels wrap to 0.
TEST(WideningBlock, EmptyCountsWriteNothing)
{
    // A byte of 200 would widen to 18432, so a stray write shows against the canary.
    const std::vector<uint8_t> in(4, 200);
    for (auto [frames, channels] : {std::pair{0, 2}, std::pair{4, 0}, std::pair{0, 0}, std::pair{65536, 65536}}) {
        CanaryBuffer<int16_t> out(4);
        EXPECT_EQ(src_tansform_8bitTo16bit(in.data(), out.data(), frames, channels), SRC_OK) << frames << "x" << channels;
        EXPECT_TRUE(out.canary_from(0));
        EXPECT_TRUE(out.guards_intact());
    }
}

// One row of arguments to be refused; the flags replace a valid buffer with a null pointer.
struct CheckCase {
    const char *name;
    bool in_null;
    bool out_null;
    int32_t frames;
    int32_t channels;
    int32_t expect;
};

class WideningChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(WideningChecks, FailsWithoutWriting)
{
    const CheckCase &c = GetParam();
    const std::vector<uint8_t> in(16, 1);
    CanaryBuffer<int16_t> out(16);
    // Both buffers hold 16 samples, more than the 4 x 2 of the rows, so the refusal comes from the
    // argument under test and not from a short buffer.
    EXPECT_EQ(src_tansform_8bitTo16bit(c.in_null ? nullptr : in.data(), c.out_null ? nullptr : out.data(), c.frames,
                                       c.channels),
              c.expect);
    EXPECT_TRUE(out.canary_from(0));
    EXPECT_TRUE(out.guards_intact());
}

// The mixed rows fix the order of the checks: null is reported before a negative count. In
// both_negative the product is +8, so testing the product alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Table, WideningChecks,
    ::testing::Values(CheckCase{"in_null", true, false, 4, 2, SRC_ERR_NULL},
                      CheckCase{"out_null", false, true, 4, 2, SRC_ERR_NULL},
                      CheckCase{"in_null_before_negative_frames", true, false, -1, 2, SRC_ERR_NULL},
                      CheckCase{"out_null_before_negative_channels", false, true, 4, -1, SRC_ERR_NULL},
                      CheckCase{"frames_negative", false, false, -1, 2, SRC_ERR_STATE},
                      CheckCase{"channels_negative", false, false, 4, -2, SRC_ERR_STATE},
                      CheckCase{"both_negative", false, false, -4, -2, SRC_ERR_STATE}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
