// Golden streams: long conversions pinned by a checksum of every output byte plus a few
// anchor samples, so that any change to the arithmetic (an optimised kernel, the ARM
// assembly, a compiler) that moves a single bit is caught on every build.
//
// Regenerate after an intended change of the outputs (and say why in the commit):
//   SRC_ZEL_PRINT_GOLDEN=1 build/host/tests/unit_tests --gtest_filter='Golden*'
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "instance.h"
#include "src_zel_internal.h"

namespace {

struct GoldenCase {
    const char *name;
    int32_t in_rate, out_rate, channels, in_width, out_width, pack24, mode, frame_len;
    uint64_t checksum;        // FNV-1a over every output byte of every call
    int64_t total_bytes;
    int32_t anchor[4];        // the first sample of calls 10, 100, 200 and 299
};

constexpr int kCalls = 300;

// Deterministic test signal: a chirp-like tone plus noise from a small LCG, at about
// -3 dBFS, different on every channel; 8-bit input is offset to its unsigned form.
class Signal {
public:
    explicit Signal(const GoldenCase &c) : c_(c) {}

    std::vector<uint8_t> block(int32_t frames)
    {
        const size_t width = c_.in_width == 8 ? 1 : c_.in_width == 16 ? 2 : 4;
        std::vector<uint8_t> in(static_cast<size_t>(frames) * c_.channels * width);
        const int32_t full = c_.in_width == 8 ? 127 : c_.in_width == 16 ? 32767 : 8388607;
        for (int32_t k = 0; k < frames; ++k, ++n_) {
            for (int32_t ch = 0; ch < c_.channels; ++ch) {
                state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
                const int32_t noise = static_cast<int32_t>(state_ >> 40) % (full / 8 + 1);
                // Integer triangle wave whose period changes slowly: no floating point, so
                // the input is identical on every build.
                const int64_t period = 40 + ((n_ / 997) % 60) + ch;
                const int64_t ph = n_ % period;
                const int64_t tri = (ph < period / 2 ? ph : period - ph) * 4 * (full / 2) / period - full / 2;
                int32_t v = static_cast<int32_t>(tri) + noise;
                if (c_.in_width == 8) v += 128;
                const size_t at = (static_cast<size_t>(k) * c_.channels + ch) * width;
                if (width == 1) {
                    in[at] = static_cast<uint8_t>(v);
                } else if (width == 2) {
                    const int16_t s = static_cast<int16_t>(v);
                    std::memcpy(&in[at], &s, 2);
                } else {
                    std::memcpy(&in[at], &v, 4);
                }
            }
        }
        return in;
    }

private:
    const GoldenCase &c_;
    uint64_t state_ = 0x243F6A8885A308D3ULL;
    int64_t n_ = 0;
};

int32_t first_sample(const std::vector<uint8_t> &out, int32_t bytes, const GoldenCase &c)
{
    if (bytes == 0) return 0;
    if (c.out_width == 16) {
        int16_t s;
        std::memcpy(&s, out.data(), 2);
        return s;
    }
    if (c.pack24 == 1) {
        const int32_t u = out[0] | (out[1] << 8) | (out[2] << 16);
        return u >= (1 << 23) ? u - (1 << 24) : u;
    }
    int32_t w;
    std::memcpy(&w, out.data(), 4);
    return w;
}

// clang-format off
const GoldenCase kGolden[] = {
    {"up2_poly_up2_8000_to_48000_stereo16",   8000,  48000, 2, 16, 16, 0, 0, 128, 0x781ed80c4ab6f1bbULL, 921608, {13978, 11068, 14029, 5283}},
    {"up2_poly_44100_to_48000_stereo16",     44100,  48000, 2, 16, 16, 0, 0, 128, 0xdc8368b26a254da1ULL, 167184, {2843, 3101, 16504, 11633}},
    {"up2_poly_48000_to_44100_mono24",       48000,  44100, 1, 24, 24, 1, 0, 128, 0x34f6c39450b37482ULL, 105840, {876910, 502686, 4222913, 3423121}},
    {"pre_poly_192000_to_176400_8ch24",     192000, 176400, 8, 24, 24, 0, 0, 128, 0x9c8e7b773289536fULL, 1128960, {-353639, 2104199, -205682, -1424723}},
    {"pre_poly_down2_48000_to_22050_3ch8",   48000,  22050, 3,  8, 16, 0, 0, 128, 0x1ea75d030a5c0fa3ULL, 105840, {-1801, 13997, 13040, 12888}},
    {"down2_poly_down2_96000_to_11025_st24", 96000,  11025, 2, 24, 16, 0, 0, 128, 0x17235661bd90145aULL, 17640, {-7411, -6772, 9566, -11180}},
    {"up2_only_8000_to_16000_stereo16",       8000,  16000, 2, 16, 24, 1, 0, 128, 0xa9ea7f37b68cf4f4ULL, 460800, {-448, -72002, 3405750, 3437916}},
    {"copy_48000_5ch8",                      48000,  48000, 5,  8, 24, 0, 0, 128, 0xe025d6f68c0bc2afULL, 768000, {327680, -851968, -917504, 2097152}},
    {"down2_only_96000_to_48000_stereo24",   96000,  48000, 2, 24, 24, 1, 0, 128, 0x46f35f15d8da8e7cULL, 115200, {1135879, 2932716, 942258, -668721}},
    {"fast_44100_to_48000_stereo16",         44100,  48000, 2, 16, 16, 0, 1, 128, 0xa650461b0cbef84aULL, 167184, {657, -5847, -2085, 7174}},
    {"fast_48000_to_8000_8ch24",             48000,   8000, 8, 24, 24, 1, 1,  37, 0x2960cc8910d5f641ULL, 44424, {616516, -2616642, 4535245, -2291087}},
};
// clang-format on

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, StreamMatchesItsChecksumAndAnchors)
{
    const GoldenCase &c = GetParam();
    const srctest::Config config{.in_rate = c.in_rate, .out_rate = c.out_rate, .channels = c.channels,
                                 .in_width = c.in_width, .out_width = c.out_width, .pack24 = c.pack24,
                                 .mode = c.mode, .frame_len = c.frame_len};
    srctest::Instance inst(config);
    ASSERT_TRUE(inst.ready());

    Signal signal(c);
    std::vector<uint8_t> out(static_cast<size_t>(inst.table().out_buf_size));
    const int32_t frames = c.mode == SRC_MODE_FAST ? c.frame_len : SRC_BLOCK_LEN;
    uint64_t checksum = 0xcbf29ce484222325ULL;
    int64_t total = 0;
    int32_t anchor[4] = {};
    const int anchor_calls[4] = {10, 100, 200, 299};
    for (int call = 0; call < kCalls; ++call) {
        const std::vector<uint8_t> in = signal.block(frames);
        ASSERT_EQ(inst.process(in.data(), out.data()), SRC_OK);
        const int32_t bytes = inst.table().out_bytes;
        for (int32_t i = 0; i < bytes; ++i) checksum = (checksum ^ out[i]) * 0x100000001b3ULL;
        total += bytes;
        for (int a = 0; a < 4; ++a)
            if (call == anchor_calls[a]) anchor[a] = first_sample(out, bytes, c);
    }

    if (std::getenv("SRC_ZEL_PRINT_GOLDEN") != nullptr) {
        std::printf("GOLDEN %s 0x%016" PRIx64 "ULL, %" PRId64 ", {%d, %d, %d, %d}\n", c.name, checksum,
                    total, anchor[0], anchor[1], anchor[2], anchor[3]);
        return;
    }
    EXPECT_EQ(total, c.total_bytes);
    EXPECT_EQ(anchor[0], c.anchor[0]);
    EXPECT_EQ(anchor[1], c.anchor[1]);
    EXPECT_EQ(anchor[2], c.anchor[2]);
    EXPECT_EQ(anchor[3], c.anchor[3]);
    EXPECT_EQ(checksum, c.checksum);
}

INSTANTIATE_TEST_SUITE_P(Streams, Golden, ::testing::ValuesIn(kGolden),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
