// Polyphase stage on ARMv6: the block loop around the assembly routine of
// asm_arm/src_polyfilter_asm.S, bit-identical to the plain loops of src_polyfilter.cpp.
//
// The plain loops go position by position, building the kernel once and applying it to every
// channel. Here the channels go in pairs (and a last single one): the routine takes one run of
// positions that does not wrap in the circular list and one or two channels, and forms each
// kernel tap right where its products are taken, so no kernel is stored per position. A list
// wrap splits the block into runs. The stage then gives the kernel area and the read index the
// values the plain loops leave. Every output value is the same sum of the same rounded
// products; only the order in which outputs are written differs. The routine reads the
// coefficients of any table of 1281 entries, the library's own included.
#include <stddef.h>

#include "src_kernels.h"
#include "src_zel_offsets.h"

namespace srckern {

// What srcarm_polyphase_lanes reads (offsets in src_zel_offsets.h).
struct PolyJob {
    const int32_t *pos;      // count positions, in list order, without wrap
    int32_t count;           // 1 or more
    const int32_t *coef;     // src_polyphase_coef
    int32_t shift;           // 0 x2, 1 x1, 2 /2 input stage
    int32_t lanes;           // 1 or 2
    const int32_t *in[2];    // per lane: the block's input buffer (in[1] unused for one lane)
    int32_t *out[2];         // per lane: where the output of pos[0] goes
};

static_assert(offsetof(PolyJob, pos) == SRC_OFS_PJOB_POS);
static_assert(offsetof(PolyJob, count) == SRC_OFS_PJOB_COUNT);
static_assert(offsetof(PolyJob, coef) == SRC_OFS_PJOB_COEF);
static_assert(offsetof(PolyJob, shift) == SRC_OFS_PJOB_SHIFT);
static_assert(offsetof(PolyJob, lanes) == SRC_OFS_PJOB_LANES);
static_assert(offsetof(PolyJob, in) == SRC_OFS_PJOB_IN);
static_assert(offsetof(PolyJob, out) == SRC_OFS_PJOB_OUT);

}  // namespace srckern

extern "C" void srcarm_polyphase_lanes(const srckern::PolyJob *job);

namespace srckern {

bool polyphase(const int32_t *coef, int32_t coef_num, int32_t shift, int32_t pos_count, int32_t channels,
               int32_t read_idx, int32_t list_size, const int32_t *pos_list, int32_t *const *in_bufs,
               int32_t *const *out_bufs)
{
    // The routine takes the farthest past tap to be zero for every phase but 0, which holds
    // when entry 1280 is the last.
    if (coef_num != SRC_POLY_COEF_NUM)
        return false;
    // The table is read as it stands: a copy as slope pairs (each entry with its difference
    // to the next) would save the SUB of each tap but add 10 KB to every call's working set,
    // which then no longer fits the ARM1176's 16 KiB data cache on the polyphase paths.
    PolyJob job;
    job.coef = coef;
    job.shift = shift;
    job.lanes = 2;
    for (int32_t done = 0; done < pos_count;) {
        job.pos = pos_list + read_idx;
        job.count = pos_count - done < list_size - read_idx ? pos_count - done : list_size - read_idx;
        for (int32_t ch = 0; ch < channels; ch += 2) {
            job.in[0] = in_bufs[ch];
            job.out[0] = out_bufs[ch] + done;
            if (ch + 1 < channels) {
                job.in[1] = in_bufs[ch + 1];
                job.out[1] = out_bufs[ch + 1] + done;
            } else {
                job.lanes = 1;
                job.in[1] = nullptr;
                job.out[1] = nullptr;
            }
            srcarm_polyphase_lanes(&job);
        }
        job.lanes = 2;
        done += job.count;
        read_idx += job.count;
        if (read_idx == list_size)
            read_idx = 0;
    }
    return true;
}

}  // namespace srckern
