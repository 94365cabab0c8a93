// Schedule step on ARMv6: the step table's positions go into the circular list in at most a
// few runs that do not wrap, each written by srcarm_offset_words (asm_arm/src_dsl_asm.S),
// instead of one position and one wrap test at a time. Bit-identical to the plain loop of
// src_dsl.cpp: the same values in the same slots, the same write index and last position.
#include "src_arm_opt.h"
#include "src_fixed_point.h"

namespace srcarm {

bool schedule_positions(src_dsl_ctx &sched, int32_t *last)
{
    const int32_t count = sched.step_count;
    const int32_t size = sched.list_size;
    int32_t w = sched.write_idx;
    // The plain loop writes at the stored index whatever it is; only an index inside the
    // list is a state that loop leaves well defined.
    if (w < 0 || w >= size)
        return false;
    for (int32_t k = 0; k < count;) {
        const int32_t run = count - k < size - w ? count - k : size - w;
        srcarm_offset_words(sched.pos_list + w, sched.step_table + k, run, sched.carry);
        k += run;
        w += run;
        if (w == size)
            w = 0;
    }
    sched.write_idx = static_cast<int16_t>(w);
    *last = count > 0 ? srcfx::wrap_add(sched.step_table[count - 1], sched.carry) : 0;
    return true;
}

}  // namespace srcarm
