// The 512-bit operations of the AVX-512 kernel level (c_src/x86/src_vec_x86.h) emulated, for
// the tests' copy of that level on processors without AVX-512 (SRCKERN_X86_EMULATED_AVX512):
// each intrinsic the level uses is declared in the level's namespace, where it hides the
// compiler's own, and computes the instruction's result from SIMDe's portable forms (or, for
// the few SIMDe lacks, from its definition in the instruction set reference). The emulated
// level is never part of the library; it lets the differential suites run the AVX-512 lanes,
// masks and permutations on every machine (neither qemu-user nor Valgrind executes AVX-512).
#ifndef SRC_VEC_AVX512_EMULATED_H
#define SRC_VEC_AVX512_EMULATED_H

#include <simde/x86/avx512.h>

#include <stdint.h>

// Some compilers define a few of these as macros (the immediate shifts without optimisation,
// setr as set); the declarations below replace them.
#undef _mm512_setr_epi32
#undef _mm512_slli_epi32
#undef _mm512_srli_epi64
#undef _mm512_srai_epi32
#undef _mm512_inserti64x4
#undef _mm512_shuffle_i64x2

namespace srckern::avx512 {

using __m512i = simde__m512i;
using __mmask16 = simde__mmask16;

inline __m512i _mm512_loadu_si512(const void *p) { return simde_mm512_loadu_si512(p); }
inline void _mm512_storeu_si512(void *p, __m512i v) { simde_mm512_storeu_si512(p, v); }
inline __m512i _mm512_setzero_si512() { return simde_mm512_setzero_si512(); }
inline __m512i _mm512_set1_epi32(int32_t x) { return simde_mm512_set1_epi32(x); }
inline __m512i _mm512_set1_epi64(int64_t x) { return simde_mm512_set1_epi64(x); }
inline __m512i _mm512_setr_epi32(int32_t e0, int32_t e1, int32_t e2, int32_t e3, int32_t e4, int32_t e5, int32_t e6,
                                 int32_t e7, int32_t e8, int32_t e9, int32_t e10, int32_t e11, int32_t e12,
                                 int32_t e13, int32_t e14, int32_t e15)
{
    return simde_mm512_setr_epi32(e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15);
}
inline __m512i _mm512_add_epi32(__m512i a, __m512i b) { return simde_mm512_add_epi32(a, b); }
inline __m512i _mm512_add_epi64(__m512i a, __m512i b) { return simde_mm512_add_epi64(a, b); }
inline __m512i _mm512_sll_epi32(__m512i a, __m128i n) { return simde_mm512_sll_epi32(a, n); }
inline __m512i _mm512_slli_epi32(__m512i a, unsigned n) { return simde_mm512_slli_epi32(a, n); }
inline __m512i _mm512_srli_epi64(__m512i a, unsigned n) { return simde_mm512_srli_epi64(a, n); }
inline __m512i _mm512_mul_epi32(__m512i a, __m512i b) { return simde_mm512_mul_epi32(a, b); }
inline __m512i _mm512_permutexvar_epi32(__m512i idx, __m512i a) { return simde_mm512_permutexvar_epi32(idx, a); }
inline __m512i _mm512_permutex2var_epi32(__m512i a, __m512i idx, __m512i b)
{
    return simde_mm512_permutex2var_epi32(a, idx, b);
}
inline __m512i _mm512_castsi256_si512(__m256i a) { return simde_mm512_castsi256_si512(a); }
inline __m128i _mm512_castsi512_si128(__m512i a) { return simde_mm512_castsi512_si128(a); }
// From their definitions: SIMDe's forms take the immediate to a builtin that clang wants
// constant, which an inline function's parameter is not.
inline __m512i _mm512_inserti64x4(__m512i a, __m256i b, int imm)
{
    int64_t v[8];
    simde_mm512_storeu_si512(v, a);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(v + 4 * (imm & 1)), b);
    return simde_mm512_loadu_si512(v);
}
inline __m512i _mm512_shuffle_i64x2(__m512i a, __m512i b, int imm)
{
    int64_t va[8], vb[8], v[8];
    simde_mm512_storeu_si512(va, a);
    simde_mm512_storeu_si512(vb, b);
    for (int lane = 0; lane < 4; ++lane) {
        const int64_t *from = (lane < 2 ? va : vb) + 2 * ((imm >> (2 * lane)) & 3);
        v[2 * lane] = from[0];
        v[2 * lane + 1] = from[1];
    }
    return simde_mm512_loadu_si512(v);
}
inline __m512i _mm512_mask_blend_epi32(__mmask16 k, __m512i a, __m512i b) { return simde_mm512_mask_blend_epi32(k, a, b); }

// Lane by lane, as the reference defines them.
inline __m512i _mm512_srai_epi32(__m512i a, unsigned n)
{
    int32_t v[16];
    simde_mm512_storeu_si512(v, a);
    for (int32_t &x : v) x = n > 31 ? (x < 0 ? -1 : 0) : x >> n;
    return simde_mm512_loadu_si512(v);
}
inline __m512i _mm512_cvtepi16_epi32(__m256i a)
{
    int16_t s[16];
    int32_t v[16];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s), a);
    for (int i = 0; i < 16; ++i) v[i] = s[i];
    return simde_mm512_loadu_si512(v);
}
inline __m512i _mm512_cvtepu32_epi64(__m256i a)
{
    uint32_t s[8];
    uint64_t v[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s), a);
    for (int i = 0; i < 8; ++i) v[i] = s[i];
    return simde_mm512_loadu_si512(v);
}
inline void _mm512_mask_storeu_epi32(void *p, __mmask16 k, __m512i a)
{
    int32_t v[16];
    simde_mm512_storeu_si512(v, a);
    for (int i = 0; i < 16; ++i)
        if ((k >> i) & 1) static_cast<int32_t *>(p)[i] = v[i];
}

}  // namespace srckern::avx512

#endif  // SRC_VEC_AVX512_EMULATED_H
