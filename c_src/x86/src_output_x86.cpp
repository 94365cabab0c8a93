// Vector kernel of the packing stage for 16-bit output of one or two channels, bit-identical
// to the plain loop of src_output.cpp: each stage sample v becomes
// floor((clamp(v, -8388736, 8388479) + 128) / 256), which then lies in -32768 .. 32767, stored
// little-endian and interleaved. Four samples of each channel at a time; the rest one by one.
#include <emmintrin.h>
#include <smmintrin.h>

#include "src_fixed_point.h"
#include "src_kernels.h"
#include "src_vec_x86.h"

namespace srckern::SRCKERN_X86_LEVEL {
namespace {

constexpr int32_t kLow = -8388736;    // smallest v whose rounded value fits 16 bits
constexpr int32_t kHigh = 8388479;    // largest such v

inline __m128i round16(const int32_t *v)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v));
    const __m128i c = _mm_min_epi32(_mm_max_epi32(x, _mm_set1_epi32(kLow)), _mm_set1_epi32(kHigh));
    return _mm_srai_epi32(_mm_add_epi32(c, _mm_set1_epi32(128)), 8);
}

inline int16_t round16(int32_t v)
{
    return static_cast<int16_t>((srcfx::clamp(v, kLow, kHigh) + 128) >> 8);
}

inline void put16(uint8_t *d, int16_t y)
{
    d[0] = static_cast<uint8_t>(y);
    d[1] = static_cast<uint8_t>(static_cast<uint16_t>(y) >> 8);
}

}  // namespace

bool pack16(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out)
{
    if (channels != 1 && channels != 2) return false;
    int32_t k = 0;
    if (channels == 1) {
        const int32_t *a = in[0];
        for (; k + 8 <= count; k += 8) {
            const __m128i y = _mm_packs_epi32(round16(a + k), round16(a + k + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * k), y);
        }
        for (; k < count; ++k) put16(out + 2 * k, round16(a[k]));
        return true;
    }
    const int32_t *a = in[0];
    const int32_t *b = in[1];
    for (; k + 4 <= count; k += 4) {
        const __m128i ya = round16(a + k);
        const __m128i yb = round16(b + k);
        const __m128i y = _mm_packs_epi32(_mm_unpacklo_epi32(ya, yb), _mm_unpackhi_epi32(ya, yb));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * k), y);
    }
    for (; k < count; ++k) {
        put16(out + 4 * k, round16(a[k]));
        put16(out + 4 * k + 2, round16(b[k]));
    }
    return true;
}

}  // namespace srckern::SRCKERN_X86_LEVEL
