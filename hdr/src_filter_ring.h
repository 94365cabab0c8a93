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
#include "src_zel_internal.h"

namespace srcfx {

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

// Where channel ch's samples lie: src[ch][k * stride] is sample k (the interleaved block:
// the channel's first element, stride channels; stage samples: the channel's array, stride 1).
template <class Reader>
struct feed {
    const typename Reader::sample *src[SRC_MAX_CHANNELS];
    int32_t stride;
};

template <class Reader>
feed<Reader> interleaved_feed(const void *block, int32_t channels)
{
    feed<Reader> f{};
    const auto *frames = static_cast<const typename Reader::sample *>(block);
    for (int32_t ch = 0; ch < channels; ++ch)
        f.src[ch] = frames + ch;
    f.stride = channels;
    return f;
}

inline feed<word_to_ring> per_channel_feed(int32_t *const *in, int32_t channels)
{
    feed<word_to_ring> f{};
    for (int32_t ch = 0; ch < channels; ++ch)
        f.src[ch] = in[ch];
    f.stride = 1;
    return f;
}

// What a filter forms after a sample: both x2 branches (outputs 2j, 2j + 1) or the whole
// prototype (output j), each shifted left by kShift.
template <uint32_t kMask, int kShift>
struct x2_branches {
    static void form(const int32_t *ring, uint32_t p, const int32_t *c, uint32_t taps, int32_t *dst, int32_t j)
    {
        dst[2 * j] = wrap_shl(even_branch<kMask>(ring, p, c, taps), kShift);
        dst[2 * j + 1] = wrap_shl(odd_branch<kMask>(ring, p, c, taps), kShift);
    }
};
template <uint32_t kMask, int kShift>
struct full_prototype {
    static void form(const int32_t *ring, uint32_t p, const int32_t *c, uint32_t taps, int32_t *dst, int32_t j)
    {
        dst[j] = wrap_shl(full_branch<kMask>(ring, p, c, taps), kShift);
    }
};

// The ring walk of every filter, one channel after another from the context's position:
// each of the n samples is written at P, then the outputs are formed (Form, into
// out[ch] + offset), then P steps to (P - 1) mod N. With kDecimate only the samples of even
// phase form an output, the phase counting from `phase` (0 or 1) at the first sample; output
// j is written after its input 2j + phase has been read and never at an index above it, so
// out[ch] may be the channel's input array. The position itself is the caller's to move
// (position_after), once for all channels.
template <uint32_t kMask, bool kDecimate, class Form, class Reader, class Ctx>
void walk_rings(const Ctx &ctx, int32_t n, uint32_t phase, int32_t channels, const feed<Reader> &in,
                int32_t *const *out, int32_t offset)
{
    const int32_t *c = ctx.coef;
    const uint32_t taps = static_cast<uint32_t>(ctx.taps);
    const uint32_t start = static_cast<uint32_t>(ctx.pos) & kMask;
    const int32_t stride = in.stride;
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t *ring = ctx.hist[ch];
        int32_t *dst = out[ch] + offset;
        const auto *src = in.src[ch];
        uint32_t p = start;
        if constexpr (!kDecimate) {
            for (int32_t k = 0; k < n; ++k) {
                ring[p] = Reader::entry(src[k * stride]);
                Form::form(ring, p, c, taps, dst, k);
                p = (p - 1) & kMask;
            }
        } else {
            int32_t k = 0;
            int32_t j = 0;
            if (phase != 0 && n > 0) {
                ring[p] = Reader::entry(src[0]);
                p = (p - 1) & kMask;
                k = 1;
            }
            for (; k + 1 < n; k += 2) {
                ring[p] = Reader::entry(src[k * stride]);
                Form::form(ring, p, c, taps, dst, j++);
                p = (p - 1) & kMask;
                ring[p] = Reader::entry(src[(k + 1) * stride]);
                p = (p - 1) & kMask;
            }
            if (k < n) {
                ring[p] = Reader::entry(src[k * stride]);
                Form::form(ring, p, c, taps, dst, j);
            }
        }
    }
}

// The write position after n samples: (pos - n) mod N, the one position update of every
// filter (the walk above and every kernel leave the rings as if it had run).
inline int32_t position_after(int32_t pos, int32_t n, uint32_t mask)
{
    return static_cast<int32_t>((static_cast<uint32_t>(pos) - static_cast<uint32_t>(n)) & mask);
}

}  // namespace srcfx

#endif  // SRC_FILTER_RING_H
