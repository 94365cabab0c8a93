// Fixed-point primitives shared by every filter stage.
//
// The portable definitions (the *_reference functions) are the definition; the ARM11
// build computes the rounded product with SMMULR and its accumulation with SMMLAR, which
// give exactly the same values for every operand (a test compares them on millions of
// operands under emulation). GCC does not form either instruction from the C
// expression, hence the inline assembly.
#ifndef SRC_FIXED_POINT_H
#define SRC_FIXED_POINT_H

#include <stdint.h>

namespace srcfx {

#if defined(TGT_CPU_ARM11) && !(defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 6 && !defined(__thumb__))
#error "TGT_CPU_ARM11 builds are compiled for ARMv6 or later in ARM state"
#endif

// Rounded product R(a, b) = floor((a * b + 2^31) / 2^32): the upper word of the exact
// 64-bit product after adding 2^31, so halves round upward. The result always fits:
// it lies in [1 - 2^30, 2^30], the ends reached by R(INT32_MIN, INT32_MAX) and
// R(INT32_MIN, INT32_MIN).
inline int32_t rounded_product_reference(int32_t a, int32_t b)
{
    return static_cast<int32_t>((static_cast<int64_t>(a) * b + (INT64_C(1) << 31)) >> 32);
}

// 32-bit sums of the filter definitions wrap; unsigned arithmetic makes that explicit
// and free of undefined behaviour for any input word.
inline int32_t wrap_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// acc + R(a, b), wrapping.
inline int32_t mac_rounded_reference(int32_t acc, int32_t a, int32_t b)
{
    return wrap_add(acc, rounded_product_reference(a, b));
}

#if defined(TGT_CPU_ARM11)
// SMMULR: upper word of a * b + 2^31, which is R(a, b) by definition.
inline int32_t rounded_product(int32_t a, int32_t b)
{
    int32_t r;
    __asm__("smmulr %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));
    return r;
}

// SMMLAR: upper word of acc * 2^32 + a * b + 2^31. The low word of acc * 2^32 is zero,
// so this is acc + R(a, b) modulo 2^32, the wrapping sum, with no carry lost.
inline int32_t mac_rounded(int32_t acc, int32_t a, int32_t b)
{
    int32_t r;
    __asm__("smmlar %0, %1, %2, %3" : "=r"(r) : "r"(a), "r"(b), "r"(acc));
    return r;
}
#else
inline int32_t rounded_product(int32_t a, int32_t b)
{
    return rounded_product_reference(a, b);
}

inline int32_t mac_rounded(int32_t acc, int32_t a, int32_t b)
{
    return mac_rounded_reference(acc, a, b);
}
#endif

// x * 2^shift in 32 bits, wrapping (a left shift of the two's complement word).
inline int32_t wrap_shl(int32_t x, unsigned shift)
{
    return static_cast<int32_t>(static_cast<uint32_t>(x) << shift);
}

inline int32_t clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

inline bool in_range(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

// The stage samples v whose 16-bit packing floor((v + 128) / 256) fits 16 bits: clamping v
// to these bounds first gives the packed value of any word and keeps v + 128 clear of
// overflow.
inline constexpr int32_t kPack16Low = -8388736;
inline constexpr int32_t kPack16High = 8388479;

}  // namespace srcfx

#endif  // SRC_FIXED_POINT_H
