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
//    with the type declared here;
//  - a new entry is one line of the list below (SRCKERN_X86_ENTRIES where it has x86-64
//    forms, which then get their per-level declarations, load-time resolver and level test
//    from the list), and its flag in the table of provided entries;
//  - add its row to the stage's differential test (tests/unit/test_<stage>_kernels.cpp).
// The stage calls srckern::entry::<name>, and its code does not change: an entry that its
// target does not provide declines inline, and the compiler removes the call.
#ifndef SRC_KERNELS_H
#define SRC_KERNELS_H

#include "src_zel_internal.h"

// Which kernel sets the build has: the x86-64 vector kernels (every level, plain, SSE4.1, AVX2
// and AVX-512, chosen at load time), the ARMv6 x2 input-side filter (PRE_UP2_OPT_ASM) and the
// other ARMv6 forms (SRC_ZEL_ARM_OPT).
#if defined(SRC_ZEL_X86_KERNELS)
#define SRCKERN_ON_X86 1
#else
#define SRCKERN_ON_X86 0
#endif
#if defined(TGT_CPU_ARM11) && defined(PRE_UP2_OPT_ASM)
#define SRCKERN_ON_ARMV6_UP2 1
#else
#define SRCKERN_ON_ARMV6_UP2 0
#endif
#if defined(TGT_CPU_ARM11) && defined(SRC_ZEL_ARM_OPT)
#define SRCKERN_ON_ARMV6 1
#else
#define SRCKERN_ON_ARMV6 0
#endif

// Which entries the build provides (1) and which decline (0).
#define SRCKERN_UP2_PREFILTER   (SRCKERN_ON_X86 || SRCKERN_ON_ARMV6_UP2)
#define SRCKERN_PREFILTER       (SRCKERN_ON_X86 || SRCKERN_ON_ARMV6)
#define SRCKERN_DOWN2_PREFILTER (SRCKERN_ON_X86 || SRCKERN_ON_ARMV6)
#define SRCKERN_POSTFILTERS     (SRCKERN_ON_X86 || SRCKERN_ON_ARMV6)
#define SRCKERN_POLYPHASE       (SRCKERN_ON_X86 || SRCKERN_ON_ARMV6)
#define SRCKERN_PACK16          (SRCKERN_ON_X86 || SRCKERN_ON_ARMV6)
#define SRCKERN_PACK24          SRCKERN_ON_ARMV6
#define SRCKERN_SCHEDULE        (SRCKERN_ON_X86 || SRCKERN_ON_ARMV6)
#define SRCKERN_FAST_PROCESS    SRCKERN_ON_ARMV6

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
// Each entry's type, with what its arguments hold.
//
// Input-side filters (src_prefilter.cpp), after the checks and the carry of the last ten
// outputs: count frames (32..128, even for /2) of width 16 or 24 from the interleaved in,
// channels 1..8; each channel's ring (ctx.hist[ch]) walked from ctx.pos as the plain loops walk
// it, and the outputs written from out[ch][10] on. ctx.pos itself is the stage's to move.
using PrefilterEntry = bool(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels,
                            const void *in, int32_t *const *out);

// Output-side filters (src_postfilter.cpp): count samples per channel (0 or more, any
// number), sample k of channel ch at src[ch][k * stride]: int16 samples of the interleaved
// block (16) or 24-bit words of the block and stage samples (32). The rings walk from ctx.pos,
// and /2 keeps the samples whose phase (`phase`, 0 or 1, plus their index) is even. out[ch]
// receives 2 count (x2) or the kept count (/2) samples; for /2 it may be the channel's input
// array. ctx.pos, the parity and the count are the stage's to store.
template <class Sample>
using Up2PostfilterEntry = bool(const src_postfilter_ctx &ctx, int32_t count, int32_t channels,
                                const Sample *const *src, int32_t stride, int32_t *const *out);
template <class Sample>
using Down2PostfilterEntry = bool(const src_postfilter_ctx &ctx, int32_t count, int32_t phase, int32_t channels,
                                  const Sample *const *src, int32_t stride, int32_t *const *out);

// Polyphase stage (src_polyfilter.cpp), pos_count > 0: the outputs out_bufs[ch][0 ..
// pos_count - 1] of the positions pos_list[read_idx] on (wrapping at list_size; read_idx in
// 0 .. list_size - 1), with position fields from bit shift (0 x2, 1 x1, 2 /2 input stage),
// the kernel of each position interpolated from the prototype coef of coef_num entries
// (1281 or more). The read index and the kernel area are the stage's to update.
using PolyphaseEntry = bool(const int32_t *coef, int32_t coef_num, int32_t shift, int32_t pos_count,
                            int32_t channels, int32_t read_idx, int32_t list_size, const int32_t *pos_list,
                            int32_t *const *in_bufs, int32_t *const *out_bufs);

// Packing to 16-bit output (src_output.cpp): count samples (0 or more) of each of channels
// (1..8) channels, interleaved into out. The byte count is the stage's to store.
using Pack16Entry = bool(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out);

// Packing to 24-bit output (src_output.cpp): the same, each sample clamped to 24 bits and
// written in three bytes (packed) or as a sign-extended 32-bit word.
using Pack24Entry = bool(int32_t *const *in, int32_t count, int32_t channels, bool packed, uint8_t *out);

// Schedule step (src_dsl.cpp): count positions step_table[k] + carry (wrapping) into the
// circular list of list_size entries from write_idx (in 0 .. list_size - 1) on. The write
// index, the last position and the carry are the stage's.
using ScheduleEntry = bool(const int32_t *step_table, int32_t count, int32_t carry, int32_t *pos_list,
                           int32_t list_size, int32_t write_idx);

// Fast path (src_fast_process.cpp), after the call's checks: the whole call's output frames
// into out from the state's input, rates, formats and carried samples (read only), and what
// the call carries into *result.
using FastProcessEntry = bool(const src_state &st, unsigned char *out, FastResult *result);

// The list of entries, X(name, type, provided): those with x86-64 forms (at every level), then
// those only the ARMv6 forms provide. Everything per entry below, and the x86-64 levels and
// their load-time binding (c_src/x86/src_kernels_x86.h), is expanded from it.
#define SRCKERN_X86_ENTRIES(X)                                                \
    X(up2_prefilter, PrefilterEntry, SRCKERN_UP2_PREFILTER)                   \
    X(prefilter, PrefilterEntry, SRCKERN_PREFILTER)                           \
    X(down2_prefilter, PrefilterEntry, SRCKERN_DOWN2_PREFILTER)               \
    X(up2_postfilter16, Up2PostfilterEntry<int16_t>, SRCKERN_POSTFILTERS)     \
    X(up2_postfilter32, Up2PostfilterEntry<int32_t>, SRCKERN_POSTFILTERS)     \
    X(down2_postfilter16, Down2PostfilterEntry<int16_t>, SRCKERN_POSTFILTERS) \
    X(down2_postfilter32, Down2PostfilterEntry<int32_t>, SRCKERN_POSTFILTERS) \
    X(polyphase, PolyphaseEntry, SRCKERN_POLYPHASE)                           \
    X(pack16, Pack16Entry, SRCKERN_PACK16)                                    \
    X(schedule_positions, ScheduleEntry, SRCKERN_SCHEDULE)
#define SRCKERN_ENTRIES(X)                                                    \
    SRCKERN_X86_ENTRIES(X)                                                    \
    X(pack24, Pack24Entry, SRCKERN_PACK24)                                    \
    X(fast_process, FastProcessEntry, SRCKERN_FAST_PROCESS)

// The kernels, as the target defines those it provides (declared for every entry: one that
// is not provided is never referred to).
#define SRCKERN_DECLARE(name, type, provided) type name;
SRCKERN_ENTRIES(SRCKERN_DECLARE)

// What a stage calls: srckern::entry::name(...) runs the entry's kernel where the build
// provides it, and where it does not, declines at once; the compiler then removes the call.
// (The kernel's name is looked up only where it is provided: the call depends on the
// arguments, so the discarded branch is never instantiated.)
namespace entry {
#define SRCKERN_ENTRY(name, type, provided)                                        \
    template <class... Args>                                                       \
    inline bool name([[maybe_unused]] Args &&...args)                              \
    {                                                                              \
        if constexpr (provided)                                                    \
            return ::srckern::name(static_cast<Args &&>(args)...);                 \
        else                                                                       \
            return false;                                                          \
    }
SRCKERN_ENTRIES(SRCKERN_ENTRY)
#undef SRCKERN_ENTRY
}  // namespace entry

}  // namespace srckern

#endif  // SRC_KERNELS_H
