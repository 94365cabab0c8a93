/*
 * The whole 77-tap prototype on ARMv6 (ARM1176JZF-S), ARM state, position independent: the
 * arithmetic of the x1 and /2 input-side filters and of the /2 output-side filter (both
 * feeds, and in place) over a linear window.
 *
 *   void srcarm_full_x1(const int32_t *mid, const int32_t *coef, int32_t *dst, int32_t n);
 *   void srcarm_full_down2(const int32_t *mid, const int32_t *coef, int32_t *dst, int32_t n);
 *   void srcarm_full_plain(const int32_t *mid, const int32_t *coef, int32_t *dst, int32_t n);
 *
 * The window holds samples backwards in time, as the history rings do (a later sample at a
 * lower address): output m (m = 0 .. n - 1) falls two samples after output m - 1 and reads
 * H_m(d) = q_m[d], q_m = mid - 38 - 2m, so mid is &H_0(38), the centre of the first output.
 * Output m is, with c = coef (39 stored values, centre last),
 *   y_m = sum_{i=0}^{37} R(H_m(i) + H_m(76 - i), c[i]) + R(H_m(38), c[38]),
 * the definition's full branch; every sum wraps in 32 bits. R(a, b), the rounded product, is
 * exactly SMMULR, and acc + R(a, b) exactly SMMLAR (the low word of acc * 2^32 is zero).
 * The three entries differ only in how they store y_m:
 *   srcarm_full_x1     dst[2m] = 8 y_m     (the x1 filter, one call per parity of its outputs)
 *   srcarm_full_down2  dst[m]  = 8 y_m     (the /2 input-side filter)
 *   srcarm_full_plain  dst[m]  = y_m       (the /2 output-side filter)
 * n >= 1. Reads q_m[-2] .. q_m[76] for every pass, so the window must hold two words below
 * the last output's q (their values do not matter: they feed an output that is not stored).
 * Writes dst only; dst may lie anywhere outside the window's words that a later output reads.
 *
 * Outputs go in pairs, A = y_m and B = y_(m+1), q_B = q_A - 2, so H_B(d) = q[d - 2] with
 * q = q_A. Step j of 19 takes the terms i = 2j, 2j + 1 of both outputs from the pairs
 *   Lo_j = (q[2j], q[2j + 1])          Hi_j = (q[75 - 2j], q[76 - 2j])
 *   A: Lo_j.lo + Hi_j.hi (c[2j]), Lo_j.hi + Hi_j.lo (c[2j+1])
 *   B: Lo_(j-1).lo + Hi_(j+1).hi (c[2j]), Lo_(j-1).hi + Hi_(j+1).lo (c[2j+1])
 * so every LDRD of the window feeds four products and every LDM of four coefficients eight;
 * B's sums are formed in Lo_(j-1)'s registers, which then take Lo_j (on odd steps Lo_j goes
 * to the free coefficient registers), and A's sums in Hi_j's, which B no longer needs; Hi_j's
 * registers then take Hi_(j+2), and Hi_(j+1) is the next step's Hi_j. The centre: A takes
 * q[38] = Hi_19.hi and B takes q[36] = Lo_18.lo. All window words are addressed from
 * r10 = &q[38] (offsets -160 .. 148 bytes), so no pointer moves inside a pass. An odd n takes
 * a last pass whose B is not stored.
 *
 * Scaling and overflow: window entries at twice the 24-bit scale; y_m, a sum of rounded Q31
 * products, stays below 2^24 for valid input (sum |c| < 1.2 at any phase), so 8 y_m is below
 * 2^27. For arbitrary words every sum wraps exactly as the definition's does.
 *
 * Registers: r0, r1 and r6, r7 the Lo pair and two coefficients, rotating (above); r2, r3
 * and r4, r5 the Hi pairs, in turn; r12, lr the odd step's coefficients; r8 A; r9 B;
 * r10 &q[38]; r11 -> next coefficients.
 * Preserved: r4-r11 (AAPCS); r12 and lr are pushed too so the stack stays 8-byte aligned.
 * Stack: 40 bytes of saved registers and 8 holding dst and the outputs left between passes;
 * no calls, no data.
 */
        .syntax unified
        .arm
        .text

/* Step j: hc0, hc1 hold Hi_j, hn0, hn1 Hi_(j+1), l0, l1 Lo_(j-1); c0, c1 the step's
 * coefficients, r12, lr on odd steps (one LDM of four serves an even step and the odd step
 * after it; step 18 takes c[36] .. c[38], the centre in r12). A step forms B's two sums in
 * l0, l1, loads Lo_j, forms A's in hc0, hc1, and loads Hi_(j+2) there (A is done with Hi_j),
 * so the next step finds its Hi_(j+1) loaded.
 *
 * Scheduled for the ARM1176: a sum is formed one instruction before the multiply that reads
 * it (a multiplier operand is needed a cycle early), each product accumulates into the other
 * output's sum or two cycles after its own accumulator's previous product, and no add waits
 * the full load latency where another instruction can go between. On odd steps the even
 * step's two coefficient registers f0, f1 are free (the next LDM has not come), so Lo_j is
 * loaded there first, before B's sums, and the LDM then fills l0, l1 with the next even
 * step's coefficients. The roles of r0, r1 and r6, r7 therefore rotate over four steps:
 * j mod 4 = 0: Lo in r0, r1, coefficients r6, r7; 1: Lo_(j-1) in r0, r1, Lo_j to r6, r7;
 * 2: Lo in r6, r7, coefficients r0, r1; 3: Lo_(j-1) in r6, r7, Lo_j to r0, r1.
 * first: the accumulators start at step 0. */
        .macro  full_step j, hc0, hc1, hn0, hn1, c0, c1, l0, l1, f0=0, f1=0, first=0
        .if (\j % 2) == 0
        add     \l0, \l0, \hn1                  @ H_B(2j) + H_B(76 - 2j) = q[2j - 2] + q[74 - 2j]
        add     \l1, \l1, \hn0                  @ H_B(2j + 1) + H_B(75 - 2j) = q[2j - 1] + q[73 - 2j]
        .if \first
        smmulr  r9, \l0, \c0                    @ B  = R(H_B(0) + H_B(76), c[0])
        .else
        smmlar  r9, \l0, \c0, r9                @ B += R(H_B(2j) + H_B(76 - 2j), c[2j])
        .endif
        smmlar  r9, \l1, \c1, r9                @ B += R(H_B(2j + 1) + H_B(75 - 2j), c[2j + 1])
        ldrd    \l0, \l1, [r10, #(4 * (2 * \j - 38))]   @ Lo_j = q[2j], q[2j + 1]
        add     \hc1, \hc1, \l0                 @ H_A(2j) + H_A(76 - 2j)
        add     \hc0, \hc0, \l1                 @ H_A(2j + 1) + H_A(75 - 2j)
        .else
        ldrd    \f0, \f1, [r10, #(4 * (2 * \j - 38))]   @ Lo_j = q[2j], q[2j + 1]
        add     \l0, \l0, \hn1                  @ H_B(2j) + H_B(76 - 2j)
        add     \l1, \l1, \hn0                  @ H_B(2j + 1) + H_B(75 - 2j)
        smmlar  r9, \l0, \c0, r9                @ B += R(H_B(2j) + H_B(76 - 2j), c[2j])
        smmlar  r9, \l1, \c1, r9                @ B += R(H_B(2j + 1) + H_B(75 - 2j), c[2j + 1])
        add     \hc1, \hc1, \f0                 @ H_A(2j) + H_A(76 - 2j)
        add     \hc0, \hc0, \f1                 @ H_A(2j + 1) + H_A(75 - 2j)
        .endif
        .if \first
        smmulr  r8, \hc1, \c0                   @ A  = R(H_A(0) + H_A(76), c[0])
        .else
        smmlar  r8, \hc1, \c0, r8               @ A += R(H_A(2j) + H_A(76 - 2j), c[2j])
        .endif
        smmlar  r8, \hc0, \c1, r8               @ A += R(H_A(2j + 1) + H_A(75 - 2j), c[2j + 1])
        .if \j < 18
        ldrd    \hc0, \hc1, [r10, #(4 * (33 - 2 * \j))]  @ Hi_(j+2) = q[71 - 2j], q[72 - 2j]
        .endif
        .if \j == 17
        ldmia   r11!, {\l0, \l1, r12}           @ c[36], c[37], c[38]
        .elseif (\j % 2) == 1
        ldmia   r11!, {\l0, \l1, r12, lr}       @ c[2j + 2] .. c[2j + 5]
        .endif
        .endm

/* One entry: y scaled by 2^shift, stored step bytes apart. */
        .macro  full_entry name, shift, step
        .global \name
        .hidden \name
        .type   \name, %function
        .align  2
\name:
        push    {r4-r12, lr}
        sub     sp, sp, #8
        stmia   sp, {r2, r3}                    @ dst, outputs left
        mov     r10, r0
        mov     r11, r1
1:      ldrd    r4, r5, [r10, #140]             @ Hi_1 = q[73], q[74]
        ldrd    r0, r1, [r10, #-160]            @ Lo_(-1) = q[-2], q[-1]
        ldmia   r11!, {r6, r7, r12, lr}         @ c[0] .. c[3]
        ldrd    r2, r3, [r10, #148]             @ Hi_0 = q[75], q[76]
        full_step  0, r2, r3, r4, r5, r6, r7, r0, r1, first=1
        full_step  1, r4, r5, r2, r3, r12, lr, r0, r1, r6, r7
        full_step  2, r2, r3, r4, r5, r0, r1, r6, r7
        full_step  3, r4, r5, r2, r3, r12, lr, r6, r7, r0, r1
        full_step  4, r2, r3, r4, r5, r6, r7, r0, r1
        full_step  5, r4, r5, r2, r3, r12, lr, r0, r1, r6, r7
        full_step  6, r2, r3, r4, r5, r0, r1, r6, r7
        full_step  7, r4, r5, r2, r3, r12, lr, r6, r7, r0, r1
        full_step  8, r2, r3, r4, r5, r6, r7, r0, r1
        full_step  9, r4, r5, r2, r3, r12, lr, r0, r1, r6, r7
        full_step 10, r2, r3, r4, r5, r0, r1, r6, r7
        full_step 11, r4, r5, r2, r3, r12, lr, r6, r7, r0, r1
        full_step 12, r2, r3, r4, r5, r6, r7, r0, r1
        full_step 13, r4, r5, r2, r3, r12, lr, r0, r1, r6, r7
        full_step 14, r2, r3, r4, r5, r0, r1, r6, r7
        full_step 15, r4, r5, r2, r3, r12, lr, r6, r7, r0, r1
        full_step 16, r2, r3, r4, r5, r6, r7, r0, r1
        full_step 17, r4, r5, r2, r3, r12, lr, r0, r1, r6, r7
        full_step 18, r2, r3, r4, r5, r0, r1, r6, r7    @ Hi_19 = q[37], q[38] in r4, r5; Lo_18 in r6, r7
        smmlar  r8, r5, r12, r8                 @ A += R(H_A(38) = q[38], c[38])
        smmlar  r9, r6, r12, r9                 @ B += R(H_B(38) = q[36], c[38])
        sub     r11, r11, #156                  @ back to c[0]
        ldmia   sp, {r12, lr}                   @ dst, outputs left
        .if \shift
        lsl     r8, r8, #\shift
        .endif
        str     r8, [r12], #\step
        subs    lr, lr, #1
        beq     2f
        .if \shift
        lsl     r9, r9, #\shift
        .endif
        str     r9, [r12], #\step
        sub     r10, r10, #16                   @ the next pair's A is four samples later
        subs    lr, lr, #1
        stmia   sp, {r12, lr}
        bne     1b
2:      add     sp, sp, #8
        pop     {r4-r12, pc}
        .size   \name, . - \name
        .endm

        full_entry srcarm_full_x1, 3, 8
        full_entry srcarm_full_down2, 3, 4
        full_entry srcarm_full_plain, 0, 4

        .section .note.GNU-stack, "", %progbits
