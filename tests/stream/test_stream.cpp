// The streaming layer against the shared library, as its users link it: output that does
// not depend on how the input is split, the aligned length and timing on every path and
// in fast mode, the two ways a stream ends, the input and output formats, and the codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "src_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kPi = 3.14159265358979323846;

// Deterministic pseudo-random numbers, the same on every platform.
struct Lcg {
    uint32_t s;
    uint32_t next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
};

struct PathCase {
    const char *name;
    int32_t in_rate;
    int32_t out_rate;
    bool fast;
    int16_t path;   // expected path code, srcstream::kFastPath in fast mode
    int32_t fast_frame_len;
};

const PathCase kPaths[] = {
    {"up2_poly_44100_48000", 44100, 48000, false, 1, 0},
    {"up2_poly_up2_8000_40000", 8000, 40000, false, 0, 0},
    {"pre_poly_192000_176400", 192000, 176400, false, 5, 0},
    {"pre_poly_down2_48000_22050", 48000, 22050, false, 6, 0},
    {"down2_poly_down2_48000_8000", 48000, 8000, false, 10, 0},
    {"up2_only_8000_16000", 8000, 16000, false, 12, 0},
    {"copy_48000_48000", 48000, 48000, false, 13, 0},
    {"down2_only_16000_8000", 16000, 8000, false, 14, 0},
    {"fast_44100_48000", 44100, 48000, true, srcstream::kFastPath, 128},
    {"fast_48000_8000_len_32", 48000, 8000, true, srcstream::kFastPath, 32},
    {"fast_8000_12000_len_77", 8000, 12000, true, srcstream::kFastPath, 77},
};

void PrintTo(const PathCase &c, std::ostream *os) { *os << c.name; }

srcstream::Config config_for(const PathCase &c, int32_t channels, bool align)
{
    srcstream::Config cfg;
    cfg.in_rate = c.in_rate;
    cfg.out_rate = c.out_rate;
    cfg.channels = channels;
    cfg.in_width = 16;
    cfg.out_width = 16;
    cfg.fast = c.fast;
    if (c.fast) cfg.fast_frame_len = c.fast_frame_len;
    cfg.align = align;
    return cfg;
}

// Interleaved 16-bit noise, frames * channels samples.
std::vector<int16_t> noise(int64_t frames, int32_t channels, uint32_t seed)
{
    std::vector<int16_t> v(static_cast<size_t>(frames * channels));
    Lcg g{seed};
    for (int16_t &s : v) s = static_cast<int16_t>(static_cast<int32_t>(g.next() % 40000) - 20000);
    return v;
}

// Runs a whole stream in calls of the sizes `chunk` returns; the output bytes.
template <typename Chunk>
Bytes run(const srcstream::Config &cfg, const void *input, int64_t frames, Chunk chunk)
{
    srcstream::Stream s;
    EXPECT_EQ(s.open(cfg), SRC_OK);
    Bytes out;
    const auto *p = static_cast<const uint8_t *>(input);
    int64_t done = 0;
    while (done < frames) {
        const int64_t n = std::min<int64_t>(chunk(), frames - done);
        EXPECT_EQ(s.process(p + done * s.in_frame_bytes(), n, out), SRC_OK);
        done += n;
    }
    EXPECT_EQ(s.flush(out), SRC_OK);
    EXPECT_EQ(static_cast<int64_t>(out.size()), s.out_frame_bytes() * (s.frames_out()));
    return out;
}

Bytes run_whole(const srcstream::Config &cfg, const void *input, int64_t frames)
{
    return run(cfg, input, frames, [frames] { return std::max<int64_t>(frames, 1); });
}

std::vector<int16_t> as_int16(const Bytes &b)
{
    std::vector<int16_t> v(b.size() / 2);
    std::memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}

class PathTest : public ::testing::TestWithParam<PathCase> {};

// ---- chunking -----------------------------------------------------------------------

TEST_P(PathTest, AnySplitOfTheInputGivesTheSameBytes)
{
    const PathCase &c = GetParam();
    const int64_t frames = 3001;
    const auto in = noise(frames, 2, 7);
    for (bool align : {true, false}) {
        SCOPED_TRACE(align ? "aligned" : "raw");
        const auto cfg = config_for(c, 2, align);
        const Bytes whole = run_whole(cfg, in.data(), frames);
        ASSERT_FALSE(whole.empty());
        for (int64_t size : {1, 7, 128, 1000}) {
            SCOPED_TRACE("chunks of " + std::to_string(size));
            EXPECT_EQ(run(cfg, in.data(), frames, [size] { return size; }), whole);
        }
        Lcg g{99};
        EXPECT_EQ(run(cfg, in.data(), frames, [&g] { return static_cast<int64_t>(g.next() % 300); }), whole)
            << "random chunks, empty calls included";
    }
}

// ---- length and alignment -------------------------------------------------------------

TEST_P(PathTest, AlignedStreamHasTheRoundedLength)
{
    const PathCase &c = GetParam();
    const auto cfg = config_for(c, 1, true);
    for (int64_t frames : {1, 31, 127, 128, 129, 1000, 4321}) {
        const auto in = noise(frames, 1, 3);
        const Bytes out = run_whole(cfg, in.data(), frames);
        const int64_t expected = (2 * frames * c.out_rate + c.in_rate) / (2 * int64_t{c.in_rate});
        EXPECT_EQ(static_cast<int64_t>(out.size()) / 2, expected) << frames << " input frames";
        EXPECT_EQ(srcstream::Stream::aligned_length(frames, c.in_rate, c.out_rate), expected);
    }
}

// The aligned stream is the raw stream, continued with silence, less its first
// latency_frames() frames and cut to the aligned length.
TEST_P(PathTest, AlignmentOnlyDropsTheLatencyAndCutsTheTail)
{
    const PathCase &c = GetParam();
    const int64_t frames = 2000;
    auto in = noise(frames, 2, 11);
    const Bytes aligned = run_whole(config_for(c, 2, true), in.data(), frames);
    in.resize(static_cast<size_t>(2 * (frames + 1024)), 0);
    srcstream::Stream raw_stream;
    ASSERT_EQ(raw_stream.open(config_for(c, 2, false)), SRC_OK);
    Bytes raw;
    ASSERT_EQ(raw_stream.process(in.data(), frames + 1024, raw), SRC_OK);
    const size_t skip = static_cast<size_t>(raw_stream.latency_frames()) * 4;
    ASSERT_GE(raw.size(), skip + aligned.size());
    EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), raw.begin() + static_cast<std::ptrdiff_t>(skip)));
}

TEST_P(PathTest, ReportsThePathCode)
{
    srcstream::Stream s;
    ASSERT_EQ(s.open(config_for(GetParam(), 1, true)), SRC_OK);
    EXPECT_EQ(s.path(), GetParam().path);
}

// Sub-frame position of the largest sample: the vertex of the parabola through it and
// its two neighbours.
double peak_position(const std::vector<int16_t> &v)
{
    size_t k = 0;
    for (size_t i = 1; i < v.size(); ++i) {
        if (std::abs(v[i]) > std::abs(v[k])) k = i;
    }
    if (k == 0 || k + 1 >= v.size()) return static_cast<double>(k);
    const double a = v[k - 1], b = v[k], c = v[k + 1];
    const double den = a - 2 * b + c;
    return den == 0 ? static_cast<double>(k) : k + 0.5 * (a - c) / den;
}

// A click at input frame k0, where k0 * out / in is a whole output frame P: in the raw
// stream its peak lies latency() frames after P (the measured latency), in the aligned
// stream at P, off by the rounding of the latency.
TEST_P(PathTest, ClickLandsWhereTheLatencySays)
{
    const PathCase &c = GetParam();
    const int64_t g = std::gcd(c.in_rate, c.out_rate);
    const int64_t unit = c.in_rate / g;
    const int64_t k0 = (1200 / unit + 1) * unit;
    const int64_t p = k0 * c.out_rate / c.in_rate;
    const int64_t frames = 2 * k0 + 500;
    std::vector<int16_t> in(static_cast<size_t>(frames), 0);
    // The filtered paths get a one-frame click. Linear interpolation does not filter, so
    // when it decimates a one-frame click can fall between output instants and vanish:
    // fast mode gets a raised-cosine click several output periods wide, symmetric about
    // k0 like the one-frame one.
    const int64_t half = c.fast ? 4 * (c.in_rate / c.out_rate + 1) : 0;
    for (int64_t d = -half; d <= half; ++d) {
        in[static_cast<size_t>(k0 + d)] =
            static_cast<int16_t>(std::lround(10000 * (1 + std::cos(kPi * static_cast<double>(d) / (half + 1)))));
    }

    srcstream::Stream probe;
    ASSERT_EQ(probe.open(config_for(c, 1, true)), SRC_OK);
    const double latency = probe.latency();
    const double rounding = latency - static_cast<double>(probe.latency_frames());
    ASSERT_LE(std::fabs(rounding), 0.5);

    const auto raw = as_int16(run_whole(config_for(c, 1, false), in.data(), frames));
    const auto aligned = as_int16(run_whole(config_for(c, 1, true), in.data(), frames));
    const double raw_peak = peak_position(raw);
    const double aligned_peak = peak_position(aligned);
    RecordProperty("measured_latency", std::to_string(raw_peak - static_cast<double>(p)));
    const double tolerance = 0.1;
    EXPECT_NEAR(raw_peak - static_cast<double>(p), latency, tolerance);
    EXPECT_NEAR(aligned_peak - static_cast<double>(p), rounding, tolerance);
    EXPECT_NEAR(static_cast<double>(std::max_element(aligned.begin(), aligned.end(),
                    [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); }) - aligned.begin()),
                static_cast<double>(p), 1.0);
}

// A slow sine measures the delay to a small fraction of a frame: fit a * sin + b * cos at
// the output instants, after the filters have settled and well before the schedule's
// rounding of its step has moved the instants by a measurable amount.
TEST_P(PathTest, SineDelayMatchesTheDerivedLatency)
{
    const PathCase &c = GetParam();
    const double f = 0.02 * std::min(c.in_rate, c.out_rate);
    // Enough input for 1700 output frames, plus the tail.
    const int64_t frames = 1700 * int64_t{c.in_rate} / c.out_rate + 1000;
    std::vector<int16_t> in(static_cast<size_t>(frames));
    for (int64_t n = 0; n < frames; ++n) {
        in[static_cast<size_t>(n)] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * kPi * f * n / c.in_rate)));
    }
    srcstream::Stream probe;
    ASSERT_EQ(probe.open(config_for(c, 1, false)), SRC_OK);
    const auto out = as_int16(run_whole(config_for(c, 1, false), in.data(), frames));
    ASSERT_GE(out.size(), 1400u);
    const double w = 2 * kPi * f / c.out_rate;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t m = 400; m < 1400; ++m) {
        const double s = std::sin(w * m), co = std::cos(w * m);
        ss += s * s; sc += s * co; cc += co * co; ys += out[m] * s; yc += out[m] * co;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    // y = A sin(w (m - L)) = A cos(wL) sin(wm) - A sin(wL) cos(wm). The phase gives L
    // modulo one period of the sine (50 output frames or more); the click test above pins
    // the whole number, so the period is taken that lands nearest the derived value.
    const double period = 2 * kPi / w;
    double measured = std::atan2(-b, a) / w;
    measured += period * std::round((probe.latency() - measured) / period);
    RecordProperty("sine_latency", std::to_string(measured));
    EXPECT_NEAR(measured, probe.latency(), 0.02);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase> &i) { return std::string(i.param.name); });

// ---- ends of a stream -------------------------------------------------------------------

TEST(StreamEnd, FlushOfAnEmptyStreamWritesNothing)
{
    for (const PathCase &c : {kPaths[0], kPaths[8]}) {
        for (bool align : {true, false}) {
            srcstream::Stream s;
            ASSERT_EQ(s.open(config_for(c, 2, align)), SRC_OK);
            Bytes out(3, 0xAB);
            EXPECT_EQ(s.flush(out), SRC_OK);
            EXPECT_EQ(out, Bytes(3, 0xAB)) << c.name << (align ? " aligned" : " raw");
            EXPECT_EQ(s.frames_out(), 0);
        }
    }
}

// Raw mode ends the way the library defines: the short block's output is the full
// block's bytes scaled by real frames / 128, truncated, then cut to whole frames; the
// fast path keeps the frames due up to the last real frame, floor(n * out / in) + 1.
TEST(StreamEnd, ShortStreamInRawModeIsReportedTheLibrarysWay)
{
    const auto in = noise(50, 2, 5);
    {
        const auto cfg = config_for(kPaths[0], 2, false);   // 44100 -> 48000, path 1
        srcstream::Stream full;
        ASSERT_EQ(full.open(cfg), SRC_OK);
        Bytes block;
        const std::vector<int16_t> zeros(2 * SRC_BLOCK_LEN, 0);
        ASSERT_EQ(full.process(zeros.data(), SRC_BLOCK_LEN, block), SRC_OK);
        ASSERT_EQ(block.size(), 139u * 4);
        const size_t scaled = block.size() * 50 / SRC_BLOCK_LEN;   // 217 bytes
        EXPECT_EQ(run_whole(cfg, in.data(), 50).size(), scaled - scaled % 4);
    }
    {
        const auto cfg = config_for(kPaths[8], 2, false);   // fast, 44100 -> 48000
        EXPECT_EQ(run_whole(cfg, in.data(), 50).size(), (50u * 48000 / 44100 + 1) * 4);
    }
}

TEST(StreamEnd, ShortStreamInAlignedModeHasTheRoundedLength)
{
    const auto in = noise(50, 2, 5);
    for (const PathCase &c : kPaths) {
        const Bytes out = run_whole(config_for(c, 2, true), in.data(), 50);
        EXPECT_EQ(static_cast<int64_t>(out.size()) / 4, srcstream::Stream::aligned_length(50, c.in_rate, c.out_rate))
            << c.name;
    }
}

TEST(StreamEnd, FlushStartsAFreshStream)
{
    const auto in = noise(700, 2, 21);
    for (bool align : {true, false}) {
        srcstream::Stream s;
        ASSERT_EQ(s.open(config_for(kPaths[0], 2, align)), SRC_OK);
        Bytes first, second;
        ASSERT_EQ(s.process(in.data(), 700, first), SRC_OK);
        ASSERT_EQ(s.flush(first), SRC_OK);
        EXPECT_EQ(s.frames_in(), 700);
        const int64_t first_frames = s.frames_out();
        EXPECT_EQ(s.flush(first), SRC_OK) << "a second flush adds nothing";
        EXPECT_EQ(static_cast<int64_t>(first.size()), 4 * first_frames);
        ASSERT_EQ(s.process(in.data(), 700, second), SRC_OK);
        ASSERT_EQ(s.flush(second), SRC_OK);
        EXPECT_EQ(first, second);
        EXPECT_EQ(s.frames_in(), 700);
    }
}

// ---- formats ---------------------------------------------------------------------------

// 8-bit input b is the 16-bit input (b - 128) * 256, end padding included (silence is 128
// in 8-bit input, 0 elsewhere).
TEST(StreamFormat, EightBitInputMatchesSixteenBit)
{
    for (const PathCase &c : {kPaths[0], kPaths[7], kPaths[9]}) {
        const int64_t frames = 333;
        std::vector<uint8_t> in8(2 * frames);
        std::vector<int16_t> in16(2 * frames);
        Lcg g{17};
        for (size_t i = 0; i < in8.size(); ++i) {
            in8[i] = static_cast<uint8_t>(g.next());
            in16[i] = static_cast<int16_t>((in8[i] - 128) * 256);
        }
        for (bool align : {true, false}) {
            auto cfg = config_for(c, 2, align);
            const Bytes out16 = run_whole(cfg, in16.data(), frames);
            cfg.in_width = 8;
            EXPECT_EQ(run_whole(cfg, in8.data(), frames), out16) << c.name << (align ? " aligned" : " raw");
        }
    }
}

// Packed 24-bit output is the three low bytes of each 32-bit output word.
TEST(StreamFormat, PackedOutputIsTheWordOutputPacked)
{
    for (const PathCase &c : {kPaths[0], kPaths[4], kPaths[8]}) {
        const auto in = noise(900, 2, 8);
        auto cfg = config_for(c, 2, true);
        cfg.out_width = 24;
        const Bytes words = run_whole(cfg, in.data(), 900);
        cfg.pack24 = true;
        const Bytes packed = run_whole(cfg, in.data(), 900);
        ASSERT_EQ(packed.size() * 4, words.size() * 3) << c.name;
        for (size_t i = 0; i < words.size() / 4; ++i) {
            ASSERT_EQ(std::memcmp(&packed[3 * i], &words[4 * i], 3), 0) << c.name << " sample " << i;
        }
    }
}

TEST(StreamFormat, FrameSizesFollowTheWidths)
{
    struct Row { int32_t in_width, out_width; bool pack24; int32_t in_bytes, out_bytes; };
    for (const Row &r : {Row{8, 16, false, 3, 6}, Row{16, 24, true, 6, 9}, Row{24, 24, false, 12, 12}}) {
        srcstream::Config cfg;
        cfg.channels = 3;
        cfg.in_width = r.in_width;
        cfg.out_width = r.out_width;
        cfg.pack24 = r.pack24;
        srcstream::Stream s;
        ASSERT_EQ(s.open(cfg), SRC_OK);
        EXPECT_EQ(s.in_frame_bytes(), r.in_bytes);
        EXPECT_EQ(s.out_frame_bytes(), r.out_bytes);
    }
}

// ---- result codes ----------------------------------------------------------------------

struct OpenCase {
    const char *name;
    int32_t channels, in_rate, out_rate, in_width, out_width;
    bool fast;
    int32_t frame_len;
    int32_t expected;
};

// Rows that break two things pin the order of the checks.
const OpenCase kOpenCases[] = {
    {"nine_channels", 9, 44100, 48000, 16, 16, false, 128, SRC_ERR_CHANNELS},
    {"zero_channels", 0, 44100, 48000, 16, 16, false, 128, SRC_ERR_CHANNELS},
    {"in_rate_7999", 2, 7999, 48000, 16, 16, false, 128, SRC_ERR_IN_RATE},
    {"out_rate_200000", 2, 8000, 200000, 16, 16, false, 128, SRC_ERR_OUT_RATE},
    {"in_width_12", 2, 44100, 48000, 12, 16, false, 128, SRC_ERR_WIDTH},
    {"out_width_20", 2, 44100, 48000, 16, 20, false, 128, SRC_ERR_WIDTH},
    {"fast_frame_len_31", 2, 44100, 48000, 16, 16, true, 31, SRC_ERR_FRAME_LEN},
    {"fast_frame_len_129", 2, 44100, 48000, 16, 16, true, 129, SRC_ERR_FRAME_LEN},
    {"channels_before_rate", 9, 7999, 48000, 16, 16, false, 128, SRC_ERR_CHANNELS},
    {"rate_before_width", 2, 44100, 192001, 12, 16, false, 128, SRC_ERR_OUT_RATE},
    {"width_before_frame_len", 2, 44100, 48000, 16, 20, true, 31, SRC_ERR_WIDTH},
};

void PrintTo(const OpenCase &c, std::ostream *os) { *os << c.name; }

class OpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenTest, ReturnsTheFirstFailingCheck)
{
    const OpenCase &c = GetParam();
    srcstream::Config cfg;
    cfg.channels = c.channels;
    cfg.in_rate = c.in_rate;
    cfg.out_rate = c.out_rate;
    cfg.in_width = c.in_width;
    cfg.out_width = c.out_width;
    cfg.fast = c.fast;
    cfg.fast_frame_len = c.frame_len;
    srcstream::Stream s;
    EXPECT_EQ(s.open(cfg), c.expected);
    // A stream that failed to open converts nothing and writes nothing.
    Bytes out(2, 0x5A);
    const int16_t frame[2] = {1, 2};
    EXPECT_EQ(s.process(frame, 1, out), SRC_ERR_STATE);
    EXPECT_EQ(s.flush(out), SRC_ERR_STATE);
    EXPECT_EQ(out, Bytes(2, 0x5A));
}

INSTANTIATE_TEST_SUITE_P(Codes, OpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase> &i) { return std::string(i.param.name); });

TEST(StreamCodes, BadCallsAreRejectedBeforeAnythingIsWritten)
{
    srcstream::Stream s;
    Bytes out(2, 0x5A);
    const int16_t frames[4] = {1, 2, 3, 4};
    EXPECT_EQ(s.process(frames, 1, out), SRC_ERR_STATE) << "never opened";
    ASSERT_EQ(s.open(srcstream::Config{}), SRC_OK);
    EXPECT_EQ(s.process(frames, -1, out), SRC_ERR_IN_COUNT);
    EXPECT_EQ(s.process(nullptr, 1, out), SRC_ERR_NULL);
    EXPECT_EQ(s.process(nullptr, 0, out), SRC_OK);
    EXPECT_EQ(out, Bytes(2, 0x5A));
    EXPECT_EQ(s.frames_in(), 0);
}

TEST(StreamCodes, EveryCodeHasItsOwnMessage)
{
    const int32_t codes[] = {SRC_OK, SRC_ERR_CHANNELS, SRC_ERR_IN_RATE, SRC_ERR_OUT_RATE, SRC_ERR_WIDTH,
                             SRC_ERR_OUT_PARAM, SRC_ERR_FRAME_LEN, SRC_ERR_NULL, SRC_ERR_STAGE_ARG,
                             SRC_ERR_OUT_COUNT, SRC_ERR_IN_COUNT, SRC_ERR_STATE};
    const std::string unknown = srcstream::message(1000);
    EXPECT_EQ(unknown, "unknown result code");
    EXPECT_EQ(std::string(srcstream::message(-1)), unknown);
    std::vector<std::string> seen;
    for (int32_t code : codes) {
        const std::string m = srcstream::message(code);
        EXPECT_FALSE(m.empty());
        EXPECT_NE(m, unknown) << code;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), m), 0) << code;
        seen.push_back(m);
    }
}

}  // namespace
