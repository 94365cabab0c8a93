// The plain definitions of the stages, reachable beside the exported operations.
//
// Each exported stage operation is its definition below, except that where the build has a
// kernel for the stage (src_kernels.h) the operation hands the arithmetic to it. The
// definitions never call a kernel; they stay in the library objects so that every kernel can
// be compared with them, byte for byte (result code, outputs and every word of state), by the
// stage's differential test. The shipped library drops them at link time: nothing in it
// calls them.
#ifndef SRC_REFERENCE_H
#define SRC_REFERENCE_H

#include "src_zel_internal.h"

namespace srcfx {

// Input-side filters x2, x1 and /2 (src_prefilter.cpp).
int32_t up2_prefilter_reference(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                                const void *in, int32_t *const *out);
int32_t prefilter_reference(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                            const void *in, int32_t *const *out);
int32_t down2_prefilter_reference(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                                  const void *in, int32_t *const *out);

// Output phase schedule, one block's step (src_dsl.cpp).
int32_t dsl_proc_reference(src_dsl_ctx *sched, int32_t in_rate, int32_t out_rate, int16_t *n_out);

// Polyphase stage (src_polyfilter.cpp).
int32_t polyphase_reference(src_polyphase_ctx *poly, int32_t pos_count, int32_t path_code, int32_t channels,
                            int16_t *read_idx_ptr, int32_t list_size, const int32_t *pos_list,
                            int32_t *const *in_bufs, int32_t *const *out_bufs);

// Output-side filters, fed from the interleaved block (_pre) or the polyphase stage (_post)
// (src_postfilter.cpp).
int32_t up2_postfilter_pre_reference(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                     const void *in, int32_t *const *out);
int32_t up2_postfilter_post_reference(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                      int32_t *const *in, int32_t *const *out);
int32_t down2_postfilter_pre_reference(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                       const void *in, int32_t *const *out);
int32_t down2_postfilter_post_reference(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                        int32_t *const *in, int32_t *const *out);

// Packing (src_output.cpp).
int32_t output_reference(int32_t *const *in, int16_t count, int32_t *byte_count, int32_t width, int16_t channels,
                         int32_t pack24, void *out);

// Linear-interpolation fast path (src_fast_process.cpp).
int32_t fast_process_reference(src_mem_table *mem_table, void *out_buf);

}  // namespace srcfx

#endif  // SRC_REFERENCE_H
