// Schedule step on ARMv6: the step table's positions go into the circular list in at most a
// few runs that do not wrap, each written by srcarm_offset_words (asm_arm/src_dsl_asm.S),
// instead of one position and one wrap test at a time. Bit-identical to the plain loop of
// src_dsl.cpp: the same values in the same slots.
#include "src_kernels.h"

extern "C" void srcarm_offset_words(int32_t *dst, const int32_t *src, int32_t n, int32_t offset);

namespace srckern {

bool schedule_positions(const int32_t *step_table, int32_t count, int32_t carry, int32_t *pos_list,
                        int32_t list_size, int32_t write_idx)
{
    int32_t w = write_idx;
    for (int32_t k = 0; k < count;) {
        const int32_t run = count - k < list_size - w ? count - k : list_size - w;
        srcarm_offset_words(pos_list + w, step_table + k, run, carry);
        k += run;
        w += run;
        if (w == list_size)
            w = 0;
    }
    return true;
}

}  // namespace srckern
