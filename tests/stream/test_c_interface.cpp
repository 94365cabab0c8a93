// The streaming C interface against the C++ layer it wraps: the same bytes for every
// format pair and mode, whatever the split, and the room it asks for met exactly by an
// aligned stream's whole length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src_stream.h"
#include "src_zel_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using srcstream::Format;

struct Case {
    int32_t in_rate, out_rate, channels;
    Format in, out;
    int32_t mode;
    bool align;
};

Bytes input_of(const Case &c, int64_t frames)
{
    std::mt19937 rng(static_cast<uint32_t>(c.in_rate + c.out_rate));
    Bytes in(static_cast<size_t>(frames * c.channels * srcstream::bytes_per_sample(c.in)));
    for (auto &b : in) b = static_cast<uint8_t>(rng());
    if (c.in == Format::f32 || c.in == Format::f64) {
        // Random bytes are mostly NaNs and huge values as floats: a tone instead.
        for (int64_t i = 0; i < frames * c.channels; ++i) {
            const double v = 0.7 * std::sin(0.05 * static_cast<double>(i));
            if (c.in == Format::f32) {
                const float f = static_cast<float>(v);
                std::memcpy(&in[static_cast<size_t>(i) * 4], &f, 4);
            } else {
                std::memcpy(&in[static_cast<size_t>(i) * 8], &v, 8);
            }
        }
    }
    return in;
}

Bytes through_layer(const Case &c, const Bytes &in, int64_t frames)
{
    srcstream::Config cfg;
    cfg.in_rate = c.in_rate;
    cfg.out_rate = c.out_rate;
    cfg.channels = c.channels;
    cfg.in_format = c.in;
    cfg.out_format = c.out;
    cfg.fast = c.mode == SRC_ZEL_STREAM_FAST;
    cfg.device = c.mode == SRC_ZEL_STREAM_DEVICE;
    cfg.align = c.align;
    srcstream::Stream s;
    EXPECT_EQ(s.open(cfg), SRC_OK);
    Bytes out;
    EXPECT_EQ(s.process(in.data(), frames, out), SRC_OK);
    EXPECT_EQ(s.flush(out), SRC_OK);
    return out;
}

Bytes through_c(const Case &c, const Bytes &in, int64_t frames, std::mt19937 *split)
{
    src_zel_stream_config cfg;
    src_zel_stream_config_init(&cfg);
    cfg.in_rate = c.in_rate;
    cfg.out_rate = c.out_rate;
    cfg.channels = c.channels;
    cfg.in_format = static_cast<int32_t>(c.in);
    cfg.out_format = static_cast<int32_t>(c.out);
    cfg.mode = c.mode;
    cfg.align = c.align;
    src_zel_stream *s = nullptr;
    EXPECT_EQ(src_zel_stream_open(&cfg, &s), SRC_ZEL_STREAM_OK);
    if (s == nullptr) return {};
    const int64_t in_bytes = c.channels * srcstream::bytes_per_sample(c.in);
    const int64_t out_bytes = c.channels * srcstream::bytes_per_sample(c.out);
    Bytes out;
    for (int64_t done = 0; done < frames;) {
        const int64_t n = split ? std::min<int64_t>(frames - done, (*split)() % 3000) : frames;
        const int64_t room = src_zel_stream_output_room(s, n);
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(room * out_bytes));
        int64_t written = -1;
        EXPECT_EQ(src_zel_stream_process(s, in.data() + done * in_bytes, n, out.data() + at, room, &written),
                  SRC_ZEL_STREAM_OK);
        out.resize(at + static_cast<size_t>(written * out_bytes));
        done += n;
    }
    const int64_t room = src_zel_stream_flush_room(s);
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(room * out_bytes));
    int64_t written = -1;
    EXPECT_EQ(src_zel_stream_flush(s, out.data() + at, room, &written), SRC_ZEL_STREAM_OK);
    // Aligned, the flush room is exactly what the stream still owes.
    if (c.align) {
        EXPECT_EQ(written, room);
    }
    out.resize(at + static_cast<size_t>(written * out_bytes));
    src_zel_stream_close(s);
    return out;
}

class CInterface : public ::testing::TestWithParam<Case> {};

TEST_P(CInterface, GivesTheLayersBytesWhateverTheSplit)
{
    const Case &c = GetParam();
    const int64_t frames = 20000;
    const Bytes in = input_of(c, frames);
    const Bytes expected = through_layer(c, in, frames);
    EXPECT_EQ(through_c(c, in, frames, nullptr), expected);
    std::mt19937 split(7);
    EXPECT_EQ(through_c(c, in, frames, &split), expected);
}

std::vector<Case> cases()
{
    std::vector<Case> v;
    // Every input format to every output format, standard mode, one rate pair.
    for (Format in : srcstream::kFormats)
        for (Format out : srcstream::kFormats) v.push_back({44100, 48000, 2, in, out, SRC_ZEL_STREAM_STANDARD, true});
    // The modes, cascades and raw output over a few pairs.
    const int32_t pairs[][2] = {{48000, 32000}, {8000, 48000}, {96000, 44100}, {48000, 8000}};
    for (int32_t mode : {SRC_ZEL_STREAM_STANDARD, SRC_ZEL_STREAM_FAST, SRC_ZEL_STREAM_DEVICE})
        for (bool align : {true, false})
            for (const auto &p : pairs) v.push_back({p[0], p[1], 3, Format::s24_3, Format::s16, mode, align});
    return v;
}

std::string case_name(const ::testing::TestParamInfo<Case> &info)
{
    static const char *const kModes[] = {"standard", "fast", "device"};
    const Case &c = info.param;
    return std::to_string(c.in_rate) + "to" + std::to_string(c.out_rate) + "_" + srcstream::format_name(c.in) +
           "to" + srcstream::format_name(c.out) + "_" + kModes[c.mode] + (c.align ? "" : "_raw");
}

INSTANTIATE_TEST_SUITE_P(Table, CInterface, ::testing::ValuesIn(cases()), case_name);

}  // namespace
