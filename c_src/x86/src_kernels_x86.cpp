// Load-time choice of the x86-64 kernel level: every entry of src_kernels.h that x86 provides
// is a GNU indirect function. When the library is loaded, the dynamic loader calls the
// entry's resolver once and writes the address it returns into the GOT, which -z now and
// RELRO then make read-only, so a call costs one indirect jump and no probe, and the library
// keeps no writable data.
//
// The resolvers read the processor's features with CPUID themselves (libgcc's
// __builtin_cpu_supports keeps its model in writable data, and runs from a constructor that
// may not have run yet when the loader resolves): AVX-512 (F, BW, DQ and VL) where the
// processor has it and the operating system saves the opmask and ZMM registers, else AVX2
// where the processor has it and the operating system saves the YMM registers, else SSE4.1
// where present, else the plain level, whose entries decline so that every stage runs its
// plain loops. A build may force one level (SRC_ZEL_X86_LEVEL: 0 plain, 1 SSE4.1, 2 AVX2,
// 3 AVX-512); the tests build one such copy per level.
//
// A resolver runs before the program's sanitizer run-times are ready, so it is left
// uninstrumented; it only executes CPUID and XGETBV and returns an address.
#include <cpuid.h>

#include "src_kernels_x86.h"

namespace {

enum Level { kPlain = 0, kSse41 = 1, kAvx2 = 2, kAvx512 = 3 };

#define SRCKERN_RESOLVER \
    __attribute__((no_sanitize("address", "thread", "undefined"), no_stack_protector, used))

#if defined(SRC_ZEL_X86_LEVEL)
SRCKERN_RESOLVER inline Level cpu_level()
{
    return static_cast<Level>(SRC_ZEL_X86_LEVEL);
}
#else
// CPUID leaf 1: ECX bit 19 SSE4.1, bit 27 OSXSAVE, bit 28 AVX. XCR0 bits 1 and 2: the
// operating system saves the XMM and YMM registers; bits 5, 6 and 7: the opmask registers,
// the upper halves of ZMM0-15 and ZMM16-31. Leaf 7, sub-leaf 0, EBX: bit 5 AVX2, bits 16
// AVX-512F, 17 DQ, 30 BW, 31 VL.
SRCKERN_RESOLVER inline Level cpu_level()
{
    constexpr unsigned kYmmState = 0x06u, kZmmState = 0xE6u;
    constexpr unsigned kAvx512Bits = bit_AVX512F | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
    unsigned max_leaf = 0, b = 0, c = 0, d = 0;
    __cpuid(0, max_leaf, b, c, d);
    if (max_leaf < 1)
        return kPlain;
    unsigned a = 0;
    __cpuid(1, a, b, c, d);
    if ((c & bit_SSE4_1) == 0)
        return kPlain;
    if (max_leaf < 7 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
        return kSse41;
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & kYmmState) != kYmmState)
        return kSse41;
    __cpuid_count(7, 0, a, b, c, d);
    if ((b & bit_AVX2) == 0)
        return kSse41;
    if ((b & kAvx512Bits) == kAvx512Bits && (xcr0_low & kZmmState) == kZmmState)
        return kAvx512;
    return kAvx2;
}
#endif

// The plain level of an entry: declines, so the stage runs its plain loops.
template <class F>
struct declining;
template <class... Args>
struct declining<bool(Args...)> {
    static bool entry(Args...) { return false; }
};

// An entry's kernel at the level the processor (or the build) binds, from the plain level's
// on, one per level of SRCKERN_X86_LEVELS. A plain array: an unoptimised build would call
// std::initializer_list's members out of line, instrumented, before the sanitizers start.
template <class F, unsigned N>
SRCKERN_RESOLVER inline F *choose(F *const (&levels)[N])
{
    return levels[cpu_level()];
}

}  // namespace

// The resolvers: the loader calls each once and binds its entry to what it returns.
namespace srckern::resolve {
#define SRCKERN_X86_RESOLVER(name, type, provided)                                            \
    SRCKERN_RESOLVER type *name()                                                             \
    {                                                                                         \
        type *const levels[] = {&declining<type>::entry SRCKERN_X86_KERNELS_OF(name)};     \
        return choose(levels);                                                                \
    }
SRCKERN_X86_ENTRIES(SRCKERN_X86_RESOLVER)
}  // namespace srckern::resolve

// The entries, each a GNU indirect function bound by its resolver.
namespace srckern {
#define SRCKERN_X86_IFUNC(name, type, provided) type name __attribute__((ifunc("srckern_resolve_" #name)));
SRCKERN_X86_ENTRIES(SRCKERN_X86_IFUNC)
}  // namespace srckern
