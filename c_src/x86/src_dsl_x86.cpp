// Vector kernel of the schedule step, bit-identical to the plain loop of src_dsl.cpp: the
// positions step_table[k] + carry (wrapping), k < count, written into the circular list from
// write_idx on. Up to list_size positions wrap at most once, so they form two runs of
// consecutive entries, each written a vector at a time; more positions than the list holds
// are left to the plain loop.
#include "src_kernels.h"

#include "src_vec_x86.h"

namespace srckern::SRCKERN_X86_LEVEL {
namespace {

void positions(const int32_t *steps, int32_t n, vec::type carry, int32_t *dst)
{
    int32_t k = 0;
    for (; k + vec::lanes <= n; k += vec::lanes) vec::store(dst + k, vec::add(vec::load(steps + k), carry));
    if (k < n) {
        int32_t tail[vec::lanes];
        for (int32_t i = 0; i < vec::lanes; ++i) tail[i] = k + i < n ? steps[k + i] : 0;
        vec::store(tail, vec::add(vec::load(tail), carry));
        for (int32_t i = 0; k + i < n; ++i) dst[k + i] = tail[i];
    }
}

}  // namespace

bool schedule_positions(const int32_t *step_table, int32_t count, int32_t carry, int32_t *pos_list,
                        int32_t list_size, int32_t write_idx)
{
    if (count < 0 || count > list_size || write_idx < 0 || write_idx >= list_size) return false;
    const int32_t first_run = list_size - write_idx < count ? list_size - write_idx : count;
    const vec::type c = vec::set1(carry);
    positions(step_table, first_run, c, pos_list + write_idx);
    positions(step_table + first_run, count - first_run, c, pos_list);
    return true;
}

}  // namespace srckern::SRCKERN_X86_LEVEL
