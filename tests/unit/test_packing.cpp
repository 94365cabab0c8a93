// Output packing: rounding, saturation, interleave and the three output layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "canary_buffer.h"
#include "src_zel_internal.h"

namespace {

using testsupport::CanaryBuffer;

// Ties the width and pack24 arguments of src_output_proc to the bytes one packed sample must
// occupy, so a test can work out sizes and offsets without asking the code under test.
struct Layout {
    const char *name;
    int32_t width;
    int32_t pack24;
    int bytes;
};

const Layout kPcm16{"pcm16", 16, 0, 2};
const Layout kPacked24{"packed24", 24, 1, 3};
const Layout kWord24{"word24", 24, 0, 4};

// Packs one channel of samples and returns the bytes written (checked against byte_count).
std::vector<uint8_t> pack(const Layout &l, const std::vector<int32_t> &v)
{
    // src_output_proc takes pointers to non-const samples, hence the cast. The remaining entries
    // are null, which a one-channel call must tolerate.
    int32_t *in[SRC_MAX_CHANNELS] = {const_cast<int32_t *>(v.data())};
    // Four bytes per sample is the widest layout, and the 8 spare bytes leave canaries behind the
    // data even then. Two pcm16 samples fill 4 of the 16 + 8 bytes.
    CanaryBuffer<uint8_t> out(v.size() * 4 + 8);
    // No valid call reports -1, so a count that was never stored fails the comparison below.
    int32_t bytes = -1;
    EXPECT_EQ(src_output_proc(in, static_cast<int16_t>(v.size()), &bytes, l.width, 1, l.pack24, out.data()), SRC_OK);
    EXPECT_EQ(bytes, static_cast<int32_t>(v.size()) * l.bytes);
    EXPECT_TRUE(out.canary_from(static_cast<std::size_t>(bytes)));
    EXPECT_TRUE(out.guards_intact());
    return std::vector<uint8_t>(out.data(), out.data() + bytes);
}

// Rebuilds a signed sample from its low `bytes` bytes, lowest first, whatever the host's byte
// order. The pcm16 bytes FE FF give 0xFFFE; bit 15 is set, so the upper half is filled with ones
// and the result is -2.
int32_t read_le(const uint8_t *p, int bytes)
{
    uint32_t u = 0;
    for (int i = 0; i < bytes; ++i)
        u |= static_cast<uint32_t>(p[i]) << (8 * i);
    // A four-byte sample already carries its sign in bit 31. The bound also keeps the fill below
    // from shifting a 32-bit value by 32, which is undefined.
    if (bytes < 4 && (u & (1u << (8 * bytes - 1))) != 0)
        u |= ~0u << (8 * bytes);
    return static_cast<int32_t>(u);
}

// `in` is the stage sample before packing, and `out` is the packed value after sign extension by
// read_le, so one table serves all three layouts.
struct ValueCase {
    const char *name;
    Layout layout;
    int32_t in;
    int32_t out;
};

class PackingValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(PackingValue, RoundsAndClamps)
{
    const ValueCase &c = GetParam();
    const std::vector<uint8_t> b = pack(c.layout, {c.in});
    // Must stop the test on failure, because read_le would otherwise index past the end of a short
    // vector.
    ASSERT_EQ(b.size(), static_cast<std::size_t>(c.layout.bytes));
    EXPECT_EQ(read_le(b.data(), c.layout.bytes), c.out);
}

// The cases sit in pairs on either side of each edge. For pcm16, 8388479 + 128 = 8388607 shifts to
// 32767 unaided, while 8388480 + 128 = 8388608 shifts to 32768 and needs the clamp. INT32_MAX must
// also give 32767, although adding 128 to it does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, PackingValue,
    ::testing::Values(
        // 16-bit: (v + 128) >> 8, halves upward, then clamped.
        ValueCase{"pcm16_127", kPcm16, 127, 0}, ValueCase{"pcm16_128", kPcm16, 128, 1},
        ValueCase{"pcm16_minus128", kPcm16, -128, 0}, ValueCase{"pcm16_minus129", kPcm16, -129, -1},
        ValueCase{"pcm16_383", kPcm16, 383, 1}, ValueCase{"pcm16_384", kPcm16, 384, 2},
        ValueCase{"pcm16_8388479", kPcm16, 8388479, 32767}, ValueCase{"pcm16_8388480_clamps", kPcm16, 8388480, 32767},
        ValueCase{"pcm16_minus8388736", kPcm16, -8388736, -32768},
        ValueCase{"pcm16_minus8388737_clamps", kPcm16, -8388737, -32768},
        ValueCase{"pcm16_int32_max", kPcm16, INT32_MAX, 32767}, ValueCase{"pcm16_int32_min", kPcm16, INT32_MIN, -32768},
        // 24-bit: clamped, no rounding.
        ValueCase{"packed24_8388607", kPacked24, 8388607, 8388607},
        ValueCase{"packed24_8388608_clamps", kPacked24, 8388608, 8388607},
        ValueCase{"packed24_minus8388609_clamps", kPacked24, -8388609, -8388608},
        ValueCase{"packed24_int32_min", kPacked24, INT32_MIN, -8388608},
        ValueCase{"word24_8388608_clamps", kWord24, 8388608, 8388607},
        ValueCase{"word24_minus8388609_clamps", kWord24, -8388609, -8388608},
        ValueCase{"word24_int32_max", kWord24, INT32_MAX, 8388607}, ValueCase{"word24_255", kWord24, 255, 255}),
    [](const auto &info) { return std::string(info.param.name); });

// Compares raw bytes instead of going through read_le, so a mistake in that helper cannot hide a
// wrong byte order. 66051 is 0x010203, and the word24 case shows the sign carried into the fourth
// byte.
TEST(PackingBytes, LittleEndianLayouts)
{
    EXPECT_EQ(pack(kPacked24, {-1}), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(pack(kPacked24, {66051}), (std::vector<uint8_t>{0x03, 0x02, 0x01}));
    EXPECT_EQ(pack(kWord24, {-8388608}), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0xFF}));
    // Rounding leaves exact multiples of 256 alone: (-512 + 128) >> 8 is -2, stored as FE FF.
    EXPECT_EQ(pack(kPcm16, {-256 * 2, 0x1234 * 256}), (std::vector<uint8_t>{0xFE, 0xFF, 0x34, 0x12}));
}

// Sample k of channel ch lands at byte size * (k * channels + ch).
TEST(PackingBytes, InterleavesFrameByFrame)
{
    for (const Layout &l : {kPcm16, kPacked24, kWord24}) {
        std::vector<int32_t> chans[3];
        int32_t *in[SRC_MAX_CHANNELS] = {};
        for (int ch = 0; ch < 3; ++ch) {
            // Values run from 719996 to 3000000, so none clamps in 24 or 16 bits. All 15 differ
            // even after the 16-bit shift, so a swapped channel or frame shows up.
            for (int k = 0; k < 5; ++k)
                chans[ch].push_back((ch + 1) * 1000000 - k * 70001);
            in[ch] = chans[ch].data();
        }
        // Fifteen word24 samples take 60 bytes, which leaves 4 canaries to check.
        CanaryBuffer<uint8_t> out(64);
        int32_t bytes = 0;
        ASSERT_EQ(src_output_proc(in, 5, &bytes, l.width, 3, l.pack24, out.data()), SRC_OK);
        ASSERT_EQ(bytes, 15 * l.bytes);
        for (int k = 0; k < 5; ++k) {
            for (int ch = 0; ch < 3; ++ch) {
                const int32_t v = chans[ch][k];
                // Rounding alone is enough here because the chosen values never reach a clamp.
                const int32_t expect = l.width == 16 ? (v + 128) >> 8 : v;
                // For packed24, sample 2 of channel 1 is read at byte 3 * (2 * 3 + 1) = 21.
                EXPECT_EQ(read_le(out.data() + l.bytes * (k * 3 + ch), l.bytes), expect) << l.name << k << ch;
            }
        }
        EXPECT_TRUE(out.canary_from(static_cast<std::size_t>(bytes)));
        EXPECT_TRUE(out.guards_intact());
    }
}

// `bytes` is the expected total for the whole block, not the size of one sample.
struct CountCase {
    const char *name;
    int32_t width;
    int32_t pack24;
    int32_t bytes;
};

class PackingByteCount : public ::testing::TestWithParam<CountCase> {};

// 128 samples on 2 channels; pack24 only matters with width 24, and only the value 1 packs.
TEST_P(PackingByteCount, FullBlockOfTwoChannels)
{
    const CountCase &c = GetParam();
    std::vector<int32_t> a(128, 1), b(128, -1);
    int32_t *in[SRC_MAX_CHANNELS] = {a.data(), b.data()};
    // Word24 fills this buffer exactly (256 samples of 4 bytes), so in that case an overrun can
    // show only in the guard zones.
    CanaryBuffer<uint8_t> out(1024);
    int32_t bytes = 0;
    ASSERT_EQ(src_output_proc(in, 128, &bytes, c.width, 2, c.pack24, out.data()), SRC_OK);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_TRUE(out.canary_from(static_cast<std::size_t>(bytes)));
    EXPECT_TRUE(out.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Table, PackingByteCount,
                         ::testing::Values(CountCase{"pcm16", 16, 0, 512}, CountCase{"pcm16_pack24_1", 16, 1, 512},
                                           CountCase{"packed24", 24, 1, 768}, CountCase{"word24_pack24_0", 24, 0, 1024},
                                           CountCase{"word24_pack24_2", 24, 2, 1024},
                                           CountCase{"word24_pack24_minus1", 24, -1, 1024}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PackingBytes, CountZeroWritesOnlyTheByteCount)
{
    std::vector<int32_t> a(4, 1);
    int32_t *in[SRC_MAX_CHANNELS] = {a.data()};
    CanaryBuffer<uint8_t> out(16);
    // Starts nonzero so that the stored 0 can be told from a count left alone.
    int32_t bytes = 99;
    ASSERT_EQ(src_output_proc(in, 0, &bytes, 24, 1, 1, out.data()), SRC_OK);
    EXPECT_EQ(bytes, 0);
    EXPECT_TRUE(out.canary_from(0));
}

// The byte count is stored before any sample: with the counter placed on the first output
// word, the samples overwrite it.
TEST(PackingBytes, ByteCountIsStoredBeforeTheSamples)
{
    // The mask gives 0x00223344, which is inside the 24-bit range and so passes through unclamped.
    std::vector<int32_t> a{0x11223344 & 0x007FFFFF, 5};
    int32_t *in[SRC_MAX_CHANNELS] = {a.data()};
    int32_t words[4] = {0, 0, 0, 0};
    // The counter and the first sample share an address. Were the count stored last, words[0]
    // would read 8 (two samples of 4 bytes) instead of the sample.
    ASSERT_EQ(src_output_proc(in, 2, &words[0], 24, 1, 0, words), SRC_OK);
    EXPECT_EQ(words[0], a[0]);
    EXPECT_EQ(words[1], 5);
}

// Only the first `channels` input pointers are read.
TEST(PackingBytes, PointersBeyondTheChannelCountAreNotRead)
{
    std::vector<int32_t> a(4, 256);
    // The null second pointer would give SRC_ERR_NULL if it were checked for a one-channel call.
    int32_t *in[SRC_MAX_CHANNELS] = {a.data(), nullptr};
    CanaryBuffer<uint8_t> out(16);
    int32_t bytes = 0;
    EXPECT_EQ(src_output_proc(in, 4, &bytes, 16, 1, 0, out.data()), SRC_OK);
    EXPECT_EQ(bytes, 8);
}

// Holds the arguments of one src_output_proc call, so that a case can spoil some of them and leave
// the rest valid.
struct Args {
    int32_t *const *in;
    int16_t count;
    int32_t *byte_count;
    int32_t width;
    int16_t channels;
    int32_t pack24;
    void *out;
};

// `spoil` also receives the pointer array itself, because Args::in gives read-only access to the
// entries and a case may need to null one of them.
struct CheckCase {
    const char *name;
    void (*spoil)(Args &, int32_t **);
    int32_t expect;
};

// Cases that spoil several arguments pin the order of the checks: count and byte_count, then
// channels, then out, then the input pointers, then width. Reordering the checks in
// src_output_proc changes the codes expected here.
const CheckCase kChecks[] = {
    {"count_negative", [](Args &a, int32_t **) { a.count = -1; }, SRC_ERR_OUT_COUNT},
    {"byte_count_null", [](Args &a, int32_t **) { a.byte_count = nullptr; }, SRC_ERR_OUT_COUNT},
    {"count_negative_before_channels",
     [](Args &a, int32_t **) {
         a.count = -32768;
         a.channels = 0;
     },
     SRC_ERR_OUT_COUNT},
    {"byte_count_null_before_everything_else",
     [](Args &a, int32_t **) {
         a.byte_count = nullptr;
         a.channels = 9;
         a.out = nullptr;
         a.in = nullptr;
         a.width = 8;
     },
     SRC_ERR_OUT_COUNT},
    {"channels_0", [](Args &a, int32_t **) { a.channels = 0; }, SRC_ERR_CHANNELS},
    {"channels_9", [](Args &a, int32_t **) { a.channels = 9; }, SRC_ERR_CHANNELS},
    {"channels_negative", [](Args &a, int32_t **) { a.channels = -2; }, SRC_ERR_CHANNELS},
    {"channels_before_out_null",
     [](Args &a, int32_t **) {
         a.channels = 9;
         a.out = nullptr;
     },
     SRC_ERR_CHANNELS},
    {"out_null", [](Args &a, int32_t **) { a.out = nullptr; }, SRC_ERR_STAGE_ARG},
    {"out_null_before_in_null",
     [](Args &a, int32_t **in) {
         a.out = nullptr;
         in[1] = nullptr;
     },
     SRC_ERR_STAGE_ARG},
    {"in_of_channel_1_null", [](Args &, int32_t **in) { in[1] = nullptr; }, SRC_ERR_NULL},
    {"in_array_null", [](Args &a, int32_t **) { a.in = nullptr; }, SRC_ERR_NULL},
    {"in_null_before_width",
     [](Args &a, int32_t **in) {
         in[0] = nullptr;
         a.width = 0;
     },
     SRC_ERR_NULL},
    {"width_8", [](Args &a, int32_t **) { a.width = 8; }, SRC_ERR_OUT_PARAM},
    {"width_32_pack24_1",
     [](Args &a, int32_t **) {
         // A pack24 of 1 does not make an unsupported width acceptable.
         a.width = 32;
         a.pack24 = 1;
     },
     SRC_ERR_OUT_PARAM},
};

class PackingChecks : public ::testing::TestWithParam<CheckCase> {};

// The first failing check gives the code; neither the output nor the byte count is written.
TEST_P(PackingChecks, FailsWithoutWriting)
{
    const CheckCase &c = GetParam();
    std::vector<int32_t> a(16, 1000), b(16, -1000);
    int32_t *in[SRC_MAX_CHANNELS] = {a.data(), b.data()};
    CanaryBuffer<uint8_t> out(128);
    int32_t bytes = 12345;
    // Valid as it stands: 16 samples on 2 channels at 16 bits would write 64 bytes, so a failure
    // comes from what `spoil` changes.
    Args args{in, 16, &bytes, 16, 2, 0, out.data()};
    // args.in points at this same array, so an entry nulled through `in` is seen by the call.
    c.spoil(args, in);
    EXPECT_EQ(src_output_proc(args.in, args.count, args.byte_count, args.width, args.channels, args.pack24, args.out),
              c.expect);
    EXPECT_EQ(bytes, 12345);
    EXPECT_TRUE(out.canary_from(0));
    EXPECT_TRUE(out.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Table, PackingChecks, ::testing::ValuesIn(kChecks),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
