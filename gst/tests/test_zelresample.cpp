// The zelresample element under GstHarness (no sound card): lengths, timing and samples
// against the streaming layer, every format pair, channel order, the breaks in a stream
// (DISCONT, flush, new caps, a new mode), any split of the input into buffers, gaps,
// negotiation and its refusals, the latency query (both ends of its range) against a
// click's measured delay; then the element in gst-launch-1.0 and gst-inspect-1.0.
#include <gst/base/gstbasetransform.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kPi = 3.14159265358979323846;

class GstEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // Before GStreamer starts; gst-launch-1.0 and gst-inspect-1.0 inherit them.
        setenv("GST_PLUGIN_PATH", ZEL_GST_PLUGIN_DIR, 1);
        setenv("GST_REGISTRY", ZEL_GST_REGISTRY, 1);
#ifdef ZEL_GST_SANITIZED
        // A plugin built with sanitizers loads only into a program built with them: the
        // registry is scanned here, not by gst-plugin-scanner.
        setenv("GST_REGISTRY_FORK", "no", 1);
#endif
        gst_init(nullptr, nullptr);
    }
};

// Test signals as 24-bit values, one vector per channel-interleaved stream.
std::vector<int32_t> sine24(int64_t frames, int channels, int rate, double hz, double amplitude)
{
    std::vector<int32_t> v(static_cast<size_t>(frames) * channels);
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            // Each channel its own frequency and level, so a swap shows.
            const double f = hz * (1.0 + 0.37 * c), a = amplitude * (1.0 - 0.08 * c);
            v[i * channels + c] = static_cast<int32_t>(std::lround(a * 8388607.0 * std::sin(2 * kPi * f * i / rate)));
        }
    return v;
}

// A sample format under its GStreamer name.
struct Format {
    const char *name;
    srcstream::Format format;
    int bytes;   // per sample
};
const Format kU8{"U8", srcstream::Format::u8, 1}, kS16{"S16LE", srcstream::Format::s16, 2},
    kS24{"S24LE", srcstream::Format::s24_3, 3}, kS24_32{"S24_32LE", srcstream::Format::s24_32, 4},
    kS32{"S32LE", srcstream::Format::s32, 4}, kF32{"F32LE", srcstream::Format::f32, 4},
    kF64{"F64LE", srcstream::Format::f64, 8};

// Samples in a format's layout. S24_32LE words get a top byte of noise, which must be
// ignored; S32LE words are off their 24-bit value by up to half a step either way, which
// rounding to 24 bits takes away.
Bytes encode(const std::vector<int32_t> &v, const Format &f)
{
    Bytes b(v.size() * f.bytes);
    uint32_t noise = 12345;
    for (size_t i = 0; i < v.size(); ++i) {
        uint8_t *p = b.data() + i * f.bytes;
        const int32_t s = v[i];
        noise = noise * 1664525u + 1013904223u;
        switch (f.format) {
        case srcstream::Format::u8: p[0] = static_cast<uint8_t>((s >> 16) + 128); break;
        case srcstream::Format::s16: {
            const int16_t w = static_cast<int16_t>(s >> 8);
            std::memcpy(p, &w, 2);
            break;
        }
        case srcstream::Format::s24_3:
            p[0] = s & 0xFF;
            p[1] = (s >> 8) & 0xFF;
            p[2] = (s >> 16) & 0xFF;
            break;
        case srcstream::Format::s24_32: {
            const uint32_t w = (static_cast<uint32_t>(s) & 0xFFFFFFu) | (noise & 0xFF000000u);
            std::memcpy(p, &w, 4);
            break;
        }
        case srcstream::Format::s32: {
            const uint32_t w = (static_cast<uint32_t>(s) << 8) + static_cast<uint32_t>(static_cast<int32_t>(noise >> 24) - 128);
            std::memcpy(p, &w, 4);
            break;
        }
        case srcstream::Format::f32: {
            const float x = static_cast<float>(s) / 8388608.0f;
            std::memcpy(p, &x, 4);
            break;
        }
        case srcstream::Format::f64: {
            const double x = s / 8388608.0;
            std::memcpy(p, &x, 8);
            break;
        }
        }
    }
    return b;
}

std::string caps(const Format &f, int rate, int channels)
{
    std::string s = "audio/x-raw,layout=interleaved,format=" + std::string(f.name) + ",rate=" + std::to_string(rate) +
                    ",channels=" + std::to_string(channels);
    if (channels > 2) s += ",channel-mask=(bitmask)0x0";
    return s;
}

srcstream::Config stream_config(int in_rate, int out_rate, int channels, const Format &in, const Format &out,
                                const std::string &mode = "standard", bool alias_safe = srcstream::Config().alias_safe)
{
    srcstream::Config cfg;
    cfg.in_rate = in_rate;
    cfg.out_rate = out_rate;
    cfg.channels = channels;
    cfg.in_format = in.format;
    cfg.out_format = out.format;
    cfg.fast = mode == "fast";
    cfg.device = mode == "device";
    cfg.alias_safe = alias_safe;
    return cfg;
}

// A whole stream through the streaming layer: the element's expected output.
Bytes stream_convert(const srcstream::Config &cfg, const Bytes &input)
{
    srcstream::Stream s;
    EXPECT_EQ(s.open(cfg), SRC_OK);
    Bytes out;
    EXPECT_EQ(s.process(input.data(), static_cast<int64_t>(input.size() / s.in_frame_bytes()), out), SRC_OK);
    EXPECT_EQ(s.flush(out), SRC_OK);
    return out;
}

struct OutBuffer {
    GstClockTime pts, duration;
    guint64 offset, offset_end;
    bool discont;
    size_t bytes;
};

// A latency query's answer.
struct LatencyAnswer {
    gboolean live;
    GstClockTime min, max;
};

GstPadProbeReturn answer_latency(GstPad *, GstPadProbeInfo *info, gpointer upstream)
{
    GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) return GST_PAD_PROBE_OK;
    const LatencyAnswer &a = *static_cast<const LatencyAnswer *>(upstream);
    gst_query_set_latency(query, a.live, a.min, a.max);
    return GST_PAD_PROBE_HANDLED;
}

// The element in a harness, with caps on both sides.
class Harness {
public:
    Harness(const std::string &in_caps, const std::string &out_caps)
        : h_(gst_harness_new("zelresample")), bus_(gst_bus_new())
    {
        gst_element_set_bus(h_->element, bus_);
        gst_harness_set_caps_str(h_, in_caps.c_str(), out_caps.c_str());
    }
    ~Harness()
    {
        gst_harness_teardown(h_);
        gst_object_unref(bus_);
    }
    GstHarness *get() { return h_; }
    GstElement *element() { return h_->element; }

    // Pushes frames [first, first + count) of `data` as one buffer stamped for `rate`.
    GstFlowReturn push(const Bytes &data, size_t frame_bytes, int64_t first, int64_t count, int rate,
                       GstClockTime t0 = 0, GstBufferFlags flags = GstBufferFlags(0))
    {
        GstBuffer *b = gst_buffer_new_memdup(data.data() + first * frame_bytes, count * frame_bytes);
        GST_BUFFER_PTS(b) = t0 + gst_util_uint64_scale_int_round(first, GST_SECOND, rate);
        GST_BUFFER_DURATION(b) = gst_util_uint64_scale_int_round(count, GST_SECOND, rate);
        GST_BUFFER_FLAG_SET(b, flags);
        return gst_harness_push(h_, b);
    }
    // Pushes all of `data` in chunks of varying sizes.
    void push_all(const Bytes &data, size_t frame_bytes, int rate, GstClockTime t0 = 0,
                  GstBufferFlags first_flags = GstBufferFlags(0))
    {
        static const int64_t kChunks[] = {1, 441, 1000, 37, 2048, 128, 129};
        const int64_t frames = static_cast<int64_t>(data.size() / frame_bytes);
        for (int64_t i = 0, k = 0; i < frames; ++k) {
            const int64_t n = std::min(kChunks[k % 7], frames - i);
            ASSERT_EQ(push(data, frame_bytes, i, n, rate, t0, i == 0 ? first_flags : GstBufferFlags(0)), GST_FLOW_OK);
            i += n;
        }
    }
    // Pushes `data` as buffers of the given sizes in frames, in order, the first marked
    // DISCONT as a source marks its first buffer and the first after a seek.
    void push_split(const Bytes &data, size_t frame_bytes, const std::vector<int64_t> &sizes, int rate,
                    GstClockTime t0)
    {
        int64_t first = 0;
        for (const int64_t n : sizes) {
            ASSERT_EQ(push(data, frame_bytes, first, n, rate, t0, first == 0 ? GST_BUFFER_FLAG_DISCONT : GstBufferFlags(0)),
                      GST_FLOW_OK);
            first += n;
        }
    }
    // A flushing seek's events: FLUSH_START, FLUSH_STOP and a new segment.
    void flush()
    {
        ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_flush_start()));
        ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_flush_stop(TRUE)));
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_segment(&segment)));
    }
    // The element's answer to a latency query from downstream when upstream answers
    // `upstream` (gst_harness_query_latency gives the minimum only, over an upstream that
    // has no maximum).
    LatencyAnswer query_latency(const LatencyAnswer &upstream)
    {
        const gulong probe = gst_pad_add_probe(h_->srcpad, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, answer_latency,
                                               const_cast<LatencyAnswer *>(&upstream), nullptr);
        GstQuery *query = gst_query_new_latency();
        LatencyAnswer a{FALSE, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE};
        EXPECT_TRUE(gst_pad_peer_query(h_->sinkpad, query));
        gst_query_parse_latency(query, &a.live, &a.min, &a.max);
        gst_query_unref(query);
        gst_pad_remove_probe(h_->srcpad, probe);
        return a;
    }
    // The texts of the warnings and errors the element has posted, one a line.
    std::string warnings_and_errors()
    {
        std::string all;
        while (GstMessage *m = gst_bus_pop_filtered(bus_, GstMessageType(GST_MESSAGE_WARNING | GST_MESSAGE_ERROR))) {
            GError *error = nullptr;
            if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING)
                gst_message_parse_warning(m, &error, nullptr);
            else
                gst_message_parse_error(m, &error, nullptr);
            all += std::string(error->message) + "\n";
            g_error_free(error);
            gst_message_unref(m);
        }
        return all;
    }
    void eos() { ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_eos())); }

    // Takes every buffer the element has pushed so far.
    Bytes take(std::vector<OutBuffer> *buffers = nullptr)
    {
        Bytes all;
        while (GstBuffer *b = gst_harness_try_pull(h_)) {
            GstMapInfo map;
            EXPECT_TRUE(gst_buffer_map(b, &map, GST_MAP_READ));
            all.insert(all.end(), map.data, map.data + map.size);
            if (buffers)
                buffers->push_back({GST_BUFFER_PTS(b), GST_BUFFER_DURATION(b), GST_BUFFER_OFFSET(b),
                                    GST_BUFFER_OFFSET_END(b), GST_BUFFER_IS_DISCONT(b), map.size});
            gst_buffer_unmap(b, &map);
            gst_buffer_unref(b);
        }
        return all;
    }

private:
    GstHarness *h_;
    GstBus *bus_;
};

// Timestamps, durations and offsets of one run of output starting at t0: every buffer's
// start within a sample of t0 + offset / rate, durations that tile, offsets continuous.
void expect_timing(const std::vector<OutBuffer> &bufs, size_t frame_bytes, int rate, GstClockTime t0,
                   guint64 offset0)
{
    ASSERT_FALSE(bufs.empty());
    EXPECT_TRUE(bufs.front().discont);
    guint64 offset = offset0;
    for (size_t i = 0; i < bufs.size(); ++i) {
        const OutBuffer &b = bufs[i];
        SCOPED_TRACE("buffer " + std::to_string(i));
        if (i > 0) {
            EXPECT_FALSE(b.discont);
        }
        EXPECT_EQ(b.offset, offset);
        EXPECT_EQ(b.offset_end - b.offset, b.bytes / frame_bytes);
        const double ideal = t0 + (b.offset - offset0) * double(GST_SECOND) / rate;
        EXPECT_LE(std::fabs(double(b.pts) - ideal), double(GST_SECOND) / rate);
        if (i + 1 < bufs.size()) {
            EXPECT_EQ(b.pts + b.duration, bufs[i + 1].pts);
        }
        offset = b.offset_end;
    }
}

// ---- a whole stream: length, timing, samples ----------------------------------------------

struct StreamCase {
    const char *name;
    int in_rate, out_rate, channels;
    const char *mode;
    bool alias_safe;
};

class WholeStream : public testing::TestWithParam<StreamCase> {};

TEST_P(WholeStream, LengthTimingAndSamplesMatchTheStreamingLayer)
{
    const StreamCase &c = GetParam();
    const int64_t frames = c.in_rate / 2 + 333;   // half a second and an odd remainder
    const Bytes in = encode(sine24(frames, c.channels, c.in_rate, 1000.0, 0.5), kS16);
    Harness h(caps(kS16, c.in_rate, c.channels), caps(kS16, c.out_rate, c.channels));
    gst_util_set_object_arg(G_OBJECT(h.element()), "mode", c.mode);
    g_object_set(h.element(), "alias-safe", c.alias_safe, nullptr);
    const GstClockTime t0 = 5 * GST_SECOND;   // a stream that does not start at zero
    h.push_all(in, 2 * c.channels, c.in_rate, t0);
    h.eos();
    std::vector<OutBuffer> bufs;
    const Bytes out = h.take(&bufs);

    const int64_t expected_frames = srcstream::Stream::aligned_length(frames, c.in_rate, c.out_rate);
    EXPECT_EQ(static_cast<int64_t>(out.size()), expected_frames * 2 * c.channels);
    expect_timing(bufs, 2 * c.channels, c.out_rate, t0,
                  gst_util_uint64_scale_int_round(t0, c.out_rate, GST_SECOND));
    const srcstream::Config cfg =
        stream_config(c.in_rate, c.out_rate, c.channels, kS16, kS16, c.mode, c.alias_safe);
    EXPECT_TRUE(stream_convert(cfg, in) == out);
}

const StreamCase kStreams[] = {
    {"standard_44100_48000", 44100, 48000, 2, "standard", false},
    {"fast_44100_48000", 44100, 48000, 2, "fast", false},
    {"alias_safe_48000_44100", 48000, 44100, 2, "standard", true},
    {"single_chain_48000_44100", 48000, 44100, 1, "standard", false},
    {"up_8000_192000", 8000, 192000, 1, "standard", false},
    {"device_44100_48000", 44100, 48000, 2, "device", false},
    {"device_ignores_alias_safe_48000_44100", 48000, 44100, 2, "device", true},
    {"down_192000_8000", 192000, 8000, 2, "standard", false},
};
INSTANTIATE_TEST_SUITE_P(Gst, WholeStream, testing::ValuesIn(kStreams),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- formats and channels -----------------------------------------------------------------

struct FormatPair {
    std::string name;
    Format in, out;
};
void PrintTo(const FormatPair &p, std::ostream *os) { *os << p.name; }

class FormatPairs : public testing::TestWithParam<FormatPair> {};

TEST_P(FormatPairs, ConvertLikeTheStreamingLayer)
{
    const FormatPair &p = GetParam();
    const int64_t frames = 5000;
    const std::vector<int32_t> v = sine24(frames, 2, 44100, 440.0, 0.9);
    Harness h(caps(p.in, 44100, 2), caps(p.out, 32000, 2));
    const Bytes in = encode(v, p.in);
    h.push_all(in, 2 * p.in.bytes, 44100);
    h.eos();
    const Bytes out = h.take();
    const Bytes expected = stream_convert(stream_config(44100, 32000, 2, p.in, p.out), in);
    EXPECT_EQ(out.size(), static_cast<size_t>(srcstream::Stream::aligned_length(frames, 44100, 32000)) * 2 * p.out.bytes);
    EXPECT_TRUE(expected == out);
}

// Every input format with every output format.
std::vector<FormatPair> format_pairs()
{
    std::vector<FormatPair> pairs;
    for (const Format &in : {kU8, kS16, kS24, kS24_32, kS32, kF32, kF64})
        for (const Format &out : {kU8, kS16, kS24, kS24_32, kS32, kF32, kF64})
            pairs.push_back({std::string(in.name) + "_" + out.name, in, out});
    return pairs;
}
INSTANTIATE_TEST_SUITE_P(Gst, FormatPairs, testing::ValuesIn(format_pairs()),
                         [](const auto &info) { return info.param.name; });

// Float input beyond full scale converts as full scale, NaN as silence.
TEST(GstFloat, BeyondFullScaleClipsAndNanIsSilence)
{
    const int64_t frames = 3000;
    std::vector<int32_t> v = sine24(frames, 1, 44100, 440.0, 0.5);
    Bytes in = encode(v, kF32);
    for (int64_t i = 0; i < frames; i += 7) {
        const float beyond[] = {1.5f, -3.0f, INFINITY, -INFINITY, NAN};
        const int32_t as[] = {(1 << 23) - 1, -(1 << 23), (1 << 23) - 1, -(1 << 23), 0};
        const int k = static_cast<int>(i / 7 % 5);
        std::memcpy(&in[4 * i], &beyond[k], 4);
        v[i] = as[k];
    }
    Harness h(caps(kF32, 44100, 1), caps(kS24_32, 48000, 1));
    h.push_all(in, 4, 44100);
    h.eos();
    EXPECT_TRUE(stream_convert(stream_config(44100, 48000, 1, kS24_32, kS24_32), encode(v, kS24_32)) == h.take());
}

// Each of 8 channels comes out where it went in: equal to that channel converted alone.
TEST(GstChannels, EightKeepTheirOrder)
{
    const int64_t frames = 4000;
    const std::vector<int32_t> v = sine24(frames, 8, 48000, 300.0, 0.7);
    Harness h(caps(kS24_32, 48000, 8), caps(kS24_32, 44100, 8));
    h.push_all(encode(v, kS24_32), 32, 48000);
    h.eos();
    const Bytes out = h.take();
    for (int c = 0; c < 8; ++c) {
        std::vector<int32_t> mono(frames);
        for (int64_t i = 0; i < frames; ++i) mono[i] = v[i * 8 + c];
        const Bytes alone = stream_convert(stream_config(48000, 44100, 1, kS24_32, kS24_32), encode(mono, kS24_32));
        ASSERT_EQ(out.size(), alone.size() * 8);
        bool same = true;
        for (size_t i = 0; i < alone.size() / 4 && same; ++i) same = std::memcmp(&out[(i * 8 + c) * 4], &alone[i * 4], 4) == 0;
        EXPECT_TRUE(same) << "channel " << c;
    }
}

// ---- breaks in a stream -------------------------------------------------------------------

enum class Break { kDiscont, kFlush, kNewRate, kNewOutputRate, kNewMode };
struct BreakCase {
    const char *name;
    Break kind;
};

class Breaks : public testing::TestWithParam<BreakCase> {};

// A stream of two parts with a break between them: what comes out equals the streaming
// layer's conversion of each part as a whole stream (after a flush, of the second part
// only), so nothing is lost or repeated; the second part's output starts at its timestamp.
TEST_P(Breaks, NothingIsLostOrRepeated)
{
    const Break kind = GetParam().kind;
    const int rate_a = 44100, rate_b = kind == Break::kNewRate ? 32000 : 44100, out_rate = 48000;
    const int out_rate_b = kind == Break::kNewOutputRate ? 32000 : out_rate;
    const int64_t frames_a = 3001, frames_b = 2500;
    const Bytes a = encode(sine24(frames_a, 2, rate_a, 1000.0, 0.5), kS16);
    const Bytes b = encode(sine24(frames_b, 2, rate_b, 700.0, 0.5), kS16);
    Harness h(caps(kS16, rate_a, 2), caps(kS16, out_rate, 2));
    h.push_all(a, 4, rate_a);
    const GstClockTime t_b = 10 * GST_SECOND;
    GstBufferFlags flags_b = GstBufferFlags(0);
    switch (kind) {
    case Break::kDiscont: flags_b = GST_BUFFER_FLAG_DISCONT; break;
    case Break::kFlush: {
        ASSERT_TRUE(gst_harness_push_event(h.get(), gst_event_new_flush_start()));
        ASSERT_TRUE(gst_harness_push_event(h.get(), gst_event_new_flush_stop(TRUE)));
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        ASSERT_TRUE(gst_harness_push_event(h.get(), gst_event_new_segment(&segment)));
        break;
    }
    case Break::kNewRate: gst_harness_set_src_caps_str(h.get(), caps(kS16, rate_b, 2).c_str()); break;
    case Break::kNewOutputRate: gst_harness_set_sink_caps_str(h.get(), caps(kS16, out_rate_b, 2).c_str()); break;
    case Break::kNewMode: gst_util_set_object_arg(G_OBJECT(h.element()), "mode", "fast"); break;
    }
    std::vector<OutBuffer> bufs;
    const Bytes out_a = h.take(&bufs);
    const size_t buffers_a = bufs.size();
    h.push_all(b, 4, rate_b, t_b, flags_b);
    h.eos();
    Bytes out = out_a;
    const Bytes rest = h.take(&bufs);
    out.insert(out.end(), rest.begin(), rest.end());

    // The second part's run starts with the last DISCONT buffer.
    size_t run_b = bufs.size(), bytes_before_b = out.size();
    for (size_t i = bufs.size(); i-- > 0;) {
        bytes_before_b -= bufs[i].bytes;
        if (bufs[i].discont) {
            run_b = i;
            break;
        }
    }
    ASSERT_LT(run_b, bufs.size());
    ASSERT_GE(run_b, kind == Break::kFlush ? 0u : 1u);
    const Bytes expected_b =
        stream_convert(stream_config(rate_b, out_rate_b, 2, kS16, kS16, kind == Break::kNewMode ? "fast" : "standard"), b);
    EXPECT_TRUE(expected_b == Bytes(out.begin() + bytes_before_b, out.end()));
    expect_timing(std::vector<OutBuffer>(bufs.begin() + run_b, bufs.end()), 4, out_rate_b, t_b,
                  gst_util_uint64_scale_int_round(t_b, out_rate_b, GST_SECOND));
    // Before it: after a flush, whatever the first part gave in time; otherwise all of it.
    if (kind != Break::kFlush) {
        const Bytes expected_a = stream_convert(stream_config(rate_a, out_rate, 2, kS16, kS16), a);
        EXPECT_TRUE(expected_a == Bytes(out.begin(), out.begin() + bytes_before_b));
        // New caps drain the first part before they apply.
        if (kind == Break::kNewRate) {
            EXPECT_EQ(out_a.size(), expected_a.size());
            EXPECT_EQ(run_b, buffers_a);
        }
    }
}

const BreakCase kBreaks[] = {
    {"discont", Break::kDiscont},
    {"flush", Break::kFlush},
    {"new_input_rate", Break::kNewRate},
    {"new_output_rate_from_downstream", Break::kNewOutputRate},
    {"new_mode", Break::kNewMode},
};
INSTANTIATE_TEST_SUITE_P(Gst, Breaks, testing::ValuesIn(kBreaks),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the split of the input into buffers ---------------------------------------------------

// Buffer sizes that add up to `frames`: `first`, then random sizes, half of them shorter
// than a library block.
std::vector<int64_t> random_split(int64_t frames, int64_t first, std::mt19937 &rng)
{
    std::uniform_int_distribution<int64_t> small(1, SRC_BLOCK_LEN - 1), large(SRC_BLOCK_LEN, 2000);
    std::vector<int64_t> sizes;
    for (int64_t done = 0, n = first; done < frames; n = rng() % 2 ? small(rng) : large(rng)) {
        sizes.push_back(std::min(n, frames - done));
        done += sizes.back();
    }
    return sizes;
}

struct SplitCase {
    const char *name;
    int in_rate, out_rate;
    const char *mode;
    bool alias_safe;
};
void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

class Splits : public testing::TestWithParam<SplitCase> {
protected:
    const SplitCase &c = GetParam();
    srcstream::Config config() const { return stream_config(c.in_rate, c.out_rate, 2, kS16, kS16, c.mode, c.alias_safe); }
    std::unique_ptr<Harness> harness() const
    {
        auto h = std::make_unique<Harness>(caps(kS16, c.in_rate, 2), caps(kS16, c.out_rate, 2));
        gst_util_set_object_arg(G_OBJECT(h->element()), "mode", c.mode);
        g_object_set(h->element(), "alias-safe", c.alias_safe, nullptr);
        return h;
    }
    Bytes tone(int64_t frames, double phase_frames) const
    {
        std::vector<int32_t> v = sine24(frames + static_cast<int64_t>(phase_frames), 2, c.in_rate, 997.0, 0.5);
        v.erase(v.begin(), v.begin() + 2 * static_cast<int64_t>(phase_frames));
        return encode(v, kS16);
    }
};

// Every first buffer of 1 to 127 frames, then random sizes: the bytes of one whole buffer,
// one run of timestamps and offsets from the first buffer's.
TEST_P(Splits, AnyFirstBufferGivesTheBytesOfOneWholeBuffer)
{
    const int64_t frames = c.in_rate / 8 + 77;
    const Bytes in = tone(frames, 0);
    const GstClockTime t0 = 3 * GST_SECOND;
    Bytes whole;
    {
        auto h = harness();
        h->push_split(in, 4, {frames}, c.in_rate, t0);
        h->eos();
        whole = h->take();
    }
    ASSERT_TRUE(whole == stream_convert(config(), in));
    for (int64_t first = 1; first < SRC_BLOCK_LEN && !HasFailure(); ++first) {
        SCOPED_TRACE("first buffer of " + std::to_string(first) + " frames");
        std::mt19937 rng(static_cast<uint32_t>(first));
        auto h = harness();
        h->push_split(in, 4, random_split(frames, first, rng), c.in_rate, t0);
        h->eos();
        std::vector<OutBuffer> bufs;
        EXPECT_TRUE(whole == h->take(&bufs));
        expect_timing(bufs, 4, c.out_rate, t0, gst_util_uint64_scale_int_round(t0, c.out_rate, GST_SECOND));
    }
}

// Flushing seeks to instants between frames, each followed by a short first buffer and
// random sizes: each run's output is the start of its input's conversion as one whole
// stream (the last, ended by EOS, all of it), stamped from the run's first timestamp.
TEST_P(Splits, EachRunAfterAFlushIsAWholeStream)
{
    auto h = harness();
    constexpr int kRuns = 12;
    for (int run = 0; run < kRuns && !HasFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const int64_t frames = c.in_rate / 16 + 13 * run, first = 1 + (37 * run) % (SRC_BLOCK_LEN - 1);
        const Bytes in = tone(frames, 0.37 * c.in_rate * run);
        const GstClockTime t0 = (run + 1) * GST_SECOND + 123457 + 7919 * run;   // between frames
        std::mt19937 rng(static_cast<uint32_t>(run));
        if (run > 0) h->flush();
        h->push_split(in, 4, random_split(frames, first, rng), c.in_rate, t0);
        if (run == kRuns - 1) h->eos();
        std::vector<OutBuffer> bufs;
        const Bytes out = h->take(&bufs);
        const Bytes expected = stream_convert(config(), in);
        if (run == kRuns - 1) {
            EXPECT_TRUE(expected == out);
        } else {
            EXPECT_TRUE(out.size() <= expected.size() && std::equal(out.begin(), out.end(), expected.begin()));
        }
        expect_timing(bufs, 4, c.out_rate, t0, gst_util_uint64_scale_int_round(t0, c.out_rate, GST_SECOND));
    }
}

const SplitCase kSplits[] = {
    {"standard_16000_48000", 16000, 48000, "standard", true},
    {"standard_8000_48000", 8000, 48000, "standard", true},
    {"standard_44100_48000", 44100, 48000, "standard", true},
    {"alias_safe_48000_44100", 48000, 44100, "standard", true},
    {"single_chain_48000_44100", 48000, 44100, "standard", false},
    {"alias_safe_96000_64000", 96000, 64000, "standard", true},
    {"standard_48000_8000", 48000, 8000, "standard", true},
    {"device_44100_48000", 44100, 48000, "device", true},
    {"device_48000_32000", 48000, 32000, "device", false},
    {"fast_44100_48000", 44100, 48000, "fast", true},
    {"fast_48000_16000", 48000, 16000, "fast", true},
};
INSTANTIATE_TEST_SUITE_P(Gst, Splits, testing::ValuesIn(kSplits),
                         [](const auto &info) { return std::string(info.param.name); });

// GAP buffers (whatever they hold) and GAP events convert as silence of their length, in
// signed and in unsigned input.
TEST(GstGaps, ConvertAsSilence)
{
    const int64_t frames_a = 2000, gap = 1500, frames_b = 2000;
    const std::vector<int32_t> v = sine24(frames_a + gap + frames_b, 1, 44100, 1000.0, 0.5);
    std::vector<int32_t> with_silence = v;
    std::fill(with_silence.begin() + frames_a, with_silence.begin() + frames_a + gap, 0);
    for (const Format &f : {kS16, kU8}) {
        const Bytes in = encode(v, f);
        const Bytes expected = stream_convert(stream_config(44100, 48000, 1, f, kS16), encode(with_silence, f));
        for (bool as_event : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (as_event ? ", GAP event" : ", GAP buffer"));
            Harness h(caps(f, 44100, 1), caps(kS16, 48000, 1));
            ASSERT_EQ(h.push(in, f.bytes, 0, frames_a, 44100), GST_FLOW_OK);
            if (as_event) {
                ASSERT_TRUE(gst_harness_push_event(
                    h.get(), gst_event_new_gap(gst_util_uint64_scale_int_round(frames_a, GST_SECOND, 44100),
                                               gst_util_uint64_scale_int_round(gap, GST_SECOND, 44100))));
            } else {
                ASSERT_EQ(h.push(in, f.bytes, frames_a, gap, 44100, 0, GST_BUFFER_FLAG_GAP), GST_FLOW_OK);
            }
            ASSERT_EQ(h.push(in, f.bytes, frames_a + gap, frames_b, 44100), GST_FLOW_OK);
            h.eos();
            EXPECT_TRUE(expected == h.take());
        }
    }
}

// A GAP event before any buffer starts the run: the output is one run stamped from the
// gap's time, the gap's silence then the buffers.
TEST(GstGaps, AGapEventFirstStartsTheRun)
{
    const int64_t gap = 1500, frames = 3000;
    const GstClockTime t0 = 2 * GST_SECOND;
    std::vector<int32_t> v = sine24(gap + frames, 1, 44100, 1000.0, 0.5);
    std::fill(v.begin(), v.begin() + gap, 0);
    const Bytes in = encode(v, kS16);
    Harness h(caps(kS16, 44100, 1), caps(kS16, 48000, 1));
    ASSERT_TRUE(gst_harness_push_event(h.get(),
                                       gst_event_new_gap(t0, gst_util_uint64_scale_int_round(gap, GST_SECOND, 44100))));
    ASSERT_EQ(h.push(in, 2, gap, frames, 44100, t0), GST_FLOW_OK);
    h.eos();
    std::vector<OutBuffer> bufs;
    EXPECT_TRUE(stream_convert(stream_config(44100, 48000, 1, kS16, kS16), in) == h.take(&bufs));
    expect_timing(bufs, 2, 48000, t0, gst_util_uint64_scale_int_round(t0, 48000, GST_SECOND));
}

// ---- negotiation --------------------------------------------------------------------------

struct NegotiationCase {
    const char *name;
    const char *in_caps;
    const char *downstream;   // what the harness's sink accepts
    const char *expected;     // the element's source caps, as a subset check
    bool passthrough;
};

class Negotiation : public testing::TestWithParam<NegotiationCase> {};

TEST_P(Negotiation, KeepsTheInputRateAndFormatWhereAllowed)
{
    const NegotiationCase &c = GetParam();
    Harness h(c.in_caps, c.downstream);
    const Bytes in(64 * 4, 0);
    GstBuffer *b = gst_buffer_new_memdup(in.data(), in.size());
    GST_BUFFER_PTS(b) = 0;
    ASSERT_EQ(gst_harness_push(h.get(), b), GST_FLOW_OK);
    GstPad *src = gst_element_get_static_pad(h.element(), "src");
    GstCaps *got = gst_pad_get_current_caps(src);
    GstCaps *want = gst_caps_from_string(c.expected);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(gst_caps_is_subset(got, want)) << gst_caps_to_string(got);
    EXPECT_EQ(bool(gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(h.element()))), c.passthrough);
    gst_caps_unref(want);
    gst_caps_unref(got);
    gst_object_unref(src);
}

const NegotiationCase kNegotiations[] = {
    {"same_caps_pass_through", "audio/x-raw,layout=interleaved,format=S16LE,rate=44100,channels=2",
     "audio/x-raw", "audio/x-raw,format=S16LE,rate=44100,channels=2", true},
    {"rate_from_downstream", "audio/x-raw,layout=interleaved,format=S16LE,rate=44100,channels=2",
     "audio/x-raw,rate=48000", "audio/x-raw,format=S16LE,rate=48000,channels=2", false},
    {"nearest_allowed_rate", "audio/x-raw,layout=interleaved,format=S16LE,rate=44100,channels=2",
     "audio/x-raw,rate={16000,48000,96000}", "audio/x-raw,format=S16LE,rate=48000", false},
    {"float_from_downstream_at_the_same_rate", "audio/x-raw,layout=interleaved,format=U8,rate=22050,channels=1",
     "audio/x-raw,format=F32LE", "audio/x-raw,format=F32LE,rate=22050,channels=1", false},
    {"format_from_downstream", "audio/x-raw,layout=interleaved,format=S16LE,rate=44100,channels=1",
     "audio/x-raw,format=S24LE", "audio/x-raw,format=S24LE,rate=44100", false},
};
INSTANTIATE_TEST_SUITE_P(Gst, Negotiation, testing::ValuesIn(kNegotiations),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefusalCase {
    const char *name;
    const char *in_caps;
    const char *out_caps;
};

class Refusals : public testing::TestWithParam<RefusalCase> {};

// Caps the element cannot convert fail negotiation: the push is refused, nothing comes out,
// and the element says once what it takes.
TEST_P(Refusals, FailNegotiationSayingWhatItTakes)
{
    const RefusalCase &c = GetParam();
    Harness h(c.in_caps, c.out_caps);
    const Bytes in(256, 0);
    EXPECT_EQ(gst_harness_push(h.get(), gst_buffer_new_memdup(in.data(), in.size())), GST_FLOW_NOT_NEGOTIATED);
    EXPECT_EQ(gst_harness_buffers_in_queue(h.get()), 0u);
    const std::string said = h.warnings_and_errors();
    for (const char *what : {"takes and gives interleaved U8, S16LE, S24LE, S24_32LE, S32LE, F32LE or F64LE",
                             "8000 to 192000 Hz", "1 to 8 channels"})
        EXPECT_NE(said.find(what), std::string::npos) << what << " not in:\n" << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "said more than once:\n" << said;
}

const RefusalCase kRefusals[] = {
    {"big_endian_input", "audio/x-raw,layout=interleaved,format=S16BE,rate=44100,channels=2", "audio/x-raw,rate=48000"},
    {"big_endian_output", "audio/x-raw,layout=interleaved,format=S16LE,rate=44100,channels=2",
     "audio/x-raw,format=F32BE,rate=48000"},
    {"input_rate_too_low", "audio/x-raw,layout=interleaved,format=S16LE,rate=4000,channels=1", "audio/x-raw"},
    {"output_rate_too_high", "audio/x-raw,layout=interleaved,format=S16LE,rate=48000,channels=1",
     "audio/x-raw,rate=384000"},
    {"nine_channels",
     "audio/x-raw,layout=interleaved,format=S16LE,rate=48000,channels=9,channel-mask=(bitmask)0x0",
     "audio/x-raw,rate=44100"},
    {"channel_count_change", "audio/x-raw,layout=interleaved,format=S16LE,rate=48000,channels=2",
     "audio/x-raw,rate=44100,channels=1"},
    {"non_interleaved", "audio/x-raw,layout=non-interleaved,format=S16LE,rate=48000,channels=2",
     "audio/x-raw,rate=44100"},
};
INSTANTIATE_TEST_SUITE_P(Gst, Refusals, testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- latency ------------------------------------------------------------------------------

struct LatencyCase {
    const char *name;
    int in_rate, out_rate;
    const char *mode;
    bool alias_safe;
};

class Latency : public testing::TestWithParam<LatencyCase> {};

// A click pushed one frame at a time: its output frame (the loudest, at the click's own
// timestamp) comes out after some more input; over clicks at every position in a block, the
// longest such wait is what the latency query answers.
TEST_P(Latency, QueryMatchesTheMeasuredDelayOfAClick)
{
    const LatencyCase &c = GetParam();
    Harness h(caps(kS16, c.in_rate, 1), caps(kS16, c.out_rate, 1));
    gst_util_set_object_arg(G_OBJECT(h.element()), "mode", c.mode);
    g_object_set(h.element(), "alias-safe", c.alias_safe, nullptr);
    const int64_t spacing = 131;   // prime, so the clicks fall at every phase of a block
    const int clicks = 130;
    const int64_t frames = spacing * clicks + 4000;   // and time for the last one to come out
    std::vector<int32_t> v(frames, 0);
    for (int k = 1; k <= clicks; ++k) v[k * spacing] = 6000000;
    const Bytes in = encode(v, kS16);

    double worst = 0;
    int64_t out_frames = 0;
    int next_click = 1;
    std::vector<int16_t> out;
    for (int64_t i = 0; i < frames && next_click <= clicks; ++i) {
        ASSERT_EQ(h.push(in, 2, i, 1, c.in_rate), GST_FLOW_OK);
        const Bytes got = h.take();
        out.resize(out_frames + got.size() / 2);
        if (!got.empty()) std::memcpy(out.data() + out_frames, got.data(), got.size());
        out_frames += got.size() / 2;
        // The click's output frame is out: the wait is the input pushed past its instant.
        while (next_click <= clicks) {
            const int64_t at = srcstream::Stream::aligned_length(next_click * spacing, c.in_rate, c.out_rate);
            if (out_frames <= at) break;
            const double wait = double(i + 1) / c.in_rate - double(at) / c.out_rate;
            worst = std::max(worst, wait);
            // The loudest frame near the click is the click's own.
            int64_t loudest = at;
            const int64_t half = std::min<int64_t>(50, spacing * c.out_rate / c.in_rate / 2);
            for (int64_t m = std::max<int64_t>(0, at - half); m < std::min(out_frames, at + half + 1); ++m)
                if (std::abs(out[m]) > std::abs(out[loudest])) loudest = m;
            EXPECT_LE(std::abs(loudest - at), 1) << "click " << next_click;
            ++next_click;
        }
    }
    ASSERT_GT(next_click, clicks);
    // Upstream's own latency is added to, at both ends of the range.
    const LatencyAnswer up{TRUE, 10 * GST_MSECOND, 40 * GST_MSECOND};
    const LatencyAnswer answer = h.query_latency(up);
    EXPECT_TRUE(answer.live);
    EXPECT_EQ(answer.max - up.max, answer.min - up.min);
    const double reported = double(answer.min - up.min) / GST_SECOND;
    // Clicks sit on whole input frames, so the frame that waits longest may lie up to an
    // input frame and an output frame away from the nearest click.
    // The alias-safe cascade's second instance runs blocks of 128 frames at twice the output
    // rate, which do not divide the first instance's: the clicks visit every phase of the
    // first instance's blocks but not of both at once, so the longest wait may lie up to one
    // of the second instance's blocks beyond the clicks' longest.
    const double slack = 1.0 / c.in_rate + 1.0 / c.out_rate + (c.alias_safe ? SRC_BLOCK_LEN / (2.0 * c.out_rate) : 0.0);
    EXPECT_LE(worst, reported + 1e-9) << "measured " << worst * c.in_rate << " input frames";
    EXPECT_GE(worst, reported - slack) << "reported " << reported * c.in_rate << " input frames, measured "
                                       << worst * c.in_rate;
}

const LatencyCase kLatencies[] = {
    {"standard_44100_48000", 44100, 48000, "standard", false},
    {"standard_48000_8000", 48000, 8000, "standard", false},
    {"up_8000_40000", 8000, 40000, "standard", false},
    {"fast_44100_48000", 44100, 48000, "fast", false},
    {"device_48000_32000", 48000, 32000, "device", false},
    {"alias_safe_48000_44100", 48000, 44100, "standard", true},
};
INSTANTIATE_TEST_SUITE_P(Gst, Latency, testing::ValuesIn(kLatencies),
                         [](const auto &info) { return std::string(info.param.name); });

// An upstream without a maximum keeps none; in pass-through (downstream now takes the
// input's caps) the element adds nothing.
TEST(GstLatency, NoMaximumStaysNoneAndPassThroughAddsNothing)
{
    Harness h(caps(kS16, 44100, 1), caps(kS16, 48000, 1));
    const Bytes in(2 * 2000, 0);
    ASSERT_EQ(h.push(in, 2, 0, 1000, 44100), GST_FLOW_OK);
    const LatencyAnswer up{TRUE, 10 * GST_MSECOND, 40 * GST_MSECOND};
    EXPECT_GT(h.query_latency(up).min, up.min);
    EXPECT_EQ(h.query_latency({TRUE, up.min, GST_CLOCK_TIME_NONE}).max, GST_CLOCK_TIME_NONE);

    gst_harness_set_sink_caps_str(h.get(), caps(kS16, 44100, 1).c_str());
    ASSERT_EQ(h.push(in, 2, 1000, 1000, 44100), GST_FLOW_OK);
    ASSERT_TRUE(gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(h.element())));
    const LatencyAnswer passing = h.query_latency(up);
    EXPECT_EQ(passing.min, up.min);
    EXPECT_EQ(passing.max, up.max);
}

// ---- the tools ----------------------------------------------------------------------------

std::string run(const std::string &command, int *status)
{
    std::string text;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return text;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    *status = pclose(p);
    return text;
}

std::vector<short> read_wav(const std::string &file, SF_INFO *info)
{
    *info = SF_INFO{};
    SNDFILE *sf = sf_open(file.c_str(), SFM_READ, info);
    EXPECT_NE(sf, nullptr) << file;
    if (sf == nullptr) return {};
    std::vector<short> v(static_cast<size_t>(info->frames * info->channels));
    EXPECT_EQ(sf_readf_short(sf, v.data(), info->frames), info->frames);
    sf_close(sf);
    return v;
}

// gst-launch-1.0: a test tone through the element into a WAV file, beside the same tone
// unconverted; the converted file holds the streaming layer's conversion of the other.
TEST(GstTools, LaunchPipelineWritesTheConvertedWav)
{
#ifdef ZEL_GST_SANITIZED
    GTEST_SKIP() << "the tools cannot load a plugin built with sanitizers";
#endif
    const std::string dir = ZEL_TEST_WORK_DIR, in_wav = dir + "/pipeline_in.wav", out_wav = dir + "/pipeline_out.wav";
    std::remove(in_wav.c_str());
    std::remove(out_wav.c_str());
    const std::string cmd = std::string(ZEL_GST_LAUNCH) +
                            " -q audiotestsrc num-buffers=40 samplesperbuffer=1000 freq=1000 ! "
                            "audio/x-raw,rate=44100,channels=2,format=S16LE ! tee name=t "
                            "t. ! queue ! wavenc ! filesink location=" + in_wav +
                            " t. ! queue ! zelresample ! audio/x-raw,rate=48000 ! wavenc ! filesink location=" +
                            out_wav + " 2>&1";
    int status = -1;
    const std::string text = run(cmd, &status);
    ASSERT_EQ(status, 0) << text;
    SF_INFO in_info, out_info;
    const std::vector<short> in = read_wav(in_wav, &in_info), out = read_wav(out_wav, &out_info);
    EXPECT_EQ(in_info.frames, 40000);
    EXPECT_EQ(out_info.samplerate, 48000);
    EXPECT_EQ(out_info.channels, 2);
    EXPECT_EQ(out_info.frames, srcstream::Stream::aligned_length(40000, 44100, 48000));
    Bytes in_bytes(in.size() * 2);
    std::memcpy(in_bytes.data(), in.data(), in_bytes.size());
    const Bytes expected = stream_convert(stream_config(44100, 48000, 2, kS16, kS16), in_bytes);
    ASSERT_EQ(expected.size(), out.size() * 2);
    EXPECT_EQ(std::memcmp(expected.data(), out.data(), expected.size()), 0);
}

// gst-inspect-1.0 lists the element with its caps and properties.
TEST(GstTools, InspectListsCapsAndProperties)
{
#ifdef ZEL_GST_SANITIZED
    GTEST_SKIP() << "the tools cannot load a plugin built with sanitizers";
#endif
    int status = -1;
    const std::string text = run(std::string(ZEL_GST_INSPECT) + " zelresample 2>&1", &status);
    ASSERT_EQ(status, 0) << text;
    for (const char *want : {"Filter/Converter/Audio", "S24_32LE", "S24LE", "U8", "S32LE", "F32LE", "F64LE", "rate: [ 8000, 192000 ]",
                             "channels: [ 1, 8 ]", "mode", "standard", "fast", "device", "alias-safe"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

}  // namespace

#ifdef ZEL_GST_SANITIZED
// GLib's and GStreamer's allocations for the life of the process are not leaks of the
// element.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new GstEnvironment);
    return RUN_ALL_TESTS();
}
