// Stream::set_ratio_ppm: the ratio it sets on every chain that takes it (the cascades'
// whole conversion included), its refusals, the bytes it leaves alone (0 ppm, any split of
// the input, flush), the signal across its changes (no spur while the ratio sweeps, no jump
// where it steps), and the C interface's call over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fft.h"
#include "src_stream.h"
#include "src_zel_stream.h"
#include "random_words.h"
#include "tone_fit.h"

#ifndef DRIFT_SPECTRUM_STRIDE
#define DRIFT_SPECTRUM_STRIDE 1
#endif

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kPi = 3.14159265358979323846;

// A ratio change before input frame `at`.
struct Change {
    int64_t at;
    double ppm;
};

using testsupport::Lcg;

// A whole stream of `frames` frames at `in`, in calls of at most `chunk()` frames, each change
// set once `at` frames have gone in; then flushed. `chunk` returning 0: one call per span
// between changes.
template <typename Chunk>
Bytes convert(srcstream::Stream &s, const void *in, int64_t frames, const std::vector<Change> &changes, Chunk chunk)
{
    Bytes out;
    const auto *p = static_cast<const uint8_t *>(in);
    const int64_t frame = s.in_frame_bytes();
    int64_t done = 0;
    size_t next = 0;
    while (done < frames || next < changes.size()) {
        while (next < changes.size() && changes[next].at <= done) {
            EXPECT_EQ(s.set_ratio_ppm(changes[next].ppm), SRC_OK) << "at " << changes[next].at;
            ++next;
        }
        if (done >= frames) break;
        int64_t n = frames - done;
        if (next < changes.size()) n = std::min(n, changes[next].at - done);
        const int64_t c = chunk();
        if (c > 0) n = std::min(n, c);
        EXPECT_EQ(s.process(p + done * frame, n, out), SRC_OK);
        done += n;
    }
    EXPECT_EQ(s.flush(out), SRC_OK);
    return out;
}

Bytes convert_whole(const srcstream::Config &cfg, const void *in, int64_t frames, const std::vector<Change> &changes)
{
    srcstream::Stream s;
    EXPECT_EQ(s.open(cfg), SRC_OK);
    return convert(s, in, frames, changes, [] { return int64_t{0}; });
}

std::vector<int16_t> noise(int64_t frames, int32_t channels, uint32_t seed)
{
    Lcg g{seed};
    std::vector<int16_t> v(static_cast<size_t>(frames * channels));
    for (auto &x : v) x = static_cast<int16_t>(static_cast<int32_t>(g.next() & 0xFFFF) - 32768);
    return v;
}

// ---- the ratio on every kind of chain -------------------------------------------------

struct RatioCase {
    const char *name;
    int32_t in_rate, out_rate;
    int16_t path;              // of the (first) instance
    size_t stages;
    bool takes_down, takes_up; // -1000 and +1000 ppm accepted
    bool takes_small_down = true, takes_small_up = true;   // -0.01 and +0.01 ppm
};

void PrintTo(const RatioCase &c, std::ostream *os) { *os << c.name; }

const RatioCase kRatioCases[] = {
    {"up2_poly_44100_48000", 44100, 48000, 1, 1, true, true},
    {"up2_poly_up2_8000_40000", 8000, 40000, 0, 1, false, true, false, true},
    {"pre_poly_192000_176400", 192000, 176400, 5, 1, true, true},
    {"pre_poly_down2_48000_22050", 48000, 22050, 6, 1, true, true},
    {"down2_poly_down2_48000_8000", 48000, 8000, 10, 1, true, true},
    {"cascade_48000_44100", 48000, 44100, 1, 2, true, true},
    {"cascade_100000_64000", 100000, 64000, 1, 2, true, false},
    {"cascade_99000_98000", 99000, 98000, 1, 2, true, true},
};

class RatioTest : public ::testing::TestWithParam<RatioCase> {};

// Where every block holds just the library's count of instants (8000 -> 40000 Hz: 320 at
// the polyphase stage's 20000 Hz), the ratio can only go up; where one more only just fits
// (100000 -> 192000 Hz, the first instance of 100000 -> 64000), it goes up by less than
// 1000 ppm (976.6); the rest take the whole range.
TEST_P(RatioTest, TakesTheRangeItsBlocksHold)
{
    const RatioCase &c = GetParam();
    srcstream::Stream s;
    ASSERT_EQ(s.open(srctest::mono24(c.in_rate, c.out_rate)), SRC_OK);
    ASSERT_EQ(s.path(), c.path);
    ASSERT_EQ(s.stages().size(), c.stages);
    EXPECT_EQ(s.set_ratio_ppm(-srcstream::kMaxRatioPpm), c.takes_down ? SRC_OK : srcstream::kErrRatio);
    EXPECT_EQ(s.set_ratio_ppm(srcstream::kMaxRatioPpm), c.takes_up ? SRC_OK : srcstream::kErrRatio);
    EXPECT_EQ(s.set_ratio_ppm(0.01), c.takes_small_up ? SRC_OK : srcstream::kErrRatio);
    EXPECT_EQ(s.set_ratio_ppm(-0.01), c.takes_small_down ? SRC_OK : srcstream::kErrRatio);
}

// The output's frequency follows the whole conversion's ratio, to 0.01 ppm: through a
// cascade the first instance carries the change for both. And the aligned stream's length
// is the sum of its spans' frames at their ratios.
TEST_P(RatioTest, OutputFollowsTheWholeRatio)
{
    const RatioCase &c = GetParam();
    const double ppm = c.takes_up ? 1000.0 : -1000.0;
    const double hz = 0.0371 * std::min(c.in_rate, c.out_rate);
    const int64_t frames = 6 * 16384 * int64_t{c.in_rate} / c.out_rate;
    const std::vector<int32_t> in = srctest::sine_words(frames, hz, c.in_rate, 0.5);
    const int64_t at = frames / 3;
    const Bytes out = convert_whole(srctest::mono24(c.in_rate, c.out_rate), in.data(), frames, {{at, ppm}});
    const std::vector<double> y = srctest::full_scale_of_words(out);
    const double r = static_cast<double>(c.out_rate) / c.in_rate;
    EXPECT_EQ(static_cast<int64_t>(y.size()),
              static_cast<int64_t>(std::floor(at * r + (frames - at) * r * (1 + ppm * 1e-6) + 0.5)));
    const size_t n = 32768;
    const size_t m0 = y.size() - n - 4096;
    ASSERT_GT(m0, static_cast<size_t>(at * r) + 4096);
    const double w = 2 * kPi * hz / c.out_rate;
    const srctest::SineFit f = srctest::fit_sine_and_frequency(y, m0, n, w / (1 + ppm * 1e-6 * 1.0001));
    const double measured_ppm = (w / f.w - 1) * 1e6;
    RecordProperty("measured_ppm", std::to_string(measured_ppm));
    EXPECT_NEAR(measured_ppm, ppm, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Chains, RatioTest, ::testing::ValuesIn(kRatioCases),
                         [](const ::testing::TestParamInfo<RatioCase> &i) { return std::string(i.param.name); });

// ---- refusals --------------------------------------------------------------------------

struct RefusalCase {
    const char *name;
    int32_t in_rate, out_rate;
    bool device, fast, exact_rate;
    double ppm;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const RefusalCase kRefusals[] = {
    {"device_mode", 44100, 48000, true, false, true, 10.0},
    {"fast_mode", 44100, 48000, false, true, true, 10.0},
    {"exact_rate_off", 44100, 48000, false, false, false, 10.0},
    {"beyond_plus_1000", 44100, 48000, false, false, true, 1000.001},
    {"beyond_minus_1000", 44100, 48000, false, false, true, -1000.001},
    {"nan", 44100, 48000, false, false, true, kNaN},
    {"infinity", 44100, 48000, false, false, true, kInf},
    {"minus_infinity", 44100, 48000, false, false, true, -kInf},
    {"equal_rates", 48000, 48000, false, false, true, 10.0},   // a copy: no schedule
    {"up2_only", 24000, 48000, false, false, true, 10.0},      // the x2 filter alone
    {"down2_only", 96000, 48000, false, false, true, 10.0},    // the /2 filter alone
    {"blocks_full", 8000, 48000, false, false, true, -10.0},   // every block holds the count
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// A refused change reports kErrRatio and changes nothing: the stream goes on with the bytes
// of one that never asked.
TEST_P(RefusalTest, RefusesAndChangesNothing)
{
    const RefusalCase &c = GetParam();
    srcstream::Config cfg;
    cfg.in_rate = c.in_rate;
    cfg.out_rate = c.out_rate;
    cfg.device = c.device;
    cfg.fast = c.fast;
    cfg.exact_rate = c.exact_rate;
    const int64_t frames = 20000;
    const std::vector<int16_t> in = noise(frames, 2, 7);
    srcstream::Stream s;
    ASSERT_EQ(s.open(cfg), SRC_OK);
    Bytes out;
    ASSERT_EQ(s.process(in.data(), frames / 2, out), SRC_OK);
    EXPECT_EQ(s.set_ratio_ppm(c.ppm), srcstream::kErrRatio);
    ASSERT_EQ(s.process(in.data() + 2 * (frames / 2), frames / 2, out), SRC_OK);
    ASSERT_EQ(s.flush(out), SRC_OK);
    EXPECT_EQ(out, convert_whole(cfg, in.data(), frames, {}));
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase> &i) { return std::string(i.param.name); });

TEST(RatioCodes, UnopenedAndFailedStreams)
{
    srcstream::Stream s;
    EXPECT_EQ(s.set_ratio_ppm(1.0), SRC_ERR_STATE);
    EXPECT_STRNE(srcstream::message(srcstream::kErrRatio), srcstream::message(-12345));
}

// ---- bytes -----------------------------------------------------------------------------

struct SplitCase {
    const char *name;
    int32_t in_rate, out_rate;
    srcstream::Format in_format, out_format;
    bool align;
};

void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

const SplitCase kSplits[] = {
    {"up2_poly_44100_48000", 44100, 48000, srcstream::Format::s16, srcstream::Format::s16, true},
    {"dithered_44100_48000", 44100, 48000, srcstream::Format::s24_32, srcstream::Format::s16, true},
    {"raw_44100_48000", 44100, 48000, srcstream::Format::s16, srcstream::Format::s16, false},
    {"pre_poly_192000_176400", 192000, 176400, srcstream::Format::s16, srcstream::Format::f32, true},
    {"down2_poly_down2_48000_8000", 48000, 8000, srcstream::Format::s16, srcstream::Format::s24_3, true},
    {"cascade_48000_44100", 48000, 44100, srcstream::Format::s16, srcstream::Format::s16, true},
    {"cascade_100000_64000", 100000, 64000, srcstream::Format::f32, srcstream::Format::s32, true},
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {
protected:
    srcstream::Config config() const
    {
        const SplitCase &c = GetParam();
        srcstream::Config cfg;
        cfg.in_rate = c.in_rate;
        cfg.out_rate = c.out_rate;
        cfg.in_format = c.in_format;
        cfg.out_format = c.out_format;
        cfg.align = c.align;
        return cfg;
    }
    // Input of the configuration's format: noise, as floats of up to 0.9 for float input.
    Bytes input(int64_t frames) const
    {
        const std::vector<int16_t> n = noise(frames, 2, 11);
        if (GetParam().in_format == srcstream::Format::s16) return Bytes(reinterpret_cast<const uint8_t *>(n.data()), reinterpret_cast<const uint8_t *>(n.data() + n.size()));
        Bytes b(n.size() * 4);
        for (size_t i = 0; i < n.size(); ++i) {
            if (GetParam().in_format == srcstream::Format::f32) {
                const float v = 0.9f * static_cast<float>(n[i]) / 32768.0f;
                std::memcpy(&b[4 * i], &v, 4);
            } else {
                const int32_t v = n[i] * 256 + (n[(i * 7) % n.size()] & 0xFF);
                std::memcpy(&b[4 * i], &v, 4);
            }
        }
        return b;
    }
};

const std::vector<Change> kChanges = {{3000, 400.25}, {9001, -999.99}, {20000, 733.33}, {26000, 0.0}, {31000, -0.01}};

// The same changes at the same input frames give the same bytes however the input is split.
TEST_P(SplitTest, AnySplitGivesTheSameBytes)
{
    const srcstream::Config cfg = config();
    const int64_t frames = 40000;
    const Bytes in = input(frames);
    const Bytes whole = convert_whole(cfg, in.data(), frames, kChanges);
    for (uint32_t seed : {1u, 2u, 3u}) {
        Lcg g{seed};
        const int64_t most = seed == 1 ? 3 : (seed == 2 ? 300 : 5000);
        srcstream::Stream s;
        ASSERT_EQ(s.open(cfg), SRC_OK);
        const Bytes split = convert(s, in.data(), frames, kChanges, [&] { return 1 + static_cast<int64_t>(g.next() % most); });
        EXPECT_EQ(split, whole) << "chunks up to " << most;
    }
    EXPECT_NE(whole, convert_whole(cfg, in.data(), frames, {})) << "the changes change the output";
}

// 0 ppm, set at the start or in the middle of a stream, is the nominal ratio, byte for byte;
// and flush returns to it: the stream after one with changes is a fresh stream.
TEST_P(SplitTest, ZeroAndFlushAreTheNominalRatio)
{
    const srcstream::Config cfg = config();
    const int64_t frames = 30000;
    const Bytes in = input(frames);
    const Bytes plain = convert_whole(cfg, in.data(), frames, {});
    EXPECT_EQ(convert_whole(cfg, in.data(), frames, {{0, 0.0}, {12345, 0.0}}), plain);
    srcstream::Stream s;
    ASSERT_EQ(s.open(cfg), SRC_OK);
    convert(s, in.data(), frames, kChanges, [] { return int64_t{0}; });
    EXPECT_EQ(convert(s, in.data(), frames, {}, [] { return int64_t{0}; }), plain);
    // A change after flush belongs to the next stream, from its first frame.
    ASSERT_EQ(s.set_ratio_ppm(500.0), SRC_OK);
    EXPECT_EQ(convert(s, in.data(), frames, {}, [] { return int64_t{0}; }), convert_whole(cfg, in.data(), frames, {{0, 500.0}}));
}

INSTANTIATE_TEST_SUITE_P(Streams, SplitTest, ::testing::ValuesIn(kSplits),
                         [](const ::testing::TestParamInfo<SplitCase> &i) { return std::string(i.param.name); });

// ---- the C interface -------------------------------------------------------------------

// src_zel_stream_set_ratio_ppm is the layer's call: the same change gives the same bytes,
// and the rooms the interface reports follow the moved ratio (10 s at +-1000 ppm make 480
// frames more or fewer than the nominal ratio's, aligned or raw).
TEST(RatioCInterface, SameBytesAsTheLayerInTheRoomsItReports)
{
    const int64_t frames = 10 * 44100, chunk = 4410;
    const std::vector<int16_t> in = noise(frames, 2, 5);
    for (const bool align : {true, false}) {
        for (const double ppm : {1000.0, -1000.0}) {
            src_zel_stream_config c;
            src_zel_stream_config_init(&c);
            c.align = align ? 1 : 0;
            src_zel_stream *s = nullptr;
            ASSERT_EQ(src_zel_stream_open(&c, &s), SRC_ZEL_STREAM_OK);
            ASSERT_EQ(src_zel_stream_set_ratio_ppm(s, ppm), SRC_ZEL_STREAM_OK);
            std::vector<int16_t> out;
            for (int64_t done = 0; done < frames; done += chunk) {
                const int64_t room = src_zel_stream_output_room(s, chunk);
                std::vector<int16_t> buf(static_cast<size_t>(2 * room));
                int64_t got = 0;
                ASSERT_EQ(src_zel_stream_process(s, in.data() + 2 * done, chunk, buf.data(), room, &got), SRC_ZEL_STREAM_OK);
                out.insert(out.end(), buf.begin(), buf.begin() + 2 * got);
            }
            const int64_t room = src_zel_stream_flush_room(s);
            std::vector<int16_t> buf(static_cast<size_t>(2 * room) + 2);
            int64_t got = 0;
            ASSERT_EQ(src_zel_stream_flush(s, buf.data(), room, &got), SRC_ZEL_STREAM_OK);
            out.insert(out.end(), buf.begin(), buf.begin() + 2 * got);
            src_zel_stream_close(s);
            srcstream::Config cfg;
            cfg.align = align;
            const Bytes expected = convert_whole(cfg, in.data(), frames, {{0, ppm}});
            ASSERT_EQ(out.size() * 2, expected.size()) << "align " << align << ", " << ppm << " ppm";
            EXPECT_EQ(std::memcmp(out.data(), expected.data(), expected.size()), 0);
        }
    }
    EXPECT_EQ(src_zel_stream_set_ratio_ppm(nullptr, 1.0), SRC_ZEL_STREAM_ERR_ARG);
    src_zel_stream_config c;
    src_zel_stream_config_init(&c);
    c.mode = SRC_ZEL_STREAM_DEVICE;
    src_zel_stream *s = nullptr;
    ASSERT_EQ(src_zel_stream_open(&c, &s), SRC_ZEL_STREAM_OK);
    EXPECT_EQ(src_zel_stream_set_ratio_ppm(s, 1.0), SRC_ZEL_STREAM_ERR_RATIO);
    src_zel_stream_close(s);
}

// ---- the signal across changes ----------------------------------------------------------

struct ToneCase {
    const char *name;
    int32_t in_rate, out_rate;
    double hz;
};

void PrintTo(const ToneCase &c, std::ostream *os) { *os << c.name; }

const ToneCase kSweeps[] = {
    {"up2_poly_44100_48000_1k", 44100, 48000, 1000.0},
    {"up2_poly_44100_48000_9k", 44100, 48000, 9000.0},
    {"pre_poly_down2_48000_22050_5k", 48000, 22050, 5000.0},
    {"cascade_48000_44100_5k", 48000, 44100, 5000.0},
};

// Kaiser window of n points, beta 20: side lobes below -150 dB, main lobe within 7 bins.
std::vector<double> kaiser(size_t n)
{
    std::vector<double> w(n);
    const double beta = 20.0, i0 = std::cyl_bessel_i(0.0, beta);
    for (size_t i = 0; i < n; ++i) {
        const double x = 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
        w[i] = std::cyl_bessel_i(0.0, beta * std::sqrt(1 - x * x)) / i0;
    }
    return w;
}

// Largest amplitude (dBFS) of any component of y beyond 16 bins from the tone (and above
// the lowest 8 bins), over consecutive stretches of 16384 output frames from `from` on,
// each under the Kaiser window. The ratio moves the tone by a few Hz and within a stretch
// by well under a bin (6 ppm of 9 kHz), which stays inside its main lobe; what lies beyond
// is what the conversion added. (Under an emulator every DRIFT_SPECTRUM_STRIDE-th stretch.)
double largest_spur_dbfs(const std::vector<double> &y, size_t from, double tone_hz, int32_t rate)
{
    const size_t n = 16384;
    const std::vector<double> w = kaiser(n);
    double sum_w = 0;
    for (double v : w) sum_w += v;
    const auto tone_bin = static_cast<int64_t>(std::lround(tone_hz * n / rate));
    double worst = 0;
    std::vector<std::complex<double>> z(n);
    for (size_t m0 = from; m0 + n <= y.size(); m0 += DRIFT_SPECTRUM_STRIDE * n) {
        for (size_t i = 0; i < n; ++i) z[i] = y[m0 + i] * w[i];
        srctest::fft(z);
        for (size_t k = 8; k <= n / 2; ++k) {
            if (std::llabs(static_cast<int64_t>(k) - tone_bin) <= 16) continue;
            worst = std::max(worst, 2 * std::abs(z[k]) / sum_w);
        }
    }
    return 20 * std::log10(worst);
}

class SweepTest : public ::testing::TestWithParam<ToneCase> {};

// A -6 dBFS tone while the ratio sweeps by +-500 ppm (a sine of 20 s, set before every
// block of 128 input frames, as a control loop would move it) gains no component above
// -100 dBFS: the instants follow the ratio, and the one instant a block may add at the
// library's own step stays close enough. (The ratio is what the caller sets: a staircase of
// coarser steps, 3.6 ppm every 1024 frames, modulates the tone's phase by itself, side bands
// near -90 dBFS at 43 Hz from a 9 kHz tone.)
TEST_P(SweepTest, SlowSweepAddsNoSpur)
{
    const ToneCase &c = GetParam();
    const int64_t frames = 20 * int64_t{c.in_rate};
    const std::vector<int32_t> in = srctest::sine_words(frames, c.hz, c.in_rate, 0.5);
    std::vector<Change> sweep;
    for (int64_t at = 128; at < frames; at += 128) {
        sweep.push_back({at, 500.0 * std::sin(2 * kPi * static_cast<double>(at) / static_cast<double>(frames))});
    }
    const srcstream::Config cfg = srctest::mono24(c.in_rate, c.out_rate);
    const double swept = largest_spur_dbfs(srctest::full_scale_of_words(convert_whole(cfg, in.data(), frames, sweep)), 4096, c.hz, c.out_rate);
    const double fixed = largest_spur_dbfs(srctest::full_scale_of_words(convert_whole(cfg, in.data(), frames, {})), 4096, c.hz, c.out_rate);
    RecordProperty("swept_spur_dbfs", std::to_string(swept));
    RecordProperty("nominal_spur_dbfs", std::to_string(fixed));
    EXPECT_LT(swept, -100.0);
}

INSTANTIATE_TEST_SUITE_P(Sweeps, SweepTest, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<ToneCase> &i) { return std::string(i.param.name); });

const ToneCase kSteps[] = {
    {"up2_poly_44100_48000", 44100, 48000, 2000.0},
    {"pre_poly_192000_176400", 192000, 176400, 7000.0},
    {"down2_poly_down2_48000_8000", 48000, 8000, 700.0},
    {"cascade_48000_44100", 48000, 44100, 2000.0},
};

class StepTest : public ::testing::TestWithParam<ToneCase> {};

// Steps of the ratio (0 -> +1000 -> -1000 -> +1000 -> 0 ppm) leave a -6 dBFS tone continuous:
// no difference of neighbouring samples beyond what the tone's own slope gives (2 A sin(w/2)
// at its fastest, w at -1000 ppm), and no second difference beyond its curvature (a gap or
// a repeated frame makes one of the tone's slope, several times the bound).
TEST_P(StepTest, StepLeavesTheWaveformContinuous)
{
    const ToneCase &c = GetParam();
    const int64_t frames = 2 * int64_t{c.in_rate};
    const std::vector<int32_t> in = srctest::sine_words(frames, c.hz, c.in_rate, 0.5);
    const std::vector<Change> steps = {{frames / 5, 1000.0}, {2 * frames / 5 + 77, -1000.0}, {3 * frames / 5 + 13, 1000.0}, {4 * frames / 5 + 101, 0.0}};
    const std::vector<double> y = srctest::full_scale_of_words(convert_whole(srctest::mono24(c.in_rate, c.out_rate), in.data(), frames, steps));
    const double w = 2 * kPi * c.hz / c.out_rate / (1 - 1e-3);
    // The tone's level as it comes out (the passband's ripple moves it from 0.5), fitted
    // before the first step, with 0.1 % for the fit; a few steps of the 24-bit output for
    // the rounding and the filters' noise.
    const size_t settled = 2048;
    const double w0 = 2 * kPi * c.hz / c.out_rate;
    const srctest::SineFit level = srctest::fit_sine(y, settled, static_cast<size_t>(frames / 5) * c.out_rate / c.in_rate - settled - 512, w0);
    const double amplitude = std::hypot(level.a, level.b) * 1.001, lsb = 8.0 / 8388608.0;
    const double slope = amplitude * 2 * std::sin(w / 2), curve = amplitude * 4 * std::sin(w / 2) * std::sin(w / 2);
    double jump = 0, bend = 0;
    for (size_t m = settled; m + 2048 < y.size(); ++m) {
        jump = std::max(jump, std::fabs(y[m + 1] - y[m]));
        bend = std::max(bend, std::fabs(y[m + 1] - 2 * y[m] + y[m - 1]));
    }
    RecordProperty("largest_jump_over_slope", std::to_string(jump / slope));
    RecordProperty("largest_bend_over_curvature", std::to_string(bend / curve));
    EXPECT_LE(jump, slope + lsb);
    EXPECT_LE(bend, curve + lsb);
}

INSTANTIATE_TEST_SUITE_P(Steps, StepTest, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<ToneCase> &i) { return std::string(i.param.name); });

}  // namespace
