// Division-by-zero hooks of the ARM EABI run-time helpers, kept inside the library.
//
// The 64-bit divisions of sizing and initialisation call libgcc's __aeabi_ldivmod and
// friends, which on a zero divisor call __aeabi_ldiv0 / __aeabi_idiv0. libgcc's own
// versions raise SIGFPE through libc's raise(), which would make the library import an
// OS service. The library never divides by zero (every divisor is a rate or a length it
// has checked), so these hooks only have to exist: they return 0, the EABI's permitted
// "quotient" for that case. They are hidden, so the library exports nothing extra, and
// both are defined so that libgcc's object holding them is never pulled in.
#include "src_zel_internal.h"

#if defined(TGT_CPU_ARM11)
#if !defined(__ARM_EABI__)
#error "TGT_CPU_ARM11 builds use the ARM EABI"
#endif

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
