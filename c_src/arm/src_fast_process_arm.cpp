// Fast path on ARMv6: the routines of asm_arm/src_fast_process_asm.S, bit-identical to the
// plain loop of src_fast_process.cpp, for 16-bit input (8-bit input arrives widened to it)
// and 24-bit input, every output form: one or two channels with the samples in registers,
// more channels with the samples in the job. Both skip through runs of input frames that no
// output reads.
#include <stddef.h>

#include "src_fixed_point.h"
#include "src_kernels.h"
#include "src_zel_offsets.h"

namespace srckern {

// What the routines read and write back (offsets in src_zel_offsets.h).
struct FastJob {
    const void *in;          // frames interleaved input frames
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

// The general routine's job: FastJob's fields up to recip16, then these.
struct FastAnyJob {
    const void *in;
    unsigned char *out;
    int32_t frames;
    int32_t phase13;
    int32_t in13;
    int32_t out13;
    uint32_t recip16;
    int32_t channels;
    int32_t frame_bytes;     // bytes per input frame
    alignas(8) int32_t lanes[SRC_MAX_CHANNELS][2];   // cur, prev scaled by 2^15 (16-bit) or 2^7
};

static_assert(offsetof(FastAnyJob, in) == SRC_OFS_FJOB_IN);
static_assert(offsetof(FastAnyJob, out) == SRC_OFS_FJOB_OUT);
static_assert(offsetof(FastAnyJob, frames) == SRC_OFS_FJOB_FRAMES);
static_assert(offsetof(FastAnyJob, phase13) == SRC_OFS_FJOB_PHASE);
static_assert(offsetof(FastAnyJob, in13) == SRC_OFS_FJOB_IN13);
static_assert(offsetof(FastAnyJob, out13) == SRC_OFS_FJOB_OUT13);
static_assert(offsetof(FastAnyJob, recip16) == SRC_OFS_FJOB_RECIP16);
static_assert(offsetof(FastAnyJob, channels) == SRC_OFS_FANY_CHANNELS);
static_assert(offsetof(FastAnyJob, frame_bytes) == SRC_OFS_FANY_FRAME_BYTES);
static_assert(offsetof(FastAnyJob, lanes) == SRC_OFS_FANY_LANES);

}  // namespace srckern

extern "C" {
void srcarm_fast_lanes1_16_s16(srckern::FastJob *job);
void srcarm_fast_lanes1_16_p24(srckern::FastJob *job);
void srcarm_fast_lanes1_16_w24(srckern::FastJob *job);
void srcarm_fast_lanes1_24_s16(srckern::FastJob *job);
void srcarm_fast_lanes1_24_p24(srckern::FastJob *job);
void srcarm_fast_lanes1_24_w24(srckern::FastJob *job);
void srcarm_fast_lanes2_16_s16(srckern::FastJob *job);
void srcarm_fast_lanes2_16_p24(srckern::FastJob *job);
void srcarm_fast_lanes2_16_w24(srckern::FastJob *job);
void srcarm_fast_lanes2_24_s16(srckern::FastJob *job);
void srcarm_fast_lanes2_24_p24(srckern::FastJob *job);
void srcarm_fast_lanes2_24_w24(srckern::FastJob *job);
void srcarm_fast_any_16_s16(srckern::FastAnyJob *job);
void srcarm_fast_any_16_p24(srckern::FastAnyJob *job);
void srcarm_fast_any_16_w24(srckern::FastAnyJob *job);
void srcarm_fast_any_24_s16(srckern::FastAnyJob *job);
void srcarm_fast_any_24_p24(srckern::FastAnyJob *job);
void srcarm_fast_any_24_w24(srckern::FastAnyJob *job);
}

namespace srckern {

namespace {

// Whether every word of n lies in the 24-bit range: w + 2^23 below 2^24 for each, so for their
// OR. Four words a turn keep the loop's own instructions small beside the words'.
bool words_in_24bit_range(const int32_t *w, int32_t n)
{
    uint32_t bits = 0;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        bits |= (static_cast<uint32_t>(w[i]) + 0x800000u) | (static_cast<uint32_t>(w[i + 1]) + 0x800000u) |
                (static_cast<uint32_t>(w[i + 2]) + 0x800000u) | (static_cast<uint32_t>(w[i + 3]) + 0x800000u);
    }
    for (; i < n; ++i)
        bits |= static_cast<uint32_t>(w[i]) + 0x800000u;
    return bits < (1u << 24);
}

// recip = floor(2^32 / out_rate) + 1 from a 32-bit division: 2^32 = q out_rate + rem + 1
// with q, rem the quotient and remainder of 2^32 - 1, so floor(2^32 / out_rate) is q, or
// q + 1 when rem + 1 reaches out_rate (a rate dividing 2^32).
uint32_t reciprocal(int32_t out_rate)
{
    const auto rate = static_cast<uint32_t>(out_rate);
    const uint32_t q = UINT32_MAX / rate;
    return q + (UINT32_MAX - q * rate == rate - 1 ? 1u : 0u) + 1u;
}

using LanesRoutine = void (*)(FastJob *);

// The routine for the lane count, input width and output form (chosen by branches, not a
// table of addresses, which the shared library would have to relocate).
LanesRoutine lanes_routine(int32_t channels, bool wide, const src_state &st)
{
    const bool s16 = st.out_width == 16;
    const bool p24 = !s16 && st.pack24 == 1;
    if (channels == 1) {
        if (wide)
            return s16 ? srcarm_fast_lanes1_24_s16 : (p24 ? srcarm_fast_lanes1_24_p24 : srcarm_fast_lanes1_24_w24);
        return s16 ? srcarm_fast_lanes1_16_s16 : (p24 ? srcarm_fast_lanes1_16_p24 : srcarm_fast_lanes1_16_w24);
    }
    if (wide)
        return s16 ? srcarm_fast_lanes2_24_s16 : (p24 ? srcarm_fast_lanes2_24_p24 : srcarm_fast_lanes2_24_w24);
    return s16 ? srcarm_fast_lanes2_16_s16 : (p24 ? srcarm_fast_lanes2_16_p24 : srcarm_fast_lanes2_16_w24);
}

bool fast_lanes(const src_state &st, unsigned char *out, FastResult *result)
{
    const int32_t channels = st.channels;
    const bool wide = st.in_width == 24;
    FastJob job{st.in_ptr,          out,
                st.frame_len,       st.fast_phase * 8192,
                st.in_rate * 8192,  st.out_rate * 8192,
                reciprocal(st.out_rate) * 16, {st.fast_cur[0], st.fast_cur[1]},
                {st.fast_prev[0], st.fast_prev[1]}};
    lanes_routine(channels, wide, st)(&job);
    result->phase = job.phase13 / 8192;
    for (int32_t ch = 0; ch < channels; ++ch) {
        result->cur[ch] = job.cur[ch];
        result->prev[ch] = job.prev[ch];
    }
    result->out_bytes = static_cast<int32_t>(job.out - out);
    return true;
}

bool fast_general(const src_state &st, unsigned char *out, FastResult *result)
{
    const int32_t channels = st.channels;
    const bool wide = st.in_width == 24;
    const int32_t scale = wide ? 7 : 15;   // prev is carried times 2^scale
    using Routine = void (*)(FastAnyJob *);
    Routine routine;
    if (st.out_width == 16)
        routine = wide ? srcarm_fast_any_24_s16 : srcarm_fast_any_16_s16;
    else if (st.pack24 == 1)
        routine = wide ? srcarm_fast_any_24_p24 : srcarm_fast_any_16_p24;
    else
        routine = wide ? srcarm_fast_any_24_w24 : srcarm_fast_any_16_w24;
    FastAnyJob job{};
    job.in = st.in_ptr;
    job.out = out;
    job.frames = st.frame_len;
    job.phase13 = st.fast_phase * 8192;
    job.in13 = st.in_rate * 8192;
    job.out13 = st.out_rate * 8192;
    job.recip16 = reciprocal(st.out_rate) * 16;
    job.channels = channels;
    job.frame_bytes = channels * (wide ? 4 : 2);
    for (int32_t ch = 0; ch < channels; ++ch) {
        job.lanes[ch][0] = st.fast_cur[ch];
        job.lanes[ch][1] = static_cast<int32_t>(static_cast<uint32_t>(st.fast_prev[ch]) << scale);
    }
    routine(&job);
    result->phase = job.phase13 / 8192;
    for (int32_t ch = 0; ch < channels; ++ch) {
        result->cur[ch] = job.lanes[ch][0];
        result->prev[ch] = job.lanes[ch][1] >> scale;
    }
    result->out_bytes = static_cast<int32_t>(job.out - out);
    return true;
}

}  // namespace

bool fast_process(const src_state &st, unsigned char *out, FastResult *result)
{
    const int32_t channels = st.channels;
    if (st.out_width != 16 && st.out_width != 24)
        return false;
    // The routines keep the stored samples in their input range: 16-bit samples, or 24-bit
    // words for 24-bit input. Any other stored word is left to the plain loop. The process
    // call has checked rates, channels and the accumulator in [-in_rate, 0], so every scaled
    // value below stays inside its word.
    const bool wide = st.in_width == 24;
    const int32_t lo = wide ? -8388608 : INT16_MIN;
    const int32_t hi = wide ? 8388607 : INT16_MAX;
    for (int32_t ch = 0; ch < channels; ++ch) {
        if (!srcfx::in_range(st.fast_cur[ch], lo, hi) || !srcfx::in_range(st.fast_prev[ch], lo, hi))
            return false;
    }
    // The routines' arithmetic needs 24-bit words in the 24-bit range; a call with any other
    // word is left to the plain loop, before anything is written.
    if (wide && !words_in_24bit_range(static_cast<const int32_t *>(st.in_ptr), st.frame_len * channels))
        return false;
    if (channels <= 2)
        return fast_lanes(st, out, result);
    return fast_general(st, out, result);
}

}  // namespace srckern
