/*
 * x2 input-side filter kernel for ARMv6 (ARM1176JZF-S), ARM state, position independent.
 *
 *   void srcarm_up2_prefilter(const src_prefilter_ctx *ctx, int32_t count, int32_t width,
 *                             int32_t channels, const void *in, int32_t *const *out);
 *
 * The arithmetic of src_up2_prefilter_proc after its checks and its carry, for the table
 * every instance stores (taps = 39; srckern::up2_prefilter in c_src/arm/src_prefilter_arm.cpp
 * calls it for no other): r0 = ctx (in: pos, coef; the rings in-out), r1 = count (frames,
 * 1..128), r2 = width (16 or 24), r3 = channels (1..8), [sp] = in (interleaved input, element
 * k * channels + ch, int16 for width 16, int32 words for width 24), [sp, #4] = out (out[ch]:
 * entries 10 .. 10 + 2 count - 1 written). ctx->pos is left to the stage.
 *
 * Channels one after another from 0, each starting at P = pos mod 128: a sample enters the
 * ring at P (16-bit s as s * 512, 24-bit word w as w * 2), then with H(d) the entry at
 * (P + d) mod 128,
 *   E = sum_{i<19} R(H(i) + H(38-i), c[2i]) + R(H(19), c[38])
 *   O = sum_{i<19} R(H(i) + H(37-i), c[2i+1])
 * out[ch][10 + 2k] = 16 E, out[ch][11 + 2k] = 16 O, and P steps to (P - 1) mod 128.
 * R(a, b), the rounded product, is exactly SMMULR; acc + R(a, b) is exactly SMMLAR (the low
 * word of acc * 2^32 is zero). All sums wrap in 32 bits, as in the definition.
 *
 * Each channel's 38 entries before the call and its count new samples are laid out in time
 * in a linear stack window, so H(d) needs no masking; at the end of the channel the new
 * samples go back to the ring where the definition's ring walk puts them. Samples go two at
 * a time (an odd count takes its first sample alone): four accumulators, every coefficient
 * pair loaded once for four products, every window entry once for the pass. The lone
 * sample's pass loads each H(i), i < 19, and H(38 - i) once for both of their products. The
 * pair sums are formed in place in the loaded registers. The 16-bit and 24-bit cases have
 * loops of their own.
 *
 * Scaling and overflow: ring entries are at twice the 24-bit scale; E and O are sums of
 * rounded Q31 products, below 2^23 in magnitude for valid input, so 16 E and 16 O stay
 * below 2^27. For arbitrary words every sum wraps exactly as the definition's.
 *
 * Registers: r0-r3 arguments, r4-r12 and lr work registers (roles per step below).
 * Preserved: r4-r11 (AAPCS callee-saved; r12 is saved too to keep sp 8-byte aligned).
 * Stack: 40 bytes of saved registers + a 736-byte frame (64 bytes of fields and the
 * 672-byte window) = 776 bytes. Calls only its own word-copy helper (BL, return by lr, which
 * the prologue saved); no data, no relocations.
 */
#include "src_zel_offsets.h"

        .syntax unified
        .arm
        .text

/* Frame fields, at sp after the frame is reserved. The first six are the state of one
 * sample, loaded and stored as a block (LDMIA / STMIB). */
#define F_K         0       /* &L[count - 1] + (out[ch] + 10) / 2, see below            */
#define F_COEF      4       /* c[0]                                                  */
#define F_SRC       8       /* this channel's next input element                     */
#define F_STRIDE    12      /* bytes from one frame to the next                      */
#define F_DST       16      /* next output entry; with F_LEFT one LDRD/STRD pair    */
#define F_LEFT      20      /* samples left in this channel                          */
#define F_CH        24      /* channel being filtered                                */
#define F_CTX       28
#define F_IN        32
#define F_OUT       36
#define F_COUNT     40
#define F_CHANNELS  44
#define F_RING      48      /* this channel's ring                                   */
#define F_P         52      /* P = pos mod 128 at the start of the call              */
#define F_FIRST     56      /* words of a ring copy up to the ring's end             */
                            /* 60: unused, keeps the window 8-byte aligned           */
#define F_WIN       64      /* the linear window L, count + 38 entries               */
#define REACH       38      /* entries before the call's first sample that it reads  */
#define FRAME       (F_WIN + 4 * (SRC_ASM_MAX_COUNT + REACH + 2))
#define SAVED       40      /* r4-r12, lr                                            */

#if SRC_ASM_PRE_TAPS != 39
#error "the unrolled body is written for 39 stored prototype values"
#endif

/* --------------------------------------------------------------------------------------
 * Each channel's samples are laid out in time in a linear window L on the stack:
 * L[count + i] = ring[(P + 1 + i) mod 128], i < 38, the entries written before the call,
 * and the call's sample k goes to L[count - 1 - k]. Sample k then finds
 * H(d) = L[count - 1 - k + d] for every d <= 38 without masking. At the end of the channel
 * L[0 .. count - 1] goes back to ring[(P - count + 1) mod 128 ...], where the definition's
 * ring walk writes those samples, so the ring ends as the definition leaves it.
 *
 * Per input sample, register roles:
 *   r0 pL  -> H(i), rising        r3 E        r5 h0 = H(i)      r7, r8, r9 the upper
 *   r1 pU  -> H(37 - i), falling  r4 O        r6 h1 = H(i + 1)  entries u_j = H(38 - j),
 *   r2 pC  -> c[2i], rising                                     three in rotation
 *   r10 .. r12, lr  c[2i] .. c[2i + 3]
 * E_i uses u_i and O_i uses u_{i+1}; u_{i+1} is then E_{i+1}'s, so each upper entry is
 * loaded once and feeds both of its products. Between samples the state lives in the
 * frame's first six words; H(0) of sample k is found as F_K - dst / 2 (dst = the output
 * entry of sample k, which rises by 8 bytes per sample while H(0) falls by 4).
 * ------------------------------------------------------------------------------------ */

/* Steps i and i + 1 (i even, i + 1 < 19). cur holds u_i; loads u_{i+1} into hi and u_{i+2}
 * into lo (lo < hi as registers: LDMDA fills the lower register from the lower address);
 * u_{i+2} in lo is the next pair's cur. first: the accumulators start here (SMMULR), and
 * u_0 = H(38) comes with the upper load, pU pointing at H(38). */
        .macro  up2_pair cur, lo, hi, first=0
        ldmia   r0!, {r5, r6}                   @ h0 = H(i), h1 = H(i+1)
        .if \first
        ldmda   r1!, {\lo, \hi, \cur}           @ H(36), H(37), and u_0 = H(38)
        .else
        ldmda   r1!, {\lo, \hi}                 @ hi = H(37-i) = u_{i+1}, lo = H(36-i) = u_{i+2}
        .endif
        ldmia   r2!, {r10, r11, r12, lr}        @ c[2i], c[2i+1], c[2i+2], c[2i+3]
        add     \cur, \cur, r5                  @ H(i) + H(38-i)
        .if \first
        smmulr  r3, \cur, r10                   @ E  = R(H(i) + H(38-i), c[2i])
        .else
        smmlar  r3, \cur, r10, r3               @ E += R(H(i) + H(38-i), c[2i])
        .endif
        add     r5, r5, \hi                     @ H(i) + H(37-i)
        .if \first
        smmulr  r4, r5, r11                     @ O  = R(H(i) + H(37-i), c[2i+1])
        .else
        smmlar  r4, r5, r11, r4                 @ O += R(H(i) + H(37-i), c[2i+1])
        .endif
        add     \hi, \hi, r6                    @ H(i+1) + H(37-i)
        smmlar  r3, \hi, r12, r3                @ E += R(H(i+1) + H(38-(i+1)), c[2i+2])
        add     r6, r6, \lo                     @ H(i+1) + H(36-i)
        smmlar  r4, r6, lr, r4                  @ O += R(H(i+1) + H(37-(i+1)), c[2i+3])
        .endm

/* Step i of two samples at once, k and k + 1, with G(d) = H_(k+1)(d), so H_k(d) = G(d + 1):
 *   E_k     += R(G(i + 1) + G(39 - i), c[2i])     O_k     += R(G(i + 1) + G(38 - i), c[2i+1])
 *   E_(k+1) += R(G(i) + G(38 - i), c[2i])         O_(k+1) += R(G(i) + G(37 - i), c[2i+1])
 * Accumulators r3 = E_k, r4 = O_k, r5 = E_(k+1), r6 = O_(k+1). la = G(i), lb = G(i + 1),
 * ux = G(39 - i), uy = G(38 - i), uz = G(37 - i); G(i) and G(39 - i) have their last use here.
 * The upper side rotates through r9-r11: ux takes G(36 - i), read at a fixed offset from pL,
 * so the next step's upper triple is (uy, uz, ux). The lower side rotates through r1, r7, r8:
 * an even step reads G(i + 2) and G(i + 3) with one LDMIB into the spare register and la
 * (n0 < n1 as registers), so pL points at G(i + 1) before an even step and at G(i + 2)
 * before an odd one. i = 18, the last, reads G(20) alone into la. Each coefficient pair,
 * r12 = c[2i] and lr = c[2i+1], serves four products; a step ends by loading the next step's
 * pair (step 18: c[38] into r12), so it arrives before the next step's first multiply.
 *
 * Scheduled for the ARM1176: the sums go into ux and la as they fall free, so that a sum is
 * formed at least one instruction before the multiply that reads it (a multiplier operand is
 * needed a cycle early); the next coefficient pair is loaded right after the step's last
 * product and the upper entry after it, so the next step's first multiply waits one cycle
 * for the pair, not two. */
        .macro  pair_step i, la, lb, ux, uy, uz, n0=0, n1=0
        add     \ux, \ux, \lb                   @ G(i + 1) + G(39 - i)
        .if \i == 0
        smmulr  r3, \ux, r12
        .else
        smmlar  r3, \ux, r12, r3                @ E_k
        .endif
        add     \ux, \la, \uy                   @ G(i) + G(38 - i)
        add     \la, \la, \uz                   @ G(i) + G(37 - i)
        .if \i == 0
        smmulr  r5, \ux, r12
        .else
        smmlar  r5, \ux, r12, r5                @ E_(k+1)
        .endif
        add     \ux, \lb, \uy                   @ G(i + 1) + G(38 - i)
        .if \i == 0
        smmulr  r6, \la, lr
        .else
        smmlar  r6, \la, lr, r6                 @ O_(k+1)
        .endif
        .if \i == 18
        ldr     \la, [r0, #4]                   @ G(20)
        .elseif \i % 2 == 0
        ldmib   r0!, {\n0, \n1}                 @ G(i + 2), G(i + 3)
        .endif
        .if \i == 0
        smmulr  r4, \ux, lr
        .else
        smmlar  r4, \ux, lr, r4                 @ O_k
        .endif
        .if \i == 18
        ldr     r12, [r2]                       @ c[38], the centre
        .else
        ldmia   r2!, {r12, lr}                  @ c[2i + 2], c[2i + 3]
        .if \i % 2 == 0
        ldr     \ux, [r0, #(4 * (36 - \i - (\i + 3)))]   @ G(36 - i)
        .else
        ldr     \ux, [r0, #(4 * (36 - \i - (\i + 2)))]   @ G(36 - i)
        .endif
        .endif
        .endm

/* Every channel of one width: width 16 loads with LDRSH and scales by 512 (shift 9),
 * width 24 loads words and doubles them (shift 1). */
        .macro  up2_fast_channels width
1:      /* ---- channel set-up: r4 = channel */
        ldr     r0, [sp, #F_CTX]
        add     r0, r0, #SRC_OFS_PRE_HIST
        ldr     r9, [r0, r4, lsl #2]            @ ring = hist[ch]
        str     r9, [sp, #F_RING]
        ldr     r8, [sp, #F_COUNT]
        ldr     r7, [sp, #F_P]
        add     r7, r7, #1
        and     r7, r7, #(SRC_ASM_UP2_RING_LEN - 1)     @ ring index of H(1) of sample 0
        rsb     r10, r7, #SRC_ASM_UP2_RING_LEN          @ entries up to the ring's end
        cmp     r10, #REACH
        movhi   r10, #REACH
        str     r10, [sp, #F_FIRST]
        add     r0, sp, #F_WIN
        add     r0, r0, r8, lsl #2              @ &L[count]
        add     r1, r9, r7, lsl #2
        mov     r2, r10
        bl      .Lcopy_words                    @ L[count ..] = ring[P + 1 ..], to the ring's end
        ldr     r10, [sp, #F_FIRST]
        subs    r2, r10, #REACH
        beq     3f
        rsb     r2, r2, #0                      @ and the rest from ring[0 ..]:
        ldr     r1, [sp, #F_RING]
        ldr     r8, [sp, #F_COUNT]
        add     r0, sp, #F_WIN
        add     r0, r0, r8, lsl #2
        add     r0, r0, r10, lsl #2             @ -> L[count + first]
        bl      .Lcopy_words
3:
        ldr     r4, [sp, #F_CH]
        ldr     r9, [sp, #F_IN]
        .if \width == 16
        add     r9, r9, r4, lsl #1              @ src = in + ch (int16 elements)
        .else
        add     r9, r9, r4, lsl #2              @ src = in + ch (words)
        .endif
        ldr     r11, [sp, #F_OUT]
        ldr     r11, [r11, r4, lsl #2]
        add     r11, r11, #(4 * SRC_ASM_PRE_OUT_HISTORY) @ dst = out[ch] + 10
        ldr     r12, [sp, #F_COUNT]                     @ samples left
        add     r0, sp, #(F_WIN - 4)
        add     r0, r0, r12, lsl #2             @ &L[count - 1], H(0) of sample 0
        add     r0, r0, r11, lsr #1             @ K
        ldr     r2, [sp, #F_COEF]
        ldr     r10, [sp, #F_STRIDE]
        str     r0, [sp, #F_K]
        tst     r12, #1
        beq     4f                              @ an even count goes in pairs only

        /* ---- an odd count: sample 0 alone. State: r0 = K, r2 = c, r9 = src,
         * r10 = stride, r11 = dst, r12 = left. */
        .if \width == 16
        ldrsh   r5, [r9], r10                   @ s = in[k * channels + ch]; src to the next frame
        .else
        ldr     r5, [r9], r10                   @ w = in[k * channels + ch]; src to the next frame
        .endif
        sub     r0, r0, r11, lsr #1             @ pL = K - dst / 2 = &L[count - 1 - k] = &H(0)
        .if \width == 16
        lsl     r5, r5, #9                      @ ring entry s * 512
        .else
        lsl     r5, r5, #1                      @ ring entry w * 2
        .endif
        str     r5, [r0]                        @ H(0), the new sample
        stmib   sp, {r2, r9, r10, r11, r12}     @ c, src, stride, dst, left
        add     r1, r0, #(4 * REACH)            @ pU = &H(38)

        up2_pair r9, r7, r8, 1                  @ i = 0, 1
        up2_pair r7, r8, r9                     @ i = 2, 3
        up2_pair r8, r7, r9                     @ i = 4, 5
        up2_pair r7, r8, r9                     @ i = 6, 7
        up2_pair r8, r7, r9                     @ i = 8, 9
        up2_pair r7, r8, r9                     @ i = 10, 11
        up2_pair r8, r7, r9                     @ i = 12, 13
        up2_pair r7, r8, r9                     @ i = 14, 15
        up2_pair r8, r7, r9                     @ i = 16, 17; u_18 = H(20) now in r7

        /* Step i = 18, and the centre: pL -> H(18), pU -> H(19), pC -> c[36]. */
        ldmia   r0, {r5, r8}                    @ h0 = H(18), u_19 = H(19)
        ldmia   r2, {r10, r11, r12}             @ c[36], c[37], c[38]
        add     r7, r7, r5                      @ H(18) + H(20)
        smmlar  r3, r7, r10, r3                 @ E += R(H(18) + H(20), c[36])
        add     r5, r5, r8                      @ H(18) + H(19)
        smmlar  r4, r5, r11, r4                 @ O += R(H(18) + H(19), c[37])
        smmlar  r3, r8, r12, r3                 @ E += R(H(19), c[38]), the centre tap

        ldmia   sp, {r0, r2, r9, r10, r11, r12} @ K, c, src, stride, dst, left
        lsl     r3, r3, #4                      @ 16 E
        lsl     r4, r4, #4                      @ 16 O
        stmia   r11!, {r3, r4}                  @ out[ch][10 + 2k], out[ch][11 + 2k]
        sub     r12, r12, #1

4:      /* ---- samples k and k + 1 together, same state registers */
        .if \width == 16
        ldrsh   r8, [r9], r10                   @ sample k
        ldrsh   r7, [r9], r10                   @ sample k + 1
        .else
        ldr     r8, [r9], r10
        ldr     r7, [r9], r10
        .endif
        sub     r0, r0, r11, lsr #1             @ &L[count - 1 - k] = &H_k(0) = &G(1)
        .if \width == 16
        lsl     r8, r8, #9
        lsl     r7, r7, #9
        .else
        lsl     r8, r8, #1
        lsl     r7, r7, #1
        .endif
        stmda   r0, {r7, r8}                    @ G(0) = sample k + 1, G(1) = sample k; pL at G(1)
        stmib   sp, {r2, r9, r10, r11, r12}     @ c, src, stride, dst, left
        add     r1, r0, #(4 * (REACH - 2))
        ldmia   r2!, {r12, lr}                  @ c[0], c[1]
        ldmia   r1, {r9, r10, r11}              @ G(37), G(38), G(39)

        pair_step  0, r7, r8, r11, r10, r9, r1, r7
        pair_step  1, r8, r1, r10, r9, r11
        pair_step  2, r1, r7, r9, r11, r10, r1, r8
        pair_step  3, r7, r1, r11, r10, r9
        pair_step  4, r1, r8, r10, r9, r11, r1, r7
        pair_step  5, r8, r1, r9, r11, r10
        pair_step  6, r1, r7, r11, r10, r9, r1, r8
        pair_step  7, r7, r1, r10, r9, r11
        pair_step  8, r1, r8, r9, r11, r10, r1, r7
        pair_step  9, r8, r1, r11, r10, r9
        pair_step 10, r1, r7, r10, r9, r11, r1, r8
        pair_step 11, r7, r1, r9, r11, r10
        pair_step 12, r1, r8, r11, r10, r9, r1, r7
        pair_step 13, r8, r1, r10, r9, r11
        pair_step 14, r1, r7, r9, r11, r10, r1, r8
        pair_step 15, r7, r1, r11, r10, r9
        pair_step 16, r1, r8, r10, r9, r11, r1, r7
        pair_step 17, r8, r1, r9, r11, r10
        pair_step 18, r1, r7, r11, r10, r9      @ G(19) in r7, G(20) in r1

        smmlar  r3, r1, r12, r3                 @ E_k     += R(H_k(19) = G(20), c[38])
        smmlar  r5, r7, r12, r5                 @ E_(k+1) += R(G(19), c[38])

        ldmia   sp, {r0, r2, r9, r10, r11, r12} @ K, c, src, stride, dst, left
        lsl     r3, r3, #4
        lsl     r4, r4, #4
        lsl     r5, r5, #4
        lsl     r6, r6, #4
        stmia   r11!, {r3, r4, r5, r6}          @ 16 E_k, 16 O_k, 16 E_(k+1), 16 O_(k+1)
        subs    r12, r12, #2
        bne     4b

        /* ---- L[0 .. count - 1] back to the ring, from index (P - count + 1) mod 128 */
        ldr     r9, [sp, #F_RING]
        ldr     r8, [sp, #F_COUNT]
        ldr     r7, [sp, #F_P]
        sub     r7, r7, r8
        add     r7, r7, #1
        and     r7, r7, #(SRC_ASM_UP2_RING_LEN - 1)
        rsb     r10, r7, #SRC_ASM_UP2_RING_LEN          @ entries up to the ring's end
        cmp     r10, r8
        movhi   r10, r8
        str     r10, [sp, #F_FIRST]
        add     r0, r9, r7, lsl #2
        add     r1, sp, #F_WIN
        mov     r2, r10
        bl      .Lcopy_words
        ldr     r10, [sp, #F_FIRST]
        ldr     r8, [sp, #F_COUNT]
        subs    r2, r8, r10
        ldrne   r0, [sp, #F_RING]               @ the rest to ring[0 ..]
        addne   r1, sp, #F_WIN
        addne   r1, r1, r10, lsl #2
        blne    .Lcopy_words

        ldr     r4, [sp, #F_CH]
        ldr     r0, [sp, #F_CHANNELS]
        add     r4, r4, #1
        str     r4, [sp, #F_CH]
        cmp     r4, r0
        blt     1b
        b       .Lfinish
        .endm

        .global srcarm_up2_prefilter
        .hidden srcarm_up2_prefilter
        .type   srcarm_up2_prefilter, %function
        .align  2
srcarm_up2_prefilter:
        push    {r4-r12, lr}
        ldr     r4, [sp, #SAVED]                @ in
        ldr     r5, [sp, #(SAVED + 4)]          @ out
        ldr     r8, [r0, #SRC_OFS_PRE_COEF]

        /* ---- frame */
        sub     sp, sp, #FRAME
        str     r8, [sp, #F_COEF]
        str     r0, [sp, #F_CTX]
        str     r4, [sp, #F_IN]
        str     r5, [sp, #F_OUT]
        str     r1, [sp, #F_COUNT]
        str     r3, [sp, #F_CHANNELS]
        cmp     r2, #16
        moveq   r6, r3, lsl #1                  @ stride: channels int16 elements
        movne   r6, r3, lsl #2                  @ or channels words
        str     r6, [sp, #F_STRIDE]
        mov     r6, #0
        str     r6, [sp, #F_CH]
        ldr     r6, [r0, #SRC_OFS_PRE_POS]
        and     r6, r6, #(SRC_ASM_UP2_RING_LEN - 1)
        str     r6, [sp, #F_P]                  @ P = pos mod 128

        /* ---- the loops of this width, tested once per call */
        mov     r4, #0                          @ channel 0
        cmp     r2, #16
        bne     .Lfast24
.Lfast16:
        up2_fast_channels 16
.Lfast24:
        up2_fast_channels 24

.Lfinish:
        add     sp, sp, #FRAME
        pop     {r4-r12, pc}

/* Word copy inside the routine: r0 -> dst, r1 -> src, r2 words (1 or more), no overlap.
 * Eight words per LDM/STM, the rest one by one. Clobbers r0-r12; returns by lr. */
.Lcopy_words:
        subs    r2, r2, #8
        blt     .Lcopy_rest
.Lcopy_eight:
        ldmia   r1!, {r3-r10}
        stmia   r0!, {r3-r10}
        subs    r2, r2, #8
        bge     .Lcopy_eight
.Lcopy_rest:
        adds    r2, r2, #8
        bxeq    lr
.Lcopy_one:
        ldr     r12, [r1], #4
        str     r12, [r0], #4
        subs    r2, r2, #1
        bne     .Lcopy_one
        bx      lr

        .size   srcarm_up2_prefilter, . - srcarm_up2_prefilter

        .section .note.GNU-stack, "", %progbits
