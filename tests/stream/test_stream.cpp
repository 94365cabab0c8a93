// The streaming layer against the shared library, as its users link it: output that does
// not depend on how the input is split, the aligned length and timing on every path, in
// fast mode and through the alias-safe cascades, the two ways a stream ends, the input and
// output formats, the codes, and what the alias-safe mode filters and passes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "src_stream.h"
#include "src_zel_internal.h"
#include "fft.h"
#include "random_words.h"
#include "tone_fit.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kPi = 3.14159265358979323846;

using testsupport::Lcg;

constexpr int16_t kOneStage = -2;

struct PathCase {
    const char *name;
    int32_t in_rate;
    int32_t out_rate;
    bool fast;
    int16_t path;   // expected path code, srcstream::kFastPath in fast mode; a cascade's first
    int32_t fast_frame_len;
    bool alias_safe = false;
    int16_t second_path = kOneStage;   // a cascade's second stage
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
    // Alias-safe cascades: up to 96000 Hz through twice the output rate, above it through
    // 192000 Hz into each kind of second stage.
    {"cascade_48000_44100", 48000, 44100, false, 1, 0, true, 14},
    {"cascade_48000_32000", 48000, 32000, false, 1, 0, true, 14},
    {"cascade_96000_50000", 96000, 50000, false, 1, 0, true, 14},
    {"cascade_100000_64000", 100000, 64000, false, 1, 0, true, 6},
    {"cascade_97000_96000", 97000, 96000, false, 1, 0, true, 14},
    {"cascade_99000_98000", 99000, 98000, false, 1, 0, true, 5},
};

const PathCase &kCascade = kPaths[11];   // 48000 -> 44100 through 88200 Hz

void PrintTo(const PathCase &c, std::ostream *os) { *os << c.name; }

srcstream::Config config_for(const PathCase &c, int32_t channels, bool align)
{
    srcstream::Config cfg;
    cfg.in_rate = c.in_rate;
    cfg.out_rate = c.out_rate;
    cfg.channels = channels;
    cfg.in_format = srcstream::Format::s16;
    cfg.out_format = srcstream::Format::s16;
    cfg.fast = c.fast;
    if (c.fast) cfg.fast_frame_len = c.fast_frame_len;
    cfg.align = align;
    cfg.alias_safe = c.alias_safe;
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

TEST_P(PathTest, ReportsThePathCodesAndTheStageRates)
{
    const PathCase &c = GetParam();
    srcstream::Stream s;
    ASSERT_EQ(s.open(config_for(c, 1, true)), SRC_OK);
    EXPECT_EQ(s.path(), c.path);
    const auto stages = s.stages();
    ASSERT_EQ(stages.size(), c.second_path == kOneStage ? 1u : 2u);
    EXPECT_EQ(stages.front().in_rate, c.in_rate);
    EXPECT_EQ(stages.front().path, c.path);
    EXPECT_EQ(stages.back().out_rate, c.out_rate);
    if (stages.size() == 2) {
        EXPECT_EQ(stages[0].out_rate, c.in_rate <= 96000 ? 2 * c.out_rate : 192000);
        EXPECT_EQ(stages[1].in_rate, stages[0].out_rate);
        EXPECT_EQ(stages[1].path, c.second_path);
    }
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
    for (const PathCase &c : {kPaths[0], kPaths[8], kCascade}) {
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
        // The library writes 139 frames for the first block; the exact schedule starts it one
        // step early, and the layer drops that step's frame.
        ASSERT_EQ(block.size(), 138u * 4);
        const size_t scaled = 139u * 4 * 50 / SRC_BLOCK_LEN;   // 217 bytes
        EXPECT_EQ(run_whole(cfg, in.data(), 50).size(), scaled - scaled % 4 - 4);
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

// After a flush the stream starts again as a fresh one: the same input gives the bytes of
// a newly opened stream. 24-bit input to 16-bit output runs the dither, whose generator
// (like the exact schedule's rounding) must start again too; float input counts its own
// clips and NaNs afresh.
TEST(StreamEnd, FlushStartsAFreshStream)
{
    using F = srcstream::Format;
    const auto in16 = noise(700, 2, 21);
    std::vector<int32_t> in24(in16.size());
    std::vector<float> in_float(in16.size());
    Lcg g{5};
    for (size_t i = 0; i < in16.size(); ++i) {
        in24[i] = in16[i] * 256 + static_cast<int32_t>(g.next() % 256);
        in_float[i] = static_cast<float>(in16[i]) / 16384.0f;   // up to 1.2 of full scale
    }
    in_float[3] = NAN;
    struct Row { F in; const void *samples; };
    for (const Row &r : {Row{F::s16, in16.data()}, Row{F::s24_32, in24.data()}, Row{F::f32, in_float.data()}}) {
        for (const PathCase &c : {kPaths[0], kCascade}) {
            for (bool align : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (align ? " aligned " : " raw ") + srcstream::format_name(r.in));
                srcstream::Config cfg = config_for(c, 2, align);
                cfg.in_format = r.in;
                srcstream::Stream s;
                ASSERT_EQ(s.open(cfg), SRC_OK);
                Bytes first, second;
                ASSERT_EQ(s.process(r.samples, 700, first), SRC_OK);
                ASSERT_EQ(s.flush(first), SRC_OK);
                EXPECT_EQ(s.frames_in(), 700);
                const int64_t first_frames = s.frames_out();
                const int64_t first_clips = s.clipped_input_samples();
                EXPECT_EQ(s.flush(first), SRC_OK) << "a second flush adds nothing";
                EXPECT_EQ(static_cast<int64_t>(first.size()), 4 * first_frames);
                ASSERT_EQ(s.process(r.samples, 700, second), SRC_OK);
                ASSERT_EQ(s.flush(second), SRC_OK);
                EXPECT_EQ(first, second);
                EXPECT_EQ(second, run_whole(cfg, r.samples, 700)) << "a fresh stream's bytes";
                EXPECT_EQ(s.frames_in(), 700);
                EXPECT_EQ(s.clipped_input_samples(), first_clips);
                EXPECT_EQ(s.nan_samples(), r.in == F::f32 ? 1 : 0);
                if (r.in == F::f32) {
                    EXPECT_GT(first_clips, 0);
                }
            }
        }
    }
}

// ---- wait and delay from the configuration ----------------------------------------

struct WaitCase {
    const char *name;
    int32_t in_rate, out_rate;
    const char *mode;   // "default", "device", "fast", "single" (alias_safe off), "raw" (align off)
    double slack = 2.5; // output frames by which the reported wait may exceed the longest
};

void PrintTo(const WaitCase &c, std::ostream *os) { *os << c.name; }

srcstream::Config wait_config(const WaitCase &c)
{
    srcstream::Config cfg;
    cfg.in_rate = c.in_rate;
    cfg.out_rate = c.out_rate;
    cfg.channels = 1;
    const std::string mode = c.mode;
    cfg.device = mode == "device";
    cfg.fast = mode == "fast";
    cfg.alias_safe = mode != "single";
    cfg.align = mode != "raw";
    return cfg;
}

// Every path, both kinds of cascade, rates related by small integers and not at all.
const WaitCase kWaitCases[] = {
    {"p1_44100_48000", 44100, 48000, "default"},     {"p1_44100_48000_device", 44100, 48000, "device"},
    {"p1_44100_48000_raw", 44100, 48000, "raw"},     {"p1_32000_48000", 32000, 48000, "default"},
    {"p0_8000_48000", 8000, 48000, "default"},       {"p0_8000_48000_device", 8000, 48000, "device"},
    {"p0_11025_48000", 11025, 48000, "default"},     {"p0_8000_44101", 8000, 44101, "default"},
    {"p5_192000_176400", 192000, 176400, "default"}, {"p6_48000_22050", 48000, 22050, "default"},
    {"p10_48000_8000", 48000, 8000, "default"},      {"p10_44100_8000_device", 44100, 8000, "device"},
    {"p12_8000_16000", 8000, 16000, "default"},      {"p13_48000_48000", 48000, 48000, "default"},
    {"p14_96000_48000", 96000, 48000, "default"},    {"p1_48000_44100_single", 48000, 44100, "single"},
    {"cascade_48000_44100", 48000, 44100, "default"}, {"cascade_44100_32000", 44100, 32000, "default"},
    // 3 first-stage blocks give exactly 4 second-stage blocks here: their boundaries keep
    // one phase, and the worst one, which the sum of the two blocks' waits assumes, never
    // comes (the wait stays 22 output frames below the bound).
    {"cascade_48000_32000", 48000, 32000, "default", 23}, {"cascade_48000_32000_raw", 48000, 32000, "raw", 23},
    {"cascade_100000_64000", 100000, 64000, "default"}, {"cascade_99000_98000", 99000, 98000, "default"},
    {"fast_44100_48000", 44100, 48000, "fast"},      {"fast_100000_64000", 100000, 64000, "fast"},
    {"fast_96000_48000", 96000, 48000, "fast"},      {"fast_8000_48000", 8000, 48000, "fast"},
};

class WaitTest : public ::testing::TestWithParam<WaitCase> {};

// Fed a frame at a time, no output frame waits longer than max_wait() says, and the longest
// wait comes within 2.5 output frames of it (closer where the rates' pattern of block
// boundaries reaches the worst phase; it does on unrelated rates). The delay that
// filter_delay() gives before any stream runs is the open stream's latency().
TEST_P(WaitTest, LongestWaitIsBoundedTightlyByTheReportedOne)
{
    const WaitCase &c = GetParam();
    const srcstream::Config cfg = wait_config(c);
    const double reported = srcstream::Stream::max_wait(cfg);
    const double delay = srcstream::Stream::filter_delay(cfg);
    srcstream::Stream s;
    ASSERT_EQ(s.open(cfg), SRC_OK);
    EXPECT_EQ(delay, s.latency());
    const double r = static_cast<double>(cfg.in_rate) / cfg.out_rate;
    const int16_t zero = 0;
    Bytes out;
    int64_t next = 0;   // the first output frame not yet out
    double longest = 0;
    const int64_t frames = 160 * SRC_BLOCK_LEN * std::max<int64_t>(1, cfg.in_rate / cfg.out_rate);
    for (int64_t n = 1; n <= frames; ++n) {
        ASSERT_EQ(s.process(&zero, 1, out), SRC_OK);
        if (out.empty()) continue;
        // The first frame that came out now has waited longest; the raw stream's frame m
        // stands for input frame (m - latency) * r.
        const double stands_for = (static_cast<double>(next) - (cfg.align ? 0.0 : s.latency())) * r;
        longest = std::max(longest, static_cast<double>(n) - stands_for);
        next += static_cast<int64_t>(out.size()) / s.out_frame_bytes();
        out.clear();
    }
    RecordProperty("measured_input_frames", std::to_string(longest));
    RecordProperty("reported_input_frames", std::to_string(reported));
    EXPECT_LE(longest, reported + 1e-9);
    EXPECT_LE((reported - longest) / r, c.slack) << "in output frames";
}

INSTANTIATE_TEST_SUITE_P(Rates, WaitTest, ::testing::ValuesIn(kWaitCases),
                         [](const ::testing::TestParamInfo<WaitCase> &i) { return std::string(i.param.name); });

// A configuration that open() refuses has no delay and no wait; a valid one's figures
// need no stream and follow the configuration (the alias-safe cascade delays more).
TEST(WaitAndDelay, ComeFromTheConfigurationAlone)
{
    srcstream::Config bad;
    bad.channels = 9;
    EXPECT_EQ(srcstream::Stream::filter_delay(bad), 0.0);
    EXPECT_EQ(srcstream::Stream::max_wait(bad), 0.0);
    srcstream::Config cascade;
    cascade.in_rate = 48000;
    cascade.out_rate = 44100;
    srcstream::Config single = cascade;
    single.alias_safe = false;
    EXPECT_EQ(srcstream::Stream::filter_delay(cascade), 38.0);
    EXPECT_GT(srcstream::Stream::max_wait(cascade), srcstream::Stream::max_wait(single) + SRC_BLOCK_LEN / 2);
}

// ---- formats ---------------------------------------------------------------------------

// 8-bit input b is the 16-bit input (b - 128) * 256, end padding included (silence is 128
// in 8-bit input, 0 elsewhere).
TEST(StreamFormat, EightBitInputMatchesSixteenBit)
{
    for (const PathCase &c : {kPaths[0], kPaths[7], kPaths[9], kCascade}) {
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
            cfg.in_format = srcstream::Format::u8;
            EXPECT_EQ(run_whole(cfg, in8.data(), frames), out16) << c.name << (align ? " aligned" : " raw");
        }
    }
}

// Packed 24-bit output is the three low bytes of each 32-bit output word.
TEST(StreamFormat, PackedOutputIsTheWordOutputPacked)
{
    for (const PathCase &c : {kPaths[0], kPaths[4], kPaths[8], kCascade}) {
        const auto in = noise(900, 2, 8);
        auto cfg = config_for(c, 2, true);
        cfg.out_format = srcstream::Format::s24_32;
        const Bytes words = run_whole(cfg, in.data(), 900);
        cfg.out_format = srcstream::Format::s24_3;
        const Bytes packed = run_whole(cfg, in.data(), 900);
        ASSERT_EQ(packed.size() * 4, words.size() * 3) << c.name;
        for (size_t i = 0; i < words.size() / 4; ++i) {
            ASSERT_EQ(std::memcmp(&packed[3 * i], &words[4 * i], 3), 0) << c.name << " sample " << i;
        }
    }
}

TEST(StreamFormat, FrameSizesFollowTheWidths)
{
    using F = srcstream::Format;
    struct Row { F in, out; int32_t in_bytes, out_bytes; };
    for (const Row &r : {Row{F::u8, F::s16, 3, 6}, Row{F::s16, F::s24_3, 6, 9}, Row{F::s24_32, F::s24_32, 12, 12},
                         Row{F::s32, F::f32, 12, 12}, Row{F::f64, F::f64, 24, 24}, Row{F::f32, F::u8, 12, 3}}) {
        srcstream::Config cfg;
        cfg.channels = 3;
        cfg.in_format = r.in;
        cfg.out_format = r.out;
        srcstream::Stream s;
        ASSERT_EQ(s.open(cfg), SRC_OK);
        EXPECT_EQ(s.in_frame_bytes(), r.in_bytes);
        EXPECT_EQ(s.out_frame_bytes(), r.out_bytes);
    }
}

// ---- result codes ----------------------------------------------------------------------

struct OpenCase {
    const char *name;
    int32_t channels, in_rate, out_rate;
    srcstream::Format in_format, out_format;
    bool fast;
    int32_t frame_len;
    int32_t expected;
    bool alias_safe = false;
    double gain_db = 0;
};

constexpr srcstream::Format kS16 = srcstream::Format::s16;
constexpr auto kNoFormat = static_cast<srcstream::Format>(12);

// Rows that break two things pin the order of the checks.
const OpenCase kOpenCases[] = {
    {"nine_channels", 9, 44100, 48000, kS16, kS16, false, 128, SRC_ERR_CHANNELS},
    {"zero_channels", 0, 44100, 48000, kS16, kS16, false, 128, SRC_ERR_CHANNELS},
    {"in_rate_7999", 2, 7999, 48000, kS16, kS16, false, 128, SRC_ERR_IN_RATE},
    {"out_rate_200000", 2, 8000, 200000, kS16, kS16, false, 128, SRC_ERR_OUT_RATE},
    {"in_format_none", 2, 44100, 48000, kNoFormat, kS16, false, 128, SRC_ERR_WIDTH},
    {"out_format_none", 2, 44100, 48000, kS16, kNoFormat, false, 128, SRC_ERR_WIDTH},
    {"fast_frame_len_31", 2, 44100, 48000, kS16, kS16, true, 31, SRC_ERR_FRAME_LEN},
    {"fast_frame_len_129", 2, 44100, 48000, kS16, kS16, true, 129, SRC_ERR_FRAME_LEN},
    {"channels_before_rate", 9, 7999, 48000, kS16, kS16, false, 128, SRC_ERR_CHANNELS},
    {"rate_before_format", 2, 44100, 192001, kNoFormat, kS16, false, 128, SRC_ERR_OUT_RATE},
    {"format_before_frame_len", 2, 44100, 48000, kS16, kNoFormat, true, 31, SRC_ERR_WIDTH},
    // A pair the cascade would take (out < in < 2 out) is checked as one conversion: its
    // first stage, 9000 -> 18000 Hz, would pass the rate check and fail the format first.
    {"cascade_out_rate_7000", 2, 9000, 7000, kS16, kS16, false, 128, SRC_ERR_OUT_RATE, true},
    {"cascade_rate_before_format", 2, 9000, 7000, kNoFormat, kS16, false, 128, SRC_ERR_OUT_RATE, true},
    {"cascade_channels_first", 9, 48000, 44100, kNoFormat, kNoFormat, false, 128, SRC_ERR_CHANNELS, true},
    {"cascade_out_format_none", 2, 48000, 44100, kS16, kNoFormat, false, 128, SRC_ERR_WIDTH, true},
    // The gain is checked last of the whole conversion's settings.
    {"gain_not_finite", 2, 44100, 48000, kS16, kS16, false, 128, srcstream::kErrGain, false, NAN},
    {"gain_121_db", 2, 44100, 48000, kS16, kS16, false, 128, srcstream::kErrGain, false, 121},
    {"gain_minus_121_db", 2, 44100, 48000, kS16, kS16, false, 128, srcstream::kErrGain, false, -121},
    {"frame_len_before_gain", 2, 44100, 48000, kS16, kS16, true, 31, SRC_ERR_FRAME_LEN, false, INFINITY},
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
    cfg.in_format = c.in_format;
    cfg.out_format = c.out_format;
    cfg.fast = c.fast;
    cfg.fast_frame_len = c.frame_len;
    cfg.alias_safe = c.alias_safe;
    cfg.gain_db = c.gain_db;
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

// ---- alias-safe mode -------------------------------------------------------------------

// The pairs the mode cascades are exactly the down-conversions that the library sends
// through path 1, the only path whose last filter is not tied to the output rate.
TEST(AliasSafe, ChainAliasesExactlyOnTheDownConversionsOfPath1)
{
    std::vector<int32_t> rates = {8000, 8001, 11025, 16000, 22050, 23999, 24000, 24001, 32000, 44100, 48000,
                                  64000, 88200, 96000, 96001, 99999, 100000, 100001, 176400, 192000};
    for (int32_t r = 8000; r <= 192000; r += 1733) rates.push_back(r);
    for (int32_t in : rates) {
        for (int32_t out : rates) {
            int16_t path = -1;
            ASSERT_EQ(src_proctypedef(in, out, &path), SRC_OK);
            ASSERT_EQ(srcstream::Stream::chain_aliases(in, out), path == SRC_PATH_UP2_POLY && out < in)
                << in << " -> " << out;
        }
    }
    EXPECT_TRUE(srcstream::Stream::chain_aliases(100000, 99999));
    EXPECT_FALSE(srcstream::Stream::chain_aliases(100001, 100000)) << "path 5 filters at in / 4";
    EXPECT_FALSE(srcstream::Stream::chain_aliases(48000, 24000)) << "path 14";
    EXPECT_FALSE(srcstream::Stream::chain_aliases(2000000000, 1500000000)) << "no overflow";
}

// Where the single chain already filters, and in fast mode, the flag changes nothing.
TEST(AliasSafe, OtherPairsAndFastModeAreUnchanged)
{
    const int64_t frames = 2000;
    const auto in = noise(frames, 2, 31);
    std::vector<PathCase> cases;
    for (const PathCase &c : kPaths) {
        if (!c.alias_safe) cases.push_back(c);
    }
    cases.push_back({"fast_48000_44100", 48000, 44100, true, srcstream::kFastPath, 128});
    for (const PathCase &c : cases) {
        PathCase safe = c;
        safe.alias_safe = true;
        srcstream::Stream s;
        ASSERT_EQ(s.open(config_for(safe, 2, true)), SRC_OK);
        EXPECT_EQ(s.stages().size(), 1u) << c.name;
        for (bool align : {true, false}) {
            EXPECT_EQ(run_whole(config_for(safe, 2, align), in.data(), frames),
                      run_whole(config_for(c, 2, align), in.data(), frames))
                << c.name << (align ? " aligned" : " raw");
        }
    }
}

// ---- device mode -------------------------------------------------------------------

struct DeviceCase {
    const char *name;
    int32_t in_rate, out_rate, channels, in_width, out_width;
    bool pack24;
    int16_t path;
};

void PrintTo(const DeviceCase &c, std::ostream *os) { *os << c.name; }

// Pairs where every default of the layer would act: an aliasing pair (cascade), a rounded
// step (exact rate), 24-bit input to 16-bit output (dither), an odd rate on path 0.
const DeviceCase kDeviceCases[] = {
    {"aliasing_48000_44100", 48000, 44100, 2, 16, 16, false, SRC_PATH_UP2_POLY},
    {"aliasing_100000_64000_24_to_16", 100000, 64000, 1, 24, 16, false, SRC_PATH_UP2_POLY},
    {"rounded_step_44100_48000_24_to_16", 44100, 48000, 2, 24, 16, false, SRC_PATH_UP2_POLY},
    {"odd_rate_path0_8000_44101", 8000, 44101, 1, 16, 24, false, SRC_PATH_UP2_POLY_UP2},
    {"path10_44100_8000_packed", 44100, 8000, 3, 24, 24, true, SRC_PATH_DOWN2_POLY_DOWN2},
};

class DeviceTest : public ::testing::TestWithParam<DeviceCase> {};

// Device mode is the library's own chain: its raw output for whole blocks is what
// src_zel_process writes, block after block, whatever the other settings ask for.
TEST_P(DeviceTest, RawOutputIsWhatTheLibraryWrites)
{
    const DeviceCase &c = GetParam();
    const int32_t blocks = 40;
    const int64_t frames = int64_t{blocks} * SRC_BLOCK_LEN;
    std::vector<int32_t> words(static_cast<size_t>(frames * c.channels));
    Lcg g{41};
    for (int32_t &w : words) w = static_cast<int32_t>(g.next() % 16000000) - 8000000;
    const auto in16 = noise(frames, c.channels, 41);
    const uint8_t *in = c.in_width == 24 ? reinterpret_cast<const uint8_t *>(words.data())
                                         : reinterpret_cast<const uint8_t *>(in16.data());
    const size_t in_frame = static_cast<size_t>(c.channels) * (c.in_width == 24 ? 4 : 2);

    src_mem_table table{};
    table.frame_len = SRC_BLOCK_LEN;
    const int32_t pack = c.pack24 ? 1 : 0;
    ASSERT_EQ(src_query_zel_mem(&table, c.in_rate, c.out_rate, c.channels, c.in_width, c.out_width, pack, 0), SRC_OK);
    std::vector<Bytes> memory;
    for (int i = 0; i < table.num_blocks; ++i) {
        memory.emplace_back(static_cast<size_t>(table.blocks[i].size));
        table.blocks[i].base = memory.back().data();
    }
    ASSERT_EQ(src_zel_init(&table, c.in_rate, c.out_rate, c.channels, c.in_width, c.out_width, pack, 0), SRC_OK);
    Bytes direct, block(static_cast<size_t>(table.out_buf_size));
    for (int32_t b = 0; b < blocks; ++b) {
        ASSERT_EQ(src_zel_process(&table, in + static_cast<size_t>(b) * SRC_BLOCK_LEN * in_frame, block.data()), SRC_OK);
        direct.insert(direct.end(), block.begin(), block.begin() + table.out_bytes);
    }

    srcstream::Config cfg;
    cfg.in_rate = c.in_rate;
    cfg.out_rate = c.out_rate;
    cfg.channels = c.channels;
    cfg.in_format = c.in_width == 24 ? srcstream::Format::s24_32 : srcstream::Format::s16;
    cfg.out_format = c.out_width == 16 ? srcstream::Format::s16 : (c.pack24 ? srcstream::Format::s24_3 : srcstream::Format::s24_32);
    cfg.align = false;
    cfg.device = true;   // alias_safe, exact_rate and dither stay at their defaults, all on
    srcstream::Stream s;
    ASSERT_EQ(s.open(cfg), SRC_OK);
    ASSERT_EQ(s.stages().size(), 1u);
    EXPECT_EQ(s.path(), c.path);
    Bytes streamed;
    ASSERT_EQ(s.process(in, frames, streamed), SRC_OK);
    EXPECT_EQ(streamed, direct);

    // The defaults change these bytes: the test above would see a layer that ignored the flag.
    cfg.device = false;
    ASSERT_EQ(s.open(cfg), SRC_OK);
    Bytes defaults;
    ASSERT_EQ(s.process(in, frames, defaults), SRC_OK);
    EXPECT_NE(defaults, direct);
}

INSTANTIATE_TEST_SUITE_P(Device, DeviceTest, ::testing::ValuesIn(kDeviceCases),
                         [](const ::testing::TestParamInfo<DeviceCase> &i) { return std::string(i.param.name); });

using srctest::fft;

// Spectrum of x (a power of two of samples) under a 4-term Blackman-Harris window, whose
// side lobes lie 92 dB down and whose main lobe spans 4 bins either side.
struct Spectrum {
    std::vector<double> power;   // |X(k)|^2, k = 0 .. N / 2
    double sum_w = 0;            // sum of the window
    double sum_w2 = 0;           // sum of its squares

    // Amplitude that a sine centred on bin k would have.
    double amplitude_at(size_t k) const { return 2 * std::sqrt(power[k]) / sum_w; }
    // Amplitude of a sine anywhere within bins k - 6 .. k + 6, from the energy of its lobe
    // (independent of where between two bins the sine lies).
    double tone_amplitude(size_t k) const
    {
        double e = 0;
        for (size_t i = k - 6; i <= k + 6; ++i) e += power[i];
        return std::sqrt(4 * e / (static_cast<double>(2 * (power.size() - 1)) * sum_w2));
    }
};

Spectrum spectrum(const std::vector<double> &x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> z(n);
    Spectrum s;
    for (size_t i = 0; i < n; ++i) {
        const double t = 2 * kPi * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        z[i] = x[i] * w;
        s.sum_w += w;
        s.sum_w2 += w * w;
    }
    fft(z);
    s.power.resize(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) s.power[k] = std::norm(z[k]);
    return s;
}

constexpr size_t kAnalysed = 16384;   // output frames in the spectrum
constexpr int64_t kSettle = 2048;     // output frames skipped: the filters' start from silence

// A tone of `amplitude` (of full scale) at `hz` through a 24-bit mono aligned stream; the
// kAnalysed output frames after the settling, in units of full scale.
std::vector<double> converted_tone(int32_t in_rate, int32_t out_rate, bool alias_safe, double hz, double amplitude)
{
    const int64_t frames = (kSettle + static_cast<int64_t>(kAnalysed)) * in_rate / out_rate + 1000;
    const std::vector<int32_t> in = srctest::sine_words(frames, hz, in_rate, amplitude);
    srcstream::Config cfg = srctest::mono24(in_rate, out_rate);
    cfg.alias_safe = alias_safe;
    return srctest::full_scale_of_words(run_whole(cfg, in.data(), frames), static_cast<size_t>(kSettle), kAnalysed);
}

double dbfs(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-20)); }

struct AliasCase {
    const char *name;
    int32_t in_rate, out_rate;
    double tone_hz;      // above out_rate / 2: nothing of it belongs in the output
    bool alias_safe;
    double limit_dbfs;   // the cascade: every component below; the single chain: its alias above
};

void PrintTo(const AliasCase &c, std::ostream *os) { *os << c.name; }

const AliasCase kAliasCases[] = {
    {"cascade_48000_32000_at_17000", 48000, 32000, 17000, true, -100},
    {"cascade_48000_44100_at_23000", 48000, 44100, 23000, true, -100},
    {"cascade_96000_50000_at_30000", 96000, 50000, 30000, true, -100},
    {"cascade_100000_64000_at_40000", 100000, 64000, 40000, true, -100},
    {"cascade_99000_98000_at_49100", 99000, 98000, 49100, true, -100},
    // The same measurement sees what the single chain lets through.
    {"single_48000_32000_at_17000", 48000, 32000, 17000, false, -3},
    {"single_48000_44100_at_22300", 48000, 44100, 22300, false, -40},
};

class AliasTest : public ::testing::TestWithParam<AliasCase> {};

// A tone at -1 dBFS above the output's Nyquist frequency: the cascade leaves no component
// above -100 dBFS anywhere in the output band, DC included.
TEST_P(AliasTest, ToneAboveTheOutputNyquistFrequency)
{
    const AliasCase &c = GetParam();
    const Spectrum s = spectrum(converted_tone(c.in_rate, c.out_rate, c.alias_safe, c.tone_hz, std::pow(10.0, -1 / 20.0)));
    size_t worst = 0;
    for (size_t k = 0; k < s.power.size(); ++k) {
        if (s.power[k] > s.power[worst]) worst = k;
    }
    const double worst_dbfs = dbfs(s.amplitude_at(worst));
    RecordProperty("worst_dbfs", std::to_string(worst_dbfs));
    RecordProperty("worst_hz", std::to_string(static_cast<double>(worst) * c.out_rate / kAnalysed));
    if (c.alias_safe) {
        EXPECT_LT(worst_dbfs, c.limit_dbfs) << "at " << static_cast<double>(worst) * c.out_rate / kAnalysed << " Hz";
    } else {
        EXPECT_GT(worst_dbfs, c.limit_dbfs);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, AliasTest, ::testing::ValuesIn(kAliasCases),
                         [](const ::testing::TestParamInfo<AliasCase> &i) { return std::string(i.param.name); });

// ---- passband level -----------------------------------------------------------------

// Samples of full scale 1.0 in a format's layout, written and read the plain way (the
// layer's own conversion is what these check).
Bytes encode(const std::vector<double> &x, srcstream::Format f)
{
    using F = srcstream::Format;
    Bytes out;
    for (double v : x) {
        uint8_t b[8];
        const auto top = [&](int bits) {
            const double full = std::ldexp(1.0, bits - 1);
            return static_cast<int64_t>(std::clamp(std::nearbyint(v * full), -full, full - 1));
        };
        size_t n = static_cast<size_t>(srcstream::bytes_per_sample(f));
        switch (f) {
        case F::u8:     b[0] = static_cast<uint8_t>(top(8) + 128); break;
        case F::s16:    { const auto w = static_cast<int16_t>(top(16)); std::memcpy(b, &w, 2); break; }
        case F::s24_3:  { const auto w = static_cast<int32_t>(top(24)); std::memcpy(b, &w, 3); break; }
        // The top byte of an S24_32 word is noise that the layer must ignore.
        case F::s24_32: { const auto w = static_cast<uint32_t>(top(24)) & 0xFFFFFFu; const uint32_t t = w | 0xA5000000u; std::memcpy(b, &t, 4); break; }
        case F::s32:    { const auto w = static_cast<int32_t>(top(32)); std::memcpy(b, &w, 4); break; }
        case F::f32:    { const auto w = static_cast<float>(v); std::memcpy(b, &w, 4); break; }
        case F::f64:    std::memcpy(b, &v, 8); break;
        }
        out.insert(out.end(), b, b + n);
    }
    return out;
}

std::vector<double> decode(const Bytes &bytes, srcstream::Format f)
{
    using F = srcstream::Format;
    const size_t n = static_cast<size_t>(srcstream::bytes_per_sample(f));
    std::vector<double> x;
    for (size_t i = 0; i + n <= bytes.size(); i += n) {
        const uint8_t *p = &bytes[i];
        switch (f) {
        case F::u8:     x.push_back((p[0] - 128) / 128.0); break;
        case F::s16:    { int16_t w; std::memcpy(&w, p, 2); x.push_back(w / 32768.0); break; }
        case F::s24_3:  x.push_back(static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24) / 2147483648.0); break;
        case F::s24_32: { uint32_t w; std::memcpy(&w, p, 4); x.push_back(static_cast<int32_t>(w << 8) / 2147483648.0); break; }
        case F::s32:    { int32_t w; std::memcpy(&w, p, 4); x.push_back(w / 2147483648.0); break; }
        case F::f32:    { float w; std::memcpy(&w, p, 4); x.push_back(w); break; }
        case F::f64:    { double w; std::memcpy(&w, p, 8); x.push_back(w); break; }
        }
    }
    return x;
}

// Amplitude of the sine of w radians per sample in y[from, from + n), by least squares.
double fitted_amplitude(const std::vector<double> &y, size_t from, size_t n, double w)
{
    const srctest::SineFit f = srctest::fit_sine(y, from, n, w);
    return std::hypot(f.a, f.b);
}

// Level in dB of a mono tone of `amplitude` at `hz` through an aligned stream of `cfg`,
// against its input.
double tone_level_db(srcstream::Config cfg, double hz, double amplitude)
{
    cfg.channels = 1;
    const int64_t out_frames = 12000;
    const int64_t frames = out_frames * cfg.in_rate / cfg.out_rate + 200;
    std::vector<double> x(static_cast<size_t>(frames));
    for (int64_t n = 0; n < frames; ++n) x[static_cast<size_t>(n)] = amplitude * std::sin(2 * kPi * hz * static_cast<double>(n) / cfg.in_rate);
    const Bytes in = encode(x, cfg.in_format);
    const std::vector<double> y = decode(run_whole(cfg, in.data(), frames), cfg.out_format);
    const size_t settle = 1000;
    const double a = fitted_amplitude(y, settle, y.size() - 2 * settle, 2 * kPi * hz / cfg.out_rate);
    // The input's own level, as quantised in its format.
    const double a_in = fitted_amplitude(decode(in, cfg.in_format), 0, static_cast<size_t>(frames), 2 * kPi * hz / cfg.in_rate);
    return 20 * std::log10(a / a_in);
}

struct LevelCase {
    const char *name;
    int32_t in_rate, out_rate;
    srcstream::Format in, out;
    bool fast = false;
};

void PrintTo(const LevelCase &c, std::ostream *os) { *os << c.name; }

using F = srcstream::Format;

// Every path, both cascades, and every format at each end.
const LevelCase kLevelCases[] = {
    {"path1_44100_48000_s16", 44100, 48000, F::s16, F::s16},
    {"path1_44100_48000_s24", 44100, 48000, F::s24_32, F::s24_32},
    {"path1_44100_48000_f32_in", 44100, 48000, F::f32, F::s24_3},
    {"path0_8000_48000_s16", 8000, 48000, F::s16, F::s16},
    {"path0_8000_48000_f64", 8000, 48000, F::f64, F::f64},
    {"path0_8000_40000_s24_3", 8000, 40000, F::s24_3, F::s32},
    {"path5_192000_176400_s32", 192000, 176400, F::s32, F::s24_32},
    {"path6_48000_22050_s16_to_f32", 48000, 22050, F::s16, F::f32},
    {"path10_48000_8000_f32", 48000, 8000, F::f32, F::f32},
    {"path12_8000_16000_u8_to_s16", 8000, 16000, F::u8, F::s16},
    {"path14_16000_8000_s24_to_s16", 16000, 8000, F::s24_32, F::s16},
    {"path13_48000_48000_s16", 48000, 48000, F::s16, F::s16},
    {"cascade_48000_44100_s16", 48000, 44100, F::s16, F::s16},
    {"cascade_48000_32000_s24", 48000, 32000, F::s24_32, F::s24_32},
    {"cascade_100000_64000_f32_to_s16", 100000, 64000, F::f32, F::s16},
    {"path1_22050_24000_s16_to_u8", 22050, 24000, F::s16, F::u8},
};

class LevelTest : public ::testing::TestWithParam<LevelCase> {};

// The default mode corrects the chain's gain: a 1 kHz tone at -6 dBFS comes out within
// 0.01 dB of its input level on every path and in every format. (Before the correction:
// -0.12 dB at 44100 -> 48000 Hz, -0.25 dB at 8000 -> 48000.)
TEST_P(LevelTest, OneKilohertzComesOutAtItsInputLevel)
{
    const LevelCase &c = GetParam();
    srcstream::Config cfg;
    cfg.in_rate = c.in_rate;
    cfg.out_rate = c.out_rate;
    cfg.in_format = c.in;
    cfg.out_format = c.out;
    // u8 output's quantisation and dither are too coarse for a 0.01 dB fit of a short tone.
    const double tolerance = c.out == F::u8 ? 0.05 : 0.01;
    const double level = tone_level_db(cfg, 1000, 0.5);
    RecordProperty("level_db", std::to_string(level));
    RecordProperty("chain_gain_db", std::to_string(srcstream::Stream::chain_gain_db(cfg)));
    EXPECT_NEAR(level, 0.0, tolerance);
}

// Device mode keeps the library's gain, which is what chain_gain_db() computes from the
// coefficient tables (to 0.002 dB, the fit's and the ripple model's error): a measurement
// that checks the model the default mode corrects with.
TEST_P(LevelTest, DeviceModeKeepsTheChainsGain)
{
    const LevelCase &c = GetParam();
    srcstream::Config cfg;
    cfg.in_rate = c.in_rate;
    cfg.out_rate = c.out_rate;
    cfg.in_format = F::s24_32;
    cfg.out_format = F::s24_32;
    cfg.device = true;
    const double predicted = srcstream::Stream::chain_gain_db(cfg);
    const double level = tone_level_db(cfg, 1000, 0.5);
    RecordProperty("device_level_db", std::to_string(level));
    EXPECT_NEAR(level, predicted, 0.002);
    if (c.in_rate != c.out_rate) {
        EXPECT_LT(predicted, -0.05) << "the library's filters lose level";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, LevelTest, ::testing::ValuesIn(kLevelCases),
                         [](const ::testing::TestParamInfo<LevelCase> &i) { return std::string(i.param.name); });

// The user's gain joins the correction: +-6 dB moves the level by as much. An attenuation
// scales the input, an amplification the output, so what a gain lifts beyond full scale
// clips in the output and is counted there, and the input clips nothing.
TEST(Gain, UserGainMovesTheLevelAndClipsOnlyInTheOutput)
{
    for (double gain : {-6.0, 6.0, -20.0}) {
        srcstream::Config cfg;
        cfg.in_format = F::s24_32;
        cfg.out_format = F::s24_32;
        cfg.gain_db = gain;
        EXPECT_NEAR(tone_level_db(cfg, 1000, 0.25), gain, 0.01) << gain << " dB";
    }
    const int64_t frames = 4800;
    std::vector<double> x(frames);
    for (int64_t n = 0; n < frames; ++n) x[n] = 0.9 * std::sin(2 * kPi * 1000.0 * static_cast<double>(n) / 44100);
    for (F f : {F::s16, F::f32}) {
        for (F out : {F::s16, F::s24_3}) {
            SCOPED_TRACE(std::string(srcstream::format_name(f)) + " to " + srcstream::format_name(out));
            srcstream::Config cfg;
            cfg.channels = 1;
            cfg.in_format = f;
            cfg.out_format = out;
            cfg.gain_db = 6;
            const Bytes in = encode(x, f);
            srcstream::Stream s;
            ASSERT_EQ(s.open(cfg), SRC_OK);
            Bytes bytes;
            ASSERT_EQ(s.process(in.data(), frames, bytes), SRC_OK);
            ASSERT_EQ(s.flush(bytes), SRC_OK);
            const std::vector<double> y = decode(bytes, out);
            const double top = out == F::s16 ? 32767 / 32768.0 : 8388607 / 8388608.0;
            const auto at_full_scale =
                std::count_if(y.begin(), y.end(), [top](double v) { return v >= top || v <= -1.0; });
            EXPECT_GT(at_full_scale, frames / 4) << "0.9 of full scale raised by 6 dB";
            EXPECT_EQ(s.clipped_samples(), at_full_scale);
            EXPECT_EQ(s.clipped_input_samples(), 0);
        }
    }
}

// ---- exact rate ------------------------------------------------------------------------

// Delay of a sine of w radians per output frame in y[m0, m0 + n), in output frames, modulo
// its period: the phase of the least-squares fit a * sin + b * cos.
double sine_delay(const std::vector<double> &y, size_t m0, size_t n, double w)
{
    const srctest::SineFit f = srctest::fit_sine(y, m0, n, w);
    return std::atan2(-f.b, f.a) / w;
}

struct DriftCase {
    const char *name;
    int32_t in_rate, out_rate;
    int16_t path;
};

void PrintTo(const DriftCase &c, std::ostream *os) { *os << c.name; }

const DriftCase kDriftCases[] = {
    {"44100_48000", 44100, 48000, SRC_PATH_UP2_POLY},
    {"8000_48000", 8000, 48000, SRC_PATH_UP2_POLY_UP2},
    {"48000_176400", 48000, 176400, SRC_PATH_UP2_POLY},
    {"odd_rate_path0_8000_44101", 8000, 44101, SRC_PATH_UP2_POLY_UP2},
    // step_count exact steps pass a block's end: some blocks hold one exact instant fewer
    // than the library makes.
    {"short_blocks_8000_23687", 8000, 23687, SRC_PATH_UP2_POLY},
};

class DriftTest : public ::testing::TestWithParam<DriftCase> {};

// Ten seconds of a slow sine: the delay measured near the end matches the one near the start
// to a thousandth of an output frame with the exact rate; the library's own schedule drifts
// by what its rounded-down step (and truncated half rate) predicts.
TEST_P(DriftTest, DelayStaysPutWithTheExactRate)
{
    const DriftCase &c = GetParam();
    const double f = 0.004 * c.out_rate;   // a period of 250 output frames
    const int64_t frames = 10 * int64_t{c.in_rate};
    const std::vector<int32_t> in = srctest::sine_words(frames, f, c.in_rate, 0.5);
    // The library's step between instants against the exact one, per instant.
    const int32_t out_stage = srcfx::output_stage(c.path);
    const int64_t poly_rate = out_stage == srcfx::kOutputUp2     ? c.out_rate / 2
                              : out_stage == srcfx::kOutputDown2 ? 2 * c.out_rate
                                                                 : c.out_rate;
    const double step = static_cast<double>((int64_t{c.in_rate} << 24) / poly_rate / SRC_BLOCK_LEN);
    const double exact = 16777216.0 * c.in_rate / (out_stage == srcfx::kOutputUp2 ? c.out_rate / 2.0 : static_cast<double>(poly_rate)) /
                         SRC_BLOCK_LEN;
    const double w = 2 * kPi * f / c.out_rate;
    const size_t window = 20000, first = 4000;
    for (bool device : {false, true}) {
        SCOPED_TRACE(device ? "device" : "exact rate");
        srcstream::Config cfg = srctest::mono24(c.in_rate, c.out_rate);
        cfg.device = device;
        srcstream::Stream s;
        ASSERT_EQ(s.open(cfg), SRC_OK);
        EXPECT_EQ(s.path(), c.path);
        const Bytes out = run_whole(cfg, in.data(), frames);
        std::vector<double> y(out.size() / 4);
        for (size_t i = 0; i < y.size(); ++i) {
            int32_t v;
            std::memcpy(&v, &out[4 * i], 4);
            y[i] = v;
        }
        const size_t last = y.size() - window - 4000;
        double drift = sine_delay(y, last, window, w) - sine_delay(y, first, window, w);
        const double period = 2 * kPi / w;
        drift -= period * std::round(drift / period);
        const double predicted = device ? static_cast<double>(last - first) * (1 - step / exact) : 0.0;
        RecordProperty(device ? "device_drift_frames" : "exact_drift_frames", std::to_string(drift));
        EXPECT_NEAR(drift, predicted, 1e-3 + 0.01 * std::fabs(predicted));
        if (device) {
            EXPECT_GT(std::fabs(drift), 0.05) << "a drift the measurement sees";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, DriftTest, ::testing::ValuesIn(kDriftCases),
                         [](const ::testing::TestParamInfo<DriftCase> &i) { return std::string(i.param.name); });

struct RoundingCase {
    const char *name;
    int32_t in_rate, out_rate;
    double tone_hz;
};

void PrintTo(const RoundingCase &c, std::ostream *os) { *os << c.name; }

// Steps that are not whole positions, after each input-side filter (which reads every bit
// of a position, all but the lowest, all but the lowest two).
const RoundingCase kRoundingCases[] = {
    {"x1_48000_22050", 48000, 22050, 9000},
    {"x2_44100_48000", 44100, 48000, 9000},
    {"down2_44100_8000", 44100, 8000, 3000},
};

class RoundingTest : public ::testing::TestWithParam<RoundingCase> {};

// The exact instants, rounded to what the polyphase stage reads, leave no tone of their
// own beside a loud one: rounding to the nearest position repeats its error with the ratio
// of the rates, and rounding below the stage's grain turns into truncation; either leaves
// side bands of -108 to -115 dB here.
TEST_P(RoundingTest, ExactRateAddsNoSideBands)
{
    const RoundingCase &c = GetParam();
    const double amplitude = std::pow(10.0, -3 / 20.0);
    // On a bin, where the window's transform is zero beyond its main lobe.
    const size_t k0 = static_cast<size_t>(std::lround(c.tone_hz * kAnalysed / c.out_rate));
    const double hz = static_cast<double>(k0) * c.out_rate / kAnalysed;
    const Spectrum s = spectrum(converted_tone(c.in_rate, c.out_rate, false, hz, amplitude));
    size_t worst = 1;
    for (size_t k = 8; k < s.power.size(); ++k) {
        if ((k + 8 < k0 || k > k0 + 8) && s.power[k] > s.power[worst]) worst = k;
    }
    const double relative = dbfs(s.amplitude_at(worst)) - dbfs(s.amplitude_at(k0));
    RecordProperty("worst_dbc", std::to_string(relative));
    EXPECT_LT(relative, -119) << "at " << static_cast<double>(worst) * c.out_rate / kAnalysed << " Hz";
}

INSTANTIATE_TEST_SUITE_P(ExactRate, RoundingTest, ::testing::ValuesIn(kRoundingCases),
                         [](const ::testing::TestParamInfo<RoundingCase> &i) { return std::string(i.param.name); });

// ---- dither and clipping ----------------------------------------------------------------

// A 24-bit mono sine of `amplitude` (of full scale) at 1 kHz, 44100 -> 48000 Hz to 16 bits.
Bytes quiet_sine_to_16(double amplitude, bool dither, uint32_t seed, int64_t chunk = 0)
{
    const int64_t frames = (kSettle + static_cast<int64_t>(kAnalysed)) * 44100 / 48000 + 1000;
    const std::vector<int32_t> in = srctest::sine_words(frames, 1000.0, 44100, amplitude);
    srcstream::Config cfg;
    cfg.channels = 1;
    cfg.in_format = srcstream::Format::s24_32;
    cfg.out_format = srcstream::Format::s16;
    cfg.dither = dither;
    cfg.dither_seed = seed;
    if (chunk == 0) return run_whole(cfg, in.data(), frames);
    return run(cfg, in.data(), frames, [chunk] { return chunk; });
}

// A -90 dBFS sine is three sample values wide at 16 bits. The library's rounding turns it
// into a staircase with harmonics near -104 dBFS; triangular dither of +-1 step leaves the
// tone at its level over a flat noise floor of half a step RMS, with no harmonic above it.
TEST(Dither, QuietSineKeepsNoHarmonics)
{
    const double amplitude = std::pow(10.0, -90 / 20.0);
    const size_t k1 = static_cast<size_t>(std::lround(1000.0 * kAnalysed / 48000));
    for (bool dither : {false, true}) {
        SCOPED_TRACE(dither ? "dither" : "no dither");
        const auto out = as_int16(quiet_sine_to_16(amplitude, dither, 7));
        std::vector<double> y(kAnalysed);
        std::vector<int16_t> values;
        for (size_t i = 0; i < kAnalysed; ++i) {
            const int16_t v = out[static_cast<size_t>(kSettle) + i];
            y[i] = v / 32768.0;
            if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
        }
        const Spectrum sp = spectrum(y);
        const double tone = dbfs(sp.tone_amplitude(k1));
        // At 48 samples a period the staircase is periodic: its error lies on the harmonics.
        double harmonic = 0;
        for (size_t h = 2; h <= 9; ++h) harmonic = std::max(harmonic, sp.tone_amplitude(h * k1 + h / 3));
        const double harmonics = dbfs(harmonic);
        RecordProperty(dither ? "dither_harmonics_dbfs" : "rounded_harmonics_dbfs", std::to_string(harmonics));
        // Without dither the staircase's level depends on where its steps fall.
        EXPECT_NEAR(tone, -90.0, dither ? 0.2 : 1.5) << "-90 dBFS, the chain's gain corrected";
        if (!dither) {
            EXPECT_LE(values.size(), 3u);
            EXPECT_GT(harmonics, -112);
            continue;
        }
        EXPECT_GE(values.size(), 5u);
        EXPECT_LT(harmonics, -115) << "the noise floor of one tone's lobe lies near -121 dBFS";
        // What is left after the tone: rounding (1/12 step^2) plus the dither (1/6 step^2).
        const double a = 2 * amplitude;   // peak to peak: the chain's gain at 1 kHz is corrected to 1
        double fit_s = 0, fit_c = 0;
        const double w = 2 * kPi * 1000.0 / 48000;
        for (size_t i = 0; i < kAnalysed; ++i) {
            fit_s += y[i] * std::sin(w * static_cast<double>(i));
            fit_c += y[i] * std::cos(w * static_cast<double>(i));
        }
        const double bs = 2 * fit_s / kAnalysed, bc = 2 * fit_c / kAnalysed;
        double err = 0, mean = 0;
        for (size_t i = 0; i < kAnalysed; ++i) {
            const double e = y[i] - bs * std::sin(w * static_cast<double>(i)) - bc * std::cos(w * static_cast<double>(i));
            err += e * e;
            mean += y[i];
        }
        EXPECT_NEAR(std::hypot(bs, bc), a / 2, a / 2 * 0.02);
        EXPECT_NEAR(std::sqrt(err / kAnalysed) * 32768, 0.5, 0.05) << "noise of the rounding and the dither, in steps";
        EXPECT_NEAR(mean / kAnalysed * 32768, 0, 0.05) << "no offset";
    }
}

// The dither repeats: the same seed gives the same bytes however the input is split, and
// another seed other bytes. Dither applies to 24-bit input only.
TEST(Dither, SeededAndIndependentOfTheSplit)
{
    const double amplitude = 0.25;
    const Bytes whole = quiet_sine_to_16(amplitude, true, 7);
    EXPECT_EQ(quiet_sine_to_16(amplitude, true, 7, 1), whole);
    EXPECT_EQ(quiet_sine_to_16(amplitude, true, 7, 100), whole);
    EXPECT_NE(quiet_sine_to_16(amplitude, true, 8), whole);
    EXPECT_NE(quiet_sine_to_16(amplitude, false, 7), whole);

    const auto in = noise(3000, 2, 5);
    auto cfg = config_for(kPaths[0], 2, true);
    cfg.dither = true;
    const Bytes with = run_whole(cfg, in.data(), 3000);
    cfg.dither = false;
    EXPECT_EQ(run_whole(cfg, in.data(), 3000), with) << "16-bit input: no dither";
}

// Samples at either end of the output's range, recounted from the bytes.
int64_t full_scale_in(const Bytes &out, int32_t width, bool pack24)
{
    int64_t n = 0;
    const size_t bytes = width == 16 ? 2 : (pack24 ? 3 : 4);
    for (size_t i = 0; i + bytes <= out.size(); i += bytes) {
        int32_t v = 0;
        std::memcpy(&v, &out[i], bytes);
        if (bytes == 2) v = static_cast<int16_t>(v);
        if (bytes == 3) v = static_cast<int32_t>(static_cast<uint32_t>(v) << 8) >> 8;
        const int32_t max = width == 16 ? 32767 : 8388607;
        n += v == max || v == -max - 1;
    }
    return n;
}

// A full-scale square overshoots in the filters and clips at both ends; the count is what
// the bytes hold, per stream, in every output format; quiet input clips nothing.
TEST(Clipping, CountsTheFullScaleSamples)
{
    struct Row { int32_t in_width, out_width; bool pack24; };
    const int64_t frames = 5000;
    for (const Row &r : {Row{16, 16, false}, Row{24, 16, false}, Row{16, 24, false}, Row{24, 24, true}}) {
        SCOPED_TRACE(std::to_string(r.in_width) + " to " + std::to_string(r.out_width) + (r.pack24 ? " packed" : ""));
        std::vector<int16_t> square16(2 * frames);
        std::vector<int32_t> square24(2 * frames);
        for (int64_t n = 0; n < 2 * frames; ++n) {
            const bool high = (n / 2) % 44 < 22;
            square16[static_cast<size_t>(n)] = high ? 32767 : -32768;
            square24[static_cast<size_t>(n)] = high ? 8388607 : -8388608;
        }
        const void *square = r.in_width == 16 ? static_cast<const void *>(square16.data()) : square24.data();
        srcstream::Config cfg;
        cfg.in_format = r.in_width == 16 ? srcstream::Format::s16 : srcstream::Format::s24_32;
        cfg.out_format = r.out_width == 16 ? srcstream::Format::s16 : (r.pack24 ? srcstream::Format::s24_3 : srcstream::Format::s24_32);
        srcstream::Stream s;
        ASSERT_EQ(s.open(cfg), SRC_OK);
        for (int pass = 0; pass < 2; ++pass) {
            Bytes out;
            ASSERT_EQ(s.process(square, frames, out), SRC_OK);
            ASSERT_EQ(s.flush(out), SRC_OK);
            const int64_t expected = full_scale_in(out, r.out_width, r.pack24);
            EXPECT_GT(expected, frames / 10);
            EXPECT_EQ(s.clipped_samples(), expected) << "stream " << pass;
        }
        const auto quiet = noise(frames, 2, 3);
        std::vector<int32_t> quiet24(quiet.begin(), quiet.end());
        Bytes out;
        ASSERT_EQ(s.process(r.in_width == 16 ? static_cast<const void *>(quiet.data()) : quiet24.data(), frames, out),
                  SRC_OK);
        ASSERT_EQ(s.flush(out), SRC_OK);
        EXPECT_EQ(s.clipped_samples(), 0);
    }
}

}  // namespace
