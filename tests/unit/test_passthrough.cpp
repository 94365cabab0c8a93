// Equal-rate pass-through: de-interleave to stage samples, 16-bit brought to 24-bit scale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canary_buffer.h"
#include "src_zel_internal.h"

namespace {

using testsupport::CanaryBuffer;

// One guarded buffer for each possible channel, plus the pointer array that the call under test
// takes. A test may null an entry of ptrs and still inspect the buffer through bufs. A copy of
// this struct would keep pointers into the original's buffers.
struct Outputs {
    explicit Outputs(std::size_t n)
    {
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            // The pointer is taken after the assignment, because it must address the storage the
            // finished buffer holds.
            bufs[ch] = CanaryBuffer<int32_t>(n);
            ptrs[ch] = bufs[ch].data();
        }
    }
    std::vector<int32_t> channel(int ch, std::size_t n) const
    {
        return std::vector<int32_t>(bufs[ch].data(), bufs[ch].data() + n);
    }
    CanaryBuffer<int32_t> bufs[SRC_MAX_CHANNELS];
    int32_t *ptrs[SRC_MAX_CHANNELS];
};

TEST(Passthrough, SixteenBitSamplesAreScaledExactly)
{
    const std::vector<int16_t> in{-32768, -1, 32767, 0, 1, 12345};
    Outputs out(8);
    ASSERT_EQ(src_passthrough_proc(6, 16, 1, in.data(), out.ptrs), SRC_OK);
    // Each sample is multiplied by 256, so 12345 becomes 3160320 and 32767 becomes 8388352, not
    // the 24-bit maximum 8388607.
    EXPECT_EQ(out.channel(0, 6), (std::vector<int32_t>{-8388608, -256, 8388352, 0, 256, 3160320}));
    // The buffer has 8 entries and 6 are written, so entries 6 and 7 must still hold the canary.
    EXPECT_TRUE(out.bufs[0].canary_from(6));
    EXPECT_TRUE(out.bufs[0].guards_intact());
}

// Words are copied bit for bit, also outside the 24-bit range (the packing stage clamps).
TEST(Passthrough, WordsAreCopiedUnchanged)
{
    const std::vector<int32_t> in{INT32_MIN, INT32_MAX, 8388608, -8388609, -1, 0x00ABCDEF};
    Outputs out(8);
    ASSERT_EQ(src_passthrough_proc(6, 24, 1, in.data(), out.ptrs), SRC_OK);
    EXPECT_EQ(out.channel(0, 6), in);
    EXPECT_TRUE(out.bufs[0].canary_from(6));
}

// Sample k of channel ch comes from element k * channels + ch; a full block of 8 channels
// fills exactly count entries of each buffer.
TEST(Passthrough, DeinterleavesEveryChannel)
{
    for (int width : {16, 24}) {
        std::vector<int16_t> in16(128 * 8);
        std::vector<int32_t> in24(128 * 8);
        for (int i = 0; i < 128 * 8; ++i) {
            // Runs from -20000 to 17851 over the 1024 elements, so nothing wraps in 16 bits and
            // every element differs; a swapped channel or index therefore shows.
            in16[i] = static_cast<int16_t>(i * 37 - 20000);
            in24[i] = i * 8191 - 4000000;
        }
        Outputs out(128);
        // The cast gives both arms of the conditional the common type const void *; int16_t and
        // int32_t pointers have none of their own.
        ASSERT_EQ(src_passthrough_proc(128, width, 8, width == 16 ? static_cast<const void *>(in16.data()) : in24.data(),
                                       out.ptrs),
                  SRC_OK);
        for (int ch = 0; ch < 8; ++ch) {
            // For example k = 1, ch = 2 reads element 10: -19630 at width 16, expected as
            // -5025280.
            for (int k = 0; k < 128; ++k)
                ASSERT_EQ(out.bufs[ch][k], width == 16 ? 256 * in16[k * 8 + ch] : in24[k * 8 + ch]) << ch << " " << k;
            EXPECT_TRUE(out.bufs[ch].guards_intact());
        }
    }
}

TEST(Passthrough, CountZeroWritesNothing)
{
    const std::vector<int16_t> in(16, 5);
    Outputs out(4);
    EXPECT_EQ(src_passthrough_proc(0, 16, 2, in.data(), out.ptrs), SRC_OK);
    EXPECT_TRUE(out.bufs[0].canary_from(0));
    EXPECT_TRUE(out.bufs[1].canary_from(0));
}

// The channel count is not checked here: 0 or below moves nothing and reads no output pointer.
TEST(Passthrough, NoChannelsReadsNoOutputPointer)
{
    const std::vector<int16_t> in(16, 5);
    EXPECT_EQ(src_passthrough_proc(8, 16, 0, in.data(), nullptr), SRC_OK);
    EXPECT_EQ(src_passthrough_proc(8, 24, -3, in.data(), nullptr), SRC_OK);
    Outputs out(8);
    // With two channels entry 2 is the first one not needed, so a null there must not cause an
    // error.
    out.ptrs[2] = nullptr;
    EXPECT_EQ(src_passthrough_proc(8, 16, 2, in.data(), out.ptrs), SRC_OK);
}

struct Args {
    int32_t count;
    int32_t width;
    int32_t channels;
    const void *in;
    int32_t *const *out;
};

// spoil breaks one valid call. It is a plain function pointer, so the lambdas in the table cannot
// capture anything.
struct CheckCase {
    const char *name;
    void (*spoil)(Args &, Outputs &);
    int32_t expect;
};

// Cases that break several arguments pin the order of the checks: count before width, width before
// the input pointer, and the input pointer before the upper channel limit.
const CheckCase kChecks[] = {
    {"count_negative", [](Args &a, Outputs &) { a.count = -1; }, SRC_ERR_IN_COUNT},
    {"count_negative_before_everything_else",
     [](Args &a, Outputs &) {
         a.count = -128;
         a.width = 8;
         a.in = nullptr;
         a.out = nullptr;
     },
     SRC_ERR_IN_COUNT},
    {"width_8", [](Args &a, Outputs &) { a.width = 8; }, SRC_ERR_WIDTH},
    {"width_32", [](Args &a, Outputs &) { a.width = 32; }, SRC_ERR_WIDTH},
    {"width_before_in_null",
     [](Args &a, Outputs &) {
         a.width = 0;
         a.in = nullptr;
     },
     SRC_ERR_WIDTH},
    {"in_null", [](Args &a, Outputs &) { a.in = nullptr; }, SRC_ERR_NULL},
    {"out_array_null", [](Args &a, Outputs &) { a.out = nullptr; }, SRC_ERR_NULL},
    {"out_of_last_channel_null", [](Args &, Outputs &o) { o.ptrs[3] = nullptr; }, SRC_ERR_NULL},
    // More channels than the pointer array holds would read past it.
    {"channels_9", [](Args &a, Outputs &) { a.channels = 9; }, SRC_ERR_CHANNELS},
    {"channels_after_in_null",
     [](Args &a, Outputs &) {
         a.channels = 9;
         a.in = nullptr;
     },
     SRC_ERR_NULL},
};

class PassthroughChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PassthroughChecks, FailsWithoutWriting)
{
    const CheckCase &c = GetParam();
    const std::vector<int32_t> in(128 * 4, 77);
    Outputs out(128);
    // a.out refers to out.ptrs itself, so a case that nulls an entry there still reaches the call.
    Args a{128, 24, 4, in.data(), out.ptrs};
    c.spoil(a, out);
    EXPECT_EQ(src_passthrough_proc(a.count, a.width, a.channels, a.in, a.out), c.expect);
    // Every buffer is checked, not just the one at fault: with the pointer of channel 3 null,
    // channels 0 to 2 must also be untouched, so validation has to finish before the first sample
    // is copied.
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        EXPECT_TRUE(out.bufs[ch].canary_from(0)) << ch;
        EXPECT_TRUE(out.bufs[ch].guards_intact()) << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PassthroughChecks, ::testing::ValuesIn(kChecks),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
