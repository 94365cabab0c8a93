/*
 * Schedule step for ARMv6 (ARM1176JZF-S), ARM state, position independent: the positions of
 * one block, the step table offset by the carry, written into a run of the position list.
 *
 *   void srcarm_offset_words(int32_t *dst, const int32_t *src, int32_t n, int32_t offset);
 *
 * dst (out): dst[i] = src[i] + offset, wrapping in 32 bits, for i < n; src (in); n >= 1.
 * Both arrays are word-aligned and do not overlap. Eight words per pass (LDM, eight adds,
 * STM), the rest one by one.
 *
 * Registers: r0 -> dst, r1 -> src, r2 words left (less 8 in the pass), r3 offset,
 *   r4-r11 the words of a pass.
 * Preserved: r4-r11 (AAPCS; lr is saved too, keeping sp 8-byte aligned).
 * Stack: 40 bytes of saved registers. Calls nothing.
 */
        .syntax unified
        .arm
        .text

        .global srcarm_offset_words
        .hidden srcarm_offset_words
        .type   srcarm_offset_words, %function
        .align  2
srcarm_offset_words:
        push    {r4-r12, lr}
        subs    r2, r2, #8
        blt     .Loffset_ones
.Loffset_eight:
        ldmia   r1!, {r4-r11}
        add     r4, r4, r3
        add     r5, r5, r3
        add     r6, r6, r3
        add     r7, r7, r3
        add     r8, r8, r3
        add     r9, r9, r3
        add     r10, r10, r3
        add     r11, r11, r3
        stmia   r0!, {r4-r11}
        subs    r2, r2, #8
        bge     .Loffset_eight
.Loffset_ones:
        adds    r2, r2, #8                      @ 0 .. 7 words left
        beq     .Loffset_done
.Loffset_one:
        ldr     r4, [r1], #4
        add     r4, r4, r3
        str     r4, [r0], #4
        subs    r2, r2, #1
        bne     .Loffset_one
.Loffset_done:
        pop     {r4-r12, pc}
        .size   srcarm_offset_words, . - srcarm_offset_words

        .section .note.GNU-stack, "", %progbits
