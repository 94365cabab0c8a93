/*
 * Field offsets of the job records that the ARMv6 stage routines (SRC_ZEL_ARM_OPT) read, as
 * plain defines the assembler can include. The records themselves are declared in
 * src_arm_opt.h, which checks every offset here with static_assert. 32-bit ARM EABI only.
 */
#ifndef SRC_ARM_OPT_OFFSETS_H
#define SRC_ARM_OPT_OFFSETS_H

/* srcarm::PolyJob */
#define SRC_OFS_PJOB_POS    0   /* const int32_t *pos: count positions, no wrap        */
#define SRC_OFS_PJOB_COUNT  4   /* int32_t count, 1 or more                            */
#define SRC_OFS_PJOB_COEF   8   /* const int32_t *coef: the prototype or its slope pairs */
#define SRC_OFS_PJOB_SHIFT  12  /* int32_t shift: 0 x2, 1 x1, 2 /2 input stage         */
#define SRC_OFS_PJOB_LANES  16  /* int32_t lanes: 1 or 2 channels                      */
#define SRC_OFS_PJOB_IN     20  /* const int32_t *in[2]: channel input buffers         */
#define SRC_OFS_PJOB_OUT    28  /* int32_t *out[2]: where the first output goes        */
#define SRC_OFS_PJOB_LAYOUT 36  /* int32_t layout: 0 coefficients, 1 slope pairs       */

/* srcarm::FastJob */
#define SRC_OFS_FJOB_IN      0   /* const void *in: interleaved 16-bit input            */
#define SRC_OFS_FJOB_OUT     4   /* in: first output byte; out: one past the last       */
#define SRC_OFS_FJOB_FRAMES  8   /* int32_t frames to consume (none when below 1)       */
#define SRC_OFS_FJOB_PHASE   12  /* int32_t accumulator times 2^13, in and out           */
#define SRC_OFS_FJOB_IN13    16  /* int32_t in_rate times 2^13                          */
#define SRC_OFS_FJOB_OUT13   20  /* int32_t out_rate times 2^13                         */
#define SRC_OFS_FJOB_RECIP16 24  /* uint32_t reciprocal times 16                        */
#define SRC_OFS_FJOB_CUR     28  /* int32_t cur[2], in and out                          */
#define SRC_OFS_FJOB_PREV    36  /* int32_t prev[2], in and out                         */

#endif /* SRC_ARM_OPT_OFFSETS_H */
