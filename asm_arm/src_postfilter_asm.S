/*
 * The x2 output-side filter's arithmetic on ARMv6 (ARM1176JZF-S), ARM state, position
 * independent: both branches of the 77-tap prototype for each sample of a linear window.
 *
 *   void srcarm_up2_branches(const int32_t *newest, const int32_t *coef, int32_t *dst, int32_t n);
 *
 * The window holds samples backwards in time, as the history rings do (a later sample at a
 * lower address): sample k (k = 0 .. n - 1) reads H_k(d) = q_k[d], q_k = newest - k, d <= 38.
 * With c = coef (39 stored values, centre last) and every sum wrapping in 32 bits,
 *   E_k = sum_{i=0}^{18} R(H_k(i) + H_k(38 - i), c[2i]) + R(H_k(19), c[38])
 *   O_k = sum_{i=0}^{18} R(H_k(i) + H_k(37 - i), c[2i + 1])
 * dst[2k] = 2 E_k and dst[2k + 1] = 2 O_k, the definition's even and odd branches, doubled.
 * R(a, b), the rounded product, is exactly SMMULR, and acc + R(a, b) exactly SMMLAR (the low
 * word of acc * 2^32 is zero). n >= 1. Reads q_k[-1] .. q_k[38] for every pass (so one word
 * below the last sample's; its value only feeds outputs that are not stored). Writes dst
 * only, 2 n words.
 *
 * Samples go in pairs, k and k + 1, with G(d) = H_(k+1)(d), so H_k(d) = G(d + 1):
 *   E_k     += R(G(i + 1) + G(39 - i), c[2i])     O_k     += R(G(i + 1) + G(38 - i), c[2i+1])
 *   E_(k+1) += R(G(i) + G(38 - i), c[2i])         O_(k+1) += R(G(i) + G(37 - i), c[2i+1])
 * Step i holds la = G(i), lb = G(i + 1), ux = G(39 - i), uy = G(38 - i), uz = G(37 - i); G(i)
 * and G(39 - i) have their last use there, so their registers take G(i + 2) and G(36 - i):
 * the next step's roles are (lb, la, uy, uz, ux). Each coefficient pair (one LDRD) feeds
 * four products, each window word is loaded once per pass. The window is addressed from
 * r0 = &G(19) (offsets -76 .. 80 bytes) and the coefficients from r2, so no pointer moves
 * inside a pass. An odd n takes a last pass whose second sample is not stored.
 *
 * Scaling and overflow: window entries at twice the 24-bit scale; each branch, a sum of
 * rounded Q31 products with about half the prototype's gain, stays below 2^23 for valid
 * input, so the doubled outputs are at the 24-bit scale. For arbitrary words every sum
 * wraps exactly as the definition's does.
 *
 * Registers: r0 &G(19); r1 dst; r2 coef; r3, r4, r5, r12, lr the window words (roles
 * rotate); r6, r7 coefficient pair; r8 E_k, r9 O_k, r10 E_(k+1), r11 O_(k+1).
 * Preserved: r4-r11 (AAPCS); r12 and lr are pushed too.
 * Stack: 40 bytes of saved registers and 8 bytes holding the samples left; no calls, no data.
 * Scheduled for the ARM1176: the sums go into ux and la as they fall free, so none feeds the
 * multiply right after it, and the next step's coefficient pair is loaded once this step's
 * last product has read it.
 */
        .syntax unified
        .arm
        .text

        .macro  branch_step i, la, lb, ux, uy, uz, first=0, last=0
        add     \ux, \ux, \lb                   @ G(i + 1) + G(39 - i)
        .if \first
        smmulr  r8, \ux, r6                     @ E_k      = R(G(1) + G(39), c[0])
        .else
        smmlar  r8, \ux, r6, r8                 @ E_k     += R(G(i + 1) + G(39 - i), c[2i])
        .endif
        add     \ux, \la, \uy                   @ G(i) + G(38 - i)
        add     \la, \la, \uz                   @ G(i) + G(37 - i)
        .if \first
        smmulr  r10, \ux, r6                    @ E_(k+1)  = R(G(0) + G(38), c[0])
        smmulr  r11, \la, r7                    @ O_(k+1)  = R(G(0) + G(37), c[1])
        .else
        smmlar  r10, \ux, r6, r10               @ E_(k+1) += R(G(i) + G(38 - i), c[2i])
        smmlar  r11, \la, r7, r11               @ O_(k+1) += R(G(i) + G(37 - i), c[2i + 1])
        .endif
        add     \ux, \lb, \uy                   @ G(i + 1) + G(38 - i)
        ldr     \la, [r0, #(4 * (\i + 2 - 19))] @ G(i + 2)
        .if \first
        smmulr  r9, \ux, r7                     @ O_k      = R(G(1) + G(38), c[1])
        .else
        smmlar  r9, \ux, r7, r9                 @ O_k     += R(G(i + 1) + G(38 - i), c[2i + 1])
        .endif
        .if \last == 0
        ldrd    r6, r7, [r2, #(8 * (\i + 1))]   @ c[2i + 2], c[2i + 3]
        ldr     \ux, [r0, #(4 * (36 - \i - 19))]        @ G(36 - i)
        .else
        ldr     r6, [r2, #152]                  @ c[38], the centre
        .endif
        .endm

        .global srcarm_up2_branches
        .hidden srcarm_up2_branches
        .type   srcarm_up2_branches, %function
        .align  2
srcarm_up2_branches:
        push    {r4-r12, lr}
        sub     sp, sp, #8
        str     r3, [sp]                        @ samples left
        mov     r12, r1
        mov     r1, r2                          @ r1 = dst
        mov     r2, r12                         @ r2 = coef
        add     r0, r0, #(4 * 18)               @ &G(19) = &H_0(18) of the first pair
1:      ldr     r3, [r0, #-76]                  @ G(0)
        ldr     r4, [r0, #-72]                  @ G(1)
        ldr     lr, [r0, #80]                   @ G(39)
        ldr     r12, [r0, #76]                  @ G(38)
        ldr     r5, [r0, #72]                   @ G(37)
        ldrd    r6, r7, [r2]                    @ c[0], c[1]
        branch_step  0, r3, r4, lr, r12, r5, 1
        branch_step  1, r4, r3, r12, r5, lr
        branch_step  2, r3, r4, r5, lr, r12
        branch_step  3, r4, r3, lr, r12, r5
        branch_step  4, r3, r4, r12, r5, lr
        branch_step  5, r4, r3, r5, lr, r12
        branch_step  6, r3, r4, lr, r12, r5
        branch_step  7, r4, r3, r12, r5, lr
        branch_step  8, r3, r4, r5, lr, r12
        branch_step  9, r4, r3, lr, r12, r5
        branch_step 10, r3, r4, r12, r5, lr
        branch_step 11, r4, r3, r5, lr, r12
        branch_step 12, r3, r4, lr, r12, r5
        branch_step 13, r4, r3, r12, r5, lr
        branch_step 14, r3, r4, r5, lr, r12
        branch_step 15, r4, r3, lr, r12, r5
        branch_step 16, r3, r4, r12, r5, lr
        branch_step 17, r4, r3, r5, lr, r12
        branch_step 18, r3, r4, lr, r12, r5, 0, 1       @ G(20) now in r3, G(19) in r4
        smmlar  r8, r3, r6, r8                  @ E_k     += R(H_k(19) = G(20), c[38])
        smmlar  r10, r4, r6, r10                @ E_(k+1) += R(G(19), c[38])
        lsl     r8, r8, #1
        lsl     r9, r9, #1
        ldr     r3, [sp]
        cmp     r3, #1
        stmiaeq r1!, {r8, r9}                   @ a last lone sample: 2 E_k, 2 O_k
        beq     2f
        lsl     r10, r10, #1
        lsl     r11, r11, #1
        stmia   r1!, {r8-r11}                   @ 2 E_k, 2 O_k, 2 E_(k+1), 2 O_(k+1)
        subs    r3, r3, #2
        str     r3, [sp]
        sub     r0, r0, #8                      @ the next pair starts two samples later
        bne     1b
2:      add     sp, sp, #8
        pop     {r4-r12, pc}
        .size   srcarm_up2_branches, . - srcarm_up2_branches

        .section .note.GNU-stack, "", %progbits
