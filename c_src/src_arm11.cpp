// ARM11 build only: the division-by-zero hooks of the ARM EABI run-time helpers, kept inside
// the library.
#include <stdint.h>

#if defined(TGT_CPU_ARM11)
#if !defined(__ARM_EABI__)
#error "TGT_CPU_ARM11 builds use the ARM EABI"
#endif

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

#if defined(__ARM_PCS_VFP)
// A hard-float system's libgcc (Debian's armhf) is built for ARMv7 in Thumb-2, so its
// division helpers would bring instructions that an ARM1176 does not have. The library
// carries its own: shift-and-subtract in ARM state, used only by sizing and initialisation.
// The soft-float build keeps libgcc's, which are ARMv4T code.
namespace {

struct Quotient64 {
    uint64_t quot, rem;
};

// Leading zeros of a non-zero 64-bit value from the 32-bit CLZ (no libgcc call).
inline int leading_zeros64(uint64_t v)
{
    const uint32_t hi = static_cast<uint32_t>(v >> 32);
    return hi != 0 ? __builtin_clz(hi) : 32 + __builtin_clz(static_cast<uint32_t>(v));
}

// n / d and n % d; 0 and n for d == 0 (the library never divides by zero).
Quotient64 divide_u64(uint64_t n, uint64_t d)
{
    if (d == 0 || n < d)
        return {0, d == 0 ? 0 : n};
    const int shift = leading_zeros64(d) - leading_zeros64(n);
    d <<= shift;
    uint64_t q = 0;
    for (int i = 0; i <= shift; ++i) {
        q <<= 1;
        if (n >= d) {
            n -= d;
            q |= 1;
        }
        d >>= 1;
    }
    return {q, n};
}

// Truncating signed division: the quotient's sign is the operands' sign product, the
// remainder's the dividend's.
Quotient64 divide_s64(int64_t n, int64_t d)
{
    const uint64_t un = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const uint64_t ud = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    Quotient64 r = divide_u64(un, ud);
    if ((n < 0) != (d < 0))
        r.quot = 0 - r.quot;
    if (n < 0)
        r.rem = 0 - r.rem;
    return r;
}

// The EABI returns a 32-bit quotient and remainder in r0 and r1: a 64-bit return value.
uint64_t pack_pair(uint64_t quot, uint64_t rem)
{
    return (quot & 0xffffffffu) | rem << 32;
}

}  // namespace

extern "C" {

__attribute__((visibility("hidden"))) unsigned __aeabi_uidiv(unsigned n, unsigned d)
{
    return static_cast<unsigned>(divide_u64(n, d).quot);
}

__attribute__((visibility("hidden"))) uint64_t __aeabi_uidivmod(unsigned n, unsigned d)
{
    const Quotient64 r = divide_u64(n, d);
    return pack_pair(r.quot, r.rem);
}

__attribute__((visibility("hidden"))) int __aeabi_idiv(int n, int d)
{
    return static_cast<int>(divide_s64(n, d).quot);
}

__attribute__((visibility("hidden"))) uint64_t __aeabi_idivmod(int n, int d)
{
    const Quotient64 r = divide_s64(n, d);
    return pack_pair(r.quot, r.rem);
}

// The 64-bit forms return the quotient in r0:r1 and the remainder in r2:r3, which C cannot
// say: the entries below call these with a pointer to a stack slot for the remainder.
__attribute__((visibility("hidden"), used)) uint64_t src_divmod_u64(uint64_t n, uint64_t d, uint64_t *rem)
{
    const Quotient64 r = divide_u64(n, d);
    *rem = r.rem;
    return r.quot;
}

__attribute__((visibility("hidden"), used)) int64_t src_divmod_s64(int64_t n, int64_t d, int64_t *rem)
{
    const Quotient64 r = divide_s64(n, d);
    *rem = static_cast<int64_t>(r.rem);
    return static_cast<int64_t>(r.quot);
}

// n in r0:r1, d in r2:r3; the remainder's slot at sp + 8, its address as the fifth
// argument at sp; sp stays 8-byte aligned.
#define SRC_EABI_DIVMOD64(entry, helper)                 \
    __attribute__((naked, visibility("hidden"))) void entry() \
    {                                                    \
        asm("push {r4, lr}\n\t"                          \
            "sub sp, sp, #16\n\t"                        \
            "add r4, sp, #8\n\t"                         \
            "str r4, [sp]\n\t"                           \
            "bl " #helper "\n\t"                         \
            "ldrd r2, r3, [sp, #8]\n\t"                  \
            "add sp, sp, #16\n\t"                        \
            "pop {r4, pc}\n\t");                         \
    }
SRC_EABI_DIVMOD64(__aeabi_uldivmod, src_divmod_u64)
SRC_EABI_DIVMOD64(__aeabi_ldivmod, src_divmod_s64)
#undef SRC_EABI_DIVMOD64

}  // extern "C"
#endif  // __ARM_PCS_VFP

#endif  // TGT_CPU_ARM11
