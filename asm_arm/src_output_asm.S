/*
 * 16-bit output packing for ARMv6 (ARM1176JZF-S), ARM state, position independent.
 *
 *   void srcarm_pack16(int32_t *const *in, int32_t count, int32_t channels, void *out);
 *
 * in[ch] (in): count stage samples of channel ch, for ch < channels (1..8); count >= 0;
 * out (out): count * channels 16-bit samples, sample k of channel ch at byte
 * 2 (k * channels + ch), little-endian, any alignment (STRH of the ARMv6 unaligned-access
 * model). Each sample is floor((v + 128) / 256) clamped to -32768 .. 32767, which is what
 * the portable packing computes: QADD forms v + 128 saturated at 2^31 - 1 (only words that
 * clamp to 32767 anyway reach that bound), SSAT #16 with ASR #8 shifts and clamps.
 *
 * Channels one after another; eight samples of a channel per pass (one LDM, each QADD two
 * instructions ahead of its SSAT), the rest one by one.
 *
 * Registers: r0 -> in[ch], r2 channels left, r3 -> out + 2 ch (kept in the frame while
 *   the eight-sample pass loads r0-r3 and r7-r10), r4 -> in[ch][k], r5 -> the next
 *   output sample of the channel, r6 samples left (less 8 in the pass), r12 2 channels
 *   (bytes from frame to frame), lr 128.
 * Preserved: r4-r11 (AAPCS; r12 is saved too, keeping sp 8-byte aligned).
 * Stack: 40 bytes of saved registers + 16 bytes of frame. Calls nothing.
 */
        .syntax unified
        .arm
        .text

#define F_IN    0       /* -> in[ch] of the next channel    */
#define F_COUNT 4
#define F_LEFT  8       /* channels left after this one     */
#define F_OUT   12      /* out + 2 (ch + 1)                 */
#define FRAME   16

/* One sample in \r: rounded, clamped, stored; r5 moves on one frame. */
        .macro  pack_one r
        pack_round \r
        pack_store \r
        .endm

/* pack_one in two halves, for the eights to interleave: QADD's result is not ready for
 * SSAT's shifted operand until two instructions later. */
        .macro  pack_round r
        qadd    \r, \r, lr                      @ v + 128, at most 2^31 - 1
        .endm

        .macro  pack_store r
        ssat    \r, #16, \r, asr #8             @ floor((v + 128) / 256) in -32768 .. 32767
        strh    \r, [r5], r12
        .endm

        .global srcarm_pack16
        .hidden srcarm_pack16
        .type   srcarm_pack16, %function
        .align  2
srcarm_pack16:
        push    {r4-r12, lr}
        sub     sp, sp, #FRAME
        cmp     r1, #0
        ble     .Lpack_done
        mov     r12, r2, lsl #1                 @ bytes from frame to frame
        mov     lr, #128
        str     r1, [sp, #F_COUNT]
.Lpack_channel:
        ldr     r4, [r0], #4                    @ in[ch]
        mov     r5, r3                          @ out + 2 ch
        add     r3, r3, #2
        sub     r2, r2, #1
        str     r0, [sp, #F_IN]
        str     r2, [sp, #F_LEFT]
        str     r3, [sp, #F_OUT]
        ldr     r6, [sp, #F_COUNT]
        subs    r6, r6, #8
        blt     .Lpack_ones
.Lpack_eight:
        ldmia   r4!, {r0-r3, r7-r10}
        pack_round r0
        pack_round r1
        pack_round r2
        pack_store r0
        pack_round r3
        pack_store r1
        pack_round r7
        pack_store r2
        pack_round r8
        pack_store r3
        pack_round r9
        pack_store r7
        pack_round r10
        pack_store r8
        pack_store r9
        subs    r6, r6, #8
        pack_store r10
        bge     .Lpack_eight
.Lpack_ones:
        adds    r6, r6, #8                      @ 0 .. 7 samples left
        beq     .Lpack_next
.Lpack_one:
        ldr     r0, [r4], #4
        pack_one r0
        subs    r6, r6, #1
        bne     .Lpack_one
.Lpack_next:
        ldr     r0, [sp, #F_IN]
        ldr     r2, [sp, #F_LEFT]
        ldr     r3, [sp, #F_OUT]
        cmp     r2, #0
        bne     .Lpack_channel
.Lpack_done:
        add     sp, sp, #FRAME
        pop     {r4-r12, pc}
        .size   srcarm_pack16, . - srcarm_pack16

/* --------------------------------------------------------------------------------------
 * 24-bit output packing.
 *
 *   void srcarm_pack24_packed(int32_t *const *in, int32_t count, int32_t channels, void *out);
 *   void srcarm_pack24_words(int32_t *const *in, int32_t count, int32_t channels, void *out);
 *
 * As srcarm_pack16, with each sample clamped to -8388608 .. 8388607 (SSAT #24) and written
 * little-endian in three bytes at byte 3 (k * channels + ch) (STRH and STRB) or as the
 * sign-extended word at byte 4 (k * channels + ch) (STR), any alignment, as the portable
 * packing writes them. Channels one after another, one sample per pass.
 *
 * Registers: r0 -> in[ch], r1 count, r2 channels left, r3 -> out + bytes ch, r4 bytes from
 *   frame to frame less the bytes already stepped, r5 -> in[ch][k], r6 -> the next output
 *   sample of the channel, r7 samples left, r12 the sample.
 * Preserved: r4-r7 (AAPCS). Stack: 16 bytes. Calls nothing.
 */
        .macro  pack24_entry name, bytes
        .global \name
        .hidden \name
        .type   \name, %function
        .align  2
\name:
        push    {r4-r7}
        cmp     r1, #0
        ble     3f
        .if \bytes == 3
        add     r4, r2, r2, lsl #1              @ 3 channels bytes per frame
        sub     r4, r4, #2                      @ less the STRH's two
        .else
        lsl     r4, r2, #2                      @ 4 channels bytes per frame
        .endif
1:      ldr     r5, [r0], #4                    @ in[ch]
        mov     r6, r3
        mov     r7, r1
2:      ldr     r12, [r5], #4
        ssat    r12, #24, r12
        .if \bytes == 3
        strh    r12, [r6], #2                   @ low and middle byte
        lsr     r12, r12, #16
        strb    r12, [r6], r4                   @ high byte; on to the next frame
        .else
        str     r12, [r6], r4
        .endif
        subs    r7, r7, #1
        bne     2b
        add     r3, r3, #\bytes                 @ the next channel's first sample
        subs    r2, r2, #1
        bne     1b
3:      pop     {r4-r7}
        bx      lr
        .size   \name, . - \name
        .endm

        pack24_entry srcarm_pack24_packed, 3
        pack24_entry srcarm_pack24_words, 4

        .section .note.GNU-stack, "", %progbits
