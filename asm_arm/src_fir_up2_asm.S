/*
 * The x2 filter's arithmetic on ARMv6 (ARM1176JZF-S), ARM state, position independent: both
 * branches of the 77-tap prototype for each sample of a linear window, for the x2 input-side
 * and the x2 output-side filter.
 *
 *   void srcarm_up2_prefilter(const int32_t *newest, const int32_t *coef, int32_t *dst, int32_t n);
 *   void srcarm_up2_branches(const int32_t *newest, const int32_t *coef, int32_t *dst, int32_t n);
 *
 * The window holds samples backwards in time, as the history rings do (a later sample at a
 * lower address): sample k (k = 0 .. n - 1) reads H_k(d) = q_k[d], q_k = newest - k, d <= 38.
 * With c = coef (39 stored values, centre last) and every sum wrapping in 32 bits,
 *   E_k = sum_{i=0}^{18} R(H_k(i) + H_k(38 - i), c[2i]) + R(H_k(19), c[38])
 *   O_k = sum_{i=0}^{18} R(H_k(i) + H_k(37 - i), c[2i + 1])
 * the definition's even and odd branches. R(a, b), the rounded product, is exactly SMMULR,
 * and acc + R(a, b) exactly SMMLAR (the low word of acc * 2^32 is zero). The two entries
 * differ only in the scale they store:
 *   srcarm_up2_prefilter  dst[2k] = 16 E_k, dst[2k + 1] = 16 O_k   (the x2 input-side filter)
 *   srcarm_up2_branches   dst[2k] = 2 E_k,  dst[2k + 1] = 2 O_k    (the x2 output-side filter)
 * n >= 1. Reads q_k[-1] .. q_k[38] for every pass (so one word below the last sample's; its
 * value only feeds outputs that are not stored). Writes dst only, 2 n words.
 *
 * Samples go in pairs, k and k + 1, with G(d) = H_(k+1)(d), so H_k(d) = G(d + 1):
 *   E_k     += R(G(i + 1) + G(39 - i), c[2i])     O_k     += R(G(i + 1) + G(38 - i), c[2i+1])
 *   E_(k+1) += R(G(i) + G(38 - i), c[2i])         O_(k+1) += R(G(i) + G(37 - i), c[2i+1])
 * Each coefficient pair (one LDM) feeds four products and each window word is loaded once
 * per pass: the lower entries G(i) two at a time by one LDMIB every other step from a
 * pointer that rises through the pass, the upper ones one a step at fixed offsets from the
 * same pointer. An odd n takes a last pass whose second sample is not stored.
 *
 * Scaling and overflow: window entries at twice the 24-bit scale; each branch, a sum of
 * rounded Q31 products with about half the prototype's gain, stays below 2^23 for valid
 * input, so 16 E and 16 O stay below 2^27. For arbitrary words every sum wraps exactly as
 * the definition's does.
 *
 * Registers in a pass: r0 pL -> lower entries, rising; r2 -> coefficients, rising; r3 E_k,
 * r4 O_k, r5 E_(k+1), r6 O_(k+1); r12, lr the step's coefficient pair; r1, r7, r8 the lower
 * entries and r9, r10, r11 the upper ones, each three in rotation (roles per step below).
 * Preserved: r4-r11 (AAPCS); r12 and lr are pushed too.
 * Stack: 40 bytes of saved registers and 16 holding coef, dst and the samples left between
 * passes; no calls, no data.
 */
        .syntax unified
        .arm
        .text

/* Step i of a pass. la = G(i), lb = G(i + 1), ux = G(39 - i), uy = G(38 - i), uz = G(37 - i);
 * G(i) and G(39 - i) have their last use here. The upper side rotates through r9-r11: ux
 * takes G(36 - i), so the next step's upper triple is (uy, uz, ux). The lower side rotates
 * through r1, r7, r8: an even step reads G(i + 2) and G(i + 3) with one LDMIB into the spare
 * register and la (n0 < n1 as registers), so pL points at G(i + 1) before an even step and
 * at G(i + 2) before an odd one. A step ends by loading the next step's coefficient pair;
 * step 18, the last, loads c[38] into r12 once its last c[36] product is issued, and G(20)
 * alone into la.
 *
 * Scheduled for the ARM1176: a sum is formed at least one instruction before the multiply
 * that reads it (a multiplier operand is needed a cycle early), into a register that has
 * fallen free (ux after the first product, la after its second sum). The next coefficient
 * pair is loaded right after the step's last product and the upper entry after it. An even
 * step forms its second sum in the spare lower register f, free until its LDMIB, before its
 * first product, so that product finds the pair loaded; an odd step has no register free
 * and its first product waits one cycle for the pair. */
        .macro  pair_step i, la, lb, ux, uy, uz, n0=0, n1=0, f=0
        add     \ux, \ux, \lb                   @ G(i + 1) + G(39 - i)
        .if \i % 2 == 0
        add     \f, \la, \uy                    @ G(i) + G(38 - i)
        .endif
        .if \i == 0
        smmulr  r3, \ux, r12                    @ E_k      = R(G(1) + G(39), c[0])
        .else
        smmlar  r3, \ux, r12, r3                @ E_k     += R(G(i + 1) + G(39 - i), c[2i])
        .endif
        .if \i % 2 == 0
        add     \la, \la, \uz                   @ G(i) + G(37 - i)
        .if \i == 0
        smmulr  r5, \f, r12                     @ E_(k+1)  = R(G(0) + G(38), c[0])
        .else
        smmlar  r5, \f, r12, r5                 @ E_(k+1) += R(G(i) + G(38 - i), c[2i])
        .endif
        .else
        add     \ux, \la, \uy                   @ G(i) + G(38 - i)
        add     \la, \la, \uz                   @ G(i) + G(37 - i)
        smmlar  r5, \ux, r12, r5                @ E_(k+1) += R(G(i) + G(38 - i), c[2i])
        .endif
        .if \i == 18
        ldr     r12, [r2]                       @ c[38], the centre
        .endif
        add     \ux, \lb, \uy                   @ G(i + 1) + G(38 - i)
        .if \i == 0
        smmulr  r6, \la, lr                     @ O_(k+1)  = R(G(0) + G(37), c[1])
        .else
        smmlar  r6, \la, lr, r6                 @ O_(k+1) += R(G(i) + G(37 - i), c[2i + 1])
        .endif
        .if \i == 18
        ldr     \la, [r0, #4]                   @ G(20)
        .elseif \i % 2 == 0
        ldmib   r0!, {\n0, \n1}                 @ G(i + 2), G(i + 3)
        .endif
        .if \i == 0
        smmulr  r4, \ux, lr                     @ O_k      = R(G(1) + G(38), c[1])
        .else
        smmlar  r4, \ux, lr, r4                 @ O_k     += R(G(i + 1) + G(38 - i), c[2i + 1])
        .endif
        .if \i < 18
        ldmia   r2!, {r12, lr}                  @ c[2i + 2], c[2i + 3]
        .if \i % 2 == 0
        ldr     \ux, [r0, #(4 * (36 - \i - (\i + 3)))]   @ G(36 - i)
        .else
        ldr     \ux, [r0, #(4 * (36 - \i - (\i + 2)))]   @ G(36 - i)
        .endif
        .endif
        .endm

/* One entry: E and O scaled by 2^shift. */
        .macro  up2_entry name, shift
        .global \name
        .hidden \name
        .type   \name, %function
        .align  2
\name:
        push    {r4-r12, lr}
        sub     sp, sp, #16
        stmia   sp, {r1, r2, r3}                @ c, dst, samples left
        mov     r2, r1
        add     r1, r0, #(4 * 36)               @ &G(37); r0 = newest = &G(1) of the first pair
        ldmia   r2!, {r12, lr}                  @ c[0], c[1]
        ldmia   r1, {r9, r10, r11}              @ G(37), G(38), G(39)
        ldmda   r0, {r7, r8}                    @ G(0), G(1)
1:
        pair_step  0, r7, r8, r11, r10, r9, r1, r7, r1
        pair_step  1, r8, r1, r10, r9, r11
        pair_step  2, r1, r7, r9, r11, r10, r1, r8, r8
        pair_step  3, r7, r1, r11, r10, r9
        pair_step  4, r1, r8, r10, r9, r11, r1, r7, r7
        pair_step  5, r8, r1, r9, r11, r10
        pair_step  6, r1, r7, r11, r10, r9, r1, r8, r8
        pair_step  7, r7, r1, r10, r9, r11
        pair_step  8, r1, r8, r9, r11, r10, r1, r7, r7
        pair_step  9, r8, r1, r11, r10, r9
        pair_step 10, r1, r7, r10, r9, r11, r1, r8, r8
        pair_step 11, r7, r1, r9, r11, r10
        pair_step 12, r1, r8, r11, r10, r9, r1, r7, r7
        pair_step 13, r8, r1, r10, r9, r11
        pair_step 14, r1, r7, r9, r11, r10, r1, r8, r8
        pair_step 15, r7, r1, r11, r10, r9
        pair_step 16, r1, r8, r10, r9, r11, r1, r7, r7
        pair_step 17, r8, r1, r9, r11, r10
        pair_step 18, r1, r7, r11, r10, r9, 0, 0, r8  @ G(19) in r7, G(20) in r1

        add     r10, r0, #(4 * 36 - 80)         @ the next pair's &G(37): two samples later
        smmlar  r3, r1, r12, r3                 @ E_k     += R(H_k(19) = G(20), c[38])
        ldmia   r10, {r9, r10, r11}             @ its G(37), G(38), G(39)
        smmlar  r5, r7, r12, r5                 @ E_(k+1) += R(G(19), c[38])
        ldmia   sp, {r2, r12, lr}               @ c, dst, samples left
        sub     r0, r0, #(72 + 8)               @ its &G(1)
        lsl     r3, r3, #\shift
        lsl     r4, r4, #\shift
        subs    lr, lr, #2
        ldmdagt r0, {r7, r8}                    @ its G(0), G(1)
        lsl     r5, r5, #\shift
        lsl     r6, r6, #\shift
        stmiage r12!, {r3-r6}                   @ E_k, O_k, E_(k+1), O_(k+1)
        stmib   sp, {r12, lr}
        ldmiagt r2!, {r12, lr}                  @ its c[0], c[1]
        bgt     1b
        stmialt r12, {r3, r4}                   @ a last lone sample: E_k, O_k
        add     sp, sp, #16
        pop     {r4-r12, pc}
        .size   \name, . - \name
        .endm

        up2_entry srcarm_up2_prefilter, 4
        up2_entry srcarm_up2_branches, 1

        .section .note.GNU-stack, "", %progbits
