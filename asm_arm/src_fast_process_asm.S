/*
 * Linear-interpolation fast path for ARMv6 (ARM1176JZF-S), ARM state, position independent:
 * one call of 16-bit input to 16-bit output, one or two channels.
 *
 *   void srcarm_fast16_mono(srcarm::FastJob *job);
 *   void srcarm_fast16_stereo(srcarm::FastJob *job);
 *
 * r0 = job (in-out; offsets in src_arm_opt_offsets.h): in, frames, in13 = in_rate 2^13,
 * out13 = out_rate 2^13, recip16 = 16 recip (recip = floor(2^32 / out_rate) + 1) are read;
 * phase (the accumulator times 2^13), cur[ch] and prev[ch] (16-bit samples) are read and
 * written back; out is where output starts and comes back one past the last byte written.
 * The caller (srcarm::fast_process, c_src/arm/src_fast_arm.cpp) has made the fast path's
 * checks and holds the accumulator in [-in_rate, 0] and the samples in the 16-bit range.
 *
 * The plain loop: while the accumulator acc is 0 or more, write a frame of
 * y = cur + floor((prev - cur) w / 2^15), w = floor(acc recip / 2^17), clamped to 16 bits,
 * and take in_rate from acc; then, while frames are left, consume one (prev = cur, cur = the
 * new sample) and add out_rate; stop when none is left and acc is negative.
 *
 * Scaling: acc lies in [-in_rate, out_rate), so acc 2^13 fits a signed word, and its sign is
 * acc's. For acc >= 0, UMULL of acc 2^13 by 16 recip has the upper word
 * floor(acc recip 2^17 / 2^32) = floor(acc recip / 2^15), whose low two bits cleared are
 * 4 w exactly. (prev - cur) 2^15 fits a signed word (|prev - cur| <= 65535), and SMMLA of it
 * by 4 w onto cur is cur + floor((prev - cur) w 2^17 / 2^32), the interpolated y, well inside
 * 32 bits; SSAT #16 clamps it.
 *
 * Two-channel input is read a frame (two halfwords) at a time with LDR, which the ARMv6
 * unaligned-access model (SCTLR.U = 1, as Linux sets it) allows at any even address; output
 * halfwords go with STRH.
 *
 * Registers: r0 scratch (job on the stack), r1 -> next input frame, r2 -> next output byte,
 *   r3 frames left, r4 acc 2^13, r5 in13, r6 out13, r7 recip16, r8 cur[0], r9 cur[1],
 *   r10 prev[0] 2^15, r11 prev[1] 2^15, r12 scratch, lr 4 w.
 * Preserved: r4-r11 (AAPCS; r0 and lr are saved too, keeping sp 8-byte aligned).
 * Stack: 40 bytes. Calls nothing.
 */
#include "src_zel_offsets.h"

        .syntax unified
        .arm
        .text

/* One output sample of channel cur/prev15 into the output. */
        .macro  interpolate cur, prev15
        sub     r12, \prev15, \cur, lsl #15     @ (prev - cur) 2^15
        smmla   r12, r12, lr, \cur              @ cur + floor((prev - cur) w / 2^15)
        ssat    r12, #16, r12
        strh    r12, [r2], #2
        .endm

        .macro  fast16 lanes
        push    {r0, r4-r11, lr}
        ldmia   r0, {r1, r2, r3, r4, r5, r6, r7}    @ in, out, frames, phase, in13, out13, recip16
        ldr     r8, [r0, #SRC_OFS_FJOB_CUR]
        ldr     r10, [r0, #SRC_OFS_FJOB_PREV]
        mov     r10, r10, lsl #15
        .if \lanes == 2
        ldr     r9, [r0, #(SRC_OFS_FJOB_CUR + 4)]
        ldr     r11, [r0, #(SRC_OFS_FJOB_PREV + 4)]
        mov     r11, r11, lsl #15
        .endif
        cmp     r4, #0
        blt     2f
1:      /* ---- acc >= 0: one output frame */
        umull   r12, lr, r4, r7                 @ upper word floor(acc recip / 2^15)
        bic     lr, lr, #3                      @ 4 w
        interpolate r8, r10
        .if \lanes == 2
        interpolate r9, r11
        .endif
        subs    r4, r4, r5                      @ acc -= in_rate
        bge     1b
2:      /* ---- acc < 0: the next input frame, if any */
        subs    r3, r3, #1
        blt     3f
        mov     r10, r8, lsl #15                @ prev = cur
        .if \lanes == 2
        mov     r11, r9, lsl #15
        ldr     r12, [r1], #4                   @ channel 0 in the low half, channel 1 high
        sxth    r8, r12
        mov     r9, r12, asr #16
        .else
        ldrsh   r8, [r1], #2
        .endif
        adds    r4, r4, r6                      @ acc += out_rate
        bge     1b
        b       2b
3:      /* ---- done: the state back into the job */
        pop     {r0}
        str     r2, [r0, #SRC_OFS_FJOB_OUT]
        str     r4, [r0, #SRC_OFS_FJOB_PHASE]
        str     r8, [r0, #SRC_OFS_FJOB_CUR]
        mov     r10, r10, asr #15
        str     r10, [r0, #SRC_OFS_FJOB_PREV]
        .if \lanes == 2
        str     r9, [r0, #(SRC_OFS_FJOB_CUR + 4)]
        mov     r11, r11, asr #15
        str     r11, [r0, #(SRC_OFS_FJOB_PREV + 4)]
        .endif
        pop     {r4-r11, pc}
        .endm

        .global srcarm_fast16_mono
        .hidden srcarm_fast16_mono
        .type   srcarm_fast16_mono, %function
        .align  2
srcarm_fast16_mono:
        fast16  1
        .size   srcarm_fast16_mono, . - srcarm_fast16_mono

        .global srcarm_fast16_stereo
        .hidden srcarm_fast16_stereo
        .type   srcarm_fast16_stereo, %function
        .align  2
srcarm_fast16_stereo:
        fast16  2
        .size   srcarm_fast16_stereo, . - srcarm_fast16_stereo

        .section .note.GNU-stack, "", %progbits
