// Polyphase interpolation stage: one output sample per schedule position and channel.
//
// For each position the stage builds an 11-tap kernel for that exact fractional instant from
// the half-prototype (256 coefficients per stage-rate sample interval, linear interpolation
// between neighbouring coefficients) into the context's kernel area, then applies the same
// kernel to every channel.
//
// Arguments: poly (in: coef, coef_num, tap_buf; out: the 11 entries at tap_buf), pos_count
// positions to process, path_code (path code / 4 names the input stage: 0 x2, 1 x1, larger
// /2), channels 1..8, read_idx_ptr (in-out: next slot of the position list), list_size
// entries of the circular position list pos_list (in), in_bufs[ch] (in: L + 10 entries, the
// 10 samples carried from the previous block first, L = 256, 128 or 64), out_bufs[ch] (out:
// pos_count entries).
//
// Position split: a position v counts 2^-24 of a block of L stage-rate samples. With
// s = 0, 1, 2 for x2, x1, /2, the input index is bits 16 + s .. 23, the phase bits
// 8 + s .. 15 + s and the fraction bits s .. 7 + s; lower bits are ignored. The instant lies
// (phase + fraction / 256) / 256 of an interval after entry index + 5. The index is masked
// to its field, so any 32-bit position reads only entries 0 .. L + 9.
//
// Kernel: with C(i) the prototype (0 for i above coef_num - 1), ph the phase, fr the fraction,
// past side  k = 0..5: slot 5 - k = a + floor(2 (b - a) 128 fr / 2^16), a = C(256k + ph),
//                                   b = C(256k + ph + 1);
// future side k = 0..4: slot 6 + k = b + floor(2 (a - b) 128 fr / 2^16), a = C(256k + 255 - ph),
//                                   b = C(256k + 256 - ph).
// The product is a 64-bit product of 32-bit operands, shifted arithmetically. The kernel is
// built once per position, in the context's kernel area, and read from there by every channel.
//
// Scaling and overflow: inputs at eight times the 24-bit scale; the taps of any instant add up
// to about 0.9915 * 2^29 and each product is scaled by 2^-32 (rounded by itself, halves
// upward), so outputs are at 24-bit scale. The absolute taps of any instant add up to at most
// about 0.17 * 2^32, so for any input word the sum stays inside 32 bits; it is still written
// as a wrapping sum, so no table and no input causes undefined behaviour. No saturation.
//
// Checks, in order, all before any write (a failing call leaves the read index, the kernel
// area and the outputs as they were): poly null (SRC_ERR_NULL); pos_count, path_code or
// list_size negative, pos_list or read_idx_ptr null, or, with positions to process, a read
// index outside 0 .. list_size - 1 (SRC_ERR_STAGE_ARG); channels outside 1..8
// (SRC_ERR_CHANNELS); for each channel from 0 up, in_bufs[ch] or out_bufs[ch] null
// (SRC_ERR_NULL); with positions to process, coef or tap_buf null (SRC_ERR_NULL) and a
// coef_num below 1281, too short for the taps of every phase (SRC_ERR_STATE).
// A pos_count of 0 writes nothing and leaves the read index as it was.
#include "src_fixed_point.h"
#include "src_reference.h"
#include "src_kernels.h"
#include "src_zel_internal.h"

namespace {

constexpr int32_t kTaps = SRC_POLY_TAP_NUM;        // 11 slots: past 0..5, future 6..10
constexpr int32_t kPastTaps = SRC_POLY_SIDE_TAPS;  // 6
constexpr int32_t kFutureTaps = kTaps - kPastTaps; // 5
constexpr int32_t kPhaseNum = 256;                 // fixed by the 8-bit phase field
// Coefficients the 11 taps reach from phase 0 to 255 before the farthest past tap runs off
// the end: 5 intervals of 256, centre included.
constexpr int32_t kMinCoefNum = (kPastTaps - 1) * kPhaseNum + 1;

int32_t check_args(const src_polyphase_ctx *poly, int32_t pos_count, int32_t path_code, int32_t channels,
                   const int16_t *read_idx_ptr, int32_t list_size, const int32_t *pos_list,
                   int32_t *const *in_bufs, int32_t *const *out_bufs)
{
    if (poly == nullptr)
        return SRC_ERR_NULL;
    if (pos_count < 0 || path_code < 0 || list_size < 0 || pos_list == nullptr || read_idx_ptr == nullptr)
        return SRC_ERR_STAGE_ARG;
    if (pos_count > 0 && !srcfx::in_range(*read_idx_ptr, 0, list_size - 1))
        return SRC_ERR_STAGE_ARG;
    if (!srcfx::in_range(channels, 1, SRC_MAX_CHANNELS))
        return SRC_ERR_CHANNELS;
    for (int32_t ch = 0; ch < channels; ++ch) {
        // A missing pointer array counts as a missing buffer of channel 0.
        if (in_bufs == nullptr || out_bufs == nullptr || in_bufs[ch] == nullptr || out_bufs[ch] == nullptr)
            return SRC_ERR_NULL;
    }
    if (pos_count > 0) {
        if (poly->coef == nullptr || poly->tap_buf == nullptr)
            return SRC_ERR_NULL;
        if (poly->coef_num < kMinCoefNum)
            return SRC_ERR_STATE;
    }
    return SRC_OK;
}

// near + floor(2 (far - near) 128 fr / 2^16): the coefficient nearer the instant moved
// fr / 256 of the way towards its neighbour, rounded down. The product is formed in 64 bits
// as (far - near) * (256 fr), the same value; the difference is a 32-bit word, exact for any
// two entries less than 2^31 apart (all of a prototype with entries inside +-2^30), and then
// the slot lies between near and far. Other tables wrap without undefined behaviour.
inline int32_t interpolate(int32_t near, int32_t far, int32_t fr256)
{
    const auto diff = static_cast<int32_t>(static_cast<uint32_t>(far) - static_cast<uint32_t>(near));
    return srcfx::wrap_add(near, static_cast<int32_t>((int64_t{diff} * fr256) >> 16));
}

// The kernel of phase ph and fraction fr into k[0 .. 10], from a prototype c whose last entry
// is c[last], last >= 1280. Past slot 5 - t weighs the entry t + x intervals before the
// instant (coefficients 256t + ph and 256t + ph + 1), future slot 6 + t the entry t + 1 - x
// after it (256t + 256 - ph and 256t + 255 - ph). Every index but those of the farthest past
// tap stays within 0 .. 1280; those two read 0 beyond the last entry.
inline void build_kernel(const int32_t *c, int32_t last, int32_t ph, int32_t fr, int32_t *k)
{
    const int32_t fr256 = 256 * fr;
    const int32_t farthest = (kPastTaps - 1) * kPhaseNum + ph;
    k[0] = interpolate(farthest <= last ? c[farthest] : 0, farthest + 1 <= last ? c[farthest + 1] : 0, fr256);
    const int32_t *past = c + ph;
#pragma GCC unroll 8
    for (int32_t t = 0; t < kPastTaps - 1; ++t)
        k[kPastTaps - 1 - t] = interpolate(past[kPhaseNum * t], past[kPhaseNum * t + 1], fr256);
    const int32_t *future = c + (kPhaseNum - 1) - ph;
#pragma GCC unroll 8
    for (int32_t t = 0; t < kFutureTaps; ++t)
        k[kPastTaps + t] = interpolate(future[kPhaseNum * t + 1], future[kPhaseNum * t], fr256);
}

// Sum over t of R(k[t], x[t]), wrapping in 32 bits.
inline int32_t apply_kernel(const int32_t *k, const int32_t *x)
{
    int32_t acc = srcfx::rounded_product(k[0], x[0]);
#pragma GCC unroll 16
    for (int32_t t = 1; t < kTaps; ++t)
        acc = srcfx::mac_rounded(acc, k[t], x[t]);
    return acc;
}

// One block for the input stage whose position fields start at bit kShift (0 x2, 1 x1, 2 /2).
template <unsigned kShift>
int32_t run(const src_polyphase_ctx &poly, int32_t pos_count, int32_t channels, int32_t read_idx,
            int32_t list_size, const int32_t *pos_list, int32_t *const *in_bufs, int32_t *const *out_bufs)
{
    constexpr uint32_t kIndexMask = 0xFFu >> kShift;   // L - 1
    const int32_t *c = poly.coef;
    const int32_t last = poly.coef_num - 1;
    int32_t *k = poly.tap_buf;
    for (int32_t j = 0; j < pos_count; ++j) {
        const uint32_t v = static_cast<uint32_t>(pos_list[read_idx]);
        const uint32_t idx = (v >> (16 + kShift)) & kIndexMask;
        const int32_t ph = static_cast<int32_t>((v >> (8 + kShift)) & 0xFFu);
        const int32_t fr = static_cast<int32_t>((v >> kShift) & 0xFFu);
        if (++read_idx == list_size)
            read_idx = 0;

        build_kernel(c, last, ph, fr, k);
        for (int32_t ch = 0; ch < channels; ++ch)
            out_bufs[ch][j] = apply_kernel(k, in_bufs[ch] + idx);
    }
    return read_idx;
}

// One call after the checks. With kUseKernels the outputs come from the stage's kernel where
// it applies (src_kernels.h; bit-identical), else from the plain loop above, which is the
// definition. The kernel leaves the read index and the kernel area to this function, which
// gives them the values the plain loop ends with: the index after the last position, the
// kernel of the last position.
template <bool kUseKernels>
int32_t operation(src_polyphase_ctx *poly, int32_t pos_count, int32_t path_code, int32_t channels,
                  int16_t *read_idx_ptr, int32_t list_size, const int32_t *pos_list, int32_t *const *in_bufs,
                  int32_t *const *out_bufs)
{
    const int32_t rc = check_args(poly, pos_count, path_code, channels, read_idx_ptr, list_size, pos_list,
                                  in_bufs, out_bufs);
    if (rc != SRC_OK || pos_count == 0)
        return rc;

    const int32_t read_idx = *read_idx_ptr;
    const auto shift = static_cast<unsigned>(srcfx::position_shift(path_code));
    if (kUseKernels && srckern::entry::polyphase(poly->coef, poly->coef_num, static_cast<int32_t>(shift),
                                                 pos_count, channels, read_idx, list_size, pos_list, in_bufs, out_bufs)) {
        // The plain loop's wraps: read_idx < list_size, so one subtraction after the remainder.
        const uint32_t size = static_cast<uint32_t>(list_size);
        const uint32_t step = pos_count < list_size ? static_cast<uint32_t>(pos_count)
                                                    : static_cast<uint32_t>(pos_count) % size;
        uint32_t sum = static_cast<uint32_t>(read_idx) + step;
        if (sum >= size)
            sum -= size;
        const auto next = static_cast<int32_t>(sum);
        const uint32_t v = static_cast<uint32_t>(pos_list[(next == 0 ? list_size : next) - 1]);
        build_kernel(poly->coef, poly->coef_num - 1, static_cast<int32_t>((v >> (8 + shift)) & 0xFFu),
                     static_cast<int32_t>((v >> shift) & 0xFFu), poly->tap_buf);
        *read_idx_ptr = static_cast<int16_t>(next);
        return SRC_OK;
    }
    int32_t next;
    switch (shift) {
    case 0:  next = run<0>(*poly, pos_count, channels, read_idx, list_size, pos_list, in_bufs, out_bufs); break;
    case 1:  next = run<1>(*poly, pos_count, channels, read_idx, list_size, pos_list, in_bufs, out_bufs); break;
    default: next = run<2>(*poly, pos_count, channels, read_idx, list_size, pos_list, in_bufs, out_bufs); break;
    }
    *read_idx_ptr = static_cast<int16_t>(next);
    return SRC_OK;
}

}  // namespace

namespace srcfx {

int32_t polyphase_reference(src_polyphase_ctx *poly, int32_t pos_count, int32_t path_code, int32_t channels,
                            int16_t *read_idx_ptr, int32_t list_size, const int32_t *pos_list,
                            int32_t *const *in_bufs, int32_t *const *out_bufs)
{
    return operation<false>(poly, pos_count, path_code, channels, read_idx_ptr, list_size, pos_list, in_bufs,
                            out_bufs);
}

}  // namespace srcfx

extern "C" {

int32_t src_polyphase_proc(src_polyphase_ctx *poly, int32_t pos_count, int32_t path_code, int32_t channels,
                           int16_t *read_idx_ptr, int32_t list_size, const int32_t *pos_list,
                           int32_t *const *in_bufs, int32_t *const *out_bufs)
{
    return operation<true>(poly, pos_count, path_code, channels, read_idx_ptr, list_size, pos_list, in_bufs,
                           out_bufs);
}

}  // extern "C"
