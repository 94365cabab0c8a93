/*
 * Record layout and constants that the ARM assembly uses, as plain defines the assembler
 * can include. Valid for the 32-bit ARM EABI (4-byte pointers). c_src/src_arm11.cpp checks
 * every value against the C records and the public codes with static_assert, so a change
 * to a record cannot silently break the assembly.
 */
#ifndef SRC_ZEL_OFFSETS_H
#define SRC_ZEL_OFFSETS_H

/* src_prefilter_ctx */
#define SRC_OFS_PRE_TAPS 0      /* int16_t taps                          */
#define SRC_OFS_PRE_COEF 4      /* const int32_t *coef                   */
#define SRC_OFS_PRE_POS  8      /* int32_t pos                           */
#define SRC_OFS_PRE_HIST 12     /* int32_t *hist[SRC_MAX_CHANNELS]       */

/* Limits and sizes (src_zel.h, src_zel_internal.h). */
#define SRC_ASM_MAX_CHANNELS    8
#define SRC_ASM_MIN_COUNT       32
#define SRC_ASM_MAX_COUNT       128
#define SRC_ASM_UP2_RING_LEN    128   /* x2 filter ring entries per channel      */
#define SRC_ASM_PRE_TAPS        39    /* stored prototype values of the table    */
#define SRC_ASM_PRE_OUT_HISTORY 10    /* outputs carried at the head of pre_out  */

/* Result codes (src_zel.h). */
#define SRC_ASM_OK           0
#define SRC_ASM_ERR_CHANNELS 31
#define SRC_ASM_ERR_WIDTH    34
#define SRC_ASM_ERR_FRAME    36
#define SRC_ASM_ERR_NULL     37
#define SRC_ASM_ERR_STATE    52

#endif /* SRC_ZEL_OFFSETS_H */
