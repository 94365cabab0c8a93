// Portable definition of the x2 input-side filter.
//
// src_up2_prefilter_proc is this function in the default build. Under PRE_UP2_OPT_ASM the
// ARM routine provides src_up2_prefilter_proc instead, and this definition stays in the
// library objects as the reference that routine is compared with, byte for byte (result
// code, outputs, rings and position).
#ifndef SRC_PREFILTER_REF_H
#define SRC_PREFILTER_REF_H

#include "src_zel_internal.h"

namespace srcfx {

int32_t up2_prefilter_reference(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                                const void *in, int32_t *const *out);

}  // namespace srcfx

#endif  // SRC_PREFILTER_REF_H
