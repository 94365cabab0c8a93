// Sample conversions shared by the floating-point peers: 24-bit values in 32-bit words to
// and from floats at full scale 1.0, rounded to nearest and clamped on the way back.
#ifndef BENCH_CONV_COMMON_H
#define BENCH_CONV_COMMON_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "alloc_probe.h"

namespace peers {

constexpr float kScale24 = 8388608.0f;

inline void to_float24(const int32_t *in, long n, float *out)
{
    for (long i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]) * (1.0f / kScale24);
}

inline void from_float24(const float *in, long n, int32_t *out)
{
    for (long i = 0; i < n; ++i) {
        const float v = std::nearbyint(in[i] * kScale24);
        out[i] = v >= 8388607.0f ? 8388607 : (v <= -8388608.0f ? -8388608 : static_cast<int32_t>(v));
    }
}

// Conversion arrays belong to the comparison, not to the peer: kept out of the heap probe.
inline void grow(std::vector<float> &v, long n)
{
    if (static_cast<long>(v.size()) >= n) return;
    ProbeMute mute;
    v.resize(static_cast<size_t>(n));
}

}  // namespace peers

#endif  // BENCH_CONV_COMMON_H
