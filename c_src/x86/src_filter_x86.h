// Vector kernels of the 77-tap filters (input-side x2, x1, /2; output-side x2 and /2),
// bit-identical to the plain loops of src_prefilter.cpp and src_postfilter.cpp that they
// replace.
//
// The plain loops walk a history ring per sample. Here each channel's block is first laid
// out in time order in a linear array: the `reach` samples before the block (read from the
// ring), then the block's samples at the ring scale. At step k of the block the history
// entry H(d) of the ring walk is then lin[reach + k - d], so the histories of consecutive
// steps are consecutive array elements and one vector load serves one tap of several
// outputs at once (lanes = consecutive outputs). Every tap is summed and multiplied exactly
// as the definition says: the two entries that share a coefficient added in 32 bits
// (wrapping), each product rounded on its own (R(a, b), see src_vec_x86.h), the terms summed
// modulo 2^32, the result shifted in 32 bits. Only the order of the additions differs, which
// modular addition does not see. The new samples are then written into the ring at the
// positions the ring walk writes them, so ring and position end as the plain loops leave
// them.
//
// The kernels handle the coefficient count that initialisation stores (39) and decline
// anything else, which the plain loops then run. This header holds what the input-side
// (src_prefilter_x86.cpp) and output-side (src_postfilter_x86.cpp) kernels share.
#ifndef SRC_FILTER_X86_H
#define SRC_FILTER_X86_H

#include "src_filter_ring.h"
#include "src_kernels.h"
#include "src_vec_x86.h"

namespace srckern::SRCKERN_X86_LEVEL {
namespace {


constexpr uint32_t kTaps = 39;
constexpr int kHalf = 19;             // taps / 2: pairs of each x2 branch
constexpr int kFullReach = 76;        // H(0) .. H(76): the whole prototype
constexpr int kHalfReach = 38;        // H(0) .. H(38): the x2 branches
constexpr int kMaxBlock = SRC_BLOCK_LEN;
constexpr int W = vec::lanes;

// Broadcast coefficients c[0] .. c[38].
struct Coefs {
    vec::type v[kTaps];
    explicit Coefs(const int32_t *c)
    {
        for (uint32_t i = 0; i < kTaps; ++i) v[i] = vec::set1(c[i]);
    }
};

// ---- blocks of outputs --------------------------------------------------------------------
//
// Every block is computed a whole vector at a time. The time-ordered arrays carry kPad zero
// entries after the block's samples, so the last vector, which may reach past the block's
// steps, reads defined values; only its first lanes are stored (store_first), and nothing
// beyond the block's outputs is written.

constexpr int kPad = 2 * W;

// One vector of the full branch: steps k .. k + W - 1 of lin (reach 76).
inline vec::type full_vector(const int32_t *lin, int k, const Coefs &cv, int shift)
{
    const int32_t *newest = lin + kFullReach + k;
    vec::type even = vec::zero(), odd = vec::zero();
#pragma GCC unroll 38
    for (int i = 0; i < kFullReach / 2; ++i) {
        mac_lanes(even, odd, vec::add(vec::load(newest - i), vec::load(newest - kFullReach + i)), cv.v[i]);
        if (i % 2 == 1) {
            pin(even);
            pin(odd);
        }
    }
    mac_lanes(even, odd, vec::load(newest - kHalfReach), cv.v[kTaps - 1]);
    return vec::shl(vec::join_upper(even, odd), shift);
}

// x1: n outputs, dst[k] = full branch at step k, shifted left by shift.
[[gnu::noinline]] inline void full_block(const int32_t *lin, int n, const Coefs &cv, int shift, int32_t *dst)
{
    int k = 0;
    for (; k + W <= n; k += W) vec::store(dst + k, full_vector(lin, k, cv, shift));
    if (k < n) vec::store_first(dst + k, full_vector(lin, k, cv, shift), n - k);
}

// One vector of both x2 branches: steps k .. k + W - 1 of lin (reach 38), as the outputs
// 2k .. 2k + 2W - 1 in time order (E, O, E, O ..).
inline void x2_vector(const int32_t *lin, int k, const Coefs &cv, int shift, vec::type &first, vec::type &second)
{
    const int32_t *newest = lin + kHalfReach + k;
    vec::type ee = vec::zero(), eo = vec::zero(), oe = vec::zero(), oo = vec::zero();
#pragma GCC unroll 19
    for (int i = 0; i < kHalf; ++i) {
        const vec::type h = vec::load(newest - i);
        mac_lanes(ee, eo, vec::add(h, vec::load(newest - 2 * kHalf + i)), cv.v[2 * i]);
        mac_lanes(oe, oo, vec::add(h, vec::load(newest - (2 * kHalf - 1) + i)), cv.v[2 * i + 1]);
        if (i % 2 == 1) {
            pin(ee);
            pin(eo);
            pin(oe);
            pin(oo);
        }
    }
    mac_lanes(ee, eo, vec::load(newest - kHalf), cv.v[2 * kHalf]);
    vec::interleave(vec::shl(vec::join_upper(ee, eo), shift), vec::shl(vec::join_upper(oe, oo), shift), first, second);
}

// x2: for each of n steps the even and the odd branch, shifted, as dst[2k] and dst[2k + 1].
[[gnu::noinline]] inline void x2_block(const int32_t *lin, int n, const Coefs &cv, int shift, int32_t *dst)
{
    int k = 0;
    vec::type first, second;
    for (; k + W <= n; k += W) {
        x2_vector(lin, k, cv, shift, first, second);
        vec::store(dst + 2 * k, first);
        vec::store(dst + 2 * k + W, second);
    }
    if (k < n) {
        x2_vector(lin, k, cv, shift, first, second);
        const int left = 2 * (n - k);   // below 2W
        if (left < W) {
            vec::store_first(dst + 2 * k, first, left);
        } else {
            vec::store(dst + 2 * k, first);
            if (left > W) vec::store_first(dst + 2 * k + W, second, left - W);
        }
    }
}

// The time-ordered samples split by the parity of their index g (g = reach + step): even
// ones in ev[g / 2], odd ones in od[g / 2]. Stepping two samples is then stepping one
// element, so the taps of every second output are consecutive again.
struct Split {
    int32_t ev[(kFullReach + kMaxBlock + kPad) / 2 + 1];
    int32_t od[(kFullReach + kMaxBlock + kPad) / 2 + 1];
    const int32_t *half(int parity) const { return parity != 0 ? od : ev; }
    // lin holds n entries (its padding included; n even).
    void split(const int32_t *lin, int n)
    {
        int g = 0;
        for (; g + 2 * W <= n; g += 2 * W) {
            vec::type even, odd;
            vec::deinterleave(vec::load(lin + g), vec::load(lin + g + W), even, odd);
            vec::store(ev + (g >> 1), even);
            vec::store(od + (g >> 1), odd);
        }
        for (; g + 1 < n; g += 2) {
            ev[g >> 1] = lin[g];
            od[g >> 1] = lin[g + 1];
        }
    }
};

// One vector of /2 outputs j .. j + W - 1, output j at step first + 2j. H(d) of output j is
// element g - d with g = reach + first + 2j = 2h + P: for even d in the half of g's parity
// (`same`), for odd d in the other one, at index floor((g - d) / 2) = h - back(d) either way,
// back(d) = (d + 1 - P) / 2. The prototype's pairs (d, 76 - d) and its centre (38) keep the
// parity of d. With P fixed, every offset is a constant.
template <int P>
constexpr int back(int d)
{
    return (d + 1 - P) >> 1;
}

template <int P>
inline vec::type decimate_vector(const int32_t *same, const int32_t *other, int h, const Coefs &cv, int shift)
{
    vec::type even = vec::zero(), odd = vec::zero();
    same += h;
    other += h;
#pragma GCC unroll 19
    for (int i = 0; i < kFullReach / 2; i += 2) {
        mac_lanes(even, odd,
                  vec::add(vec::load(same - back<P>(i)), vec::load(same - back<P>(kFullReach - i))), cv.v[i]);
        mac_lanes(even, odd,
                  vec::add(vec::load(other - back<P>(i + 1)), vec::load(other - back<P>(kFullReach - i - 1))),
                  cv.v[i + 1]);
        pin(even);
        pin(odd);
    }
    mac_lanes(even, odd, vec::load(same - back<P>(kHalfReach)), cv.v[kTaps - 1]);
    return vec::shl(vec::join_upper(even, odd), shift);
}

// /2: n_out outputs, output j at step first + 2j, shifted.
template <int P>
[[gnu::noinline]] inline void decimate_parity(const Split &s, int first, int n_out, const Coefs &cv, int shift, int32_t *dst)
{
    const int32_t *same = s.half(P);
    const int32_t *other = s.half(1 - P);
    const int h0 = (kFullReach + first) >> 1;
    int j = 0;
    for (; j + W <= n_out; j += W) vec::store(dst + j, decimate_vector<P>(same, other, h0 + j, cv, shift));
    if (j < n_out) vec::store_first(dst + j, decimate_vector<P>(same, other, h0 + j, cv, shift), n_out - j);
}

inline void decimate_block(const Split &s, int first, int n_out, const Coefs &cv, int shift, int32_t *dst)
{
    if (((kFullReach + first) & 1) == 0)
        decimate_parity<0>(s, first, n_out, cv, shift, dst);
    else
        decimate_parity<1>(s, first, n_out, cv, shift, dst);
}

// ---- from the ring and back ---------------------------------------------------------------

// Sample readers: bring one input sample to the ring scale.
struct Pcm16 {
    using sample = int16_t;
    static constexpr bool kPcm16 = true;
    static int32_t entry(int16_t s) { return srcfx::pcm16_to_ring::entry(s); }
};
struct Word {
    using sample = int32_t;
    static constexpr bool kPcm16 = false;
    static int32_t entry(int32_t w) { return srcfx::word_to_ring::entry(w); }
};

// dst[i] = ring[(top - i) & mask] for i < n: backwards through the ring, wrapping at 0, in
// runs that do not wrap, each read a reversed vector at a time.
inline void read_backwards(const int32_t *ring, uint32_t top, uint32_t mask, int n, int32_t *dst)
{
    int i = 0;
    while (i < n) {
        const int p = static_cast<int>((top - static_cast<uint32_t>(i)) & mask);
        const int run = n - i < p + 1 ? n - i : p + 1;   // entries p, p - 1 .. p - run + 1
        int r = 0;
        for (; r + W <= run; r += W) vec::store(dst + i + r, vec::reverse(vec::load(ring + p - r - (W - 1))));
        for (; r < run; ++r) dst[i + r] = ring[p - r];
        i += run;
    }
}

// Time order of one channel: lin[0 .. reach - 1] the entries before the block, from the
// ring (the ring walk's first step writes at start, so H(d) of that step, d >= 1, is
// ring[start + d]), then lin[reach + k] the block's n samples at the ring scale, src[k * stride]
// (src points at the channel's first sample). Mono and stereo 16-bit blocks and per-channel
// words are read a vector at a time: a stereo load of W frames starting at this channel's
// sample takes the low half of each 32-bit pair, and stops a vector early so that it never
// reads past the block's last element. Wider frames are read one sample at a time: a
// vector gather costs fewer instructions but more time.
template <class Reader>
inline void lay_out(const int32_t *ring, uint32_t start, uint32_t mask, int reach, const typename Reader::sample *src,
             int stride, int n, int32_t *lin)
{
    read_backwards(ring, start + static_cast<uint32_t>(reach), mask, reach, lin);
    int32_t *block = lin + reach;
    int k = 0;
    if constexpr (Reader::kPcm16) {
        if (stride == 1) {
            for (; k + W <= n; k += W) vec::store(block + k, vec::shl(vec::mono16(src + k), 9));
        } else if (stride == 2) {
            for (; k + W < n; k += W) vec::store(block + k, vec::shl(vec::low16(src + 2 * k), 9));
        }
    } else {
        if (stride == 1) {
            for (; k + W <= n; k += W) vec::store(block + k, vec::shl(vec::load(src + k), 1));
        }
    }
    for (; k < n; ++k) block[k] = Reader::entry(src[k * stride]);
    for (int i = 0; i < kPad; ++i) block[n + i] = 0;
}

// Eight-channel 16-bit frames, the widest layout and the slowest to read one sample at a
// time (one per 16-byte frame): the block's samples of all eight channels at once, by 8 x 8
// transposes of 16-bit elements, as the words s * 256 that the word reader takes. Its ring
// entry, 2 (s * 256), is the 16-bit reader's s * 512, so each channel's pass then reads one
// contiguous array a vector at a time and gives the same entries.
constexpr int kOcto = 8;
struct OctoWords {
    int32_t w[kOcto][kMaxBlock];
    const int32_t *channel[kOcto];

    // frames: n (at most kMaxBlock) frames of eight samples.
    OctoWords(const int16_t *frames, int n)
    {
        int k = 0;
        for (; k + 8 <= n; k += 8) {
            __m128i r[8], t[8], u[8];
            for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frames + 8 * (k + i)));
            for (int i = 0; i < 8; i += 2) {
                t[i] = _mm_unpacklo_epi16(r[i], r[i + 1]);       // channels 0 .. 3 of frames i, i + 1
                t[i + 1] = _mm_unpackhi_epi16(r[i], r[i + 1]);   // channels 4 .. 7
            }
            for (int h = 0; h < 8; h += 4) {
                u[h] = _mm_unpacklo_epi32(t[h], t[h + 2]);           // channels 0, 1 of four frames
                u[h + 1] = _mm_unpackhi_epi32(t[h], t[h + 2]);       // 2, 3
                u[h + 2] = _mm_unpacklo_epi32(t[h + 1], t[h + 3]);   // 4, 5
                u[h + 3] = _mm_unpackhi_epi32(t[h + 1], t[h + 3]);   // 6, 7
            }
            for (int c = 0; c < 8; ++c) {
                const __m128i lo = u[c / 2], hi = u[4 + c / 2];   // frames 0 .. 3, 4 .. 7
                const __m128i col = (c & 1) == 0 ? _mm_unpacklo_epi64(lo, hi) : _mm_unpackhi_epi64(lo, hi);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(w[c] + k), _mm_slli_epi32(_mm_cvtepi16_epi32(col), 8));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(w[c] + k + 4),
                                 _mm_slli_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(col, 8)), 8));
            }
        }
        for (; k < n; ++k)
            for (int c = 0; c < 8; ++c) w[c][k] = frames[8 * k + c] * 256;
        for (int c = 0; c < 8; ++c) channel[c] = w[c];
    }
};

// The ring walk writes step k's sample at start - k: descending addresses, wrapping at 0, in
// runs that do not wrap, each written a reversed vector at a time.
inline void write_back(int32_t *ring, uint32_t start, uint32_t mask, const int32_t *block, int n)
{
    int k = 0;
    while (k < n) {
        const int p = static_cast<int>((start - static_cast<uint32_t>(k)) & mask);
        const int run = n - k < p + 1 ? n - k : p + 1;
        int r = 0;
        for (; r + W <= run; r += W) vec::store(ring + p - r - (W - 1), vec::reverse(vec::load(block + k + r)));
        for (; r < run; ++r) ring[p - r] = block[k + r];
        k += run;
    }
}

}  // namespace
}  // namespace srckern::SRCKERN_X86_LEVEL

#endif  // SRC_FILTER_X86_H
