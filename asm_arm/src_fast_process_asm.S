/*
 * Linear-interpolation fast path for ARMv6 (ARM1176JZF-S), ARM state, position independent:
 * one call of 16-bit or 24-bit input to 16-bit, packed 24-bit or 24-bit word output, two
 * routines: one for one or two channels with the samples in registers, one for any channel
 * count with the samples in the job (both below).
 *
 * r0 = job (in-out; offsets in src_zel_offsets.h): in, frames, in13 = in_rate 2^13,
 * out13 = out_rate 2^13, recip16 = 16 recip (recip = floor(2^32 / out_rate) + 1) are read;
 * phase (the accumulator times 2^13) and each channel's cur and prev are read and written
 * back; out is where output starts and comes back one past the last byte written. The
 * caller (srckern::fast_process, c_src/arm/src_fast_process_arm.cpp) has made the fast
 * path's checks and holds the accumulator in [-in_rate, 0], the stored samples in their
 * input range and, for 24-bit input, every word of the call in the 24-bit range.
 *
 * The plain loop: while the accumulator acc is 0 or more, write a frame of
 * y = cur + floor((prev - cur) w / 2^15), w = floor(acc recip / 2^17), clamped, and take
 * in_rate from acc; then, while frames are left, consume one (prev = cur, cur = the new
 * sample) and add out_rate; stop when none is left and acc is negative.
 *
 * Scaling: acc lies in [-in_rate, out_rate), so acc 2^13 fits a signed word, and its sign is
 * acc's. For acc >= 0, UMULL of acc 2^13 by 16 recip has the upper word
 * floor(acc recip 2^17 / 2^32) = floor(acc recip / 2^15), whose low two bits cleared are
 * 4 w exactly. With S = 15 for 16-bit input and 7 for 24-bit words in the 24-bit range,
 * (prev - cur) 2^S fits a signed word, and SMMLA of it by w 2^(17 - S) onto cur is
 * cur + floor((prev - cur) w 2^17 / 2^32), the interpolated y, well inside 32 bits; SSAT
 * clamps it to 16 or 24 bits.
 */
#include "src_zel_offsets.h"

        .syntax unified
        .arm
        .text


/* --------------------------------------------------------------------------------------
 * Any channel count and every width: one call of 16-bit or 24-bit input to 16-bit, packed
 * 24-bit or 24-bit word output, 1 to 8 channels.
 *
 *   void srcarm_fast_any_<in>_<out>(srckern::FastAnyJob *job);   in 16 or 24; out s16, p24, w24
 *
 * r0 = job: the FastJob fields up to recip16 as above, then channels, frame_bytes (bytes per
 * input frame) and lanes[ch] = {cur, prev 2^S} for each channel (S = 15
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
 * 24-bit words outside the 24-bit range would break that arithmetic: the caller checks every
 * word of the call first and runs the plain loop instead when one lies outside.
 *
 * Registers: r1 -> next input frame, r2 -> next output byte, r3 frames left, r4 acc 2^13,
 *   r5 in13, r6 out13, r7 recip16, r8 -> lanes, r9 channels (a counter while reading a run's
 *   two frames), r0 -> lane, r10, r11 cur and prev, r12 channels left or run length,
 *   lr w or frame bytes.
 * Preserved: r4-r11 (AAPCS; r0 and lr are saved too, keeping sp 8-byte aligned).
 * Stack: 40 bytes. Calls nothing.
 */

/* Stores y (in reg, clamped; reg is overwritten) in output form out, from input width inw. */
        .macro  put_sample inw, out, reg=r11
        .ifc \out, s16
        .if \inw == 24
        asr     \reg, \reg, #8                    @ floor(y / 256)
        .endif
        strh    \reg, [r2], #2
        .else
        .if \inw == 16
        lsl     \reg, \reg, #8                    @ y 2^8
        .endif
        .ifc \out, w24
        str     \reg, [r2], #4
        .else
        strh    \reg, [r2], #2                   @ packed: the low two bytes (any alignment)
        lsr     \reg, \reg, #16
        strb    \reg, [r2], #1                   @ and the third
        .endif
        .endif
        .endm

/* Reads one input sample into reg from addr. */
        .macro  take reg, inw, addr:vararg
        .if \inw == 16
        ldrsh   \reg, \addr
        .else
        ldr     \reg, \addr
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
        subs    r12, r12, #1                    @ here, to fill the load's latency
        sub     r11, r11, r10, lsl #S           @ (prev - cur) 2^S
        smmla   r11, r11, lr, r10               @ y = cur + floor((prev - cur) w / 2^15)
        ssat    r11, #B, r11
        put_sample \inw, \out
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
6:      ldr     r11, [r0]                       @ the old cur
        take    r10, \inw, [r1], #SB            @ the frame's sample
        subs    lr, lr, #1                      @ here, to fill the loads' latency
        lsl     r11, r11, #S                    @ becomes prev 2^S
        strd    r10, r11, [r0], #8
        bne     6b
        b       8f
7:      /* a run of k >= 2 frames: prev = frame k - 2, cur = frame k - 1 */
        ldr     lr, [r8, #(SRC_OFS_FANY_FRAME_BYTES - SRC_OFS_FANY_LANES)]
        add     r12, r12, #1
        mla     r1, r12, lr, r1                 @ -> frame k - 1
        mov     r0, r8
71:     take    r11, \inw, [r1, -lr]            @ frame k - 2
        take    r10, \inw, [r1], #SB            @ frame k - 1
        subs    r9, r9, #1                      @ here, to fill the loads' latency
        lsl     r11, r11, #S
        strd    r10, r11, [r0], #8
        bne     71b
        ldr     r9, [r8, #(SRC_OFS_FANY_CHANNELS - SRC_OFS_FANY_LANES)]
8:      cmp     r4, #0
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

/* --------------------------------------------------------------------------------------
 * One or two channels, every width and output form, with the samples in registers:
 *
 *   void srcarm_fast_lanes<n>_<in>_<out>(srckern::FastJob *job);   n 1 or 2
 *
 * The same loop as the general routine above, the run of input frames between outputs
 * included, with cur and prev 2^S of each lane in r8 .. r11 for the whole call. Two 16-bit
 * samples of a frame are read with one LDR (the ARMv6 unaligned-access model allows it at any
 * even address).
 *
 * Registers: r0 scratch (job on the stack), r1 -> next input frame, r2 -> next output
 *   byte, r3 frames left, r4 acc 2^13, r5 in13, r6 out13, r7 recip16, r8 cur[0], r9 cur[1],
 *   r10 prev[0] 2^S, r11 prev[1] 2^S, r12 scratch, lr w 2^(17 - S) or scratch.
 * Preserved: r4-r11 (AAPCS; r0 and lr are saved too). Stack: 40 bytes. Calls nothing.
 */

/* One output frame at acc (r4 >= 0), acc -= in_rate setting the flags: the differences are
 * formed while UMULL's w is on its way and both SMMLAs issue before the first SSAT, so that no
 * result is consumed before it is ready (mono has less to fill the waits with). */
        .macro  lanes_out lanes, inw, out
        umull   r0, lr, r4, r7                  @ upper word floor(acc recip / 2^15)
        sub     r12, r10, r8, lsl #S            @ (prev - cur) 2^S
        .if \lanes == 2
        sub     r0, r11, r9, lsl #S
        .endif
        bic     lr, lr, #3                      @ w 2^2
        subs    r4, r4, r5                      @ acc -= in_rate
        .if \inw == 24
        lsl     lr, lr, #8                      @ w 2^10
        .endif
        smmla   r12, r12, lr, r8                @ y = cur + floor((prev - cur) w / 2^15)
        .if \lanes == 2
        smmla   r0, r0, lr, r9
        .endif
        ssat    r12, #B, r12
        put_sample \inw, \out, r12
        .if \lanes == 2
        ssat    r0, #B, r0
        put_sample \inw, \out, r0
        .endif
        .endm

/* Two 16-bit samples of the frame at [r1] into r12, r1 to the next frame. */
        .macro  lanes_fetch_pair
        ldr     r12, [r1], #4                   @ channel 0 in the low half, channel 1 high
        .endm

/* The pair in r12 into cur (r8, r9). */
        .macro  lanes_split_pair
        sxth    r8, r12
        asr     r9, r12, #16
        .endm

/* The frame at [r1] into cur (r8, r9), r1 to the next frame. */
        .macro  lanes_read_cur inw, lanes
        .if \inw == 16
        .if \lanes == 2
        lanes_fetch_pair
        lanes_split_pair
        .else
        ldrsh   r8, [r1], #2
        .endif
        .else
        ldr     r8, [r1], #4
        .if \lanes == 2
        ldr     r9, [r1], #4
        .endif
        .endif
        .endm

/* The frame before [r1] into prev 2^S (r10, r11). */
        .macro  lanes_read_prev inw, lanes
        .if \inw == 16
        .if \lanes == 2
        ldr     r12, [r1, #-4]
        lsl     r10, r12, #16
        asr     r10, r10, #1                    @ channel 0 times 2^15
        asr     r11, r12, #16
        lsl     r11, r11, #15
        .else
        ldrsh   r10, [r1, #-2]
        lsl     r10, r10, #15
        .endif
        .else
        .if \lanes == 2
        ldr     r10, [r1, #-8]
        ldr     r11, [r1, #-4]
        lsl     r11, r11, #7
        .else
        ldr     r10, [r1, #-4]
        .endif
        lsl     r10, r10, #7
        .endif
        .endm

        .macro  fast_lanes lanes, inw, out
        .if \inw == 16
        .set    S, 15
        .set    B, 16
        .set    FRAME_SHIFT, \lanes
        .else
        .set    S, 7
        .set    B, 24
        .set    FRAME_SHIFT, \lanes + 1
        .endif
        push    {r0, r4-r11, lr}
        ldmia   r0, {r1, r2, r3, r4, r5, r6, r7}    @ in, out, frames, phase, in13, out13, recip16
        ldr     r8, [r0, #SRC_OFS_FJOB_CUR]
        ldr     r10, [r0, #SRC_OFS_FJOB_PREV]
        lsl     r10, r10, #S
        .if \lanes == 2
        ldr     r9, [r0, #(SRC_OFS_FJOB_CUR + 4)]
        ldr     r11, [r0, #(SRC_OFS_FJOB_PREV + 4)]
        lsl     r11, r11, #S
        .endif
        cmp     r4, #0
        blt     2f
1:      /* ---- acc >= 0: one output frame */
        lanes_out \lanes, \inw, \out
        bge     1b
2:      /* ---- acc < 0: the next frame, if any, and the rest of its run */
        subs    r3, r3, #1
        blt     9f
        adds    r4, r4, r6                      @ acc += out_rate
        blt     3f
        /* a run of one frame: prev = cur, cur = the frame; acc >= 0 */
        .if \inw == 16 && \lanes == 2
        lanes_fetch_pair                        @ first, so that the shifts cover its latency
        lsl     r10, r8, #S
        lsl     r11, r9, #S
        lanes_split_pair
        .else
        lsl     r10, r8, #S
        .if \lanes == 2
        lsl     r11, r9, #S
        .endif
        lanes_read_cur \inw, \lanes
        .endif
        b       1b
3:      /* acc still < 0: m = min(q + 1, frames left) more frames, q = floor((-acc - 1) /
         * out_rate) from UMULL by recip, corrected by one as in the general routine */
        rsb     r12, r4, #0
        lsr     r12, r12, #13
        sub     r12, r12, #1
        lsr     lr, r7, #4                      @ recip
        umull   lr, r12, r12, lr
        mla     lr, r12, r6, r4
        cmp     lr, #0
        subge   r12, r12, #1
        add     r12, r12, #1
        cmp     r12, r3
        movgt   r12, r3
        cmp     r12, #0
        beq     5f                              @ the block's last frame: a run of one
        sub     r3, r3, r12
        mla     r4, r12, r6, r4                 @ acc += m out_rate
        add     r1, r1, r12, lsl #FRAME_SHIFT   @ -> the run's last frame
        lanes_read_prev \inw, \lanes
        lanes_read_cur \inw, \lanes
        cmp     r4, #0
        bge     1b
        b       2b
5:      lsl     r10, r8, #S                     @ the block's last frame, no output due
        .if \lanes == 2
        lsl     r11, r9, #S
        .endif
        lanes_read_cur \inw, \lanes
9:      /* ---- done: the state back into the job */
        pop     {r0}
        str     r2, [r0, #SRC_OFS_FJOB_OUT]
        str     r4, [r0, #SRC_OFS_FJOB_PHASE]
        str     r8, [r0, #SRC_OFS_FJOB_CUR]
        asr     r10, r10, #S
        str     r10, [r0, #SRC_OFS_FJOB_PREV]
        .if \lanes == 2
        str     r9, [r0, #(SRC_OFS_FJOB_CUR + 4)]
        asr     r11, r11, #S
        str     r11, [r0, #(SRC_OFS_FJOB_PREV + 4)]
        .endif
        pop     {r4-r11, pc}
        .endm

        .macro  fast_lanes_entry lanes, inw, out
        .global srcarm_fast_lanes\lanes\()_\inw\()_\out
        .hidden srcarm_fast_lanes\lanes\()_\inw\()_\out
        .type   srcarm_fast_lanes\lanes\()_\inw\()_\out, %function
        .align  2
srcarm_fast_lanes\lanes\()_\inw\()_\out:
        fast_lanes \lanes, \inw, \out
        .size   srcarm_fast_lanes\lanes\()_\inw\()_\out, . - srcarm_fast_lanes\lanes\()_\inw\()_\out
        .endm

        .irp    lanes, 1, 2
        .irp    inw, 16, 24
        .irp    out, s16, p24, w24
        fast_lanes_entry \lanes, \inw, \out
        .endr
        .endr
        .endr

        .section .note.GNU-stack, "", %progbits
