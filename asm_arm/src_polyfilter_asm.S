/*
 * Polyphase stage for ARMv6 (ARM1176JZF-S), ARM state, position independent: the outputs of
 * a run of positions for one or two channels.
 *
 *   void srcarm_polyphase_lanes(const srckern::PolyJob *job);
 *
 * r0 = job (in): pos[0 .. count - 1] the positions, in order and without wrap; coef the
 * 1281-entry prototype; shift 0, 1 or 2 (x2, x1, /2 input stage); lanes 1 or 2; in[l] (in)
 * the input buffer and out[l] (out) where the output of pos[0] goes for each lane l < lanes.
 * count is at least 1.
 * Writes out[l][0 .. count - 1]; nothing else (the caller keeps the read index and the
 * kernel area, src_polyphase_proc in c_src/src_polyfilter.cpp).
 *
 * For each position v, with s = shift: idx = (v >> (16 + s)) & (255 >> s),
 * ph = (v >> (8 + s)) & 255, fr = (v >> s) & 255, C(i) = coef[i] (0 beyond 1280), and
 *   slot 5 - t = near + floor(d fr / 256), near = C(256 t + ph), far = C(256 t + ph + 1), t = 0..5
 *   slot 6 + t = near + floor(d fr / 256), near = C(256 t + 256 - ph), far = C(256 t + 255 - ph), t = 0..4
 * with d = far - near as a 32-bit word and the slot wrapping in 32 bits, and
 *   out[l][j] = sum over slots k of R(slot k, in[l][idx + k]), wrapping in 32 bits,
 * which is the stage's definition (floor(d 256 fr / 2^16) = floor(d fr / 256)).
 *
 * The interpolation: with M = fr << 24 as a signed word (fr - 256 for fr >= 128, times
 * 2^24), SMMLA Rd, d, M, base = base + floor(d M / 2^32) exactly, modulo 2^32. For fr < 128
 * that is near + floor(d fr / 256) with base = near. For fr >= 128 it is
 * base + floor(d fr / 256) - d, so base = far gives the same word (far = near + d modulo
 * 2^32). Each position therefore takes one of two bodies, chosen by bit 7 of fr, that differ
 * only in which coefficient of a pair is the base. Any table gives the definition's words.
 * A tap is one LDRD of the pair C(i), C(i + 1), one SUB and one SMMLA.
 *
 * Slot 0 reads C(1280 + ph), C(1281 + ph): zero for ph > 0, so its product vanishes and the
 * common body omits it; positions with ph = 0 take an entry that adds it first.
 *
 * Scaling and overflow: as the portable stage (inputs at eight times the 24-bit scale,
 * outputs at 24-bit scale); every product is rounded on its own (SMMULR/SMMLAR) and the sum
 * wraps, as in the definition.
 *
 * Alignment: the coefficient pairs are read with LDRD at word-aligned addresses, which the
 * ARMv6 unaligned-access model (SCTLR.U = 1, as Linux sets it) allows.
 *
 * Registers in the position loop:
 *   r0, r1  sums of lanes 0 and 1          r8   past coefficient pointer, falling by r11
 *   r2      lane 0's input pointer         r9   future coefficient pointer, rising by r11
 *   r3      lane 1's input less r2, less 4
 *   r4-r7   coefficient pairs, taps, inputs r10  the position, then M = fr << 24
 *   r11     bytes between taps (1024)
 *   r12, lr lane 0's two inputs of a pair (the next position and the positions left are
 *           kept in the frame)
 * The last pair of taps of a position also loads what the next one starts from (its
 * position, the output pointers, the count), between its multiplies, so that neither the
 * stores of the outputs nor the next position's set-up waits for a load.
 * Preserved: r4-r11 (AAPCS; r12 and lr are saved too, keeping sp 8-byte aligned).
 * Stack: 40 bytes of saved registers + a 32-byte frame. Calls nothing; no data, no
 * relocations.
 */
#include "src_zel_offsets.h"

        .syntax unified
        .arm
        .text

/* Frame fields, at sp after the frame is reserved (sp is 8-byte aligned, so the LDRD of the
 * output pointers is too). */
#define F_IN0   0       /* in[0]                                                       */
#define F_IN1   4       /* in[1] - in[0] - 4 bytes: lane 1's entries from lane 0's     */
#define F_CPAST 8       /* coef + 1024 entries: past tap t = 4 of phase 0 (slot 1)     */
#define F_CFUT  12      /* coef + 255 entries: future tap t = 0 of phase 0 (slot 6)    */
#define F_OUT0  16      /* out[0] + count: output j at F_OUT0 - 4 (count - j)          */
#define F_OUT1  20      /* out[1] + count                                              */
#define F_LEFT  24      /* minus the positions left, the one in hand included          */
#define F_END   28      /* pos + count: position j at F_END - 4 (count - j)            */
#define FRAME   32

/* Past tap (slot 5 - t) from [r8], r8 down to tap t - 1; the pair is a = C(i), b = C(i + 1)
 * and the tap lands in dst, ra and rb are free afterwards. hi: fr >= 128. part: 1 the load,
 * 2 the difference, 3 the multiply, so that two taps can be interleaved. */
        .macro  past_tap part, dst, ra, rb, hi
        .if \part == 1
        ldrd    \ra, \rb, [r8], -r11
        .elseif \hi == 0
        .if \part == 2
        sub     \rb, \rb, \ra                   @ d = b - a
        .else
        smmla   \dst, \rb, r10, \ra              @ a + floor(d fr / 256)
        .endif
        .else
        .if \part == 2
        sub     \ra, \rb, \ra                   @ d = b - a
        .else
        smmla   \dst, \ra, r10, \rb              @ b + floor(d (fr - 256) / 256), the same tap
        .endif
        .endif
        .endm

/* Future tap (slot 6 + t) from [r9], r9 up to tap t + 1; the pair is a = C(i), b = C(i + 1),
 * near b, far a, and the tap lands in dst. part as above. */
        .macro  future_tap part, dst, ra, rb, hi
        .if \part == 1
        ldrd    \ra, \rb, [r9], r11
        .elseif \hi == 0
        .if \part == 2
        sub     \ra, \ra, \rb                   @ d = a - b
        .else
        smmla   \dst, \ra, r10, \rb              @ b + floor(d fr / 256)
        .endif
        .else
        .if \part == 2
        sub     \rb, \ra, \rb                   @ d = a - b
        .else
        smmla   \dst, \rb, r10, \ra              @ a + floor(d (fr - 256) / 256), the same tap
        .endif
        .endif
        .endm

/* Two taps into r4 (from the pair loaded into r4, r5) and r5 (from r6, r7), kind past_tap or
 * future_tap each, interleaved for the ARM1176: both pairs loaded, then lane 0's two inputs
 * for these taps into r12 and lr (so that the second pair has arrived when its difference is
 * formed, and the inputs when apply_pair multiplies), both differences, both multiplies; r2
 * moves on by two. */
        .macro  two_taps kind4, kind5, hi
        \kind4 1, r4, r4, r5, \hi
        \kind5 1, r5, r6, r7, \hi
        ldmib   r2!, {r12, lr}                  @ x0[k], x0[k + 1] for the pair's products
        \kind4 2, r4, r4, r5, \hi
        \kind5 2, r5, r6, r7, \hi
        \kind4 3, r4, r4, r5, \hi
        \kind5 3, r5, r6, r7, \hi
        .endm

/* The taps in r4 and r5 (slots k, k + 1) times in[l][idx + k], in[l][idx + k + 1]: lane 0's
 * in r12, lr (two_taps loaded them and moved r2 on by two); lane 1's are r3 bytes from r2's
 * new value (r3 = in[1] - in[0] - 4 bytes), loaded here into r6, r7, which two_taps has left.
 * first: the sums start here. */
        .macro  apply_pair lanes, first
        .if \lanes == 2
        ldrd    r6, r7, [r2, r3]                @ x1[k], x1[k + 1]
        .endif
        .if \first
        smmulr  r0, r4, r12                     @ sum0  = R(slot k, x0[k])
        .else
        smmlar  r0, r4, r12, r0                 @ sum0 += R(slot k, x0[k])
        .endif
        smmlar  r0, r5, lr, r0                  @ sum0 += R(slot k + 1, x0[k + 1])
        .if \lanes == 2
        .if \first
        smmulr  r1, r4, r6                      @ sum1  = R(slot k, x1[k])
        .else
        smmlar  r1, r4, r6, r1
        .endif
        smmlar  r1, r5, r7, r1
        .endif
        .endm

/* Slots 9 and 10 applied, the outputs stored, and the next position loaded into r10 (none
 * after the last: its load is skipped, so nothing past the run is read). r8 and r9, free
 * once the coefficients are loaded, take minus the positions left and the end of the run's
 * positions, r2 and r3 the output pointers, each loaded where a multiply covers its latency;
 * the outputs, the count and the next position are all indexed by minus the positions left. */
        .macro  last_pair_and_store lanes, shift
        .if \lanes == 2
        ldrd    r6, r7, [r2, r3]                @ x1[9], x1[10]
        smmlar  r0, r4, r12, r0
        ldrd    r8, r9, [sp, #F_LEFT]           @ -left, pos + count
        smmlar  r0, r5, lr, r0                  @ sum0 complete
        ldrd    r2, r3, [sp, #F_OUT0]           @ out[0] + count, out[1] + count
        smmlar  r1, r4, r6, r1
        smmlar  r1, r5, r7, r1                  @ sum1 complete
        str     r0, [r2, r8, lsl #2]            @ out[0][count - left]
        str     r1, [r3, r8, lsl #2]            @ out[1][count - left]
        .else
        smmlar  r0, r4, r12, r0
        ldrd    r8, r9, [sp, #F_LEFT]           @ -left, pos + count
        ldr     r2, [sp, #F_OUT0]               @ out[0] + count
        smmlar  r0, r5, lr, r0                  @ sum0 complete
        str     r0, [r2, r8, lsl #2]            @ out[0][count - left]
        .endif
        adds    r8, r8, #1
        str     r8, [sp, #F_LEFT]
        ldrne   r10, [r9, r8, lsl #2]           @ the next position v
        bne     .Lposition_\lanes\()_\shift
        b       .Ldone
        .endm

/* Slots 3 .. 10 and the outputs of this position; loops to the next position or ends. */
        .macro  rest_of_position lanes, shift, hi
        two_taps   past_tap, past_tap, \hi      @ slots 3, 4: t = 2, 1
        apply_pair \lanes, 0
        two_taps   past_tap, future_tap, \hi    @ slots 5, 6: t = 0, 0
        apply_pair \lanes, 0
        two_taps   future_tap, future_tap, \hi  @ slots 7, 8: t = 1, 2
        apply_pair \lanes, 0
        two_taps   future_tap, future_tap, \hi  @ slots 9, 10: t = 3, 4
        last_pair_and_store \lanes, \shift
        .endm

/* The fraction as M = fr << 24 from the position in r10; N set when fr >= 128. */
        .macro  fraction_word shift
        .if \shift != 0
        mov     r10, r10, lsr #\shift
        .endif
        movs    r10, r10, lsl #24
        .endm

/* Slot 0 (ph = 0 only), whose tap the caller has formed in r12 (a = C(1280), b = 0), and
 * whose inputs it has loaded into r0 (x0[0]) and r1 (x1[0]): the sums start with its products,
 * which are taken while slots 1 and 2's coefficient pairs arrive; then slots 1 and 2 as
 * two_taps and apply_pair form them. */
        .macro  slot0_then_two_taps lanes, hi
        past_tap 1, r4, r4, r5, \hi
        past_tap 1, r5, r6, r7, \hi
        smmulr  r0, r12, r0                     @ sum0 = R(slot 0, x0[0])
        .if \lanes == 2
        smmulr  r1, r12, r1                     @ sum1 = R(slot 0, x1[0])
        .endif
        ldmib   r2!, {r12, lr}                  @ x0[1], x0[2]
        past_tap 2, r4, r4, r5, \hi
        past_tap 2, r5, r6, r7, \hi
        past_tap 3, r4, r4, r5, \hi
        past_tap 3, r5, r6, r7, \hi
        apply_pair \lanes, 0
        .endm

/* The whole loop for one lane count and one shift; a position starts with v in r10. */
        .macro  positions lanes, shift
.Lposition_\lanes\()_\shift:
        ldmia   sp, {r2, r3, r8, r9}            @ in[0], lane 1's offset, coef + 1024, coef + 255
        .if \shift == 0
        and     r5, r10, #((0xFF >> \shift) << (16 + \shift))  @ idx << (16 + shift)
        ands    r4, r10, #0xFF00                @ ph << 8; Z when ph = 0
        add     r2, r2, r5, lsr #(14 + \shift) @ -> in[0][idx]
        add     r8, r8, r4, lsr #6              @ -> C(1024 + ph), past t = 4
        sub     r9, r9, r4, lsr #6              @ -> C(255 - ph), future t = 0
        .elseif \shift == 1
        and     r5, r10, #((0xFF >> \shift) << (16 + \shift))
        mov     r4, r10, lsr #7
        ands    r4, r4, #0x3FC                  @ 4 ph
        add     r2, r2, r5, lsr #(14 + \shift)
        add     r8, r8, r4
        sub     r9, r9, r4
        .else
        and     r5, r10, #((0xFF >> \shift) << (16 + \shift))
        ands    r4, r10, #0x3FC00               @ ph << 10
        add     r2, r2, r5, lsr #(14 + \shift)
        add     r8, r8, r4, lsr #8
        sub     r9, r9, r4, lsr #8
        .endif
        beq     .Lphase0_\lanes\()_\shift
        fraction_word \shift
        bmi     .Lhigh_\lanes\()_\shift

        two_taps   past_tap, past_tap, 0        @ slots 1, 2: t = 4, 3
        apply_pair \lanes, 1
.Lrest_low_\lanes\()_\shift:
        rest_of_position \lanes, \shift, 0

.Lhigh_\lanes\()_\shift:
        two_taps   past_tap, past_tap, 1
        apply_pair \lanes, 1
.Lrest_high_\lanes\()_\shift:
        rest_of_position \lanes, \shift, 1

.Lphase0_\lanes\()_\shift:
        ldr     r4, [r8, #1024]                 @ a = C(1280); b = C(1281) = 0
        .if \lanes == 2
        add     r1, r3, #4
        .endif
        ldr     r0, [r2]                        @ x0[0]
        .if \lanes == 2
        ldr     r1, [r2, r1]                    @ x1[0]
        .endif
        fraction_word \shift
        rsb     r5, r4, #0                      @ d = b - a
        bmi     .Lphase0_high_\lanes\()_\shift
        smmla   r12, r5, r10, r4                @ slot 0 = a + floor(d fr / 256)
        slot0_then_two_taps \lanes, 0
        b       .Lrest_low_\lanes\()_\shift
.Lphase0_high_\lanes\()_\shift:
        smmul   r12, r5, r10                    @ slot 0 = b + floor(d (fr - 256) / 256)
        slot0_then_two_taps \lanes, 1
        b       .Lrest_high_\lanes\()_\shift
        .endm

        .global srcarm_polyphase_lanes
        .hidden srcarm_polyphase_lanes
        .type   srcarm_polyphase_lanes, %function
        .align  2
srcarm_polyphase_lanes:
        push    {r4-r12, lr}
        sub     sp, sp, #FRAME
        ldr     r12, [r0, #SRC_OFS_PJOB_POS]
        ldr     lr, [r0, #SRC_OFS_PJOB_COUNT]
        ldr     r1, [r0, #SRC_OFS_PJOB_COEF]
        ldr     r2, [r0, #SRC_OFS_PJOB_IN]
        ldr     r3, [r0, #(SRC_OFS_PJOB_IN + 4)]
        ldr     r10, [r12]                      @ the first position v
        sub     r3, r3, r2
        sub     r3, r3, #4                      @ in[1] - in[0] - 4 bytes (used for two lanes)
        add     r4, r1, #(4 * 1024)
        add     r5, r1, #(4 * 255)
        stmia   sp, {r2, r3, r4, r5}            @ in[0], lane 1's offset, coef + 1024, coef + 255
        mov     r11, #1024
        ldr     r2, [r0, #SRC_OFS_PJOB_OUT]
        ldr     r3, [r0, #(SRC_OFS_PJOB_OUT + 4)]
        add     r2, r2, lr, lsl #2
        add     r3, r3, lr, lsl #2
        strd    r2, r3, [sp, #F_OUT0]           @ out[0] + count, out[1] + count
        rsb     r4, lr, #0
        add     r5, r12, lr, lsl #2
        strd    r4, r5, [sp, #F_LEFT]           @ -count, pos + count
        ldr     r1, [r0, #SRC_OFS_PJOB_SHIFT]
        ldr     r2, [r0, #SRC_OFS_PJOB_LANES]
        cmp     r2, #2
        addne   r1, r1, #3                      @ body = 3 (one lane) + shift
        add     pc, pc, r1, lsl #2
        nop
        b       .Lposition_2_0
        b       .Lposition_2_1
        b       .Lposition_2_2
        b       .Lposition_1_0
        b       .Lposition_1_1
        b       .Lposition_1_2

        positions 2, 0
        positions 2, 1
        positions 2, 2
        positions 1, 0
        positions 1, 1
        positions 1, 2

.Ldone:
        add     sp, sp, #FRAME
        pop     {r4-r12, pc}
        .size   srcarm_polyphase_lanes, . - srcarm_polyphase_lanes

        .section .note.GNU-stack, "", %progbits
