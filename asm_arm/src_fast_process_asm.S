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

/* --------------------------------------------------------------------------------------
 * Any channel count and every width: one call of 16-bit or 24-bit input to 16-bit, packed
 * 24-bit or 24-bit word output, 1 to 8 channels.
 *
 *   void srcarm_fast_any_<in>_<out>(srckern::FastAnyJob *job);   in 16 or 24; out s16, p24, w24
 *
 * r0 = job: the FastJob fields up to recip16 as above, then channels, frame_bytes (bytes per
 * input frame), range (0 on entry) and lanes[ch] = {cur, prev 2^S} for each channel (S = 15
 * for 16-bit input, 7 for 24-bit), read and written back; out comes back one past the last
 * byte written. The caller holds the accumulator in [-in_rate, 0] and the stored samples in
 * their input range.
 *
 * The same loop as the plain definition, output frame by output frame, except that a run of
 * input frames consumed with no output between them is not moved through cur and prev frame
 * by frame: only its last two frames can reach an output or the stored state, so the run's
 * length is computed (one division by the reciprocal) and then those two are read (or, for
 * a run of one, the old cur becomes prev). Per output sample: y = cur + floor((prev - cur) w / 2^15) as
 * SMMLA of (prev - cur) 2^S by w 2^(17 - S) onto cur. For 16-bit input w 2^2 is UMULL's upper
 * word with its low two bits cleared (above); for 24-bit input that shifted left by 8, and
 * (prev - cur) 2^7 fits a word while both samples lie in the 24-bit range. y is clamped with
 * SSAT (16 or 24 bits) and written in the output form: 16-bit (24-bit input: y >> 8, the
 * definition's floor), packed 24-bit (three bytes, low first: STRH, which the ARMv6
 * unaligned-access model allows at any address, and STRB) or a 24-bit word (16-bit input:
 * y 2^8).
 *
 * 24-bit words outside the 24-bit range would break that arithmetic: each word read has
 * 2^23 added and ORed into range, so range < 2^24 exactly when every word read lay in range.
 * The caller discards the call's outputs and runs the plain loop otherwise.
 *
 * Registers: r1 -> next input frame, r2 -> next output byte, r3 frames left, r4 acc 2^13,
 *   r5 in13, r6 out13, r7 recip16, r8 -> lanes, r9 channels (a counter while reading a run's
 *   two frames), r0 -> lane, r10, r11 cur and prev, r12 channels left or run length or
 *   range bits, lr w or frame bytes.
 * Preserved: r4-r11 (AAPCS; r0 and lr are saved too, keeping sp 8-byte aligned).
 * Stack: 40 bytes. Calls nothing.
 */

/* Stores y (in r11, clamped) in output form out, from input width inw. */
        .macro  put_sample inw, out
        .ifc \out, s16
        .if \inw == 24
        asr     r11, r11, #8                    @ floor(y / 256)
        .endif
        strh    r11, [r2], #2
        .else
        .if \inw == 16
        lsl     r11, r11, #8                    @ y 2^8
        .endif
        .ifc \out, w24
        str     r11, [r2], #4
        .else
        strh    r11, [r2], #2                   @ packed: the low two bytes (any alignment)
        lsr     r11, r11, #16
        strb    r11, [r2], #1                   @ and the third
        .endif
        .endif
        .endm

/* Reads one input sample into reg from addr; 24-bit words go into the range bits (r12). */
        .macro  take reg, inw, addr:vararg
        .if \inw == 16
        ldrsh   \reg, \addr
        .else
        ldr     \reg, \addr
        add     \reg, \reg, #0x800000
        orr     r12, r12, \reg
        sub     \reg, \reg, #0x800000
        .endif
        .endm

        .macro  fast_any inw, out
        .if \inw == 16
        .set    S, 15
        .set    B, 16
        .set    SB, 2
        .else
        .set    S, 7
        .set    B, 24
        .set    SB, 4
        .endif
        push    {r0, r4-r11, lr}
        ldmia   r0, {r1, r2, r3, r4, r5, r6, r7}    @ in, out, frames, phase, in13, out13, recip16
        ldr     r9, [r0, #SRC_OFS_FANY_CHANNELS]
        add     r8, r0, #SRC_OFS_FANY_LANES
        cmp     r4, #0
        blt     3f
1:      /* ---- acc >= 0: one output frame */
        umull   r12, lr, r4, r7                 @ upper word floor(acc recip / 2^15)
        bic     lr, lr, #3                      @ w 2^2
        .if \inw == 24
        lsl     lr, lr, #8                      @ w 2^10
        .endif
        mov     r0, r8
        mov     r12, r9
2:      ldrd    r10, r11, [r0], #8              @ cur, prev 2^S
        sub     r11, r11, r10, lsl #S           @ (prev - cur) 2^S
        smmla   r11, r11, lr, r10               @ y = cur + floor((prev - cur) w / 2^15)
        ssat    r11, #B, r11
        put_sample \inw, \out
        subs    r12, r12, #1
        bne     2b
        subs    r4, r4, r5                      @ acc -= in_rate
        bge     1b
3:      /* ---- acc < 0: the run of frames up to the next output, or to the block's end */
        cmp     r3, #0
        beq     9f
        adds    r4, r4, r6                      @ acc += out_rate for the run's first frame
        movge   r12, #1
        bge     5f
        /* still acc < 0: q + 1 more frames, q = floor((-acc - 1) / out_rate), from
         * UMULL by recip (q or q + 1, since recip exceeds 2^32 / out_rate by less than 1) */
        rsb     r12, r4, #0
        lsr     r12, r12, #13
        sub     r12, r12, #1                    @ -acc - 1
        lsr     lr, r7, #4                      @ recip
        umull   r10, r12, r12, lr               @ q or q + 1
        mla     r10, r12, r6, r4                @ acc + that many frames: >= 0 means q + 1
        cmp     r10, #0
        subge   r12, r12, #1
        add     r12, r12, #2                    @ the run's length
        cmp     r12, r3
        movgt   r12, r3                         @ no more than the block holds
        sub     lr, r12, #1
        mla     r4, lr, r6, r4                  @ acc += out_rate for the rest of the run
5:      sub     r3, r3, r12
        subs    r12, r12, #2
        bge     7f
        /* a run of one frame: prev = cur, cur = the frame */
        mov     r0, r8
        mov     lr, r9
        mov     r12, #0
6:      ldr     r11, [r0]                       @ the old cur
        take    r10, \inw, [r1], #SB            @ the frame's sample
        lsl     r11, r11, #S                    @ becomes prev 2^S
        strd    r10, r11, [r0], #8
        subs    lr, lr, #1
        bne     6b
        b       8f
7:      /* a run of k >= 2 frames: prev = frame k - 2, cur = frame k - 1 */
        ldr     lr, [r8, #(SRC_OFS_FANY_FRAME_BYTES - SRC_OFS_FANY_LANES)]
        add     r12, r12, #1
        mla     r1, r12, lr, r1                 @ -> frame k - 1
        mov     r0, r8
        mov     r12, #0
71:     take    r11, \inw, [r1, -lr]            @ frame k - 2
        take    r10, \inw, [r1], #SB            @ frame k - 1
        lsl     r11, r11, #S
        strd    r10, r11, [r0], #8
        subs    r9, r9, #1
        bne     71b
        ldr     r9, [r8, #(SRC_OFS_FANY_CHANNELS - SRC_OFS_FANY_LANES)]
8:      .if \inw == 24
        ldr     lr, [r8, #(SRC_OFS_FANY_RANGE - SRC_OFS_FANY_LANES)]
        orr     lr, lr, r12
        str     lr, [r8, #(SRC_OFS_FANY_RANGE - SRC_OFS_FANY_LANES)]
        .endif
        cmp     r4, #0
        bge     1b
        /* acc < 0 after a run: the block is used up */
9:      /* ---- done */
        pop     {r0}
        str     r2, [r0, #SRC_OFS_FJOB_OUT]
        str     r4, [r0, #SRC_OFS_FJOB_PHASE]
        pop     {r4-r11, pc}
        .endm

        .macro  fast_any_entry inw, out
        .global srcarm_fast_any_\inw\()_\out
        .hidden srcarm_fast_any_\inw\()_\out
        .type   srcarm_fast_any_\inw\()_\out, %function
        .align  2
srcarm_fast_any_\inw\()_\out:
        fast_any \inw, \out
        .size   srcarm_fast_any_\inw\()_\out, . - srcarm_fast_any_\inw\()_\out
        .endm

        fast_any_entry 16, s16
        fast_any_entry 16, p24
        fast_any_entry 16, w24
        fast_any_entry 24, s16
        fast_any_entry 24, p24
        fast_any_entry 24, w24

        .section .note.GNU-stack, "", %progbits
