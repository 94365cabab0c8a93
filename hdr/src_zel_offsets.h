/*
 * Record layout and constants that the ARM assembly uses, as plain defines the assembler
 * can include. Valid for the 32-bit ARM EABI (4-byte pointers). Each value is checked with
 * static_assert against the C record it copies (each kernel's job record beside its
 * definition in c_src/arm/), so a change to a record cannot silently break the assembly.
 */
#ifndef SRC_ZEL_OFFSETS_H
#define SRC_ZEL_OFFSETS_H

/* srckern::PolyJob (c_src/arm/src_polyfilter_arm.cpp) */
#define SRC_OFS_PJOB_POS    0   /* const int32_t *pos: count positions, no wrap        */
#define SRC_OFS_PJOB_COUNT  4   /* int32_t count, 1 or more                            */
#define SRC_OFS_PJOB_COEF   8   /* const int32_t *coef: the 1281-entry prototype       */
#define SRC_OFS_PJOB_SHIFT  12  /* int32_t shift: 0 x2, 1 x1, 2 /2 input stage         */
#define SRC_OFS_PJOB_LANES  16  /* int32_t lanes: 1 or 2 channels                      */
#define SRC_OFS_PJOB_IN     20  /* const int32_t *in[2]: channel input buffers         */
#define SRC_OFS_PJOB_OUT    28  /* int32_t *out[2]: where the first output goes        */

/* srckern::FastJob (c_src/arm/src_fast_process_arm.cpp) */
#define SRC_OFS_FJOB_IN      0   /* const void *in: interleaved input frames            */
#define SRC_OFS_FJOB_OUT     4   /* in: first output byte; out: one past the last       */
#define SRC_OFS_FJOB_FRAMES  8   /* int32_t frames to consume (none when below 1)       */
#define SRC_OFS_FJOB_PHASE   12  /* int32_t accumulator times 2^13, in and out           */
#define SRC_OFS_FJOB_IN13    16  /* int32_t in_rate times 2^13                          */
#define SRC_OFS_FJOB_OUT13   20  /* int32_t out_rate times 2^13                         */
#define SRC_OFS_FJOB_RECIP16 24  /* uint32_t reciprocal times 16                        */
#define SRC_OFS_FJOB_CUR     28  /* int32_t cur[2], in and out                          */
#define SRC_OFS_FJOB_PREV    36  /* int32_t prev[2], in and out                         */

/* srckern::FastAnyJob (c_src/arm/src_fast_process_arm.cpp) */
#define SRC_OFS_FANY_CHANNELS    28  /* int32_t channels, 1..8                            */
#define SRC_OFS_FANY_FRAME_BYTES 32  /* int32_t bytes per input frame                     */
#define SRC_OFS_FANY_LANES       40  /* int32_t lanes[8][2]: cur, prev scaled, in and out  */

#endif /* SRC_ZEL_OFFSETS_H */
