// Vector kernel of the polyphase stage, bit-identical to the plain loop of src_polyfilter.cpp.
//
// The plain loop builds each instant's 11 taps from pairs of prototype coefficients 256
// entries apart, slot = near + floor(2 (far - near) 128 fr / 2^16), which is
// near + floor((far - near) fr / 256). Which coefficients are near and far depends on the
// phase alone, so they are gathered here once, at compile time, into one row per phase
// (kRows below, 36 KiB): the 11 slots' near values and their differences far - near, in the
// 12-entry layout of kernel12 (src_vec_x86.h). A kernel is then a few vector multiplies,
// shifts and adds per instant, and each channel's output one 11-tap dot product of
// individually rounded products (R(a, b)), summed modulo 2^32 as the definition sums them.
//
// The rows are made from the same included table as src_polyphase_coef, and the kernel only
// runs on that table with its 1281 entries; any other table is left to the plain loop.
#include "src_kernels.h"
#include "src_vec_x86.h"

namespace srckern::SRCKERN_X86_LEVEL {
namespace {

// The vectors of this stage: the AVX2 form from the AVX2 level on (the AVX-512 level runs it
// with the EVEX encodings and twice the registers), else the SSE4.1 form.
#if defined(__AVX2__)
using poly_vec = vec256;
#else
using poly_vec = vec128;
#endif

constexpr int kCoefNum = SRC_POLY_COEF_NUM;
constexpr int kPhases = SRC_POLY_PHASE_NUM;
constexpr int kPast = SRC_POLY_SIDE_TAPS;           // slots 0 .. 5
constexpr int kFuture = SRC_POLY_TAP_NUM - kPast;   // slots 6 .. 10
constexpr int kRowLen = 12;

constexpr int32_t kPrototype[kCoefNum] = {
#include "../src_polyphase_coef.inc"
};

constexpr int32_t proto(int i)
{
    return i < kCoefNum ? kPrototype[i] : 0;
}

// Entry of the 12-entry row that holds slot s (entry 8 stays 0).
constexpr int row_entry(int slot)
{
    return slot < 8 ? slot : slot + 1;
}

// Per phase and row entry: the near coefficient and the difference far - near split as
// high * 256 + low with low in 0 .. 255, so that
//   floor((far - near) fr / 256) = high fr + floor(low fr / 256)
// exactly. low fr stays below 2^16; high fr may wrap in 32 bits, but the slot it ends in lies
// between near and far, so the wrapping sum near + high fr + (low fr >> 8) is the slot itself
// for any table.
//
// Where every |far - near| is below 2^23 (the table's slopes are far gentler than that),
// (far - near) fr fits in 32 bits and the slot is near + ((far - near) fr >> 8) with a single
// product: the rows then hold the whole difference in `high` and 0 in `low`, and kOneProduct
// selects that form.
struct Rows {
    int32_t near[kPhases][kRowLen];
    int32_t high[kPhases][kRowLen];
    int32_t low[kPhases][kRowLen];
    bool one_product;
};

constexpr bool small_difference(int32_t near, int32_t far)
{
    const int64_t d = int64_t{far} - near;
    return d < (int64_t{1} << 23) && -d < (int64_t{1} << 23);
}

constexpr void set_entry(Rows &r, int ph, int e, int32_t near, int32_t far)
{
    const int64_t d = int64_t{far} - near;
    const int64_t high = r.one_product ? d : (d >= 0 ? d / 256 : -((-d + 255) / 256));   // floor(d / 256)
    r.near[ph][e] = near;
    r.high[ph][e] = static_cast<int32_t>(high);
    r.low[ph][e] = r.one_product ? 0 : static_cast<int32_t>(d - 256 * high);
}

constexpr bool all_differences_small()
{
    for (int i = 0; i + 1 < kCoefNum + 1; ++i)
        if (!small_difference(proto(i), proto(i + 1))) return false;
    return true;
}

constexpr Rows make_rows()
{
    Rows r{};
    r.one_product = all_differences_small();
    for (int ph = 0; ph < kPhases; ++ph) {
        for (int t = 0; t < kPast; ++t) {
            const int i = kPhases * t + ph;
            set_entry(r, ph, row_entry(kPast - 1 - t), proto(i), proto(i + 1));
        }
        for (int t = 0; t < kFuture; ++t) {
            const int i = kPhases * t + (kPhases - 1) - ph;
            set_entry(r, ph, row_entry(kPast + t), proto(i + 1), proto(i));
        }
    }
    return r;
}

constexpr Rows kRows = make_rows();
constexpr bool kOneProduct = kRows.one_product;

// ---- two or more channels: channel-interleaved lanes -------------------------------------
//
// With C (2, 4 or 8) channels the inputs are first interleaved, X[i C + ch] = sample i of
// channel ch, so that one vector load reads W / C consecutive samples of every channel (or,
// from C = W on, one sample of W channels). The kernel is expanded to match: each of its 12
// entries repeated C times (entry e weighs X at sample e, or e - 1 from e = 8 on, as in
// kernel12), so the two lanes of every 64-bit pair carry the same coefficient and both the
// even-lane and the odd-lane products take it from the even lane. The partial sums of the
// lanes of one channel are then added together once per instant. Channel counts between the
// powers of two run as the next one up; the extra lanes read channel 0 and are dropped.
constexpr int kChunk = 128;                              // positions per output chunk
constexpr int kMaxIn = 256 + 10;                         // L + 10 samples for the x2 split
constexpr int W = poly_vec::lanes;

// The n positions from read_idx on, out of the circular list into pos[0 .. n - 1], so that
// the loops over them need no wrapping index; returns the read index after them.
inline int32_t unwrap(const int32_t *list, int32_t list_size, int32_t read_idx, int n, int32_t *pos)
{
    for (int j = 0; j < n;) {
        const int run = n - j < list_size - read_idx ? n - j : list_size - read_idx;
        int k = 0;
        for (; k + W <= run; k += W) poly_vec::store(pos + j + k, poly_vec::load(list + read_idx + k));
        for (; k < run; ++k) pos[j + k] = list[read_idx + k];
        j += run;
        read_idx += run;
        if (read_idx == list_size) read_idx = 0;
    }
    return read_idx;
}

constexpr int sample_of_entry(int e)
{
    return e < 8 ? e : e - 1;
}

// The expanded kernel of one instant for C channels: vectors k[v], v < kVectors; vector v
// weighs the lanes read from X + offset(v) (relative to the instant's first sample).
template <int C>
struct Expanded {
    static constexpr int kPerEntry = C >= W ? C / W : 1;     // vectors per entry
    static constexpr int kEntriesPerVec = C >= W ? 1 : W / C;
    // Entry 8 has weight 0; from C = W on its vectors are skipped.
    static constexpr int kVectors = C >= W ? 11 * kPerEntry : 12 / kEntriesPerVec;
    poly_vec::type k[kVectors];

    static constexpr int entry_of(int v) { return C >= W ? (v / kPerEntry < 8 ? v / kPerEntry : v / kPerEntry + 1) : v * kEntriesPerVec; }
    static constexpr int offset(int v) { return sample_of_entry(entry_of(v)) * C + (C >= W ? (v % kPerEntry) * W : 0); }

    explicit Expanded(const int32_t *e12)
    {
#if defined(__AVX2__)
        if constexpr (C == 2) {
            for (int v = 0; v < kVectors; ++v)
                k[v] = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(e12 + 4 * v)));
        } else if constexpr (C == 4) {
            for (int v = 0; v < kVectors; v += 2) {
                const __m256i z = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(e12 + 2 * v)));
                k[v] = _mm256_permute4x64_epi64(z, 0x50);       // entries 2v, 2v, 2v+1, 2v+1
                k[v + 1] = _mm256_permute4x64_epi64(z, 0xFA);   // entries 2v+2, 2v+2, 2v+3, 2v+3
            }
        } else
#else
        if constexpr (C == 2) {
            for (int v = 0; v < kVectors; ++v)
                k[v] = _mm_cvtepu32_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(e12 + 2 * v)));
        } else
#endif
        {
            for (int v = 0; v < kVectors; ++v) k[v] = poly_vec::set1(e12[entry_of(v)]);
        }
    }
};

#if defined(__AVX2__)
// Eight rows of eight words, row r read at in[r], written as its transpose: word c of row r
// goes to word r of out[c].
inline void transpose8(const int32_t *const *in, int32_t *const *out)
{
    __m256i t[8], u[8];
    for (int r = 0; r < 8; r += 2) {
        const __m256i a = poly_vec::load(in[r]), b = poly_vec::load(in[r + 1]);
        t[r] = _mm256_unpacklo_epi32(a, b);       // a0 b0 a1 b1 | a4 b4 a5 b5
        t[r + 1] = _mm256_unpackhi_epi32(a, b);   // a2 b2 a3 b3 | a6 b6 a7 b7
    }
    for (int q = 0; q < 8; q += 4) {
        u[q] = _mm256_unpacklo_epi64(t[q], t[q + 2]);       // column 0 | 4 of four rows
        u[q + 1] = _mm256_unpackhi_epi64(t[q], t[q + 2]);   // 1 | 5
        u[q + 2] = _mm256_unpacklo_epi64(t[q + 1], t[q + 3]);   // 2 | 6
        u[q + 3] = _mm256_unpackhi_epi64(t[q + 1], t[q + 3]);   // 3 | 7
    }
    for (int c = 0; c < 4; ++c) {
        poly_vec::store(out[c], _mm256_permute2x128_si256(u[c], u[c + 4], 0x20));
        poly_vec::store(out[c + 4], _mm256_permute2x128_si256(u[c], u[c + 4], 0x31));
    }
}

// Four rows of eight words (in[r]) into eight frames of four, out[0 .. 31].
inline void rows4_to_frames(const int32_t *const *in, int32_t *out)
{
    const __m256i a = poly_vec::load(in[0]), b = poly_vec::load(in[1]), c = poly_vec::load(in[2]), d = poly_vec::load(in[3]);
    const __m256i t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpackhi_epi32(a, b);
    const __m256i t2 = _mm256_unpacklo_epi32(c, d), t3 = _mm256_unpackhi_epi32(c, d);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);   // frames 0 | 4, 1 | 5
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);   // frames 2 | 6, 3 | 7
    poly_vec::store(out, _mm256_permute2x128_si256(u0, u1, 0x20));
    poly_vec::store(out + 8, _mm256_permute2x128_si256(u2, u3, 0x20));
    poly_vec::store(out + 16, _mm256_permute2x128_si256(u0, u1, 0x31));
    poly_vec::store(out + 24, _mm256_permute2x128_si256(u2, u3, 0x31));
}

// Eight frames of four (in[0 .. 31]) into four rows of eight words (out[r]).
inline void frames_to_rows4(const int32_t *in, int32_t *const *out)
{
    const __m256i v0 = poly_vec::load(in), v1 = poly_vec::load(in + 8), v2 = poly_vec::load(in + 16), v3 = poly_vec::load(in + 24);
    const __m256i w0 = _mm256_permute2x128_si256(v0, v2, 0x20), w1 = _mm256_permute2x128_si256(v0, v2, 0x31);
    const __m256i w2 = _mm256_permute2x128_si256(v1, v3, 0x20), w3 = _mm256_permute2x128_si256(v1, v3, 0x31);
    const __m256i t0 = _mm256_unpacklo_epi32(w0, w1), t1 = _mm256_unpackhi_epi32(w0, w1);
    const __m256i t2 = _mm256_unpacklo_epi32(w2, w3), t3 = _mm256_unpackhi_epi32(w2, w3);
    poly_vec::store(out[0], _mm256_unpacklo_epi64(t0, t2));
    poly_vec::store(out[1], _mm256_unpackhi_epi64(t0, t2));
    poly_vec::store(out[2], _mm256_unpacklo_epi64(t1, t3));
    poly_vec::store(out[3], _mm256_unpackhi_epi64(t1, t3));
}
#endif

// X[i C + ch] = in[ch][i] for i < n; channels from `channels` on read channel 0.
template <int C>
void interleave(int32_t *const *in, int32_t channels, int n, int32_t *x)
{
    const int32_t *src[C];
    for (int ch = 0; ch < C; ++ch) src[ch] = in[ch < channels ? ch : 0];
    int i = 0;
#if defined(__AVX2__)
    if constexpr (C == 2) {
        for (; i + 8 <= n; i += 8) {
            poly_vec::type first, second;
            poly_vec::interleave(poly_vec::load(src[0] + i), poly_vec::load(src[1] + i), first, second);
            poly_vec::store(x + 2 * i, first);
            poly_vec::store(x + 2 * i + 8, second);
        }
    } else if constexpr (C == 4) {
        for (; i + 8 <= n; i += 8) {
            const int32_t *rows[4] = {src[0] + i, src[1] + i, src[2] + i, src[3] + i};
            rows4_to_frames(rows, x + 4 * i);
        }
    } else {
        for (; i + 8 <= n; i += 8) {
            const int32_t *rows[8];
            int32_t *frames[8];
            for (int r = 0; r < 8; ++r) {
                rows[r] = src[r] + i;
                frames[r] = x + 8 * (i + r);
            }
            transpose8(rows, frames);
        }
    }
#endif
    for (; i < n; ++i)
        for (int ch = 0; ch < C; ++ch) x[i * C + ch] = src[ch][i];
}

// out[ch][j0 + j] = y[j C + ch] for j < n and the real channels.
template <int C>
void deinterleave(const int32_t *y, int n, int32_t channels, int32_t *const *out, int j0)
{
    int j = 0;
#if defined(__AVX2__)
    if constexpr (C == 2) {
        int32_t *a = out[0] + j0;
        int32_t *b = out[1] + j0;
        for (; j + 8 <= n; j += 8) {
            poly_vec::type even, odd;
            poly_vec::deinterleave(poly_vec::load(y + 2 * j), poly_vec::load(y + 2 * j + 8), even, odd);
            poly_vec::store(a + j, even);
            poly_vec::store(b + j, odd);
        }
    } else {
        // The rows of channels beyond the real ones go to a scratch row.
        alignas(32) int32_t spare[8];
        for (; j + 8 <= n; j += 8) {
            int32_t *rows[C];
            for (int ch = 0; ch < C; ++ch) rows[ch] = ch < channels ? out[ch] + j0 + j : spare;
            if constexpr (C == 4) {
                frames_to_rows4(y + 4 * j, rows);
            } else {
                const int32_t *frames[8];
                for (int r = 0; r < 8; ++r) frames[r] = y + 8 * (j + r);
                transpose8(frames, rows);
            }
        }
    }
#endif
    for (; j < n; ++j)
        for (int ch = 0; ch < channels; ++ch) out[ch][j0 + j] = y[j * C + ch];
}

// The C sums of one instant into y[0 .. C - 1] (or, from C = W on, of its W channels at u).
template <int C>
inline void apply_channels(const Expanded<C> &kx, const int32_t *x, int32_t *y)
{
    constexpr int U = Expanded<C>::kPerEntry;
    poly_vec::type even[U], odd[U];
    for (int u = 0; u < U; ++u) even[u] = odd[u] = poly_vec::zero();
#pragma GCC unroll 24
    for (int v = 0; v < Expanded<C>::kVectors; ++v) {
        const poly_vec::type a = poly_vec::load(x + Expanded<C>::offset(v));
        const int u = v % U;
        even[u] = poly_vec::add(even[u], poly_vec::round64(poly_vec::mul_even(a, kx.k[v])));
        odd[u] = poly_vec::add(odd[u], poly_vec::round64(poly_vec::mul_even(poly_vec::odd_to_even(a), kx.k[v])));
    }
    if constexpr (C >= W) {
        for (int u = 0; u < U; ++u) poly_vec::store(y + u * W, poly_vec::join_upper(even[u], odd[u]));
    } else {
        poly_vec::type s = poly_vec::join_upper(even[0], odd[0]);   // lane l: part of channel l mod C
#if defined(__AVX2__)
        __m128i h = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
#else
        __m128i h = s;
#endif
        if constexpr (C == 2) {
            h = _mm_add_epi32(h, _mm_srli_si128(h, 8));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(y), h);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(y), h);
        }
    }
}

template <unsigned kShift, int C>
int32_t run_channels(int32_t pos_count, int32_t channels, int32_t read_idx, int32_t list_size,
                     const int32_t *pos_list, int32_t *const *in_bufs, int32_t *const *out_bufs)
{
    constexpr uint32_t kIndexMask = 0xFFu >> kShift;
    constexpr int kIn = static_cast<int>(kIndexMask) + 1 + 10;
    static_assert(kIn <= kMaxIn);
    alignas(32) int32_t x[kIn * C];
    alignas(32) int32_t y[kChunk * C];
    interleave<C>(in_bufs, channels, kIn, x);
    for (int32_t j0 = 0; j0 < pos_count; j0 += kChunk) {
        const int n = pos_count - j0 < kChunk ? pos_count - j0 : kChunk;
        alignas(32) int32_t pos[kChunk];
        read_idx = unwrap(pos_list, list_size, read_idx, n, pos);
        for (int j = 0; j < n; ++j) {
            const uint32_t v = static_cast<uint32_t>(pos[j]);
            const uint32_t idx = (v >> (16 + kShift)) & kIndexMask;
            const int32_t ph = static_cast<int32_t>((v >> (8 + kShift)) & 0xFFu);
            const int32_t fr = static_cast<int32_t>((v >> kShift) & 0xFFu);
            alignas(32) int32_t e12[kRowLen];
            (kOneProduct ? kernel12(kRows.near[ph], kRows.high[ph], fr)
                         : kernel12(kRows.near[ph], kRows.high[ph], kRows.low[ph], fr))
                .store(e12);
            apply_channels<C>(Expanded<C>(e12), x + idx * C, y + j * C);
        }
        deinterleave<C>(y, n, channels, out_bufs, j0);
    }
    return read_idx;
}

#if defined(__AVX2__)
// ---- one channel, two instants at a time (8 lanes) ------------------------------------------
//
// Entries 0 .. 7 of each instant's kernel are a vector of their own; entries 8 .. 11 of the two
// instants share one vector, and so do the additions that bring each instant's partial sums
// to one word. Needs the single-product rows.
struct PairOfInstants {
    uint32_t idx;
    int32_t ph, fr;
};

template <unsigned kShift>
inline PairOfInstants split(uint32_t v)
{
    constexpr uint32_t kIndexMask = 0xFFu >> kShift;
    return {(v >> (16 + kShift)) & kIndexMask, static_cast<int32_t>((v >> (8 + kShift)) & 0xFFu),
            static_cast<int32_t>((v >> kShift) & 0xFFu)};
}

inline __m256i low_entries(const PairOfInstants &p)
{
    const __m256i f = _mm256_set1_epi32(p.fr);
    const __m256i d = _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(kRows.high[p.ph])), f);
    return _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(kRows.near[p.ph])),
                            _mm256_srai_epi32(d, 8));
}

inline __m256i upper_words_sum(__m256i a, __m256i k)
{
    const __m256i r = _mm256_set1_epi64x(INT64_C(1) << 31);
    const __m256i pe = _mm256_add_epi64(_mm256_mul_epi32(a, k), r);
    const __m256i po = _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(k, 32)), r);
    return _mm256_add_epi32(pe, po);
}

[[gnu::always_inline]] inline void two_instants(const PairOfInstants &p, const PairOfInstants &q, const int32_t *x, int32_t *out)
{
    const __m256i sp = upper_words_sum(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + p.idx)), low_entries(p));
    const __m256i sq = upper_words_sum(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + q.idx)), low_entries(q));
    const __m256i f = _mm256_setr_epi32(p.fr, p.fr, p.fr, p.fr, q.fr, q.fr, q.fr, q.fr);
    const auto rows2 = [](const int32_t (*rows)[kRowLen], int32_t a, int32_t b) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[a] + 8))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[b] + 8)), 1);
    };
    const __m256i hi = _mm256_add_epi32(rows2(kRows.near, p.ph, q.ph),
                                        _mm256_srai_epi32(_mm256_mullo_epi32(rows2(kRows.high, p.ph, q.ph), f), 8));
    const __m256i xs = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x + p.idx + 7))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + q.idx + 7)), 1);
    const __m256i sh = upper_words_sum(xs, hi);
    // 64-bit lanes 0, 1: the parts of p; 2, 3: those of q (upper words).
    const __m256i u = _mm256_add_epi32(_mm256_add_epi32(_mm256_permute2x128_si256(sp, sq, 0x20),
                                                        _mm256_permute2x128_si256(sp, sq, 0x31)),
                                       sh);
    const __m256i t = _mm256_add_epi32(u, _mm256_shuffle_epi32(u, 0x4E));
    const __m256i both = _mm256_permutevar8x32_epi32(t, _mm256_setr_epi32(1, 5, 1, 5, 1, 5, 1, 5));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(both));
}

template <unsigned kShift>
int32_t run_mono_pairs(int32_t pos_count, int32_t read_idx, int32_t list_size, const int32_t *pos_list,
                       const int32_t *in, int32_t *out)
{
    for (int32_t j0 = 0; j0 < pos_count; j0 += kChunk) {
        const int n = pos_count - j0 < kChunk ? pos_count - j0 : kChunk;
        alignas(32) int32_t pos[kChunk];
        read_idx = unwrap(pos_list, list_size, read_idx, n, pos);
        int j = 0;
        for (; j + 2 <= n; j += 2)
            two_instants(split<kShift>(static_cast<uint32_t>(pos[j])), split<kShift>(static_cast<uint32_t>(pos[j + 1])),
                         in, out + j0 + j);
        if (j < n) {
            const PairOfInstants p = split<kShift>(static_cast<uint32_t>(pos[j]));
            int32_t pair[2];
            two_instants(p, p, in, pair);
            out[j0 + j] = pair[0];
        }
    }
    return read_idx;
}
#endif

#if defined(SRCKERN_X86_AVX512)
// ---- two channels, two instants at a time (16 lanes) ---------------------------------------
//
// With X channel-interleaved, entries 0 .. 7 of one instant's kernel weigh one 16-lane load
// (8 frames); entries 8 .. 11 of two instants p and q share a third vector, p's frames in its
// lower half and q's in its upper one. Each entry sits in the low word of a 64-bit lane, the
// frame's two lanes sharing it, so the even-lane products are channel 0's and the odd-lane
// products channel 1's. The partial sums are folded within each instant's half by 32-bit
// additions of permuted copies (upper words only, so no carry crosses from the meaningless
// lower words): 6 products per two instants where the 8-lane form takes 12.
inline __m512i frame_entries(__m256i entries)
{
    return _mm512_cvtepu32_epi64(entries);
}

// y[0 .. 3]: channels 0 and 1 of p, then of q, from their 12-entry kernels.
[[gnu::always_inline]] inline void two_stereo_instants(const int32_t *kp, const int32_t *kq, const int32_t *xp,
                                                      const int32_t *xq, int32_t *y)
{
    const __m512i r = _mm512_set1_epi64(INT64_C(1) << 31);
    const auto lo8 = [](const int32_t *k) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(k)); };
    const auto hi4 = [](const int32_t *k) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(k + 8)); };
    const __m512i kh = frame_entries(_mm256_inserti128_si256(_mm256_castsi128_si256(hi4(kp)), hi4(kq), 1));
    const __m512i ah = _mm512_inserti64x4(_mm512_castsi256_si512(lo8(xp + 2 * 7)), lo8(xq + 2 * 7), 1);
    const __m512i ap = _mm512_loadu_si512(xp), aq = _mm512_loadu_si512(xq);
    const __m512i fp = frame_entries(lo8(kp)), fq = frame_entries(lo8(kq));
    const auto term = [&](__m512i a, __m512i k) { return _mm512_add_epi64(_mm512_mul_epi32(a, k), r); };
    const auto odd = [](__m512i a) { return _mm512_srli_epi64(a, 32); };
    // 128-bit quarters: p's own products fold into quarters 0, 1 and q's into 2, 3.
    const auto fold = [](__m512i pv, __m512i qv) {
        return _mm512_add_epi32(_mm512_shuffle_i64x2(pv, qv, 0x44), _mm512_shuffle_i64x2(pv, qv, 0xEE));
    };
    const __m512i even = _mm512_add_epi32(fold(term(ap, fp), term(aq, fq)), term(ah, kh));
    const __m512i odds = _mm512_add_epi32(fold(term(odd(ap), fp), term(odd(aq), fq)), term(odd(ah), kh));
    // Words c0 c1 c0 c1 .. of p (lower half) and of q (upper half), each summed over its half.
    __m512i s = _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even, 32), odds);
    s = _mm512_add_epi32(s, _mm512_permutexvar_epi32(
                                _mm512_setr_epi32(4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11), s));
    s = _mm512_add_epi32(s, _mm512_permutexvar_epi32(
                                _mm512_setr_epi32(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13), s));
    s = _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 1, 8, 9, 0, 1, 8, 9, 0, 1, 8, 9, 0, 1, 8, 9), s);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(y), _mm512_castsi512_si128(s));
}

template <unsigned kShift>
int32_t run_stereo_pairs(int32_t pos_count, int32_t read_idx, int32_t list_size, const int32_t *pos_list,
                         int32_t *const *in_bufs, int32_t *const *out_bufs)
{
    constexpr uint32_t kIndexMask = 0xFFu >> kShift;
    constexpr int kIn = static_cast<int>(kIndexMask) + 1 + 10;
    alignas(64) int32_t x[kIn * 2];
    alignas(64) int32_t y[kChunk * 2 + 2];
    interleave<2>(in_bufs, 2, kIn, x);
    const auto kernel_of = [&x](uint32_t v, int32_t *e12) -> const int32_t * {
        const int32_t ph = static_cast<int32_t>((v >> (8 + kShift)) & 0xFFu);
        const int32_t fr = static_cast<int32_t>((v >> kShift) & 0xFFu);
        (kOneProduct ? kernel12(kRows.near[ph], kRows.high[ph], fr)
                     : kernel12(kRows.near[ph], kRows.high[ph], kRows.low[ph], fr))
            .store(e12);
        return x + 2 * ((v >> (16 + kShift)) & kIndexMask);
    };
    for (int32_t j0 = 0; j0 < pos_count; j0 += kChunk) {
        const int n = pos_count - j0 < kChunk ? pos_count - j0 : kChunk;
        alignas(64) int32_t pos[kChunk];
        read_idx = unwrap(pos_list, list_size, read_idx, n, pos);
        for (int j = 0; j < n; j += 2) {
            // An odd last instant runs as its own pair; y has room for its copy.
            const uint32_t vp = static_cast<uint32_t>(pos[j]);
            const uint32_t vq = static_cast<uint32_t>(j + 1 < n ? pos[j + 1] : pos[j]);
            alignas(32) int32_t kp[kRowLen], kq[kRowLen];
            const int32_t *xp = kernel_of(vp, kp);
            const int32_t *xq = kernel_of(vq, kq);
            two_stereo_instants(kp, kq, xp, xq, y + 2 * j);
        }
        deinterleave<2>(y, n, 2, out_bufs, j0);
    }
    return read_idx;
}
#endif

template <unsigned kShift>
int32_t run_interleaved(int32_t pos_count, int32_t channels, int32_t read_idx, int32_t list_size,
                        const int32_t *pos_list, int32_t *const *in_bufs, int32_t *const *out_bufs)
{
#if defined(SRCKERN_X86_AVX512)
    if (channels == 2) return run_stereo_pairs<kShift>(pos_count, read_idx, list_size, pos_list, in_bufs, out_bufs);
#endif
    if (channels == 2) return run_channels<kShift, 2>(pos_count, channels, read_idx, list_size, pos_list, in_bufs, out_bufs);
    if (channels <= 4) return run_channels<kShift, 4>(pos_count, channels, read_idx, list_size, pos_list, in_bufs, out_bufs);
    return run_channels<kShift, 8>(pos_count, channels, read_idx, list_size, pos_list, in_bufs, out_bufs);
}

template <unsigned kShift>
void run(int32_t pos_count, int32_t channels, int32_t read_idx, int32_t list_size, const int32_t *pos_list,
         int32_t *const *in_bufs, int32_t *const *out_bufs)
{
    constexpr uint32_t kIndexMask = 0xFFu >> kShift;
    if (channels >= 2) {
        run_interleaved<kShift>(pos_count, channels, read_idx, list_size, pos_list, in_bufs, out_bufs);
        return;
    }
#if defined(__AVX2__)
    if (kOneProduct) {
        run_mono_pairs<kShift>(pos_count, read_idx, list_size, pos_list, in_bufs[0], out_bufs[0]);
        return;
    }
#endif
    for (int32_t j = 0; j < pos_count; ++j) {
        const uint32_t v = static_cast<uint32_t>(pos_list[read_idx]);
        const uint32_t idx = (v >> (16 + kShift)) & kIndexMask;
        const int32_t ph = static_cast<int32_t>((v >> (8 + kShift)) & 0xFFu);
        const int32_t fr = static_cast<int32_t>((v >> kShift) & 0xFFu);
        if (++read_idx == list_size) read_idx = 0;
        const kernel12 kernel = kOneProduct ? kernel12(kRows.near[ph], kRows.high[ph], fr)
                                            : kernel12(kRows.near[ph], kRows.high[ph], kRows.low[ph], fr);
        for (int32_t ch = 0; ch < channels; ++ch) out_bufs[ch][j] = kernel.apply(in_bufs[ch] + idx);
    }
}

}  // namespace

bool polyphase(const int32_t *coef, int32_t coef_num, int32_t shift, int32_t pos_count, int32_t channels,
               int32_t read_idx, int32_t list_size, const int32_t *pos_list, int32_t *const *in_bufs,
               int32_t *const *out_bufs)
{
    if (coef != src_polyphase_coef || coef_num != kCoefNum) return false;
    switch (shift) {
    case 0: run<0>(pos_count, channels, read_idx, list_size, pos_list, in_bufs, out_bufs); break;
    case 1: run<1>(pos_count, channels, read_idx, list_size, pos_list, in_bufs, out_bufs); break;
    default: run<2>(pos_count, channels, read_idx, list_size, pos_list, in_bufs, out_bufs); break;
    }
    return true;
}

}  // namespace srckern::SRCKERN_X86_LEVEL
