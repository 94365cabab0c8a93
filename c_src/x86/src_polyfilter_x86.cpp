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

template <unsigned kShift>
void run(int32_t pos_count, int32_t channels, int32_t read_idx, int32_t list_size, const int32_t *pos_list,
         int32_t *const *in_bufs, int32_t *const *out_bufs)
{
    constexpr uint32_t kIndexMask = 0xFFu >> kShift;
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
