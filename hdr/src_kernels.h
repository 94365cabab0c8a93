// Optional kernels of the stages: the x86-64 vector forms and the ARMv6 forms, one interface.
//
// A stage is its plain C++ definition (c_src/src_<stage>.cpp). After its checks, and after
// any carry of earlier outputs, the stage offers the arithmetic to its kernel entry below; a
// kernel either does all of it over the buffers it is given and returns true, or touches
// nothing and returns false, and the stage then runs its plain loops. Either way the stage
// itself then moves its positions and stores what it keeps in its context (write position,
// read index, kernel area, parity, counts), so no kernel repeats a side effect of the plain
// code. Every kernel is bit-identical to the plain loops it replaces; each stage's
// differential test runs both on the same inputs and compares every byte.
//
// How a kernel plugs in:
//  - write it in c_src/x86/src_<stage>_x86.cpp (namespace srckern::SRCKERN_X86_LEVEL; the file
//    is compiled once per x86 level) or c_src/arm/src_<stage>_arm.cpp (namespace srckern),
//    with the signature declared here;
//  - mark the entry as provided in the table just below for its target;
//  - on x86-64, add its resolver line to c_src/x86/src_kernels_x86.cpp, which binds each
//    entry to one level when the library is loaded;
//  - add its row to the stage's differential test (tests/unit/test_<stage>_kernels.cpp).
// The stage's code does not change: an entry that its target does not provide is the
// declining inline stub at the end of this file, which the compiler removes.
#ifndef SRC_KERNELS_H
#define SRC_KERNELS_H

#include "src_zel_internal.h"

// Which entries the build provides (1) and which decline (0). x86-64 kernels exist at every
// level (plain, SSE4.1, AVX2) and are chosen at load time; ARMv6 forms by their switches.
#if defined(SRC_ZEL_X86_KERNELS)
#define SRCKERN_UP2_PREFILTER   1
#define SRCKERN_PREFILTER       1
#define SRCKERN_DOWN2_PREFILTER 1
#define SRCKERN_POSTFILTERS     1
#define SRCKERN_POLYPHASE       1
#define SRCKERN_PACK16          1
#define SRCKERN_PACK24          0
#define SRCKERN_SCHEDULE        1
#define SRCKERN_FAST_PROCESS    0
#elif defined(TGT_CPU_ARM11)
#if defined(PRE_UP2_OPT_ASM)
#define SRCKERN_UP2_PREFILTER   1
#else
#define SRCKERN_UP2_PREFILTER   0
#endif
#if defined(SRC_ZEL_ARM_OPT)
#define SRCKERN_PREFILTER       1
#define SRCKERN_DOWN2_PREFILTER 1
#define SRCKERN_POSTFILTERS     1
#define SRCKERN_POLYPHASE       1
#define SRCKERN_PACK16          1
#define SRCKERN_PACK24          1
#define SRCKERN_SCHEDULE        1
#define SRCKERN_FAST_PROCESS    1
#else
#define SRCKERN_PREFILTER       0
#define SRCKERN_DOWN2_PREFILTER 0
#define SRCKERN_POSTFILTERS     0
#define SRCKERN_POLYPHASE       0
#define SRCKERN_PACK16          0
#define SRCKERN_PACK24          0
#define SRCKERN_SCHEDULE        0
#define SRCKERN_FAST_PROCESS    0
#endif
#else
#define SRCKERN_UP2_PREFILTER   0
#define SRCKERN_PREFILTER       0
#define SRCKERN_DOWN2_PREFILTER 0
#define SRCKERN_POSTFILTERS     0
#define SRCKERN_POLYPHASE       0
#define SRCKERN_PACK16          0
#define SRCKERN_PACK24          0
#define SRCKERN_SCHEDULE        0
#define SRCKERN_FAST_PROCESS    0
#endif

namespace srckern {

// What the fast path carries from one call to the next, as a kernel leaves it: the stage
// stores it in the state (fast_phase, fast_cur, fast_prev of the first `channels` channels)
// and the byte count in the table.
struct FastResult {
    int32_t out_bytes;
    int32_t phase;
    int32_t cur[SRC_MAX_CHANNELS];
    int32_t prev[SRC_MAX_CHANNELS];
};

// ---- the entries ----------------------------------------------------------------------------
//
// Input-side filters (src_prefilter.cpp), after the checks and the carry of the last ten
// outputs: count frames (32..128, even for /2) of width 16 or 24 from the interleaved in,
// channels 1..8; each channel's ring (ctx.hist[ch]) walked from ctx.pos as the plain loops walk
// it, and the outputs written from out[ch][10] on. ctx.pos itself is the stage's to move.
#if SRCKERN_UP2_PREFILTER
bool up2_prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                   int32_t *const *out);
#endif
#if SRCKERN_PREFILTER
bool prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
               int32_t *const *out);
#endif
#if SRCKERN_DOWN2_PREFILTER
bool down2_prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                     int32_t *const *out);
#endif

// Output-side filters (src_postfilter.cpp): count samples per channel (0 or more, any
// number), sample k of channel ch at src[ch][k * stride]: int16 samples of the interleaved
// block (16) or 24-bit words of the block and stage samples (32). The rings walk from ctx.pos,
// and /2 keeps the samples whose phase (`phase`, 0 or 1, plus their index) is even. out[ch]
// receives 2 count (x2) or the kept count (/2) samples; for /2 it may be the channel's input
// array. ctx.pos, the parity and the count are the stage's to store.
#if SRCKERN_POSTFILTERS
bool up2_postfilter16(const src_postfilter_ctx &ctx, int32_t count, int32_t channels, const int16_t *const *src,
                      int32_t stride, int32_t *const *out);
bool up2_postfilter32(const src_postfilter_ctx &ctx, int32_t count, int32_t channels, const int32_t *const *src,
                      int32_t stride, int32_t *const *out);
bool down2_postfilter16(const src_postfilter_ctx &ctx, int32_t count, int32_t phase, int32_t channels,
                        const int16_t *const *src, int32_t stride, int32_t *const *out);
bool down2_postfilter32(const src_postfilter_ctx &ctx, int32_t count, int32_t phase, int32_t channels,
                        const int32_t *const *src, int32_t stride, int32_t *const *out);
#endif

// Polyphase stage (src_polyfilter.cpp), pos_count > 0: the outputs out_bufs[ch][0 ..
// pos_count - 1] of the positions pos_list[read_idx] on (wrapping at list_size; read_idx in
// 0 .. list_size - 1), with position fields from bit shift (0 x2, 1 x1, 2 /2 input stage),
// the kernel of each position interpolated from the prototype coef of coef_num entries
// (1281 or more). The read index and the kernel area are the stage's to update.
#if SRCKERN_POLYPHASE
bool polyphase(const int32_t *coef, int32_t coef_num, int32_t shift, int32_t pos_count, int32_t channels,
               int32_t read_idx, int32_t list_size, const int32_t *pos_list, int32_t *const *in_bufs,
               int32_t *const *out_bufs);
#endif

// Packing to 16-bit output (src_output.cpp): count samples (0 or more) of each of channels
// (1..8) channels, interleaved into out. The byte count is the stage's to store.
#if SRCKERN_PACK16
bool pack16(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out);
#endif

// Packing to 24-bit output (src_output.cpp): the same, each sample clamped to 24 bits and
// written in three bytes (packed) or as a sign-extended 32-bit word.
#if SRCKERN_PACK24
bool pack24(int32_t *const *in, int32_t count, int32_t channels, bool packed, uint8_t *out);
#endif

// Schedule step (src_dsl.cpp): count positions step_table[k] + carry (wrapping) into the
// circular list of list_size entries from write_idx (in 0 .. list_size - 1) on. The write
// index, the last position and the carry are the stage's.
#if SRCKERN_SCHEDULE
bool schedule_positions(const int32_t *step_table, int32_t count, int32_t carry, int32_t *pos_list,
                        int32_t list_size, int32_t write_idx);
#endif

// Fast path (src_fast_process.cpp), after the call's checks: the whole call's output frames
// into out from the state's input, rates, formats and carried samples (read only), and what
// the call carries into *result.
#if SRCKERN_FAST_PROCESS
bool fast_process(const src_state &st, unsigned char *out, FastResult *result);
#endif

// ---- the declining stubs of the entries a build does not provide ----------------------------
#if !SRCKERN_UP2_PREFILTER
inline bool up2_prefilter(const src_prefilter_ctx &, int32_t, int32_t, int32_t, const void *, int32_t *const *)
{
    return false;
}
#endif
#if !SRCKERN_PREFILTER
inline bool prefilter(const src_prefilter_ctx &, int32_t, int32_t, int32_t, const void *, int32_t *const *)
{
    return false;
}
#endif
#if !SRCKERN_DOWN2_PREFILTER
inline bool down2_prefilter(const src_prefilter_ctx &, int32_t, int32_t, int32_t, const void *, int32_t *const *)
{
    return false;
}
#endif
#if !SRCKERN_POSTFILTERS
inline bool up2_postfilter16(const src_postfilter_ctx &, int32_t, int32_t, const int16_t *const *, int32_t,
                             int32_t *const *)
{
    return false;
}
inline bool up2_postfilter32(const src_postfilter_ctx &, int32_t, int32_t, const int32_t *const *, int32_t,
                             int32_t *const *)
{
    return false;
}
inline bool down2_postfilter16(const src_postfilter_ctx &, int32_t, int32_t, int32_t, const int16_t *const *,
                               int32_t, int32_t *const *)
{
    return false;
}
inline bool down2_postfilter32(const src_postfilter_ctx &, int32_t, int32_t, int32_t, const int32_t *const *,
                               int32_t, int32_t *const *)
{
    return false;
}
#endif
#if !SRCKERN_POLYPHASE
inline bool polyphase(const int32_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const int32_t *,
                      int32_t *const *, int32_t *const *)
{
    return false;
}
#endif
#if !SRCKERN_PACK16
inline bool pack16(int32_t *const *, int32_t, int32_t, uint8_t *)
{
    return false;
}
#endif
#if !SRCKERN_PACK24
inline bool pack24(int32_t *const *, int32_t, int32_t, bool, uint8_t *)
{
    return false;
}
#endif
#if !SRCKERN_SCHEDULE
inline bool schedule_positions(const int32_t *, int32_t, int32_t, int32_t *, int32_t, int32_t)
{
    return false;
}
#endif
#if !SRCKERN_FAST_PROCESS
inline bool fast_process(const src_state &, unsigned char *, FastResult *)
{
    return false;
}
#endif

}  // namespace srckern

#endif  // SRC_KERNELS_H
