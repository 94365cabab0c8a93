/*
 * lib_src_zel_arm11_elinux: fixed-point sample-rate converter, public C interface.
 *
 * One instance converts one stream of interleaved PCM (1..8 channels) from an input
 * rate to an output rate, both in 8000..192000 Hz. The caller owns every byte of
 * memory: it asks for a block list (src_query_zel_mem), provides the blocks,
 * initialises the instance in them (src_zel_init) and then calls src_zel_process
 * once per input block. The library allocates nothing, calls no OS service and
 * keeps no writable global data, so distinct instances may run on distinct threads.
 *
 * Compiles as C99 and as C++.
 */
#ifndef SRC_ZEL_H
#define SRC_ZEL_H

#include <stdint.h>

#if defined(__GNUC__)
#define SRC_ZEL_API __attribute__((visibility("default")))
#else
#define SRC_ZEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- limits -------------------------------------------------------------------- */
#define SRC_MAX_BLOCKS   10     /* block descriptors in src_mem_table               */
#define SRC_MAX_CHANNELS 8      /* channels per instance, length of pointer arrays  */
#define SRC_BLOCK_LEN    128    /* frames per standard-mode process call            */
#define SRC_MODE_FAST    1      /* mode argument selecting linear interpolation     */
#define SRC_MIN_RATE     8000
#define SRC_MAX_RATE     192000
#define SRC_MIN_FRAME_LEN 32
#define SRC_MAX_FRAME_LEN 128

/* ---- result codes -------------------------------------------------------------- */
#define SRC_OK             0
#define SRC_ERR_CHANNELS   31   /* channel count outside 1..8                        */
#define SRC_ERR_IN_RATE    32   /* input rate out of range (fast path: input width)  */
#define SRC_ERR_OUT_RATE   33   /* output rate out of range                          */
#define SRC_ERR_WIDTH      34   /* stage sample width other than 16 or 24            */
#define SRC_ERR_OUT_PARAM  35   /* stored output rate or output width invalid        */
#define SRC_ERR_FRAME_LEN  36   /* frame length / sample count out of range          */
#define SRC_ERR_NULL       37   /* a required pointer is null                        */
#define SRC_ERR_STAGE_ARG  44   /* polyphase / packing argument invalid              */
#define SRC_ERR_OUT_COUNT  46   /* packing: negative count or no byte counter        */
#define SRC_ERR_IN_COUNT   47   /* pass-through: negative count                      */
#define SRC_ERR_STATE      52   /* inconsistent table, state or context              */

/* ---- memory table -------------------------------------------------------------- */
typedef struct src_state src_state;                  /* layout in src_zel_internal.h */
typedef struct src_prefilter_ctx src_prefilter_ctx;
typedef struct src_postfilter_ctx src_postfilter_ctx;
typedef struct src_polyphase_ctx src_polyphase_ctx;
typedef struct src_dsl_ctx src_dsl_ctx;

/* One memory block: the query writes size and attr, the caller writes base. */
typedef struct src_mem_block {
    int32_t size;   /* bytes the caller must provide                                */
    int32_t attr;   /* memory attribute; always 1, never read back                  */
    void   *base;   /* start of the block, any alignment, non-null. Buffers are placed
                       at base + 4 rounded down to 4; the state in block 0 at base + A
                       rounded down to A, A its alignment (4, or 8 with 64-bit pointers) */
} src_mem_block;

typedef struct src_mem_table {
    int16_t       num_blocks;               /* descriptors in use, written by query  */
    src_mem_block blocks[SRC_MAX_BLOCKS];
    src_state    *state;                    /* written by init: state inside block 0 */
    int32_t       frame_len;                /* caller: frames per call (128 standard, 32..128 fast);
                                               lowering it before a standard-mode call scales out_bytes */
    int32_t       out_buf_size;             /* written by init: most bytes one call writes */
    int32_t       out_bytes;                /* written by every process call         */
} src_mem_table;

/* ---- instance operations ------------------------------------------------------- */
/* Widths: in_width 8 (unsigned, 128 = zero), 16 or 24 (32-bit word); out_width 16 or 24,
 * pack24 = 1 packs 24-bit output in three bytes, any other value uses 32-bit words.   */
SRC_ZEL_API int32_t src_query_zel_mem(src_mem_table *table, int32_t in_rate, int32_t out_rate,
                                      int32_t channels, int32_t in_width, int32_t out_width,
                                      int32_t pack24, int32_t mode);
SRC_ZEL_API int32_t src_zel_init(src_mem_table *table, int32_t in_rate, int32_t out_rate,
                                 int32_t channels, int32_t in_width, int32_t out_width,
                                 int32_t pack24, int32_t mode);
/* input: SRC_BLOCK_LEN frames (standard) or frame_len frames (fast); output: out_buf_size bytes.
 * A state that no longer holds what init stored in it (a stray write into block 0) is
 * refused with SRC_ERR_STATE before anything is written. */
SRC_ZEL_API int32_t src_zel_process(src_mem_table *table, const void *input, void *output);
SRC_ZEL_API const char *src_zel_versionInfo(void);
SRC_ZEL_API int32_t src_proctypedef(int32_t in_rate, int32_t out_rate, int16_t *path);

/* ---- stage operations (contexts in src_zel_internal.h) --------------------------- */
SRC_ZEL_API int32_t src_dsl_buffersize_calc(int32_t frame_len, int32_t in_rate, int32_t out_rate,
                                            int32_t path_code, int32_t *table_size_out,
                                            int32_t *list_size_out);
SRC_ZEL_API int32_t src_dsl_init(int32_t frame_len, int32_t in_rate, int32_t out_rate,
                                 int32_t path_code, src_dsl_ctx *sched, int32_t *step_table,
                                 int32_t *pos_list);
SRC_ZEL_API int32_t src_dsl_proc(src_dsl_ctx *sched, int32_t in_rate, int32_t out_rate,
                                 int16_t *n_out);

SRC_ZEL_API int32_t src_polyphase_proc(src_polyphase_ctx *poly, int32_t pos_count, int32_t path_code,
                                       int32_t channels, int16_t *read_idx_ptr, int32_t list_size,
                                       const int32_t *pos_list, int32_t *const *in_bufs,
                                       int32_t *const *out_bufs);

/* Input-side filters: in is interleaved int16 (width 16) or int32 words (width 24). */
SRC_ZEL_API int32_t src_prefilter_proc(src_prefilter_ctx *ctx, int32_t count, int32_t width,
                                       int32_t channels, const void *in, int32_t *const *out);
SRC_ZEL_API int32_t src_down2_prefilter_proc(src_prefilter_ctx *ctx, int32_t count, int32_t width,
                                             int32_t channels, const void *in, int32_t *const *out);

/* Output-side filters: *count is consumed on entry and rewritten with the produced count. */
SRC_ZEL_API int32_t src_up2_postfilter_pre_proc(src_postfilter_ctx *ctx, int16_t *count, int32_t width,
                                                int16_t channels, const void *in, int32_t *const *out);
SRC_ZEL_API int32_t src_up2_postfilter_post_proc(src_postfilter_ctx *ctx, int16_t *count, int32_t width,
                                                 int16_t channels, int32_t *const *in,
                                                 int32_t *const *out);
SRC_ZEL_API int32_t src_down2_postfilter_pre_proc(src_postfilter_ctx *ctx, int16_t *count, int32_t width,
                                                  int16_t channels, const void *in,
                                                  int32_t *const *out);
SRC_ZEL_API int32_t src_down2_postfilter_post_proc(src_postfilter_ctx *ctx, int16_t *count,
                                                   int32_t width, int16_t channels,
                                                   int32_t *const *in, int32_t *const *out);

SRC_ZEL_API int32_t src_passthrough_proc(int32_t count, int32_t width, int32_t channels,
                                         const void *in, int32_t *const *out);
SRC_ZEL_API int32_t src_tansform_8bitTo16bit(const uint8_t *in, int16_t *out, int32_t frames,
                                             int32_t channels);
SRC_ZEL_API int32_t src_output_proc(int32_t *const *in, int16_t count, int32_t *byte_count,
                                    int32_t width, int16_t channels, int32_t pack24, void *out);
SRC_ZEL_API int32_t src_zel_fast_process(src_mem_table *mem_table, void *out_buf);

/* ---- read-only coefficient tables ---------------------------------------------- */
/* First half (centre last) of the symmetric 77-tap low-pass of every x2, x1, /2 filter, Q31. */
SRC_ZEL_API extern const int32_t src_up2_prefilter_coef_39[39];
/* One half (centre first) of the symmetric 2561-point interpolation prototype, 256 entries
 * per stage-rate sample interval, in units of 2^-32. */
SRC_ZEL_API extern const int32_t src_polyphase_coef[1281];

#ifdef __cplusplus
}
#endif

#endif /* SRC_ZEL_H */
