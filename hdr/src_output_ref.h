// Portable definition of the packing stage.
//
// src_output_proc is this function, except that vector builds (src_simd.h) run a
// bit-identical kernel inside it for 16-bit output; the definition stays reachable so that
// the kernel can be compared with it, byte for byte.
#ifndef SRC_OUTPUT_REF_H
#define SRC_OUTPUT_REF_H

#include "src_zel_internal.h"

namespace srcfx {

int32_t output_reference(int32_t *const *in, int16_t count, int32_t *byte_count, int32_t width, int16_t channels,
                         int32_t pack24, void *out);

}  // namespace srcfx

#endif  // SRC_OUTPUT_REF_H
