// ARMv6 forms of the standard chain's hot stages (ARM11 builds with SRC_ZEL_ARM_OPT).
//
// Each routine does what the plain code of its stage does after the stage's checks, with every
// output bit and every byte of state identical. It returns false, touching nothing, where it
// does not apply; the stage then runs its plain code. Without SRC_ZEL_ARM_OPT the declarations
// are inline stubs that decline, so the stages compile to their plain code alone. The plain
// code stays the reference: tests/unit/test_arm_opt_*.cpp run both on random data, extreme
// words included, and compares every byte.
#ifndef SRC_ARM_OPT_H
#define SRC_ARM_OPT_H

#include "src_zel_internal.h"

#if defined(SRC_ZEL_ARM_OPT)
extern "C" {
// asm_arm/src_output_asm.S
void srcarm_pack16(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out);
// asm_arm/src_dsl_asm.S
void srcarm_offset_words(int32_t *dst, const int32_t *src, int32_t n, int32_t offset);
}
#endif

namespace srcarm {

#if defined(SRC_ZEL_ARM_OPT)
inline constexpr bool kEnabled = true;

// Polyphase stage after its checks (pos_count > 0): pos_count positions from read_idx on
// (wrapping at list_size), input stage 0, 1 or 2 (x2, x1, /2 position split; larger values
// split as /2); writes the outputs, the kernel area, and the read index after the last
// position into *next_read_idx. Applies to a prototype of 1281 entries (coef_num).
bool polyphase(const src_polyphase_ctx &poly, int32_t pos_count, int32_t input_stage, int32_t channels,
               int32_t read_idx, int32_t list_size, const int32_t *pos_list, int32_t *const *in_bufs,
               int32_t *const *out_bufs, int32_t *next_read_idx);

// Packing of the 16-bit layout after the stage's checks (count >= 0, channels 1..8).
inline bool pack16(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out)
{
    srcarm_pack16(in, count, channels, out);
    return true;
}

// The schedule step's loop over the step table after the step's checks: step_count positions
// step_table[k] + carry appended to the circular list, write_idx moved on, *last the final
// one (0 when there are none). Applies to a write index inside the list.
bool schedule_positions(src_dsl_ctx &sched, int32_t *last);

// Fast path after its checks: the whole call (outputs, out_bytes, fast_phase, fast_cur,
// fast_prev) for 16-bit (or widened 8-bit) input and 16-bit output, one or two channels.
bool fast_process(src_mem_table &table, src_state &st, unsigned char *out);
#else
inline constexpr bool kEnabled = false;

inline bool polyphase(const src_polyphase_ctx &, int32_t, int32_t, int32_t, int32_t, int32_t, const int32_t *,
                      int32_t *const *, int32_t *const *, int32_t *)
{
    return false;
}

inline bool pack16(int32_t *const *, int32_t, int32_t, uint8_t *)
{
    return false;
}

inline bool schedule_positions(src_dsl_ctx &, int32_t *)
{
    return false;
}

inline bool fast_process(src_mem_table &, src_state &, unsigned char *)
{
    return false;
}
#endif

}  // namespace srcarm

#endif  // SRC_ARM_OPT_H
