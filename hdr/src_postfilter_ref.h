// Portable definitions of the output-side filters.
//
// The four exported output-side filter operations are these, except that vector builds
// (src_simd.h) run bit-identical kernels inside them; the definitions stay reachable so that
// the kernels can be compared with them, byte for byte (result code, outputs, count, rings,
// position and parity).
#ifndef SRC_POSTFILTER_REF_H
#define SRC_POSTFILTER_REF_H

#include "src_zel_internal.h"

namespace srcfx {

int32_t up2_postfilter_pre_reference(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                     const void *in, int32_t *const *out);
int32_t up2_postfilter_post_reference(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                      int32_t *const *in, int32_t *const *out);
int32_t down2_postfilter_pre_reference(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                       const void *in, int32_t *const *out);
int32_t down2_postfilter_post_reference(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                        int32_t *const *in, int32_t *const *out);

}  // namespace srcfx

#endif  // SRC_POSTFILTER_REF_H
