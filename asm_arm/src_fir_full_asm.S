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
 * so every LDRD of the window feeds four products and every coefficient two. A pass runs
 * the steps from the centre out, j = 18 down to 0 (the sums wrap, so their order does not
 * matter), so that the centre's seven words q[34] .. q[40] and its three coefficients
 * c[36] .. c[38] are loaded by three LDMs at the pass's start, where every register is
 * free, and the window pointer steps to the next pass by the write-back of one of them. The
 * centre: A takes q[38] and B takes q[36], both with c[38].
 *
 * Scheduled for the ARM1176: with one coefficient pair per step, eight window registers
 * hold four pairs, so every pair is loaded a whole half step before the sums that read it
 * (the load latency never shows), and each step's coefficients are loaded with the last
 * window pair of the step before, four cycles before their first multiply. A sum is formed
 * at least one instruction before the multiply that reads it (a multiplier operand is
 * needed a cycle early). The next pass's centre loads go into the registers of the last
 * step as they fall free, its coefficients after the stores, so a pass waits for nothing.
 *
 * Scaling and overflow: window entries at twice the 24-bit scale; y_m, a sum of rounded Q31
 * products, stays below 2^24 for valid input (sum |c| < 1.2 at any phase), so 8 y_m is below
 * 2^27. For arbitrary words every sum wraps exactly as the definition's does.
 *
 * Registers: r0, r1 the step's coefficients (in the last step and between passes the
 * destination and the outputs left); r2 .. r9 four window pairs, whose roles rotate over
 * four steps (full_step below); r12 A; lr B; r10 -> q[37] of the pass (q[41] before its
 * centre loads), r11 -> c[36].
 * Preserved: r4-r11 (AAPCS); r12 is pushed too so the stack stays 8-byte aligned.
 * Stack: 40 bytes of saved registers and 8 holding dst and the outputs left between passes;
 * no calls, no data.
 */
        .syntax unified
        .arm
        .text

/* Byte offsets of q[k] from r10 (-> q[37]) and of c[k] from r11 (-> c[36]). */
#define Q(k)    (4 * ((k) - 37))
#define C(k)    (4 * ((k) - 36))

/* Step j, 17 >= j >= 1: l0, l1 hold Lo_j, h0, h1 Hi_j, m0, m1 Lo_(j-1), g0, g1 Hi_(j+1);
 * r0, r1 c[2j], c[2j + 1]. A's sums go into Lo_j, which then takes Hi_(j-1); B's into
 * Hi_(j+1), which then takes Lo_(j-2), after the next step's coefficients. The next step
 * finds Lo_(j-1) in m, Hi_(j-1) in l, Lo_(j-2) in g and Hi_j in h. */
        .macro  full_step j, l0, l1, h0, h1, m0, m1, g0, g1
        add     \l0, \l0, \h1                   @ H_A(2j) + H_A(76 - 2j)
        add     \l1, \l1, \h0                   @ H_A(2j + 1) + H_A(75 - 2j)
        smmlar  r12, \l0, r0, r12               @ A += R(H_A(2j) + H_A(76 - 2j), c[2j])
        smmlar  r12, \l1, r1, r12               @ A += R(H_A(2j + 1) + H_A(75 - 2j), c[2j + 1])
        ldrd    \l0, \l1, [r10, #Q(77 - 2 * \j)]        @ Hi_(j-1) = q[77 - 2j], q[78 - 2j]
        add     \g1, \g1, \m0                   @ H_B(2j) + H_B(76 - 2j) = q[2j - 2] + q[74 - 2j]
        add     \g0, \g0, \m1                   @ H_B(2j + 1) + H_B(75 - 2j)
        smmlar  lr, \g1, r0, lr                 @ B += R(H_B(2j) + H_B(76 - 2j), c[2j])
        smmlar  lr, \g0, r1, lr                 @ B += R(H_B(2j + 1) + H_B(75 - 2j), c[2j + 1])
        ldrd    r0, r1, [r11, #C(2 * \j - 2)]           @ c[2j - 2], c[2j - 1]
        ldrd    \g0, \g1, [r10, #Q(2 * \j - 4)]         @ Lo_(j-2) = q[2j - 4], q[2j - 3]
        .endm

/* Steps j .. j - 3: the four rotations of the window pairs. */
        .macro  full_four j
        full_step  \j,       r2, r3, r4, r5, r8, r9, r6, r7
        full_step  (\j - 1), r8, r9, r2, r3, r6, r7, r4, r5
        full_step  (\j - 2), r6, r7, r8, r9, r4, r5, r2, r3
        full_step  (\j - 3), r4, r5, r6, r7, r2, r3, r8, r9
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
        add     r10, r0, #12                    @ -> q[41] of the first pass
        add     r11, r1, #144                   @ -> c[36]
        ldmdb   r10!, {r4-r7}                   @ q[37] .. q[40]; r10 -> q[37]
        ldmdb   r10, {r2, r3, r8}               @ q[34] .. q[36]
        ldmia   r11, {r0, r1, r9}               @ c[36] .. c[38]
        /* Step 18 and the centre: r2, r3 Lo_17 = q[34], q[35]; r8 q[36]; r4 .. r7
         * q[37] .. q[40] (Hi_19 = r4, r5 and Hi_18 = r6, r7; Lo_18 = r8, r4); r0, r1 c[36],
         * c[37]; r9 c[38]. q[37] serves both outputs, so the first sums go into the
         * accumulators. Lo_17 and Hi_18 stay for step 17, which finds Hi_17 in r4, r5,
         * Lo_16 in r8, r9 and its coefficients in r0, r1. */
1:      add     r12, r8, r7                     @ H_A(36) + H_A(40)
        add     lr, r3, r4                      @ H_B(37) + H_B(39) = q[35] + q[37]
        smmulr  r12, r12, r0                    @ A  = R(H_A(36) + H_A(40), c[36])
        add     r4, r4, r6                      @ H_A(37) + H_A(39)
        smmulr  lr, lr, r1                      @ B  = R(H_B(37) + H_B(39), c[37])
        smmlar  r12, r5, r9, r12                @ A += R(H_A(38) = q[38], c[38])
        add     r5, r5, r2                      @ H_B(36) + H_B(40) = q[34] + q[38]
        smmlar  r12, r4, r1, r12                @ A += R(H_A(37) + H_A(39), c[37])
        smmlar  lr, r5, r0, lr                  @ B += R(H_B(36) + H_B(40), c[36])
        ldrd    r4, r5, [r10, #Q(41)]           @ Hi_17 = q[41], q[42]
        smmlar  lr, r8, r9, lr                  @ B += R(H_B(38) = q[36], c[38])
        ldrd    r0, r1, [r11, #C(34)]           @ c[34], c[35]
        ldrd    r8, r9, [r10, #Q(32)]           @ Lo_16 = q[32], q[33]
        full_four 17
        full_four 13
        full_four 9
        full_four 5
        full_step  1, r2, r3, r4, r5, r8, r9, r6, r7
        /* Step 0: Lo_0 in r8, r9, Hi_0 in r2, r3, Lo_(-1) in r6, r7, Hi_1 in r4, r5. A's
         * sums first (Lo_(-1) was just loaded); every pair is then free for the next pass:
         * its centre words to r4 .. r7 (stepping r10) and r2, r3, r8, the destination and
         * count to r0, r1 and, after the stores, its coefficients to r0, r1, r9. */
        add     r8, r8, r3                      @ H_A(0) + H_A(76)
        add     r9, r9, r2                      @ H_A(1) + H_A(75)
        smmlar  r12, r8, r0, r12                @ A += R(H_A(0) + H_A(76), c[0])
        add     r5, r5, r6                      @ H_B(0) + H_B(76) = q[-2] + q[74]
        add     r4, r4, r7                      @ H_B(1) + H_B(75) = q[-1] + q[73]
        smmlar  r12, r9, r1, r12                @ A += R(H_A(1) + H_A(75), c[1])
        smmlar  lr, r5, r0, lr                  @ B += R(H_B(0) + H_B(76), c[0])
        smmlar  lr, r4, r1, lr                  @ B += R(H_B(1) + H_B(75), c[1])
        ldm     sp, {r0, r1}                    @ dst, outputs left
        ldmdb   r10!, {r4-r7}                   @ the next pass's q[37] .. q[40]
        .if \shift
        lsl     r12, r12, #\shift
        lsl     lr, lr, #\shift
        .endif
        str     r12, [r0], #\step
        ldmdb   r10, {r2, r3, r8}               @ the next pass's q[34] .. q[36]
        subs    r1, r1, #2
        strge   lr, [r0], #\step                @ B, unless n was odd and this is the last pass
        stmgt   sp, {r0, r1}
        ldmia   r11, {r0, r1, r9}               @ c[36] .. c[38]
        bgt     1b
        add     sp, sp, #8
        pop     {r4-r12, pc}
        .size   \name, . - \name
        .endm

        full_entry srcarm_full_x1, 3, 8
        full_entry srcarm_full_down2, 3, 4
        full_entry srcarm_full_plain, 0, 4

        .section .note.GNU-stack, "", %progbits
