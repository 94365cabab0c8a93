/*
 * Polyphase stage for ARMv6 (ARM1176JZF-S), ARM state, position independent: the outputs of
 * a run of positions for one or two channels.
 *
 *   void srcarm_polyphase_lanes(const srckern::PolyJob *job);
 *
 * r0 = job (in): pos[0 .. count - 1] the positions, in order and without wrap; coef and
 * layout: the 1281-entry prototype (layout 0) or its slope pairs (layout 1, below); shift 0,
 * 1 or 2 (x2, x1, /2 input stage); lanes 1 or 2; in[l] (in) the input buffer and out[l]
 * (out) where the output of pos[0] goes for each lane l < lanes. count is at least 1.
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
 *
 * Slope pairs: w[2i] = C(i), w[2i + 1] = D(i) = C(i + 1) - C(i) (a 32-bit word, C(1281) = 0),
 * w[2562] = 0. A tap is then one LDRD and one multiply: C(i), D(i) with SMMLA for a past tap
 * and fr < 128; D(i), C(i + 1) (one word on) with SMMLA for a past tap and fr >= 128; the
 * future side's d is -D(i), taken by SMMLS on D(i), C(i + 1) (fr < 128) or C(i), D(i).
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
 *   r11     bytes between taps (1024, 2048 for slope pairs)
 *   r12     next position                  lr   positions left
 * Preserved: r4-r11 (AAPCS; r12 and lr are saved too, keeping sp 8-byte aligned).
 * Stack: 40 bytes of saved registers + a 40-byte frame. Calls nothing; no data, no
 * relocations.
 */
#include "src_zel_offsets.h"

        .syntax unified
        .arm
        .text

/* Frame fields, at sp after the frame is reserved. */
#define F_IN0   0       /* in[0]                                                       */
#define F_IN1   4       /* in[1] - in[0] - 4 bytes: lane 1's entries from lane 0's     */
#define F_CPAST 8       /* coef + 1024 entries: past tap t = 4 of phase 0 (slot 1)     */
#define F_CFUT  12      /* coef + 255 entries: future tap t = 0 of phase 0 (slot 6)    */
#define F_OUT0  16      /* out[0] + count: output j at F_OUT0 - 4 (count - j)          */
#define F_OUT1  20      /* out[1] + count                                              */
#define F_HIGH  24      /* slope layout, fr >= 128: the first two again, the pointers  */
#define FRAME   40

/* Past tap (slot 5 - t) from [r8], r8 down to tap t - 1; the tap lands in dst, ra and rb
 * are free afterwards. hi: fr >= 128. Layout 0 (coefficients): the pair is a = C(i), b = C(i + 1).
 * Layout 1 (slopes, stride 2048): the pair is C(i), D(i) for fr < 128 and D(i), C(i + 1)
 * for fr >= 128 (r8 then points one word further), D(i) = C(i + 1) - C(i). */
        .macro  past_tap dst, ra, rb, hi, layout
        ldrd    \ra, \rb, [r8], -r11
        .if \layout == 0
        .if \hi == 0
        sub     \rb, \rb, \ra                   @ d = b - a
        smmla   \dst, \rb, r10, \ra              @ a + floor(d fr / 256)
        .else
        sub     \ra, \rb, \ra                   @ d = b - a
        smmla   \dst, \ra, r10, \rb              @ b + floor(d (fr - 256) / 256), the same tap
        .endif
        .else
        .if \hi == 0
        smmla   \dst, \rb, r10, \ra              @ C(i) + floor(D fr / 256)
        .else
        smmla   \dst, \ra, r10, \rb              @ C(i + 1) + floor(D (fr - 256) / 256)
        .endif
        .endif
        .endm

/* Future tap (slot 6 + t) from [r9], r9 up to tap t + 1; near C(i + 1), far C(i); the tap
 * lands in rb. Layout 0: a = C(i), b = C(i + 1). Layout 1: D(i), C(i + 1) for fr < 128 (r9
 * one word further) and C(i), D(i) for fr >= 128; the difference far - near is -D(i), which
 * SMMLS takes by subtracting the product. The tap lands in dst. */
        .macro  future_tap dst, ra, rb, hi, layout
        ldrd    \ra, \rb, [r9], r11
        .if \layout == 0
        .if \hi == 0
        sub     \ra, \ra, \rb                   @ d = a - b
        smmla   \dst, \ra, r10, \rb              @ b + floor(d fr / 256)
        .else
        sub     \rb, \ra, \rb                   @ d = a - b
        smmla   \dst, \rb, r10, \ra              @ a + floor(d (fr - 256) / 256), the same tap
        .endif
        .else
        .if \hi == 0
        smmls   \dst, \ra, r10, \rb              @ C(i + 1) + floor(-D fr / 256)
        .else
        smmls   \dst, \rb, r10, \ra              @ C(i) + floor(-D (fr - 256) / 256)
        .endif
        .endif
        .endm

/* The taps in r4 and r5 (slots k, k + 1) times in[l][idx + k], in[l][idx + k + 1]; r2
 * points at entry idx + k - 1 of lane 0 and moves on by two; lane 1's entries are r3 bytes
 * from r2's new value (r3 = in[1] - in[0] - 4 bytes). first: the sums start here. */
        .macro  apply_pair lanes, first
        ldmib   r2!, {r6, r7}
        .if \first
        smmulr  r0, r4, r6                      @ sum0  = R(slot k, x0[k])
        .else
        smmlar  r0, r4, r6, r0                  @ sum0 += R(slot k, x0[k])
        .endif
        smmlar  r0, r5, r7, r0                  @ sum0 += R(slot k + 1, x0[k + 1])
        .if \lanes == 2
        ldrd    r6, r7, [r2, r3]                @ x1[k], x1[k + 1]
        .if \first
        smmulr  r1, r4, r6                      @ sum1  = R(slot k, x1[k])
        .else
        smmlar  r1, r4, r6, r1
        .endif
        smmlar  r1, r5, r7, r1
        .endif
        .endm

/* Slots 3 .. 10 and the outputs of this position; loops to the next position or ends. */
        .macro  rest_of_position lanes, shift, hi, layout
        past_tap   r4, r4, r5, \hi, \layout           @ slot 3, t = 2
        past_tap   r5, r6, r7, \hi, \layout           @ slot 4, t = 1
        apply_pair \lanes, 0
        past_tap   r4, r4, r5, \hi, \layout           @ slot 5, t = 0
        future_tap r5, r6, r7, \hi, \layout           @ slot 6, t = 0
        apply_pair \lanes, 0
        future_tap r4, r4, r5, \hi, \layout           @ slot 7, t = 1
        future_tap r5, r6, r7, \hi, \layout           @ slot 8, t = 2
        apply_pair \lanes, 0
        future_tap r4, r4, r5, \hi, \layout           @ slot 9, t = 3
        future_tap r5, r6, r7, \hi, \layout           @ slot 10, t = 4
        apply_pair \lanes, 0
        ldrd    r2, r3, [sp, #F_OUT0]
        str     r0, [r2, -lr, lsl #2]           @ out[0][count - lr]
        .if \lanes == 2
        str     r1, [r3, -lr, lsl #2]           @ out[1][count - lr]
        .endif
        subs    lr, lr, #1
        bne     .Lposition_\layout\()_\lanes\()_\shift
        b       .Ldone
        .endm

/* The fraction as M = fr << 24 from the position in r10; N set when fr >= 128. */
        .macro  fraction_word shift
        .if \shift != 0
        mov     r10, r10, lsr #\shift
        .endif
        movs    r10, r10, lsl #24
        .endm

/* Slot 0 (ph = 0 only): a = C(1280) at r8 + 1024, b = 0, tap = a + floor(-a fr / 256), then
 * the sums start with it and slots 1, 2 follow. */
        .macro  slot0_sums lanes
        ldr     r4, [r2]
        smmulr  r0, r5, r4                      @ sum0 = R(slot 0, x0[0])
        .if \lanes == 2
        add     r4, r3, #4
        ldr     r4, [r2, r4]                    @ x1[0]
        smmulr  r1, r5, r4                      @ sum1 = R(slot 0, x1[0])
        .endif
        .endm

/* The whole loop for one lane count and one shift, coefficient layout. */
        .macro  positions lanes, shift
.Lposition_0_\lanes\()_\shift:
        ldr     r10, [r12], #4                  @ v
        ldmia   sp, {r2, r3, r8, r9}            @ in[0], lane 1's offset, coef + 1024, coef + 255
        and     r5, r10, #((0xFF >> \shift) << (16 + \shift))
        add     r2, r2, r5, lsr #(14 + \shift)  @ -> in[0][idx]
        .if \shift == 0
        ands    r5, r10, #0xFF00                @ ph << 8; Z when ph = 0
        add     r8, r8, r5, lsr #6              @ -> C(1024 + ph), past t = 4
        sub     r9, r9, r5, lsr #6              @ -> C(255 - ph), future t = 0
        .elseif \shift == 1
        mov     r5, r10, lsr #7
        ands    r5, r5, #0x3FC                  @ 4 ph
        add     r8, r8, r5
        sub     r9, r9, r5
        .else
        ands    r5, r10, #0x3FC00               @ ph << 10
        add     r8, r8, r5, lsr #8
        sub     r9, r9, r5, lsr #8
        .endif
        beq     .Lphase0_0_\lanes\()_\shift
        fraction_word \shift
        bmi     .Lhigh_0_\lanes\()_\shift

        past_tap   r4, r4, r5, 0, 0                    @ slot 1, t = 4
        past_tap   r5, r6, r7, 0, 0                    @ slot 2, t = 3
        apply_pair \lanes, 1
.Lrest_low_0_\lanes\()_\shift:
        rest_of_position \lanes, \shift, 0, 0

.Lhigh_0_\lanes\()_\shift:
        past_tap   r4, r4, r5, 1, 0
        past_tap   r5, r6, r7, 1, 0
        apply_pair \lanes, 1
.Lrest_high_0_\lanes\()_\shift:
        rest_of_position \lanes, \shift, 1, 0

.Lphase0_0_\lanes\()_\shift:
        ldr     r4, [r8, #1024]                 @ a = C(1280); b = C(1281) = 0
        fraction_word \shift
        rsb     r5, r4, #0                      @ d = b - a
        bmi     .Lphase0_high_0_\lanes\()_\shift
        smmla   r5, r5, r10, r4                 @ slot 0 = a + floor(d fr / 256)
        slot0_sums \lanes
        past_tap   r4, r4, r5, 0, 0
        past_tap   r5, r6, r7, 0, 0
        apply_pair \lanes, 0
        b       .Lrest_low_0_\lanes\()_\shift
.Lphase0_high_0_\lanes\()_\shift:
        smmul   r5, r5, r10                     @ slot 0 = b + floor(d (fr - 256) / 256)
        slot0_sums \lanes
        past_tap   r4, r4, r5, 1, 0
        past_tap   r5, r6, r7, 1, 0
        apply_pair \lanes, 0
        b       .Lrest_high_0_\lanes\()_\shift
        .endm

/* The whole loop for one lane count and one shift, slope layout: the pointers of each
 * fraction half come from the frame, past and future one word apart as the pairs need. */
        .macro  slope_positions lanes, shift
.Lposition_1_\lanes\()_\shift:
        ldr     r10, [r12], #4                  @ v
        .if \shift == 0
        ands    r6, r10, #0xFF00                @ ph << 8; Z when ph = 0
        .elseif \shift == 1
        mov     r6, r10, lsr #9
        ands    r6, r6, #0xFF                   @ ph
        .else
        ands    r6, r10, #0x3FC00               @ ph << 10
        .endif
        and     r5, r10, #((0xFF >> \shift) << (16 + \shift))
        beq     .Lphase0_1_\lanes\()_\shift
        fraction_word \shift
        bmi     .Lhigh_1_\lanes\()_\shift
        ldmia   sp, {r2, r3, r8, r9}            @ in[0], lane 1's offset, the pointers for fr < 128
        slope_pointers \lanes, \shift
        past_tap   r4, r4, r5, 0, 1                 @ slot 1, t = 4
        past_tap   r5, r6, r7, 0, 1                 @ slot 2, t = 3
        apply_pair \lanes, 1
.Lrest_low_1_\lanes\()_\shift:
        rest_of_position \lanes, \shift, 0, 1

.Lhigh_1_\lanes\()_\shift:
        add     r4, sp, #F_HIGH
        ldmia   r4, {r2, r3, r8, r9}            @ in[0], lane 1's offset, the pointers for fr >= 128
        slope_pointers \lanes, \shift
        past_tap   r4, r4, r5, 1, 1
        past_tap   r5, r6, r7, 1, 1
        apply_pair \lanes, 1
.Lrest_high_1_\lanes\()_\shift:
        rest_of_position \lanes, \shift, 1, 1

.Lphase0_1_\lanes\()_\shift:
        fraction_word \shift
        bmi     .Lphase0_high_1_\lanes\()_\shift
        ldmia   sp, {r2, r3, r8, r9}
        slope_pointers \lanes, \shift
        ldrd    r4, r5, [r8, r11]               @ slot 0, t = 5: C(1280), D(1280)
        smmla   r5, r5, r10, r4
        slot0_sums \lanes
        past_tap   r4, r4, r5, 0, 1
        past_tap   r5, r6, r7, 0, 1
        apply_pair \lanes, 0
        b       .Lrest_low_1_\lanes\()_\shift
.Lphase0_high_1_\lanes\()_\shift:
        add     r4, sp, #F_HIGH
        ldmia   r4, {r2, r3, r8, r9}
        slope_pointers \lanes, \shift
        ldrd    r4, r5, [r8, r11]               @ slot 0, t = 5: D(1280), C(1281) = 0
        smmla   r5, r4, r10, r5
        slot0_sums \lanes
        past_tap   r4, r4, r5, 1, 1
        past_tap   r5, r6, r7, 1, 1
        apply_pair \lanes, 0
        b       .Lrest_high_1_\lanes\()_\shift
        .endm

/* Slope layout: r2 to in[0][idx] (index field in r5), r8, r9 moved by 8 ph (phase
 * field in r6). */
        .macro  slope_pointers lanes, shift
        add     r2, r2, r5, lsr #(14 + \shift)  @ -> in[0][idx]
        .if \shift == 0
        add     r8, r8, r6, lsr #5              @ past t = 4: pair of 1024 + ph
        sub     r9, r9, r6, lsr #5              @ future t = 0: pair of 255 - ph
        .elseif \shift == 1
        add     r8, r8, r6, lsl #3
        sub     r9, r9, r6, lsl #3
        .else
        add     r8, r8, r6, lsr #7
        sub     r9, r9, r6, lsr #7
        .endif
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
        sub     r3, r3, r2
        sub     r3, r3, #4                      @ in[1] - in[0] - 4 bytes (used for two lanes)
        ldr     r6, [r0, #SRC_OFS_PJOB_LAYOUT]
        cmp     r6, #0
        bne     .Lslope_frame
        add     r4, r1, #(4 * 1024)
        add     r5, r1, #(4 * 255)
        stmia   sp, {r2, r3, r4, r5}            @ in[0], lane 1's offset, coef + 1024, coef + 255
        mov     r11, #1024
        b       .Louts
.Lslope_frame:
        add     r4, r1, #(8 * 1024)             @ pair 1024: C(1024), D(1024)
        add     r5, r1, #(8 * 256)
        sub     r5, r5, #4                      @ pair 255 from its second word: D(255), C(256)
        stmia   sp, {r2, r3, r4, r5}            @ fr < 128
        add     r4, r4, #4
        sub     r5, r5, #4
        add     r7, sp, #F_HIGH
        stmia   r7, {r2, r3, r4, r5}            @ fr >= 128
        mov     r11, #2048
.Louts:
        ldr     r2, [r0, #SRC_OFS_PJOB_OUT]
        ldr     r3, [r0, #(SRC_OFS_PJOB_OUT + 4)]
        add     r2, r2, lr, lsl #2
        add     r3, r3, lr, lsl #2
        strd    r2, r3, [sp, #F_OUT0]           @ out[0] + count, out[1] + count
        ldr     r1, [r0, #SRC_OFS_PJOB_SHIFT]
        ldr     r2, [r0, #SRC_OFS_PJOB_LANES]
        cmp     r2, #2
        addne   r1, r1, #3                      @ body = 6 layout + 3 (one lane) + shift
        add     r1, r1, r6, lsl #2
        add     r1, r1, r6, lsl #1
        add     pc, pc, r1, lsl #2
        nop
        b       .Lposition_0_2_0
        b       .Lposition_0_2_1
        b       .Lposition_0_2_2
        b       .Lposition_0_1_0
        b       .Lposition_0_1_1
        b       .Lposition_0_1_2
        b       .Lposition_1_2_0
        b       .Lposition_1_2_1
        b       .Lposition_1_2_2
        b       .Lposition_1_1_0
        b       .Lposition_1_1_1
        b       .Lposition_1_1_2

        positions 2, 0
        positions 2, 1
        positions 2, 2
        positions 1, 0
        positions 1, 1
        positions 1, 2
        slope_positions 2, 0
        slope_positions 2, 1
        slope_positions 2, 2
        slope_positions 1, 0
        slope_positions 1, 1
        slope_positions 1, 2

.Ldone:
        add     sp, sp, #FRAME
        pop     {r4-r12, pc}
        .size   srcarm_polyphase_lanes, . - srcarm_polyphase_lanes

        .section .note.GNU-stack, "", %progbits
