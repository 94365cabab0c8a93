// ARMv6 forms of the standard chain's hot stages (ARM11 builds with SRC_ZEL_ARM_OPT).
//
// Each routine does what the plain code of its stage does after the stage's checks, with every
// output bit and every byte of state identical. It returns false, touching nothing, where it
// does not apply; the stage then runs its plain code. Without SRC_ZEL_ARM_OPT the declarations
// are inline stubs that decline, so the stages compile to their plain code alone. The plain
// code stays the reference: tests/unit/test_arm_opt.cpp runs both on random data, extreme
// words included, and compares every byte.
#ifndef SRC_ARM_OPT_H
#define SRC_ARM_OPT_H

#include "src_zel_internal.h"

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
#else
inline constexpr bool kEnabled = false;

inline bool polyphase(const src_polyphase_ctx &, int32_t, int32_t, int32_t, int32_t, int32_t, const int32_t *,
                      int32_t *const *, int32_t *const *, int32_t *)
{
    return false;
}
#endif

}  // namespace srcarm

#endif  // SRC_ARM_OPT_H
