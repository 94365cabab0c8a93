// Vector kernel of the packing stage for 16-bit output, bit-identical to the plain loop of
// src_output.cpp: each stage sample v becomes floor((clamp(v, kPack16Low, kPack16High) + 128)
// / 256), which then lies in -32768 .. 32767, stored little-endian and interleaved. Four
// samples of each channel at a time (one, two, four or eight channels); the rest one by one.
#include <emmintrin.h>
#include <smmintrin.h>

#include "src_fixed_point.h"
#include "src_kernels.h"
#include "src_vec_x86.h"

namespace srckern::SRCKERN_X86_LEVEL {
namespace {

constexpr int32_t kLow = srcfx::kPack16Low;
constexpr int32_t kHigh = srcfx::kPack16High;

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

// Four samples each of four channels, rounded, as four frames of four 16-bit channels at
// stride `frame_bytes`: a 4 x 4 transpose of the rounded words, then two frames per pack.
inline void four_by_four(const int32_t *const *src, int32_t k, uint8_t *dst, int32_t frame_bytes)
{
    const __m128i a = round16(src[0] + k), b = round16(src[1] + k), c = round16(src[2] + k), d = round16(src[3] + k);
    const __m128i ab_lo = _mm_unpacklo_epi32(a, b), ab_hi = _mm_unpackhi_epi32(a, b);
    const __m128i cd_lo = _mm_unpacklo_epi32(c, d), cd_hi = _mm_unpackhi_epi32(c, d);
    const __m128i f0 = _mm_unpacklo_epi64(ab_lo, cd_lo), f1 = _mm_unpackhi_epi64(ab_lo, cd_lo);
    const __m128i f2 = _mm_unpacklo_epi64(ab_hi, cd_hi), f3 = _mm_unpackhi_epi64(ab_hi, cd_hi);
    const __m128i f01 = _mm_packs_epi32(f0, f1), f23 = _mm_packs_epi32(f2, f3);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), f01);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + frame_bytes), _mm_srli_si128(f01, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 2 * frame_bytes), f23);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 3 * frame_bytes), _mm_srli_si128(f23, 8));
}

// Four or eight channels: four frames at a time, each group of four channels transposed into
// its 8 bytes of the frames.
bool pack_groups(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out)
{
    const int32_t frame_bytes = 2 * channels;
    int32_t k = 0;
    for (; k + 4 <= count; k += 4)
        for (int32_t g = 0; g < channels; g += 4) four_by_four(in + g, k, out + k * frame_bytes + 2 * g, frame_bytes);
    for (; k < count; ++k)
        for (int32_t ch = 0; ch < channels; ++ch) put16(out + k * frame_bytes + 2 * ch, round16(in[ch][k]));
    return true;
}

}  // namespace

bool pack16(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out)
{
    if (channels == 4 || channels == 8) return pack_groups(in, count, channels, out);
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
