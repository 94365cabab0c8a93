/*
 * Instance state, stage contexts and path codes.
 *
 * These records live in the caller's blocks (the state in block 0, everything it
 * points at in the other blocks). Field order and types are part of the interface:
 * the stage operations exported in src_zel.h take these contexts, and the ARM
 * assembly reads them through the offsets checked in src_zel_offsets.h.
 * Compiles as C99 and as C++.
 */
#ifndef SRC_ZEL_INTERNAL_H
#define SRC_ZEL_INTERNAL_H

#include "src_zel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Path code = 4 * input stage + output stage.
 * Input stages: 0 x2 filter, 1 x1 filter, 2 /2 filter (each then polyphase), 3 none.
 * Output stages: 0 x2 filter, 1 none, 2 /2 filter. In C++ srcfx::input_stage and
 * srcfx::output_stage take a code apart (below). */
#define SRC_PATH_UP2_POLY_UP2     0
#define SRC_PATH_UP2_POLY         1
#define SRC_PATH_PRE_POLY         5
#define SRC_PATH_PRE_POLY_DOWN2   6
#define SRC_PATH_DOWN2_POLY_DOWN2 10
#define SRC_PATH_UP2_ONLY         12
#define SRC_PATH_COPY             13
#define SRC_PATH_DOWN2_ONLY       14

#define SRC_PREFILTER_TAPS  39      /* stored values of the 77-tap prototype   */
#define SRC_POLY_COEF_NUM   1281
#define SRC_POLY_PHASE_NUM  256
#define SRC_POLY_SIDE_TAPS  6
#define SRC_POLY_TAP_NUM    11
#define SRC_PRE_OUT_HISTORY 10      /* entries carried at the head of pre_out   */

/* Input-side filter context (x2 ring of 128, x1 and /2 rings of 256 entries). */
struct src_prefilter_ctx {
    int16_t        taps;                         /* stored prototype values, 39         */
    const int32_t *coef;                         /* src_up2_prefilter_coef_39, Q31       */
    int32_t        pos;                          /* ring write position, all channels    */
    int32_t       *hist[SRC_MAX_CHANNELS];       /* history ring per channel             */
};

/* Output-side filter context (x2 ring of 128, /2 ring of 256 entries). */
struct src_postfilter_ctx {
    int16_t        taps;
    const int32_t *coef;
    int32_t        pos;
    int16_t        parity;                       /* /2: phase of the next input, 0 or 1 */
    int32_t       *hist[SRC_MAX_CHANNELS];
};

struct src_polyphase_ctx {
    int16_t        coef_num;                     /* 1281                                 */
    int16_t        phase_num;                    /* 256                                  */
    int16_t        side_taps;                    /* 6                                    */
    int16_t        tap_num;                      /* 11                                   */
    const int32_t *coef;                         /* src_polyphase_coef                   */
    int32_t       *tap_buf;                      /* 11 entries: kernel of current instant */
};

/* Output phase schedule. Positions are offsets into a block in units of 2^-24 block. */
struct src_dsl_ctx {
    int16_t  write_idx;                          /* next list slot written               */
    int16_t  read_idx;                           /* next list slot the polyphase reads   */
    int32_t  carry;                              /* in [-step, 0) between blocks         */
    int16_t  step_count;                         /* multiples of step below 2^24         */
    int32_t  step;                               /* distance between output instants     */
    int32_t  table_size;                         /* step_table entries (step_count + 4)  */
    int32_t  list_size;                          /* pos_list entries (step_count + 4)    */
    int32_t *step_table;                         /* entry k = (k + 1) * step             */
    int32_t *pos_list;                           /* circular list of positions           */
};

struct src_state {
    int32_t  in_rate;
    int32_t  out_rate;
    int16_t  channels;
    int16_t  in_width;
    int16_t  out_width;
    int32_t  pack24;                             /* 1: 24-bit output in three bytes, else 0 */
    int32_t  mode;                               /* SRC_MODE_FAST or 0                   */
    int16_t  frame_len;
    int16_t  path;
    int16_t  blk_len;                            /* samples per channel in flight        */
    int32_t  fast_cur[SRC_MAX_CHANNELS];         /* fast mode: newest frame consumed     */
    int32_t  fast_prev[SRC_MAX_CHANNELS];        /* fast mode: the frame before it       */
    int32_t  fast_phase;                         /* fast mode: phase accumulator         */
    struct src_prefilter_ctx  pre;
    struct src_postfilter_ctx post;
    struct src_polyphase_ctx  poly;
    struct src_dsl_ctx        dsl;
    int16_t    *in8_buf;                         /* widened 8-bit input, frame_len*channels */
    const void *in_ptr;                          /* interleaved input of this call       */
    int32_t    *poly_out[SRC_MAX_CHANNELS];      /* polyphase output per channel          */
    int32_t    *pre_out[SRC_MAX_CHANNELS];       /* input-side filter output (polyphase input) */
    int32_t    *final_out[SRC_MAX_CHANNELS];     /* what the packing stage reads          */
    uintptr_t   check_word;                      /* hash of what init stored that no call
                                                    changes; the process call compares it */
};

/* The x2 input-side filter is internal: reached from the standard chain and the tests. */
int32_t src_up2_prefilter_proc(src_prefilter_ctx *ctx, int32_t count, int32_t width,
                               int32_t channels, const void *in, int32_t *const *out);

#ifdef __cplusplus
}

namespace srcfx {

// The two parts of a path code, 4 * input stage + output stage.
enum InputStage : int32_t { kInputUp2 = 0, kInputPre = 1, kInputDown2 = 2, kInputNone = 3 };
enum OutputStage : int32_t { kOutputUp2 = 0, kOutputNone = 1, kOutputDown2 = 2 };

constexpr int32_t input_stage(int32_t path) { return path / 4; }
constexpr int32_t output_stage(int32_t path) { return path % 4; }

// Whether a path code runs the schedule and the polyphase stage (input stages 0 to 2).
constexpr bool runs_polyphase(int32_t path) { return path >= 0 && input_stage(path) < kInputNone; }

// Low bits of a schedule position that the polyphase stage does not read: its stage holds
// 256 samples a block after the x2 input-side filter, 128 after the x1 filter and 64 after
// the /2 filter (and any larger input stage), so a sample spans 2^(16 + shift) positions.
constexpr int32_t position_shift(int32_t path)
{
    return input_stage(path) == kInputUp2 ? 0 : (input_stage(path) == kInputPre ? 1 : 2);
}

// The check word of a state: a hash of every field that initialisation stores and no call
// changes (src.cpp), in which every bit of every field, at its own position, moves every bit
// of the result. Init stores it in check_word; the process call refuses a state whose fields
// no longer give it.
uintptr_t state_check_word(const src_state &st);

}  // namespace srcfx
#endif

#endif /* SRC_ZEL_INTERNAL_H */
