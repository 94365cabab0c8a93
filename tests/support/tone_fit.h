// Test support: sine tones as 24-bit words, the mono stream of such words in and out that
// measures them, its words back in units of full scale, the least-squares fit of one sine
// to a stretch of samples, and what the fit leaves. Header-only.
#ifndef SRC_TEST_TONE_FIT_H
#define SRC_TEST_TONE_FIT_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "src_stream.h"

namespace srctest {

// `frames` samples of a sine of `amplitude` (of full scale) at `hz`, sampled at `rate`, as
// sign-extended 24-bit words.
inline std::vector<int32_t> sine_words(int64_t frames, double hz, int32_t rate, double amplitude)
{
    std::vector<int32_t> v(static_cast<size_t>(frames));
    for (int64_t n = 0; n < frames; ++n) {
        const double phase = 2 * 3.14159265358979323846 * hz * static_cast<double>(n) / rate;
        v[static_cast<size_t>(n)] = static_cast<int32_t>(std::lround(amplitude * 8388607.0 * std::sin(phase)));
    }
    return v;
}

// A mono 24-bit configuration (s24_32 in and out) for the tone measurements.
inline srcstream::Config mono24(int32_t in_rate, int32_t out_rate)
{
    srcstream::Config cfg;
    cfg.in_rate = in_rate;
    cfg.out_rate = out_rate;
    cfg.channels = 1;
    cfg.in_format = srcstream::Format::s24_32;
    cfg.out_format = srcstream::Format::s24_32;
    return cfg;
}

// `count` sign-extended 24-bit words (4 bytes each, as a stream's s24_32 output) from word
// `first` on, all of them to the end by default, in units of full scale.
inline std::vector<double> full_scale_of_words(const std::vector<uint8_t> &bytes, size_t first = 0,
                                               size_t count = SIZE_MAX)
{
    std::vector<double> y(std::min(count, bytes.size() / 4 - first));
    for (size_t i = 0; i < y.size(); ++i) {
        int32_t w;
        std::memcpy(&w, &bytes[4 * (first + i)], 4);
        y[i] = w / 8388608.0;
    }
    return y;
}

// y[m] ~ a * sin(w * (m - origin)) + b * cos(w * (m - origin)) over m in [m0, m0 + n).
struct SineFit {
    double a = 0, b = 0;
    double w = 0;        // radians per sample
    double origin = 0;

    double at(size_t m) const
    {
        const double t = w * (static_cast<double>(m) - origin);
        return a * std::sin(t) + b * std::cos(t);
    }
};

// The amplitudes of the sine of w radians per sample that fit y[m0, m0 + n) best.
inline SineFit fit_sine(const std::vector<double> &y, size_t m0, size_t n, double w, double origin = 0)
{
    SineFit f;
    f.w = w;
    f.origin = origin;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t m = m0; m < m0 + n; ++m) {
        const double t = w * (static_cast<double>(m) - origin);
        const double s = std::sin(t), c = std::cos(t);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[m] * s;
        yc += y[m] * c;
    }
    const double det = ss * cc - sc * sc;
    f.a = (ys * cc - yc * sc) / det;
    f.b = (yc * ss - ys * sc) / det;
    return f;
}

// The same with the frequency fitted too, from w on (Gauss-Newton steps on the frequency,
// time counted from the middle of the stretch): for a stream whose rate is slightly off,
// such as the library's own schedule.
inline SineFit fit_sine_and_frequency(const std::vector<double> &y, size_t m0, size_t n, double w)
{
    const double origin = static_cast<double>(m0) + static_cast<double>(n) / 2;
    SineFit f = fit_sine(y, m0, n, w, origin);
    for (int iteration = 0; iteration < 4; ++iteration) {
        // The residual's derivative by w is t * (a cos - b sin); one least-squares step of w
        // with a and b held, then a and b again.
        double dd = 0, de = 0;
        for (size_t m = m0; m < m0 + n; ++m) {
            const double t = static_cast<double>(m) - origin;
            const double d = t * (f.a * std::cos(f.w * t) - f.b * std::sin(f.w * t));
            dd += d * d;
            de += d * (y[m] - f.at(m));
        }
        f = fit_sine(y, m0, n, f.w + de / dd, origin);
    }
    return f;
}

// What the fit leaves of y[m0, m0 + n), against the fitted sine's power, in dB.
inline double residual_db(const std::vector<double> &y, size_t m0, size_t n, const SineFit &f)
{
    double e = 0, p = 0;
    for (size_t m = m0; m < m0 + n; ++m) {
        const double v = f.at(m);
        e += (y[m] - v) * (y[m] - v);
        p += v * v;
    }
    return 10 * std::log10(e / p);
}

}  // namespace srctest

#endif  // SRC_TEST_TONE_FIT_H
