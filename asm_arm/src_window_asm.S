/*
 * Window moves of the ARMv6 filter kernels (c_src/arm/src_window_arm.h), ARM state, position
 * independent: the block's samples into a window at the ring scale, and words between a
 * window and a ring.
 *
 *   void srcarm_window16(int32_t *newest, const int16_t *src, int32_t stride, int32_t n);
 *   void srcarm_window32(int32_t *newest, const int32_t *src, int32_t stride, int32_t n);
 *   void srcarm_copy_words(int32_t *dst, const int32_t *src, int32_t n);
 *
 * srcarm_window16: newest[-k] = src[k] * 512 for k < n, src stepping stride bytes per
 * sample (16-bit samples to the ring scale); srcarm_window32 the same with w * 2 (24-bit
 * words or stage samples). Later samples at lower addresses, as the rings walk. n >= 0; the
 * products wrap in 32 bits like the definitions' shifts. srcarm_copy_words copies n >= 0
 * words from src to dst (no overlap), eight per LDM/STM.
 *
 * Four samples per pass: four loads (LDRSH or LDR) from two pointers a sample apart, each
 * post-indexed by two strides so that no load waits for the previous one's write-back, four
 * shifts into r4 .. r7 with sample k in r7, one STMDB that puts r7 highest, at newest - 4k.
 *
 * Registers: r0 -> one word above the next sample's place (falling), r1 -> next sample,
 * r12 -> the one after, r2 two strides (one for the last samples), r3 samples left, r4-r7
 * samples; copy: r3-r10 the words.
 * Preserved: r4-r11 where used (AAPCS). Stack: 16 bytes (window), 32 bytes (copy). No calls.
 */
        .syntax unified
        .arm
        .text

        .macro  window_entry name, load, shift
        .global \name
        .hidden \name
        .type   \name, %function
        .align  2
\name:
        push    {r4-r7}
        add     r0, r0, #4                      @ STMDB stores below r0
        add     r12, r1, r2                     @ -> sample k + 1
        lsl     r2, r2, #1                      @ two strides
        subs    r3, r3, #4
        blt     2f
1:      \load   r7, [r1], r2                    @ sample k
        \load   r6, [r12], r2                   @ sample k + 1
        \load   r5, [r1], r2                    @ sample k + 2
        \load   r4, [r12], r2                   @ sample k + 3
        lsl     r7, r7, #\shift
        lsl     r6, r6, #\shift
        lsl     r5, r5, #\shift
        lsl     r4, r4, #\shift
        stmdb   r0!, {r4-r7}                    @ newest[-k - 3 .. -k]
        subs    r3, r3, #4
        bge     1b
2:      adds    r3, r3, #4
        beq     4f
        lsr     r2, r2, #1                      @ one stride
3:      \load   r7, [r1], r2
        lsl     r7, r7, #\shift
        str     r7, [r0, #-4]!
        subs    r3, r3, #1
        bne     3b
4:      pop     {r4-r7}
        bx      lr
        .size   \name, . - \name
        .endm

        window_entry srcarm_window16, ldrsh, 9
        window_entry srcarm_window32, ldr, 1

        .global srcarm_copy_words
        .hidden srcarm_copy_words
        .type   srcarm_copy_words, %function
        .align  2
srcarm_copy_words:
        push    {r4-r10, lr}
        subs    r2, r2, #8
        blt     2f
1:      ldmia   r1!, {r3-r10}
        stmia   r0!, {r3-r10}
        subs    r2, r2, #8
        bge     1b
2:      adds    r2, r2, #8
        beq     4f
3:      ldr     r3, [r1], #4
        str     r3, [r0], #4
        subs    r2, r2, #1
        bne     3b
4:      pop     {r4-r10, pc}
        .size   srcarm_copy_words, . - srcarm_copy_words

        .section .note.GNU-stack, "", %progbits
