// History rings and the symmetric low-pass shared by the input-side and output-side filters.
//
// Every x2, x1 and /2 filter runs one symmetric prototype p of 2T - 1 taps (T = 39 stored
// values c[0] .. c[T-1], Q31, centre last): p[k] = c[k] for k < T and p[k] = c[2T-2-k] above.
// No filter builds p: the two ring entries that share a coefficient are added in 32 bits
// and multiplied once.
//
// Ring: one array of N = 2^n signed 32-bit entries per channel, with a write position P
// shared by all channels of a context. A new sample is written at P, the outputs are formed,
// then P steps to (P - 1) mod N. While forming, H(d) = ring[(P + d) & mask] is the sample
// written d samples before the newest (H(0) is the newest).
//
// Scaling and overflow: ring entries are at twice the 24-bit scale (|x| < 2^24 for valid
// input), every product is rounded on its own (rounded_product) and the terms are summed with
// wrap_add. For valid input the sum of |c| bounds each branch well below 2^27; for arbitrary
// words the sums wrap as the definitions let them, without undefined behaviour.
#ifndef SRC_FILTER_RING_H
#define SRC_FILTER_RING_H

#include <stdint.h>

#include "src_fixed_point.h"

namespace srcfx {

inline constexpr int32_t kCarriedOutputs = 10;  // prefilter outputs carried at the head of a buffer

// Ring lengths and their index masks.
inline constexpr uint32_t kRing128Mask = 127;
inline constexpr uint32_t kRing256Mask = 255;

// H(d) of a ring whose newest entry is at p.
template <uint32_t kMask>
inline int32_t ring_at(const int32_t *ring, uint32_t p, uint32_t d)
{
    return ring[(p + d) & kMask];
}

// Full branch, the whole prototype (x1 and /2 filters):
//   y = sum_{i=0}^{T-2} R(H(i) + H(2T-2-i), c[i]) + R(H(T-1), c[T-1]).
// Reads H(0) .. H(2T-2) and c[0] .. c[T-1].
template <uint32_t kMask>
inline int32_t full_branch(const int32_t *ring, uint32_t p, const int32_t *c, uint32_t taps)
{
    const uint32_t last = 2 * taps - 2;
    int32_t acc = rounded_product(ring_at<kMask>(ring, p, taps - 1), c[taps - 1]);
    for (uint32_t i = 0; i + 1 < taps; ++i)
        acc = mac_rounded(acc, wrap_add(ring_at<kMask>(ring, p, i), ring_at<kMask>(ring, p, last - i)),
                          c[i]);
    return acc;
}

// Even branch of the x2 filters, the even taps p[0], p[2] .. (half = T / 2):
//   E = sum_{i=0}^{half-1} R(H(i) + H(T-1-i), c[2i]) + R(H(half), c[2 half]).
// Reads H(0) .. H(T-1) and c[0], c[2] .. c[2 half]; for odd T that is c[T-1], the centre.
template <uint32_t kMask>
inline int32_t even_branch(const int32_t *ring, uint32_t p, const int32_t *c, uint32_t taps)
{
    const uint32_t half = taps / 2;
    int32_t acc = rounded_product(ring_at<kMask>(ring, p, half), c[2 * half]);
    for (uint32_t i = 0; i < half; ++i)
        acc = mac_rounded(acc, wrap_add(ring_at<kMask>(ring, p, i), ring_at<kMask>(ring, p, taps - 1 - i)),
                          c[2 * i]);
    return acc;
}

// Odd branch of the x2 filters, the odd taps p[1], p[3] ..:
//   O = sum_{i=0}^{half-1} R(H(i) + H(T-2-i), c[2i+1]).
// Reads H(0) .. H(T-2) and c[1], c[3] .. c[2 half - 1].
template <uint32_t kMask>
inline int32_t odd_branch(const int32_t *ring, uint32_t p, const int32_t *c, uint32_t taps)
{
    const uint32_t half = taps / 2;
    int32_t acc = 0;
    for (uint32_t i = 0; i < half; ++i)
        acc = mac_rounded(acc, wrap_add(ring_at<kMask>(ring, p, i), ring_at<kMask>(ring, p, taps - 2 - i)),
                          c[2 * i + 1]);
    return acc;
}

// How a stage reads one input sample and brings it to the ring scale, twice the 24-bit
// scale. Only these differ between the 16-bit and the 24-bit loops.
struct pcm16_to_ring {
    using sample = int16_t;
    static int32_t entry(int16_t s) { return wrap_shl(s, 9); }  // s * 512
};
// A 24-bit word (or a stage sample) is doubled as it stands: no masking, no clipping.
struct word_to_ring {
    using sample = int32_t;
    static int32_t entry(int32_t w) { return wrap_shl(w, 1); }  // w * 2
};

}  // namespace srcfx

#endif  // SRC_FILTER_RING_H
