// Fixed-point primitives shared by every filter stage.
//
// The portable definitions below are the reference; the ARM build replaces the
// rounded product by SMMULR/SMMLAR, which compute exactly the same values.
#ifndef SRC_FIXED_POINT_H
#define SRC_FIXED_POINT_H

#include <stdint.h>

namespace srcfx {

// Rounded product R(a, b) = floor((a * b + 2^31) / 2^32): the upper word of the exact
// 64-bit product after adding 2^31, so halves round upward.
inline int32_t rounded_product(int32_t a, int32_t b)
{
    return static_cast<int32_t>((static_cast<int64_t>(a) * b + (INT64_C(1) << 31)) >> 32);
}

// 32-bit sums of the filter definitions wrap; unsigned arithmetic makes that explicit
// and free of undefined behaviour for any input word.
inline int32_t wrap_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// acc + R(a, b), wrapping: one SMMLAR on ARMv6.
inline int32_t mac_rounded(int32_t acc, int32_t a, int32_t b)
{
    return wrap_add(acc, rounded_product(a, b));
}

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

}  // namespace srcfx

#endif  // SRC_FIXED_POINT_H
