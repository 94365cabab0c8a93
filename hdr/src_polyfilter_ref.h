// Portable definition of the polyphase stage.
//
// src_polyphase_proc is this function, except that vector builds (src_simd.h) run a
// bit-identical kernel inside it; the definition stays reachable so that the kernel can be
// compared with it, byte for byte (result code, outputs, kernel area and read index).
#ifndef SRC_POLYFILTER_REF_H
#define SRC_POLYFILTER_REF_H

#include "src_zel_internal.h"

namespace srcfx {

int32_t polyphase_reference(src_polyphase_ctx *poly, int32_t pos_count, int32_t path_code, int32_t channels,
                            int16_t *read_idx_ptr, int32_t list_size, const int32_t *pos_list,
                            int32_t *const *in_bufs, int32_t *const *out_bufs);

}  // namespace srcfx

#endif  // SRC_POLYFILTER_REF_H
