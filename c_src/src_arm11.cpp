// ARM11 build only: the record layout that the assembly relies on, and the division-by-zero
// hooks of the ARM EABI run-time helpers, kept inside the library.
#include <stddef.h>

#include <type_traits>

#include "src_filter_ring.h"
#include "src_zel_internal.h"
#include "src_zel_offsets.h"

#if defined(TGT_CPU_ARM11)
#if !defined(__ARM_EABI__)
#error "TGT_CPU_ARM11 builds use the ARM EABI"
#endif

// The offsets and constants of src_zel_offsets.h against the records and codes they copy.
static_assert(std::is_standard_layout_v<src_prefilter_ctx>);
static_assert(offsetof(src_prefilter_ctx, coef) == SRC_OFS_PRE_COEF);
static_assert(offsetof(src_prefilter_ctx, pos) == SRC_OFS_PRE_POS);
static_assert(sizeof(src_prefilter_ctx::pos) == 4);
static_assert(offsetof(src_prefilter_ctx, hist) == SRC_OFS_PRE_HIST);
static_assert(sizeof(src_prefilter_ctx::hist) == 4 * SRC_MAX_CHANNELS);
static_assert(SRC_ASM_MAX_COUNT == SRC_BLOCK_LEN);
static_assert(SRC_ASM_UP2_RING_LEN == srcfx::kRing128Mask + 1);
static_assert(SRC_ASM_PRE_TAPS == SRC_PREFILTER_TAPS);
static_assert(SRC_ASM_PRE_OUT_HISTORY == SRC_PRE_OUT_HISTORY);

// The 64-bit divisions of sizing and initialisation call libgcc's __aeabi_ldivmod and
// friends, which on a zero divisor call __aeabi_ldiv0 / __aeabi_idiv0. libgcc's own
// versions raise SIGFPE through libc's raise(), which would make the library import an
// OS service. The library never divides by zero (every divisor is a rate or a length it
// has checked), so these hooks only have to exist: they return 0, the EABI's permitted
// "quotient" for that case. They are hidden, so the library exports nothing extra, and
// both are defined so that libgcc's object holding them is never pulled in.
extern "C" {

__attribute__((visibility("hidden"))) int __aeabi_idiv0(int)
{
    return 0;
}

__attribute__((visibility("hidden"))) long long __aeabi_ldiv0(long long)
{
    return 0;
}

}  // extern "C"

#endif  // TGT_CPU_ARM11
