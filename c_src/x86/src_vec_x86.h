// The vector operations that the kernels in this folder are written in, over 16 lanes of
// 32 bits (AVX-512), 8 lanes (AVX2) or 4 lanes (SSE4.1). Every kernel source is compiled once
// per level, with -mavx512f -mavx512bw -mavx512dq -mavx512vl, -mavx2 or -msse4.1, and its
// definitions land in that level's namespace, srckern::SRCKERN_X86_LEVEL (avx512, avx2 or
// sse41), where c_src/x86/src_kernels_x86.cpp finds them. `vec` is the level's widest form;
// vec256 is the AVX2 form, which the AVX-512 level also has.
//
// Exact rounded products: mul_even forms the exact 64-bit products of the even 32-bit lanes
// (_mm*_mul_epi32, signed), round64 adds 2^31 to each, and the upper word of each 64-bit lane
// is then R(a, b) of the plain definition. Accumulating with add (32-bit lanes) sums those
// upper words modulo 2^32 without carries from the lower words, exactly as wrap_add sums
// them; the lower words of such an accumulator are meaningless. The odd lanes are taken to
// even positions with odd_to_even first, and join_upper puts both sets of upper words back
// into lane order.
//
// The tests also build the AVX-512 level on processors without it, with every 512-bit
// operation emulated (SRCKERN_X86_EMULATED_AVX512, src_vec_avx512_emulated.h), so that its
// lanes, masks and permutations are checked against the plain definitions everywhere.
#ifndef SRC_VEC_X86_H
#define SRC_VEC_X86_H

#include <immintrin.h>
#include <stdint.h>

#if defined(SRCKERN_X86_EMULATED_AVX512)
#include "src_vec_avx512_emulated.h"
#endif

#if defined(__AVX512F__) || defined(SRCKERN_X86_EMULATED_AVX512)
#define SRCKERN_X86_AVX512 1
#define SRCKERN_X86_LEVEL avx512
#elif defined(__AVX2__)
#define SRCKERN_X86_LEVEL avx2
#elif defined(__SSE4_1__)
#define SRCKERN_X86_LEVEL sse41
#else
#error "x86 kernels are compiled with -mavx512f, -mavx2 or -msse4.1"
#endif

namespace srckern::SRCKERN_X86_LEVEL {

#if defined(__AVX2__)
struct vec256 {
    using type = __m256i;
    static constexpr int lanes = 8;
    static type load(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void store(int32_t *p, type v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
    static type zero() { return _mm256_setzero_si256(); }
    static type set1(int32_t x) { return _mm256_set1_epi32(x); }
    static type add(type a, type b) { return _mm256_add_epi32(a, b); }
    static type shl(type a, int n) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(n)); }
    static type odd_to_even(type a) { return _mm256_srli_epi64(a, 32); }
    static type mul_even(type a, type b) { return _mm256_mul_epi32(a, b); }
    static type reverse(type a) { return _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
    // Entries 0, 2, 4 .. of a then b into even, entries 1, 3, 5 .. into odd.
    static void deinterleave(type a, type b, type &even, type &odd)
    {
        const type order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        const type pa = _mm256_permutevar8x32_epi32(a, order);
        const type pb = _mm256_permutevar8x32_epi32(b, order);
        even = _mm256_permute2x128_si256(pa, pb, 0x20);
        odd = _mm256_permute2x128_si256(pa, pb, 0x31);
    }
    // Elements 0, 2 .. 14 of s, sign-extended (one channel of 8 stereo int16 frames).
    static type low16(const int16_t *s)
    {
        const type v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
        return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
    }
    static type mono16(const int16_t *s)
    {
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
    }
    static type round64(type p) { return _mm256_add_epi64(p, _mm256_set1_epi64x(INT64_C(1) << 31)); }
    // Upper words of the even-lane and the odd-lane accumulators, in lane order.
    static type join_upper(type even_acc, type odd_acc)
    {
        return _mm256_blend_epi32(_mm256_srli_epi64(even_acc, 32), odd_acc, 0xAA);
    }
    // Lane l of a and lane l of b as entries 2l and 2l + 1 of two vectors (in order).
    static void interleave(type a, type b, type &first, type &second)
    {
        const type lo = _mm256_unpacklo_epi32(a, b);
        const type hi = _mm256_unpackhi_epi32(a, b);
        first = _mm256_permute2x128_si256(lo, hi, 0x20);
        second = _mm256_permute2x128_si256(lo, hi, 0x31);
    }
    // Lanes 0 .. n - 1 of v into p[0 .. n - 1] (0 < n < lanes), nothing beyond.
    static void store_first(int32_t *p, type v, int n)
    {
        int32_t all[lanes];
        store(all, v);
        for (int l = 0; l < n; ++l) p[l] = all[l];
    }
};

// An 11-tap kernel held as 12 entries k[0 .. 11], applied as sum over t of R(k[t], x[t]):
// entries 0 .. 7 weigh x[0 .. 7] and entries 8 .. 11 weigh x[7 .. 10] (entry 8 is 0), so that
// no load reaches beyond x[10]. The odd lanes are moved to even positions once per kernel.
struct kernel12 {
    __m256i lo, lo_odd;
    __m128i hi, hi_odd;
    // Entries near + high fr + ((low fr) >> 8), from three 12-entry rows (see the polyphase
    // kernel), wrapping in 32 bits.
    kernel12(const int32_t *near, const int32_t *high, const int32_t *low, int32_t fr)
    {
        const __m256i f = _mm256_set1_epi32(fr);
        lo = _mm256_add_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(near)),
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(high)), f),
                             _mm256_srli_epi32(_mm256_mullo_epi32(
                                                   _mm256_loadu_si256(reinterpret_cast<const __m256i *>(low)), f),
                                               8)));
        const __m128i f4 = _mm256_castsi256_si128(f);
        hi = _mm_add_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(near + 8)),
            _mm_add_epi32(_mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(high + 8)), f4),
                          _mm_srli_epi32(_mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(low + 8)), f4),
                                         8)));
        lo_odd = _mm256_srli_epi64(lo, 32);
        hi_odd = _mm_srli_epi64(hi, 32);
    }
    // Entries near + ((delta fr) >> 8), where every delta fr fits in 32 bits.
    kernel12(const int32_t *near, const int32_t *delta, int32_t fr)
    {
        const __m256i f = _mm256_set1_epi32(fr);
        lo = _mm256_add_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(near)),
            _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(delta)), f), 8));
        hi = _mm_add_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(near + 8)),
            _mm_srai_epi32(_mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + 8)),
                                           _mm256_castsi256_si128(f)),
                           8));
        lo_odd = _mm256_srli_epi64(lo, 32);
        hi_odd = _mm_srli_epi64(hi, 32);
    }
    void store(int32_t *k) const
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(k), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(k + 8), hi);
    }
    int32_t apply(const int32_t *x) const
    {
        const __m256i r = _mm256_set1_epi64x(INT64_C(1) << 31);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x));
        const __m256i pe = _mm256_add_epi64(_mm256_mul_epi32(a, lo), r);
        const __m256i po = _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), lo_odd), r);
        const __m256i s = _mm256_add_epi32(pe, po);   // upper words: partial sums
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + 7));
        const __m128i r1 = _mm256_castsi256_si128(r);
        const __m128i qe = _mm_add_epi64(_mm_mul_epi32(b, hi), r1);
        const __m128i qo = _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(b, 32), hi_odd), r1);
        const __m128i t = _mm_add_epi32(_mm_add_epi32(qe, qo),
                                        _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1)));
        return _mm_extract_epi32(_mm_add_epi32(t, _mm_srli_si128(t, 8)), 1);
    }
};
#elif defined(__SSE4_1__)
struct vec128 {
    using type = __m128i;
    static constexpr int lanes = 4;
    static type load(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void store(int32_t *p, type v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    static type zero() { return _mm_setzero_si128(); }
    static type set1(int32_t x) { return _mm_set1_epi32(x); }
    static type add(type a, type b) { return _mm_add_epi32(a, b); }
    static type shl(type a, int n) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(n)); }
    static type odd_to_even(type a) { return _mm_srli_epi64(a, 32); }
    static type mul_even(type a, type b) { return _mm_mul_epi32(a, b); }
    static type reverse(type a) { return _mm_shuffle_epi32(a, 0x1B); }
    static void deinterleave(type a, type b, type &even, type &odd)
    {
        const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
        even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
        odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    static type low16(const int16_t *s)
    {
        const type v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
    }
    static type mono16(const int16_t *s)
    {
        return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s)));
    }
    static type round64(type p) { return _mm_add_epi64(p, _mm_set1_epi64x(INT64_C(1) << 31)); }
    static type join_upper(type even_acc, type odd_acc)
    {
        return _mm_blend_epi16(_mm_srli_epi64(even_acc, 32), odd_acc, 0xCC);
    }
    static void interleave(type a, type b, type &first, type &second)
    {
        first = _mm_unpacklo_epi32(a, b);
        second = _mm_unpackhi_epi32(a, b);
    }
    static void store_first(int32_t *p, type v, int n)
    {
        int32_t all[lanes];
        store(all, v);
        for (int l = 0; l < n; ++l) p[l] = all[l];
    }
};

// An 11-tap kernel held as 12 entries (see the AVX2 form): entries 0 .. 3, 4 .. 7 and 8 .. 11
// weigh x[0 .. 3], x[4 .. 7] and x[7 .. 10].
struct kernel12 {
    __m128i k[3], k_odd[3];
    kernel12(const int32_t *near, const int32_t *high, const int32_t *low, int32_t fr)
    {
        const __m128i f = _mm_set1_epi32(fr);
        for (int i = 0; i < 3; ++i) {
            const __m128i h = _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(high + 4 * i)), f);
            const __m128i l = _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(low + 4 * i)), f);
            k[i] = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(near + 4 * i)),
                                 _mm_add_epi32(h, _mm_srli_epi32(l, 8)));
            k_odd[i] = _mm_srli_epi64(k[i], 32);
        }
    }
    kernel12(const int32_t *near, const int32_t *delta, int32_t fr)
    {
        const __m128i f = _mm_set1_epi32(fr);
        for (int i = 0; i < 3; ++i) {
            const __m128i d = _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + 4 * i)), f);
            k[i] = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(near + 4 * i)), _mm_srai_epi32(d, 8));
            k_odd[i] = _mm_srli_epi64(k[i], 32);
        }
    }
    void store(int32_t *taps) const
    {
        for (int i = 0; i < 3; ++i) _mm_storeu_si128(reinterpret_cast<__m128i *>(taps + 4 * i), k[i]);
    }
    int32_t apply(const int32_t *x) const
    {
        const __m128i r = _mm_set1_epi64x(INT64_C(1) << 31);
        __m128i s = _mm_setzero_si128();
        for (int i = 0; i < 3; ++i) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + (i == 2 ? 7 : 4 * i)));
            s = _mm_add_epi32(s, _mm_add_epi64(_mm_mul_epi32(a, k[i]), r));
            s = _mm_add_epi32(s, _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), k_odd[i]), r));
        }
        return _mm_extract_epi32(_mm_add_epi32(s, _mm_srli_si128(s, 8)), 1);
    }
};
#endif

#if defined(SRCKERN_X86_AVX512)
// 16 lanes. The permutations take their lanes from one or two vectors by index vectors
// (vpermd, vpermt2d), and a masked store writes the first lanes of a vector alone.
struct vec512 {
    using type = __m512i;
    static constexpr int lanes = 16;
    static type load(const int32_t *p) { return _mm512_loadu_si512(p); }
    static void store(int32_t *p, type v) { _mm512_storeu_si512(p, v); }
    static type zero() { return _mm512_setzero_si512(); }
    static type set1(int32_t x) { return _mm512_set1_epi32(x); }
    static type add(type a, type b) { return _mm512_add_epi32(a, b); }
    static type shl(type a, int n) { return _mm512_sll_epi32(a, _mm_cvtsi32_si128(n)); }
    static type odd_to_even(type a) { return _mm512_srli_epi64(a, 32); }
    static type mul_even(type a, type b) { return _mm512_mul_epi32(a, b); }
    static type reverse(type a)
    {
        return _mm512_permutexvar_epi32(_mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), a);
    }
    // Entries 0, 2, 4 .. of a then b into even, entries 1, 3, 5 .. into odd (index 16 + i is
    // entry i of b).
    static void deinterleave(type a, type b, type &even, type &odd)
    {
        even = _mm512_permutex2var_epi32(
            a, _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30), b);
        odd = _mm512_permutex2var_epi32(
            a, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31), b);
    }
    // Elements 0, 2 .. 30 of s, sign-extended (one channel of 16 stereo int16 frames).
    static type low16(const int16_t *s)
    {
        return _mm512_srai_epi32(_mm512_slli_epi32(_mm512_loadu_si512(s), 16), 16);
    }
    static type mono16(const int16_t *s)
    {
        return _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)));
    }
    static type round64(type p) { return _mm512_add_epi64(p, _mm512_set1_epi64(INT64_C(1) << 31)); }
    // Upper words of the even-lane and the odd-lane accumulators, in lane order.
    static type join_upper(type even_acc, type odd_acc)
    {
        return _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even_acc, 32), odd_acc);
    }
    // Lane l of a and lane l of b as entries 2l and 2l + 1 of two vectors (in order).
    static void interleave(type a, type b, type &first, type &second)
    {
        first = _mm512_permutex2var_epi32(
            a, _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23), b);
        second = _mm512_permutex2var_epi32(
            a, _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31), b);
    }
    static void store_first(int32_t *p, type v, int n)
    {
        _mm512_mask_storeu_epi32(p, static_cast<__mmask16>((1u << n) - 1u), v);
    }
};
using vec = vec512;
#elif defined(__AVX2__)
using vec = vec256;
#else
using vec = vec128;
#endif

// Pins a vector in a register at this point. Without it the compiler regroups a long chain
// of lane additions into a tree (they are associative), computes every product of a filter
// first and spills most of them to the stack; the filters pin their accumulators after every
// second product vector. With AVX2 each coefficient is pinned as well, so that both of its
// multiplies take it from one register rather than each from memory, which measured faster
// (with SSE4.1's fewer registers it measured slower; with AVX-512 the 39 coefficient vectors
// outnumber the 32 registers). The emulated AVX-512 level has no registers to pin.
inline void pin([[maybe_unused]] vec::type &acc)
{
#if defined(SRCKERN_X86_EMULATED_AVX512)
#elif defined(SRCKERN_X86_AVX512)
    __asm__("" : "+v"(acc));
#else
    __asm__("" : "+x"(acc));
#endif
}

// acc_even and acc_odd gain R(a_l, c) of every lane l (even lanes in acc_even, odd lanes
// in acc_odd, each in the upper word of its 64-bit lane).
inline void mac_lanes(vec::type &acc_even, vec::type &acc_odd, vec::type a, vec::type c)
{
#if defined(__AVX2__) && !defined(SRCKERN_X86_AVX512)
    pin(c);
#endif
    acc_even = vec::add(acc_even, vec::round64(vec::mul_even(a, c)));
    acc_odd = vec::add(acc_odd, vec::round64(vec::mul_even(vec::odd_to_even(a), c)));
}

}  // namespace srckern::SRCKERN_X86_LEVEL

#endif  // SRC_VEC_X86_H
