// One hour of 44100 -> 48000 Hz through the streaming layer: with the exact rate the last
// second of the output lies where an exact resampling puts it, within one output frame,
// found by cross-correlation; the library's own schedule, in device mode, has drifted by
// hundreds of frames there. The input is a sum of tones whose exact resampling is the same
// sum evaluated at the output instants.
//
// Built and registered only with SRC_ZEL_LONG_TESTS (the `long` workflow preset).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src_stream.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kIn = 44100;
constexpr int32_t kOut = 48000;
constexpr int64_t kSeconds = 3600;

struct Tone {
    double hz, amplitude, phase;
};

// Twelve tones across the pass band at unrelated frequencies: a sum whose correlation with
// itself has one clear peak.
std::vector<Tone> tones()
{
    std::vector<Tone> t;
    uint32_t s = 2024;
    for (int i = 0; i < 12; ++i) {
        s = s * 1664525u + 1013904223u;
        const double hz = 150.0 + 15000.0 * (s >> 8) / 16777216.0;
        s = s * 1664525u + 1013904223u;
        t.push_back({hz, 0.05, 2 * kPi * (s >> 8) / 16777216.0});
    }
    return t;
}

// The sum at time `seconds`, in 24-bit units.
double signal_at(const std::vector<Tone> &t, double seconds)
{
    double v = 0;
    for (const Tone &tone : t) v += tone.amplitude * std::sin(2 * kPi * tone.hz * seconds + tone.phase);
    return v * 8388607.0;
}

// Offset in output frames of the stream's last second against the exact instants m / out:
// the lag of the cross-correlation's peak, refined by a parabola through its neighbours.
double end_offset(bool device, int64_t *out_frames)
{
    const std::vector<Tone> t = tones();
    srcstream::Config cfg;
    cfg.in_rate = kIn;
    cfg.out_rate = kOut;
    cfg.channels = 1;
    cfg.in_format = srcstream::Format::s24_32;
    cfg.out_format = srcstream::Format::s24_32;
    cfg.device = device;
    srcstream::Stream s;
    EXPECT_EQ(s.open(cfg), SRC_OK);
    const int64_t in_frames = kSeconds * kIn;
    const int64_t total = srcstream::Stream::aligned_length(in_frames, kIn, kOut);
    const int64_t keep_from = total - kOut - 2000;   // the last second and a margin
    std::vector<int32_t> kept;
    std::vector<int32_t> chunk(1 << 16);
    std::vector<uint8_t> out;
    int64_t seen = 0;
    auto keep = [&] {
        const int64_t n = static_cast<int64_t>(out.size()) / 4;
        for (int64_t i = 0; i < n; ++i) {
            if (seen + i >= keep_from) {
                int32_t v;
                std::memcpy(&v, &out[static_cast<size_t>(4 * i)], 4);
                kept.push_back(v);
            }
        }
        seen += n;
        out.clear();
    };
    for (int64_t n0 = 0; n0 < in_frames; n0 += static_cast<int64_t>(chunk.size())) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(chunk.size()), in_frames - n0);
        // Each tone by rotation from its exact phase at the chunk's start.
        std::vector<double> acc(static_cast<size_t>(n), 0.0);
        for (const Tone &tone : t) {
            const double w = 2 * kPi * tone.hz / kIn;
            std::complex<double> z = std::polar(tone.amplitude, std::fmod(w * static_cast<double>(n0), 2 * kPi) + tone.phase);
            const std::complex<double> rot = std::polar(1.0, w);
            for (int64_t i = 0; i < n; ++i, z *= rot) acc[static_cast<size_t>(i)] += z.imag();
        }
        for (int64_t i = 0; i < n; ++i) chunk[static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(acc[static_cast<size_t>(i)] * 8388607.0));
        EXPECT_EQ(s.process(chunk.data(), n, out), SRC_OK);
        keep();
    }
    EXPECT_EQ(s.flush(out), SRC_OK);
    keep();
    *out_frames = seen;

    const int64_t first = total - kOut;   // the last second
    const int lags = 1000;
    std::vector<double> ref(static_cast<size_t>(kOut + 2 * lags));
    for (size_t j = 0; j < ref.size(); ++j) {
        ref[j] = signal_at(t, static_cast<double>(first - lags + static_cast<int64_t>(j)) / kOut);
    }
    std::vector<double> corr(2 * lags + 1);
    for (int lag = -lags; lag <= lags; ++lag) {
        // Output frame first + i against the exact sample at first + i - lag.
        double c = 0;
        for (int64_t i = 0; i < kOut; ++i) {
            c += kept[static_cast<size_t>(first - keep_from + i)] * ref[static_cast<size_t>(i - lag + lags)];
        }
        corr[static_cast<size_t>(lag + lags)] = c;
    }
    size_t k = 1;
    for (size_t i = 1; i + 1 < corr.size(); ++i) {
        if (corr[i] > corr[k]) k = i;
    }
    const double a = corr[k - 1], b = corr[k], c = corr[k + 1];
    return static_cast<double>(k) - lags + 0.5 * (a - c) / (a - 2 * b + c);
}

TEST(StreamLong, HourAtTheExactRateEndsAligned)
{
    int64_t frames = 0;
    const double exact = end_offset(false, &frames);
    EXPECT_EQ(frames, srcstream::Stream::aligned_length(kSeconds * kIn, kIn, kOut));
    RecordProperty("exact_offset_frames", std::to_string(exact));
    EXPECT_LT(std::fabs(exact), 1.0);
    // The exact rate also moves the instants by the latency's fraction of a frame, so that
    // the alignment leaves nothing: the offset is the measurement's own error.
    EXPECT_NEAR(exact, 0.0, 0.05);

    const double device = end_offset(true, &frames);
    RecordProperty("device_offset_frames", std::to_string(device));
    // 3.3 ppm of an hour at 48000 Hz: the measurement sees the library's drift.
    EXPECT_NEAR(device, 572, 20);
    std::printf("offset after one hour: exact rate %.3f frames, device mode %.3f frames\n", exact, device);
}

}  // namespace
