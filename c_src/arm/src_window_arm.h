// Linear windows for the ARMv6 filter kernels (asm_arm/src_fir_full_asm.S,
// asm_arm/src_fir_up2_asm.S).
//
// The filters' plain loops walk a history ring per channel: a sample is written at P, the
// outputs read H(d) = ring[(P + d) & mask], then P steps down. The assembly reads the same
// entries without masking from a window laid out the way the ring walk lays them out, later
// samples at lower addresses: for a run of c samples from position start,
//   W[c + j]     = ring[(start + 1 + j) & mask], j < reach  (what the ring held before)
//   W[c - 1 - k] = sample k at the ring scale,   k < c
// so that sample k finds H(d) = W[c - 1 - k + d]. Afterwards W[0 .. c - 1] goes back to ring
// indices (start - c + 1 ..) & mask, where the ring walk would have written the c samples,
// and the ring ends exactly as the plain loops leave it. Two words below W[0] belong to the
// window too: the assembly reads them for outputs it computes in pairs and does not store.
#ifndef SRC_WINDOW_ARM_H
#define SRC_WINDOW_ARM_H

#include <stdint.h>

#include "src_filter_ring.h"
#include "src_zel_internal.h"

// asm_arm/src_window_asm.S
extern "C" {
void srcarm_window16(int32_t *newest, const int16_t *src, int32_t stride, int32_t n);
void srcarm_window32(int32_t *newest, const int32_t *src, int32_t stride, int32_t n);
void srcarm_copy_words(int32_t *dst, const int32_t *src, int32_t n);
}

namespace srckern::window {

inline constexpr int32_t kFullReach = 2 * SRC_PREFILTER_TAPS - 2;  // 76: a full output reads H(0 .. 76)
inline constexpr int32_t kBranchReach = SRC_PREFILTER_TAPS - 1;    // 38: an x2 branch reads H(0 .. 38)
inline constexpr int32_t kMaxRun = SRC_BLOCK_LEN;                  // samples per window
inline constexpr int32_t kBelow = 2;                               // words below W[0]

struct Window {
    alignas(8) int32_t words[kBelow + kMaxRun + kFullReach];
    int32_t *w() { return words + kBelow; }
};

// n words of the ring from index first on, wrapping at mask + 1, to dst.
inline void copy_from_ring(const int32_t *ring, uint32_t first, uint32_t mask, int32_t n, int32_t *dst)
{
    const uint32_t to_end = mask + 1 - first;
    const uint32_t head = to_end < static_cast<uint32_t>(n) ? to_end : static_cast<uint32_t>(n);
    srcarm_copy_words(dst, ring + first, static_cast<int32_t>(head));
    srcarm_copy_words(dst + head, ring, n - static_cast<int32_t>(head));
}

// n words of src to the ring from index first on, wrapping at mask + 1 (n <= mask + 1).
inline void copy_to_ring(int32_t *ring, uint32_t first, uint32_t mask, int32_t n, const int32_t *src)
{
    const uint32_t to_end = mask + 1 - first;
    const uint32_t head = to_end < static_cast<uint32_t>(n) ? to_end : static_cast<uint32_t>(n);
    srcarm_copy_words(ring + first, src, static_cast<int32_t>(head));
    srcarm_copy_words(ring, src + head, n - static_cast<int32_t>(head));
}

// Lays out c samples (sample k at src[k * stride], brought to the ring scale by Reader) and
// reach entries of history from position start. Returns W. Inlined into every filter's loop,
// whose instructions it then counts with.
template <class Reader>
[[gnu::always_inline]] inline int32_t *fill(Window &win, const int32_t *ring, uint32_t start, uint32_t mask, int32_t reach,
              const typename Reader::sample *src, int32_t stride, int32_t c)
{
    int32_t *w = win.w();
    copy_from_ring(ring, (start + 1) & mask, mask, reach, w + c);
    // The entry forms of src_filter_ring.h: s * 512 for 16-bit samples, w * 2 for words.
    const auto bytes = static_cast<int32_t>(stride * sizeof(*src));
    if constexpr (sizeof(*src) == 2)
        srcarm_window16(w + c - 1, src, bytes, c);
    else
        srcarm_window32(w + c - 1, src, bytes, c);
    win.words[0] = 0;
    win.words[1] = 0;
    return w;
}

// The c samples of W back to the ring where the ring walk from start writes them.
inline void store(int32_t *ring, uint32_t start, uint32_t mask, const int32_t *w, int32_t c)
{
    copy_to_ring(ring, (start - static_cast<uint32_t>(c) + 1) & mask, mask, c, w);
}

}  // namespace srckern::window

#endif  // SRC_WINDOW_ARM_H
