// Vector kernels of the filter, polyphase and packing stages' inner loops (x86-64 builds with SRC_ZEL_SIMD).
//
// Each kernel does exactly what the plain loops of its stage do after the stage's checks
// (the per-channel rings and outputs; the stage itself then moves the position), with every
// output bit identical. A kernel returns false, and touches nothing, where it does not apply
// (a tap count other than 39); the stage then runs its plain loops. Without vector kernels the
// declarations below are inline stubs that decline, so the stages compile to their plain
// loops alone. The plain loops stay the reference: tests/unit/test_simd_kernels.cpp runs both
// on random data and compares every byte.
#ifndef SRC_SIMD_H
#define SRC_SIMD_H

#include "src_zel_internal.h"

namespace srcsimd {

#if defined(SRC_ZEL_SIMD_KERNELS)
inline constexpr bool kEnabled = true;
bool up2_prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                   int32_t *const *out);
bool prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
               int32_t *const *out);
bool down2_prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                     int32_t *const *out);
// Output-side filters: count samples per channel, sample k of channel ch at src[ch][k * stride]
// (int16 samples, or 24-bit words and stage samples), from ctx's pos and, for /2, the
// decimation phase on entry; the stage then updates pos, parity and the count. The /2 kernels
// allow out[ch] to be the channel's input array.
bool up2_postfilter(const src_postfilter_ctx &ctx, int32_t count, int32_t channels, const int16_t *const *src,
                    int32_t stride, int32_t *const *out);
bool up2_postfilter(const src_postfilter_ctx &ctx, int32_t count, int32_t channels, const int32_t *const *src,
                    int32_t stride, int32_t *const *out);
bool down2_postfilter(const src_postfilter_ctx &ctx, int32_t count, int32_t phase, int32_t channels,
                      const int16_t *const *src, int32_t stride, int32_t *const *out);
bool down2_postfilter(const src_postfilter_ctx &ctx, int32_t count, int32_t phase, int32_t channels,
                      const int32_t *const *src, int32_t stride, int32_t *const *out);
// Polyphase stage: pos_count positions from read_idx on (wrapping at list_size), input stage
// 0, 1 or 2 (x2, x1, /2 position split); writes the outputs, the kernel area, and the read
// index after the last position into *next_read_idx. Applies to the library's own prototype
// table only.
bool polyphase(const src_polyphase_ctx &poly, int32_t pos_count, int32_t input_stage, int32_t channels,
               int32_t read_idx, int32_t list_size, const int32_t *pos_list, int32_t *const *in_bufs,
               int32_t *const *out_bufs, int32_t *next_read_idx);
// Packing to 16-bit output: count samples of each channel, interleaved into out (one or two
// channels; the byte count is the stage's to store).
bool pack16(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out);
#else
inline constexpr bool kEnabled = false;
inline bool up2_prefilter(const src_prefilter_ctx &, int32_t, int32_t, int32_t, const void *, int32_t *const *)
{
    return false;
}
inline bool prefilter(const src_prefilter_ctx &, int32_t, int32_t, int32_t, const void *, int32_t *const *)
{
    return false;
}
inline bool down2_prefilter(const src_prefilter_ctx &, int32_t, int32_t, int32_t, const void *, int32_t *const *)
{
    return false;
}
template <class T>
inline bool up2_postfilter(const src_postfilter_ctx &, int32_t, int32_t, const T *const *, int32_t, int32_t *const *)
{
    return false;
}
template <class T>
inline bool down2_postfilter(const src_postfilter_ctx &, int32_t, int32_t, int32_t, const T *const *, int32_t,
                             int32_t *const *)
{
    return false;
}
inline bool pack16(int32_t *const *, int32_t, int32_t, uint8_t *)
{
    return false;
}
inline bool polyphase(const src_polyphase_ctx &, int32_t, int32_t, int32_t, int32_t, int32_t, const int32_t *,
                      int32_t *const *, int32_t *const *, int32_t *)
{
    return false;
}
#endif

}  // namespace srcsimd

#endif  // SRC_SIMD_H
