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
 * Samples 4 bytes apart (16-bit stereo, a stage's words) go eight per pass: two LDMs of the
 * words holding them, each formed into one of r8 .. r11 in reverse (SMULBB or SMULTB by
 * 512, or LSL), two STMDBs. Other strides, and the last 0 .. 7 samples, go four per pass:
 * four loads (LDRSH or LDR) from two pointers a sample apart, each post-indexed by two
 * strides so that no load waits for the previous one's write-back, four shifts into r4 .. r7
 * with sample k in r7, one STMDB that puts r7 highest, at newest - 4k.
 *
 * Registers: r0 -> one word above the next sample's place (falling), r1 -> next sample,
 * r12 -> the one after (in the eights, the next word), r2 two strides (one for the last
 * samples), r3 samples left, r4-r7 samples, r8-r11 the eights' entries, lr 512; copy: r3-r10
 * the words.
 * Preserved: r4-r11 where used (AAPCS). Stack: 16 bytes (window; 36 in the eights), 32
 * bytes (copy). No calls.
 */
        .syntax unified
        .arm
        .text

/* Eight samples a stride of 4 bytes apart from the word pointer r12, each to \op of its
 * word (and lr), into r11 .. r8 (sample k highest) and stored by STMDB; r3 samples left less
 * 8. The second LDM is issued while the first four are formed. */
        .macro  window_eights op, arg
6:      ldmia   r12!, {r4-r7}                   @ samples k .. k + 3
        \op     r11, r4, \arg
        \op     r10, r5, \arg
        \op     r9, r6, \arg
        \op     r8, r7, \arg
        ldmia   r12!, {r4-r7}                   @ samples k + 4 .. k + 7
        stmdb   r0!, {r8-r11}                   @ newest[-k - 3 .. -k]
        \op     r11, r4, \arg
        \op     r10, r5, \arg
        \op     r9, r6, \arg
        \op     r8, r7, \arg
        subs    r3, r3, #8
        stmdb   r0!, {r8-r11}                   @ newest[-k - 7 .. -k - 4]
        bge     6b
        .endm

        .macro  window_entry name, load, shift
        .global \name
        .hidden \name
        .type   \name, %function
        .align  2
\name:
        push    {r4-r7}
        add     r0, r0, #4                      @ STMDB stores below r0
        cmp     r2, #4                          @ samples a word apart: eight per pass by LDM
        bne     5f
        cmp     r3, #8
        blt     5f
        push    {r8-r11, lr}
        .if \shift == 1
        mov     r12, r1
        sub     r3, r3, #8
        window_eights lsl, #1
        mov     r1, r12
        .else
        /* 16-bit samples: the LDMs read the words holding them, sample k in the low half
         * of its word or, at an address 2 mod 4, in the high half, which SMULBB or SMULTB by
         * 512 brings to the ring scale. (The word's other half is the neighbouring channel
         * of the same frame, or two bytes of the same aligned word outside the samples.) */
        bic     r12, r1, #3                     @ the word holding sample 0
        and     r1, r1, #2                      @ the sample's byte in its word
        mov     lr, #512
        sub     r3, r3, #8
        cmp     r1, #0
        bne     7f
        window_eights smulbb, lr
        b       8f
7:      window_eights smultb, lr
8:      add     r1, r12, r1                     @ -> the next sample
        .endif
        pop     {r8-r11, lr}
        add     r3, r3, #8                      @ 0 .. 7 left, a stride of 4 bytes apart
5:      add     r12, r1, r2                     @ -> sample k + 1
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
