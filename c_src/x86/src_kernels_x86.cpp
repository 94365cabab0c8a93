// Load-time choice of the x86-64 kernel level: every entry of src_kernels.h that x86 provides
// is a GNU indirect function. When the library is loaded, the dynamic loader calls the
// entry's resolver once and writes the address it returns into the GOT, which -z now and
// RELRO then make read-only, so a call costs one indirect jump and no probe, and the library
// keeps no writable data.
//
// The resolvers read the processor's features with CPUID themselves (libgcc's
// __builtin_cpu_supports keeps its model in writable data, and runs from a constructor that
// may not have run yet when the loader resolves): AVX2 where the processor has it and the
// operating system saves the YMM registers, else SSE4.1 where present, else the plain level,
// whose entries decline so that every stage runs its plain loops. A build may force one level
// (SRC_ZEL_X86_LEVEL: 0 plain, 1 SSE4.1, 2 AVX2); the tests build one such copy per level.
//
// A resolver runs before the program's sanitizer run-times are ready, so it is left
// uninstrumented; it only executes CPUID and XGETBV and returns an address.
#include <cpuid.h>

#include "src_kernels_x86.h"

namespace {

enum Level { kPlain = 0, kSse41 = 1, kAvx2 = 2 };

#define SRCKERN_RESOLVER \
    __attribute__((no_sanitize("address", "thread", "undefined"), no_stack_protector, used))

#if defined(SRC_ZEL_X86_LEVEL)
SRCKERN_RESOLVER inline Level cpu_level()
{
    return static_cast<Level>(SRC_ZEL_X86_LEVEL);
}
#else
// CPUID leaf 1: ECX bit 19 SSE4.1, bit 27 OSXSAVE, bit 28 AVX; XCR0 bits 1 and 2: the
// operating system saves the XMM and YMM registers; leaf 7, sub-leaf 0: EBX bit 5 AVX2.
SRCKERN_RESOLVER inline Level cpu_level()
{
    unsigned max_leaf = 0, b = 0, c = 0, d = 0;
    __cpuid(0, max_leaf, b, c, d);
    if (max_leaf < 1)
        return kPlain;
    unsigned a = 0;
    __cpuid(1, a, b, c, d);
    if ((c & bit_SSE4_1) == 0)
        return kPlain;
    if (max_leaf >= 7 && (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0) {
        unsigned xcr0_low = 0, xcr0_high = 0;
        __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
        if ((xcr0_low & 6u) == 6u) {
            __cpuid_count(7, 0, a, b, c, d);
            if ((b & bit_AVX2) != 0)
                return kAvx2;
        }
    }
    return kSse41;
}
#endif

// The plain level of an entry: declines, so the stage runs its plain loops.
template <class F>
struct declining;
template <class... Args>
struct declining<bool(Args...)> {
    static bool entry(Args...) { return false; }
};

template <class F>
SRCKERN_RESOLVER inline F *choose(F *sse41, F *avx2)
{
    switch (cpu_level()) {
    case kAvx2:  return avx2;
    case kSse41: return sse41;
    default:     return &declining<F>::entry;
    }
}

}  // namespace

// The resolvers, by their assembler names (the ifunc attributes below refer to them); hidden
// like every internal name, so the version script keeps them out of the exports.
extern "C" {
SRCKERN_RESOLVER decltype(&srckern::up2_prefilter) srckern_resolve_up2_prefilter()
{
    return choose(&srckern::sse41::up2_prefilter, &srckern::avx2::up2_prefilter);
}
SRCKERN_RESOLVER decltype(&srckern::prefilter) srckern_resolve_prefilter()
{
    return choose(&srckern::sse41::prefilter, &srckern::avx2::prefilter);
}
SRCKERN_RESOLVER decltype(&srckern::down2_prefilter) srckern_resolve_down2_prefilter()
{
    return choose(&srckern::sse41::down2_prefilter, &srckern::avx2::down2_prefilter);
}
SRCKERN_RESOLVER decltype(&srckern::up2_postfilter16) srckern_resolve_up2_postfilter16()
{
    return choose(&srckern::sse41::up2_postfilter16, &srckern::avx2::up2_postfilter16);
}
SRCKERN_RESOLVER decltype(&srckern::up2_postfilter32) srckern_resolve_up2_postfilter32()
{
    return choose(&srckern::sse41::up2_postfilter32, &srckern::avx2::up2_postfilter32);
}
SRCKERN_RESOLVER decltype(&srckern::down2_postfilter16) srckern_resolve_down2_postfilter16()
{
    return choose(&srckern::sse41::down2_postfilter16, &srckern::avx2::down2_postfilter16);
}
SRCKERN_RESOLVER decltype(&srckern::down2_postfilter32) srckern_resolve_down2_postfilter32()
{
    return choose(&srckern::sse41::down2_postfilter32, &srckern::avx2::down2_postfilter32);
}
SRCKERN_RESOLVER decltype(&srckern::polyphase) srckern_resolve_polyphase()
{
    return choose(&srckern::sse41::polyphase, &srckern::avx2::polyphase);
}
SRCKERN_RESOLVER decltype(&srckern::pack16) srckern_resolve_pack16()
{
    return choose(&srckern::sse41::pack16, &srckern::avx2::pack16);
}
SRCKERN_RESOLVER decltype(&srckern::schedule_positions) srckern_resolve_schedule_positions()
{
    return choose(&srckern::sse41::schedule_positions, &srckern::avx2::schedule_positions);
}
}  // extern "C"

namespace srckern {

#define SRCKERN_IFUNC(name) __attribute__((ifunc("srckern_resolve_" #name)))

decltype(up2_prefilter) up2_prefilter SRCKERN_IFUNC(up2_prefilter);
decltype(prefilter) prefilter SRCKERN_IFUNC(prefilter);
decltype(down2_prefilter) down2_prefilter SRCKERN_IFUNC(down2_prefilter);
decltype(up2_postfilter16) up2_postfilter16 SRCKERN_IFUNC(up2_postfilter16);
decltype(up2_postfilter32) up2_postfilter32 SRCKERN_IFUNC(up2_postfilter32);
decltype(down2_postfilter16) down2_postfilter16 SRCKERN_IFUNC(down2_postfilter16);
decltype(down2_postfilter32) down2_postfilter32 SRCKERN_IFUNC(down2_postfilter32);
decltype(polyphase) polyphase SRCKERN_IFUNC(polyphase);
decltype(pack16) pack16 SRCKERN_IFUNC(pack16);
decltype(schedule_positions) schedule_positions SRCKERN_IFUNC(schedule_positions);

}  // namespace srckern
