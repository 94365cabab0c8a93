// Fast path on ARMv6: 16-bit input (8-bit input arrives widened to it) to 16-bit output, one
// or two channels, by the routines of asm_arm/src_fast_process_asm.S, bit-identical to the plain loop
// of src_fast_process.cpp. Other forms and channel counts run that loop.
#include <stddef.h>

#include "src_fixed_point.h"
#include "src_kernels.h"
#include "src_zel_offsets.h"

namespace srckern {

// What the routines read and write back (offsets in src_zel_offsets.h).
struct FastJob {
    const void *in;          // frames interleaved 16-bit frames
    unsigned char *out;      // in: the first output byte; out: one past the last written
    int32_t frames;          // frame_len (nothing is consumed below 1)
    int32_t phase13;         // the accumulator times 2^13, in and out
    int32_t in13;            // in_rate times 2^13
    int32_t out13;           // out_rate times 2^13
    uint32_t recip16;        // floor(2^32 / out_rate) + 1, times 16
    int32_t cur[2];          // fast_cur of each channel, in and out
    int32_t prev[2];         // fast_prev of each channel, in and out
};

static_assert(offsetof(FastJob, in) == SRC_OFS_FJOB_IN);
static_assert(offsetof(FastJob, out) == SRC_OFS_FJOB_OUT);
static_assert(offsetof(FastJob, frames) == SRC_OFS_FJOB_FRAMES);
static_assert(offsetof(FastJob, phase13) == SRC_OFS_FJOB_PHASE);
static_assert(offsetof(FastJob, in13) == SRC_OFS_FJOB_IN13);
static_assert(offsetof(FastJob, out13) == SRC_OFS_FJOB_OUT13);
static_assert(offsetof(FastJob, recip16) == SRC_OFS_FJOB_RECIP16);
static_assert(offsetof(FastJob, cur) == SRC_OFS_FJOB_CUR);
static_assert(offsetof(FastJob, prev) == SRC_OFS_FJOB_PREV);

}  // namespace srckern

extern "C" {
void srcarm_fast16_mono(srckern::FastJob *job);
void srcarm_fast16_stereo(srckern::FastJob *job);
}

namespace srckern {

bool fast_process(const src_state &st, unsigned char *out, FastResult *result)
{
    const int32_t channels = st.channels;
    if (st.out_width != 16 || st.in_width == 24 || channels > 2)
        return false;
    // The routines keep samples scaled by 2^15 in a word: the 16-bit samples the plain loop
    // stores. Any other stored word is left to that loop.
    for (int32_t ch = 0; ch < channels; ++ch) {
        if (!srcfx::in_range(st.fast_cur[ch], INT16_MIN, INT16_MAX) ||
            !srcfx::in_range(st.fast_prev[ch], INT16_MIN, INT16_MAX))
            return false;
    }
    // The process call has checked rates, channels and the accumulator in [-in_rate, 0]:
    // every value below stays inside its word.
    // recip = floor(2^32 / out_rate) + 1 from a 32-bit division: 2^32 = q out_rate + rem + 1
    // with q, rem the quotient and remainder of 2^32 - 1, so floor(2^32 / out_rate) is q,
    // or q + 1 when rem + 1 reaches out_rate (a rate dividing 2^32).
    const auto rate = static_cast<uint32_t>(st.out_rate);
    const uint32_t q = UINT32_MAX / rate;
    const uint32_t recip = q + (UINT32_MAX - q * rate == rate - 1 ? 1u : 0u) + 1u;
    FastJob job{st.in_ptr,          out,
                st.frame_len,       st.fast_phase * 8192,
                st.in_rate * 8192,  st.out_rate * 8192,
                recip * 16,         {st.fast_cur[0], st.fast_cur[1]},
                {st.fast_prev[0], st.fast_prev[1]}};
    if (channels == 2)
        srcarm_fast16_stereo(&job);
    else
        srcarm_fast16_mono(&job);
    result->phase = job.phase13 / 8192;
    for (int32_t ch = 0; ch < channels; ++ch) {
        result->cur[ch] = job.cur[ch];
        result->prev[ch] = job.prev[ch];
    }
    result->out_bytes = static_cast<int32_t>(job.out - out);
    return true;
}

}  // namespace srckern
