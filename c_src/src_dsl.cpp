// Output phase schedule: where in each block the polyphase stage produces a sample.
//
// A position is an offset into the current block in units of 2^-24 block. Over the
// stream the output instants form one arithmetic progression with a fixed step; each
// block receives the members that fall into its span, relative to its start. All
// divisions happen once when the schedule is sized and built; a block only adds.
#include "src_reference.h"
#include "src_fixed_point.h"
#include "src_kernels.h"
#include "src_zel_internal.h"

namespace {

constexpr int32_t kSpan = INT32_C(1) << 24;  // one block

// Rate at which the polyphase stage produces, from the output stage.
int32_t polyphase_rate(int32_t out_rate, int32_t path_code)
{
    switch (srcfx::output_stage(path_code)) {
    case srcfx::kOutputUp2: return out_rate / 2;
    case srcfx::kOutputDown2: return out_rate * 2;
    default: return out_rate;
    }
}

// step = in_rate * 2^24 / rate / frame_len, two truncating 64-bit divisions.
int32_t schedule_step(int32_t frame_len, int32_t in_rate, int32_t out_rate, int32_t path_code)
{
    const int64_t scaled = static_cast<int64_t>(in_rate) << 24;
    return static_cast<int32_t>(scaled / polyphase_rate(out_rate, path_code) / frame_len);
}

// Number of multiples k * step (k >= 1) below one span.
int16_t step_count_of(int32_t step)
{
    int16_t count = 0;
    for (int32_t sum = step; sum < kSpan; sum += step) {
        ++count;
    }
    return count;
}

// The checks shared by sizing and building, in their order.
int32_t check_schedule_args(int32_t frame_len, int32_t in_rate, int32_t out_rate, int32_t path_code)
{
    if (!srcfx::in_range(frame_len, SRC_MIN_FRAME_LEN, SRC_MAX_FRAME_LEN)) return SRC_ERR_FRAME_LEN;
    if (!srcfx::in_range(in_rate, SRC_MIN_RATE, SRC_MAX_RATE)) return SRC_ERR_IN_RATE;
    if (!srcfx::in_range(out_rate, SRC_MIN_RATE, SRC_MAX_RATE)) return SRC_ERR_OUT_RATE;
    if (path_code < 0) return SRC_ERR_STATE;
    return SRC_OK;
}

// A block appends step_count or step_count + 1 positions and reports that count in 16 bits;
// the list index is 16 bits too. So step_count + 1 and every index into the list must fit
// 16 bits, the list must hold a whole block (or positions not yet read are overwritten), and
// the write index must lie inside the list. A built schedule has step_count of at most 1536
// and list_size = step_count + 4; a context handed over by other means may have anything.
constexpr int32_t kMaxStepCount = INT16_MAX - 4;

bool counts_fit(const src_dsl_ctx &sched)
{
    return sched.step_count <= kMaxStepCount && sched.list_size <= INT16_MAX &&
           sched.list_size >= sched.step_count + 1 && sched.write_idx >= 0 &&
           sched.write_idx < sched.list_size;
}

void append_position(src_dsl_ctx *sched, int32_t position)
{
    sched->pos_list[sched->write_idx] = position;
    int32_t next = sched->write_idx + 1;
    if (next >= sched->list_size) next = 0;
    sched->write_idx = static_cast<int16_t>(next);
}

}  // namespace

extern "C" {

// Sizes of the step table and the position list, both step_count + 4 entries.
int32_t src_dsl_buffersize_calc(int32_t frame_len, int32_t in_rate, int32_t out_rate,
                                int32_t path_code, int32_t *table_size_out, int32_t *list_size_out)
{
    const int32_t rc = check_schedule_args(frame_len, in_rate, out_rate, path_code);
    if (rc != SRC_OK) return rc;
    if (table_size_out == nullptr || list_size_out == nullptr) return SRC_ERR_NULL;
    const int32_t size = step_count_of(schedule_step(frame_len, in_rate, out_rate, path_code)) + 4;
    *table_size_out = size;
    *list_size_out = size;
    return SRC_OK;
}

// Builds the schedule in the caller's two areas. The context's table_size and list_size
// must already hold the sizes from src_dsl_buffersize_calc: they bound the clearing.
int32_t src_dsl_init(int32_t frame_len, int32_t in_rate, int32_t out_rate, int32_t path_code,
                     src_dsl_ctx *sched, int32_t *step_table, int32_t *pos_list)
{
    const int32_t rc = check_schedule_args(frame_len, in_rate, out_rate, path_code);
    if (rc != SRC_OK) return rc;
    if (sched == nullptr || step_table == nullptr || pos_list == nullptr) return SRC_ERR_NULL;

    sched->step_table = step_table;
    sched->pos_list = pos_list;
    for (int32_t i = 0; i < sched->table_size; ++i) step_table[i] = 0;
    for (int32_t i = 0; i < sched->list_size; ++i) pos_list[i] = 0;

    const int32_t step = schedule_step(frame_len, in_rate, out_rate, path_code);
    const int16_t count = step_count_of(step);
    for (int32_t k = 0; k < count; ++k) step_table[k] = (k + 1) * step;

    sched->step_count = count;
    sched->step = step;
    sched->read_idx = 0;
    sched->write_idx = 0;
    sched->carry = 0;
    return SRC_OK;
}

}  // extern "C"

namespace {

// Appends one block's positions to the list and reports how many (step_count or one more).
// The rates are only range-checked. With kUseKernels the step table's positions are written
// by the stage's kernel where it applies (src_kernels.h; bit-identical) and this function
// moves the write index, else the plain loop writes them, which is the definition. The
// kernel gets a write index inside the list only: the plain loop writes at the stored index
// whatever it is.
template <bool kUseKernels>
int32_t step_operation(src_dsl_ctx *sched, int32_t in_rate, int32_t out_rate, int16_t *n_out)
{
    if (sched == nullptr) return SRC_ERR_NULL;
    if (!srcfx::in_range(in_rate, SRC_MIN_RATE, SRC_MAX_RATE)) return SRC_ERR_IN_RATE;
    if (!srcfx::in_range(out_rate, SRC_MIN_RATE, SRC_MAX_RATE)) return SRC_ERR_OUT_RATE;
    if (n_out == nullptr) return SRC_ERR_NULL;
    if (sched->step_count < 0) return SRC_ERR_STATE;
    if (sched->pos_list == nullptr || sched->step_table == nullptr) return SRC_ERR_NULL;
    if (sched->step < 0) return SRC_ERR_STATE;
    if (!counts_fit(*sched)) return SRC_ERR_STATE;

    int32_t last = 0;
    const int32_t steps = sched->step_count;
    const int32_t size = sched->list_size;
    const int32_t w = sched->write_idx;
    if (kUseKernels && srcfx::in_range(w, 0, size - 1) &&
        srckern::entry::schedule_positions(sched->step_table, steps, sched->carry, sched->pos_list, size, w)) {
        int32_t next = w;
        for (int32_t left = steps; left > 0;) {
            const int32_t run = left < size - next ? left : size - next;
            left -= run;
            next += run;
            if (next == size) next = 0;
        }
        sched->write_idx = static_cast<int16_t>(next);
        if (steps > 0) last = srcfx::wrap_add(sched->step_table[steps - 1], sched->carry);
    } else {
        for (int32_t k = 0; k < steps; ++k) {
            last = srcfx::wrap_add(sched->step_table[k], sched->carry);
            append_position(sched, last);
        }
    }
    int32_t count = steps;
    // Sums wrap like the ones above: a context carried through valid blocks keeps every
    // value far from the 32-bit limits, and any other context must still not overflow.
    const int32_t next = srcfx::wrap_add(last, sched->step);
    if (next < kSpan) {
        // One more instant fits before the block ends.
        append_position(sched, next);
        ++count;
        sched->carry = srcfx::wrap_add(next, -kSpan);
    } else {
        sched->carry = srcfx::wrap_add(last, -kSpan);
    }
    *n_out = static_cast<int16_t>(count);
    return SRC_OK;
}

}  // namespace

namespace srcfx {

int32_t dsl_proc_reference(src_dsl_ctx *sched, int32_t in_rate, int32_t out_rate, int16_t *n_out)
{
    return step_operation<false>(sched, in_rate, out_rate, n_out);
}

}  // namespace srcfx

extern "C" {

int32_t src_dsl_proc(src_dsl_ctx *sched, int32_t in_rate, int32_t out_rate, int16_t *n_out)
{
    return step_operation<true>(sched, in_rate, out_rate, n_out);
}

}  // extern "C"
