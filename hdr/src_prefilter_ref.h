// Portable definition of the x2 input-side filter.
//
// src_up2_prefilter_proc is this function in the default build (vector builds run a
// bit-identical kernel inside it, src_simd.h). Under PRE_UP2_OPT_ASM the
// ARM routine provides src_up2_prefilter_proc instead, and this definition stays in the
// library objects as the reference that routine is compared with, byte for byte (result
// code, outputs, rings and position).
#ifndef SRC_PREFILTER_REF_H
#define SRC_PREFILTER_REF_H

#include "src_zel_internal.h"

namespace srcfx {

int32_t up2_prefilter_reference(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                                const void *in, int32_t *const *out);

// The x1 and /2 filters' plain definitions. src_prefilter_proc and src_down2_prefilter_proc
// are these, except that vector builds (src_simd.h) run bit-identical kernels inside them.
int32_t prefilter_reference(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                            const void *in, int32_t *const *out);
int32_t down2_prefilter_reference(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                                  const void *in, int32_t *const *out);

}  // namespace srcfx

#endif  // SRC_PREFILTER_REF_H
