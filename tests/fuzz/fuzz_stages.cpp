// Fuzz target: every exported stage operation (and the internal x2 input-side filter)
// called directly, with arguments and contexts taken from the fuzzer's bytes: null records,
// buffers and per-channel pointers, negative and oversized counts, widths and channel counts
// out of range, odd decimation phases, unaligned ring positions within the ring, wrapped
// read indices, schedule positions outside 24 bits, extreme sample words.
//
// Whatever sizes the arguments claim that the stage's contract requires, the buffers get
// exactly (each its own heap allocation, so AddressSanitizer reports one element past the
// end); arguments that the stage rejects get minimal buffers, which it must not touch. So a
// report is a genuine overrun of the library, not of the harness. Fields that a stage takes
// on trust from the context it maintains (ring positions, the schedule's indices) stay within
// their invariants; everything the stage checks is drawn from the whole range.
//
// Besides "no crash and no undefined behaviour" the target checks that a call that fails
// wrote nothing (contexts, rings, output arrays and counters compared byte for byte), and
// that a successful one left what its contract promises (counts, positions, ring position).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "fuzz_input.h"
#include "src_zel_internal.h"

namespace {

using srcfuzz::ByteReader;

#define ARRAY_N(a) (sizeof(a) / sizeof((a)[0]))

constexpr int32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 176400,
                              192000, 7999, 192001, 0, -1, INT32_MIN, INT32_MAX};
constexpr int32_t kValidRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100,
                                   48000, 88200, 96000, 100000, 100001, 176400, 192000};
constexpr int32_t kChannels[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 9, -1, 16, 32767, -32768};
constexpr int32_t kWidths[] = {16, 24, 8, 0, 32, -16};
constexpr int32_t kFilterCounts[] = {128, 32, 64, 100, 127, 33, 31, 129, 0, -1, 1, -128};
constexpr int32_t kStageCounts[] = {128, 0, 1, 2, 5, 7, 139, 140, 64, 256, -1, -2, -128, 4095};
constexpr int32_t kFrameLens[] = {128, 32, 64, 127, 31, 129, 0, -1};
constexpr int32_t kPathCodes[] = {0, 1, 5, 6, 10, 12, 13, 14, 2, 3, 4, 7, 8, 9, 11, 15, 16, -1};
constexpr int32_t kTaps[] = {39, 1, 2, 3, 0, -1, 38, 77, 128, 255, 256};
constexpr int32_t kPack24[] = {0, 1, 2, -1};
constexpr int32_t kSpan = 1 << 24;

// Largest element count of one buffer; cases that would claim more are skipped.
constexpr int64_t kMaxElements = 1 << 20;

// Owns every buffer of one case, filled from the fuzzer's bytes, and remembers the ones a
// failing call must leave alone.
class Arena {
public:
    explicit Arena(ByteReader &fill) : in_(fill) {}

    // n elements of T, exactly, filled from the fuzzer's bytes; watched regions are
    // compared before and after a failing call.
    template <typename T>
    T *make(int64_t n, bool watched = true)
    {
        const size_t bytes = static_cast<size_t>(n < 0 ? 0 : n) * sizeof(T);
        owned_.emplace_back(new uint8_t[bytes]);
        uint8_t *p = owned_.back().get();
        in_.bytes(p, bytes);
        if (watched) watch(p, bytes);
        return reinterpret_cast<T *>(p);
    }
    void watch(void *p, size_t bytes) { regions_.push_back(Region{static_cast<uint8_t *>(p), bytes, {}}); }
    void snapshot()
    {
        for (Region &r : regions_) r.copy.assign(r.p, r.p + r.n);
    }
    bool unchanged() const
    {
        for (const Region &r : regions_) {
            if (r.n > 0 && memcmp(r.p, r.copy.data(), r.n) != 0) return false;
        }
        return true;
    }

private:
    struct Region {
        uint8_t *p;
        size_t n;
        std::vector<uint8_t> copy;
    };
    ByteReader &in_;
    std::vector<std::unique_ptr<uint8_t[]>> owned_;
    std::vector<Region> regions_;
};

int32_t pick(ByteReader &in, const int32_t *v, size_t n) { return in.pick_or_raw(v, n); }
bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Reference count of positive multiples of step below 2^24.
int32_t multiples_below_span(int64_t step) { return step <= 0 ? -1 : static_cast<int32_t>((kSpan - 1) / step); }

int64_t reference_step(int32_t frame_len, int32_t in_rate, int32_t out_rate, int32_t path_code)
{
    const int32_t m = path_code % 4;
    const int64_t rate = m == 0 ? out_rate / 2 : (m == 2 ? int64_t{2} * out_rate : out_rate);
    return (static_cast<int64_t>(in_rate) << 24) / rate / frame_len;
}

bool schedule_args_valid(int32_t frame_len, int32_t in_rate, int32_t out_rate, int32_t path_code)
{
    return in_range(frame_len, 32, 128) && in_range(in_rate, 8000, 192000) &&
           in_range(out_rate, 8000, 192000) && path_code >= 0;
}

// ---- schedule -----------------------------------------------------------------------------

void fuzz_proctypedef(ByteReader &in, ByteReader & /*fill*/)
{
    const int32_t a = pick(in, kRates, ARRAY_N(kRates)), b = pick(in, kRates, ARRAY_N(kRates));
    int16_t path = -7;
    FUZZ_CHECK(src_proctypedef(a, b, &path) == SRC_OK);
    FUZZ_CHECK(path == 0 || path == 1 || path == 5 || path == 6 || path == 10 || path == 12 ||
               path == 13 || path == 14);
}

void fuzz_dsl_buffersize(ByteReader &in, ByteReader & /*fill*/)
{
    const int32_t n = pick(in, kFrameLens, ARRAY_N(kFrameLens));
    const int32_t ir = pick(in, kRates, ARRAY_N(kRates)), orate = pick(in, kRates, ARRAY_N(kRates));
    const int32_t path = pick(in, kPathCodes, ARRAY_N(kPathCodes));
    int32_t a = -5, b = -6;
    const uint8_t nulls = in.u8();
    const int32_t rc = src_dsl_buffersize_calc(n, ir, orate, path, (nulls & 3) == 1 ? nullptr : &a,
                                               (nulls & 3) == 2 ? nullptr : &b);
    if (rc != SRC_OK) {
        FUZZ_CHECK(a == -5 && b == -6);
        return;
    }
    FUZZ_CHECK(schedule_args_valid(n, ir, orate, path));
    const int32_t count = multiples_below_span(reference_step(n, ir, orate, path));
    FUZZ_CHECK(a == count + 4 && b == count + 4);
}

void fuzz_dsl_init(ByteReader &in, ByteReader &fill)
{
    Arena arena(fill);
    const int32_t n = pick(in, kFrameLens, ARRAY_N(kFrameLens));
    const int32_t ir = pick(in, kRates, ARRAY_N(kRates)), orate = pick(in, kRates, ARRAY_N(kRates));
    const int32_t path = pick(in, kPathCodes, ARRAY_N(kPathCodes));
    const bool valid = schedule_args_valid(n, ir, orate, path);
    const int64_t step = valid ? reference_step(n, ir, orate, path) : 0;
    const int32_t entries = valid ? multiples_below_span(step) + 4 : 4;

    src_dsl_ctx *sched = arena.make<src_dsl_ctx>(1);
    // The sizes stored before the call bound the clearing; they are the query's or fewer.
    const uint8_t sizes = in.u8();
    sched->table_size = (sizes & 1) ? entries : static_cast<int32_t>(in.u16() % (entries + 1)) - 1;
    sched->list_size = (sizes & 2) ? entries : static_cast<int32_t>(in.u16() % (entries + 1)) - 1;
    int32_t *table = arena.make<int32_t>(entries);
    int32_t *list = arena.make<int32_t>(entries);
    const uint8_t nulls = in.u8() & 7;
    src_dsl_ctx *sched_arg = nulls == 1 ? nullptr : sched;
    int32_t *table_arg = nulls == 2 ? nullptr : table;
    int32_t *list_arg = nulls == 3 ? nullptr : list;

    arena.snapshot();
    const int32_t rc = src_dsl_init(n, ir, orate, path, sched_arg, table_arg, list_arg);
    if (rc != SRC_OK) {
        FUZZ_CHECK(arena.unchanged());
        return;
    }
    FUZZ_CHECK(valid && sched_arg && table_arg && list_arg);
    FUZZ_CHECK(sched->step == step && sched->step_count == entries - 4);
    FUZZ_CHECK(sched->read_idx == 0 && sched->write_idx == 0 && sched->carry == 0);
    for (int32_t k = 0; k < sched->step_count; ++k) FUZZ_CHECK(table[k] == (k + 1) * step);
}

void fuzz_dsl_proc(ByteReader &in, ByteReader &fill)
{
    Arena arena(fill);
    src_dsl_ctx *sched = arena.make<src_dsl_ctx>(1);
    // Either a schedule as src_dsl_init builds it, carried through earlier blocks, or
    // arbitrary contents: counts and steps of any sign, any carry, any table entries.
    const bool consistent = in.flag();
    uint8_t form = 0;
    if (consistent) {
        // A step of at least 839 keeps the table within 20000 entries; steps of 2^24 and
        // more give an empty table.
        sched->step = 839 + static_cast<int32_t>(in.u32() % (3 * kSpan / 2));
        sched->step_count = static_cast<int16_t>(multiples_below_span(sched->step));
        sched->carry = -1 - static_cast<int32_t>(in.u32() % static_cast<uint32_t>(sched->step));
    } else {
        form = in.u8();
        sched->step_count = static_cast<int16_t>(form & 1 ? in.i16() : in.i16() % 2048);
        sched->step = in.i32();
        sched->carry = in.i32();
    }
    const int32_t count = sched->step_count < 0 ? 0 : sched->step_count;
    int32_t *table = arena.make<int32_t>(count);
    if (consistent) {
        for (int32_t k = 0; k < count; ++k) table[k] = (k + 1) * sched->step;
    }
    // The list holds step_count + 4 entries in a built schedule. An arbitrary context may
    // have any length and write index; the operation refuses those that a block cannot be
    // written into without wrapping a 16-bit count or index or overwriting unread positions.
    const int32_t list_size = consistent ? count + 4 : 1 + in.u16() % (count + 4);
    sched->list_size = list_size;
    sched->table_size = count + 4;
    sched->write_idx = (form & 6) == 6 ? in.i16() : static_cast<int16_t>(in.u16() % list_size);
    sched->read_idx = sched->write_idx;
    const bool counts_fit = sched->step_count <= 32763 && list_size <= 32767 &&
                            list_size >= sched->step_count + 1 && sched->write_idx >= 0 &&
                            sched->write_idx < list_size;
    int32_t *list = arena.make<int32_t>(list_size);
    const uint8_t nulls = in.u8() & 15;
    sched->step_table = nulls == 1 ? nullptr : table;
    sched->pos_list = nulls == 2 ? nullptr : list;
    int16_t n_out = -3;
    arena.watch(&n_out, sizeof n_out);
    const int32_t ir = pick(in, kRates, ARRAY_N(kRates)), orate = pick(in, kRates, ARRAY_N(kRates));

    const int32_t carry_before = sched->carry, idx_before = sched->write_idx;
    arena.snapshot();
    const int32_t rc = src_dsl_proc(nulls == 3 ? nullptr : sched, ir, orate, nulls == 4 ? nullptr : &n_out);
    if (rc != SRC_OK) {
        FUZZ_CHECK(arena.unchanged());
        return;
    }
    FUZZ_CHECK(counts_fit);
    FUZZ_CHECK(n_out == count || n_out == count + 1);
    FUZZ_CHECK(sched->write_idx == (idx_before + n_out) % list_size);
    if (consistent) {
        // The progression continues: positions in [0, 2^24), carry back in [-step, 0).
        FUZZ_CHECK(sched->carry >= -sched->step && sched->carry < 0);
        for (int32_t j = 0; j < n_out; ++j) {
            const int32_t v = list[(idx_before + j) % list_size];
            FUZZ_CHECK(v >= 0 && v < kSpan);
            FUZZ_CHECK(v == carry_before + (j + 1) * sched->step);
        }
    }
}

// ---- polyphase stage ----------------------------------------------------------------------

void fuzz_polyphase(ByteReader &in, ByteReader &fill)
{
    Arena arena(fill);
    src_polyphase_ctx *poly = arena.make<src_polyphase_ctx>(1);
    poly->coef_num = SRC_POLY_COEF_NUM;
    poly->phase_num = SRC_POLY_PHASE_NUM;
    poly->side_taps = SRC_POLY_SIDE_TAPS;
    poly->tap_num = SRC_POLY_TAP_NUM;
    poly->coef = src_polyphase_coef;
    poly->tap_buf = arena.make<int32_t>(SRC_POLY_TAP_NUM);

    const int32_t pos_count = pick(in, kStageCounts, ARRAY_N(kStageCounts)) % 4096;
    const int32_t path = pick(in, kPathCodes, ARRAY_N(kPathCodes));
    const int32_t channels = pick(in, kChannels, ARRAY_N(kChannels));
    const int32_t list_size = in.flag() ? 1 + in.u16() % 1600 : pick(in, kStageCounts, ARRAY_N(kStageCounts)) % 4096;
    const bool ok_list = list_size >= 0;
    // The read index is where the schedule left it, or (one case in eight) any value, which
    // the stage checks before it reads the list.
    const uint8_t idx_kind = in.u8();
    int16_t read_idx = (idx_kind & 7) == 0 ? in.i16() : static_cast<int16_t>(list_size > 0 ? in.u16() % list_size : 0);
    arena.watch(&read_idx, sizeof read_idx);
    int32_t *list = arena.make<int32_t>(ok_list ? list_size : 0, false);
    // Positions of a schedule lie in [0, 2^24); some cases keep the fuzzer's whole words.
    if (in.u8() & 3) {
        for (int32_t i = 0; i < list_size; ++i) list[i] &= kSpan - 1;
    }
    const int32_t stage_len = path / 4 == 0 ? 256 : (path / 4 == 1 ? 128 : 64);
    const bool counts_ok = pos_count >= 0 && path >= 0 && ok_list && in_range(channels, 1, 8) &&
                           (pos_count == 0 || in_range(read_idx, 0, list_size - 1));
    int32_t *in_bufs[SRC_MAX_CHANNELS] = {};
    int32_t *out_bufs[SRC_MAX_CHANNELS] = {};
    const uint8_t null_at = in.u8();
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        const bool used = counts_ok && ch < channels;
        in_bufs[ch] = arena.make<int32_t>(used ? stage_len + SRC_PRE_OUT_HISTORY : 0, false);
        out_bufs[ch] = arena.make<int32_t>(used ? pos_count : 0);
    }
    if ((null_at & 0x30) == 0x10) in_bufs[null_at & 7] = nullptr;
    if ((null_at & 0x30) == 0x20) out_bufs[null_at & 7] = nullptr;
    const uint8_t nulls = in.u8() & 15;
    if (nulls == 1) poly->coef = nullptr;
    if (nulls == 2) poly->tap_buf = nullptr;

    arena.snapshot();
    const int32_t rc = src_polyphase_proc(nulls == 3 ? nullptr : poly, pos_count, path, channels,
                                          &read_idx, list_size, nulls == 4 ? nullptr : list, in_bufs,
                                          out_bufs);
    if (rc != SRC_OK) {
        FUZZ_CHECK(arena.unchanged());
        return;
    }
    FUZZ_CHECK(counts_ok);
    FUZZ_CHECK(pos_count == 0 || (read_idx >= 0 && read_idx < list_size));
}

// ---- input-side filters -------------------------------------------------------------------

using PrefilterFn = int32_t (*)(src_prefilter_ctx *, int32_t, int32_t, int32_t, const void *,
                                int32_t *const *);

// Prototype values for a context: the library's own 39, or as many of the fuzzer's as the
// filter reads: `taps`, and for the x2 filters 2 (taps / 2) + 1 (one more for an even count,
// whose even branch ends on c[taps]; the filters are defined for odd counts).
const int32_t *make_coef(Arena &arena, ByteReader &in, int32_t taps, bool up2)
{
    if (taps == SRC_PREFILTER_TAPS && in.flag()) return src_up2_prefilter_coef_39;
    const int32_t read = up2 && taps > 0 ? 2 * (taps / 2) + 1 : taps;
    return arena.make<int32_t>(read > 0 ? read : 0, false);
}

void fuzz_prefilter(ByteReader &in, ByteReader &fill, PrefilterFn fn, int ring, int outputs_per_two_inputs)
{
    Arena arena(fill);
    src_prefilter_ctx *ctx = arena.make<src_prefilter_ctx>(1);
    int32_t taps = pick(in, kTaps, ARRAY_N(kTaps));
    taps = static_cast<int16_t>(taps);   // the field is 16 bits wide
    if (taps > 1024) taps = SRC_PREFILTER_TAPS;
    ctx->taps = static_cast<int16_t>(taps);
    ctx->coef = make_coef(arena, in, taps, outputs_per_two_inputs == 4);
    ctx->pos = in.u16() % ring;
    const int32_t count = pick(in, kFilterCounts, ARRAY_N(kFilterCounts));
    const int32_t width = pick(in, kWidths, ARRAY_N(kWidths));
    const int32_t channels = pick(in, kChannels, ARRAY_N(kChannels));
    const bool args_ok = in_range(count, 32, 128) && (width == 16 || width == 24) && in_range(channels, 1, 8);
    // Outputs per call: 2 * count (x2), count (x1), or the even-indexed inputs (/2).
    const int32_t produced = !args_ok ? 0
                             : outputs_per_two_inputs == 4 ? 2 * count
                             : outputs_per_two_inputs == 2 ? count : (count + 1) / 2;
    const int32_t out_len = args_ok ? SRC_PRE_OUT_HISTORY + produced : 0;
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        ctx->hist[ch] = arena.make<int32_t>(args_ok && ch < channels ? ring : 0);
    }
    int32_t *out[SRC_MAX_CHANNELS];
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        // Each output buffer holds 10 carried entries plus this call's outputs; the carry
        // copies from entry count / 2 (/2), count (x1) or 2 * count (x2), inside that length.
        out[ch] = arena.make<int32_t>(args_ok && ch < channels ? out_len : 0);
    }
    const void *input = arena.make<uint8_t>(args_ok ? int64_t{count} * channels * (width == 16 ? 2 : 4) : 0, false);
    const uint8_t nulls = in.u8();
    if ((nulls & 0x30) == 0x10) ctx->hist[nulls & 7] = nullptr;
    if ((nulls & 0x30) == 0x20) out[nulls & 7] = nullptr;
    if ((nulls & 0xC0) == 0x40) ctx->coef = nullptr;
    const bool null_ctx = (nulls & 0xC0) == 0x80 && (nulls & 1);
    const bool null_in = (nulls & 0xC0) == 0x80 && !(nulls & 1);

    const int32_t pos_before = ctx->pos;
    arena.snapshot();
    const int32_t rc = fn(null_ctx ? nullptr : ctx, count, width, channels, null_in ? nullptr : input, out);
    if (rc != SRC_OK) {
        FUZZ_CHECK(arena.unchanged());
        return;
    }
    FUZZ_CHECK(args_ok && taps >= 1);
    FUZZ_CHECK(ctx->pos == ((pos_before - count) % ring + ring) % ring);
}

// ---- output-side filters ------------------------------------------------------------------

template <typename In>
using PostfilterFn = int32_t (*)(src_postfilter_ctx *, int16_t *, int32_t, int16_t, In, int32_t *const *);

// in_pre: the interleaved feed (_pre_proc); otherwise per-channel stage samples (_post_proc).
template <typename In>
void fuzz_postfilter(ByteReader &in, ByteReader &fill, PostfilterFn<In> fn, bool up2, bool in_pre)
{
    Arena arena(fill);
    const int ring = up2 ? 128 : 256;
    src_postfilter_ctx *ctx = arena.make<src_postfilter_ctx>(1);
    int32_t taps = pick(in, kTaps, ARRAY_N(kTaps));
    taps = static_cast<int16_t>(taps);   // the field is 16 bits wide
    if (taps > 1024) taps = SRC_PREFILTER_TAPS;
    ctx->taps = static_cast<int16_t>(taps);
    ctx->coef = make_coef(arena, in, taps, up2);
    ctx->pos = in.u16() % ring;
    ctx->parity = static_cast<int16_t>(in.u8() & 1);
    int16_t count = static_cast<int16_t>(pick(in, kStageCounts, ARRAY_N(kStageCounts)) % 4096);
    arena.watch(&count, sizeof count);
    const int32_t width = pick(in, kWidths, ARRAY_N(kWidths));
    const int16_t channels = static_cast<int16_t>(pick(in, kChannels, ARRAY_N(kChannels)));
    const bool args_ok = (width == 16 || width == 24) && in_range(channels, 1, 8);
    const int32_t consumed = count > 0 ? count : 0;
    const int32_t produced = up2 ? 2 * consumed : (count - ctx->parity + 1) / 2;
    const int32_t out_len = args_ok && produced > 0 ? produced : 0;

    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        ctx->hist[ch] = arena.make<int32_t>(args_ok && ch < channels ? ring : 0);
    }
    int32_t *in_bufs[SRC_MAX_CHANNELS];
    int32_t *out[SRC_MAX_CHANNELS];
    const bool in_place = !up2 && !in_pre && in.flag();
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        const bool used = args_ok && ch < channels;
        in_bufs[ch] = arena.make<int32_t>(used && !in_pre ? consumed : 0, in_place);
        out[ch] = in_place ? in_bufs[ch] : arena.make<int32_t>(used ? out_len : 0);
    }
    const void *interleaved =
        arena.make<uint8_t>(args_ok && in_pre ? int64_t{consumed} * channels * (width == 16 ? 2 : 4) : 0, false);
    const uint8_t nulls = in.u8();
    if ((nulls & 0x30) == 0x10) ctx->hist[nulls & 7] = nullptr;
    if ((nulls & 0x30) == 0x20) out[nulls & 7] = nullptr;
    if ((nulls & 0x30) == 0x30) in_bufs[nulls & 7] = nullptr;
    if ((nulls & 0xC0) == 0x40) ctx->coef = nullptr;
    const bool null_ctx = (nulls & 0xC0) == 0x80 && (nulls & 1);
    const bool null_in = (nulls & 0xC0) == 0x80 && !(nulls & 1);
    const bool null_count = (nulls & 0xC0) == 0xC0 && (nulls & 0x0F) == 0;

    In feed;
    if constexpr (std::is_same_v<In, const void *>) {
        feed = null_in ? nullptr : interleaved;
    } else {
        feed = null_in ? nullptr : in_bufs;
    }
    const int32_t pos_before = ctx->pos, parity_before = ctx->parity, count_before = count;
    arena.snapshot();
    const int32_t rc = fn(null_ctx ? nullptr : ctx, null_count ? nullptr : &count, width, channels, feed, out);
    if (rc != SRC_OK) {
        FUZZ_CHECK(arena.unchanged());
        return;
    }
    FUZZ_CHECK(args_ok && taps >= 1);
    if (up2) {
        FUZZ_CHECK(count == static_cast<int16_t>(2 * count_before));
    } else {
        FUZZ_CHECK(count == (count_before - parity_before + 1) / 2);
        FUZZ_CHECK(ctx->parity == ((parity_before ^ count_before) & 1));
    }
    if (count_before >= 0) FUZZ_CHECK(ctx->pos == ((pos_before - count_before) % ring + ring) % ring);
}

// ---- pass-through, widening, packing --------------------------------------------------------

void fuzz_passthrough(ByteReader &in, ByteReader &fill)
{
    Arena arena(fill);
    const int32_t count = pick(in, kStageCounts, ARRAY_N(kStageCounts)) % 4096;
    const int32_t width = pick(in, kWidths, ARRAY_N(kWidths));
    // The channel count is not validated here: the caller's pointer array holds as many
    // pointers as it claims channels.
    const int32_t channels = static_cast<int32_t>(in.u8() % 20) - 3;
    const bool args_ok = count >= 0 && (width == 16 || width == 24);
    const int32_t pointers = channels > SRC_MAX_CHANNELS ? channels : SRC_MAX_CHANNELS;
    int32_t **out = arena.make<int32_t *>(pointers, false);
    for (int32_t ch = 0; ch < pointers; ++ch) out[ch] = arena.make<int32_t>(args_ok && ch < channels ? count : 0);
    const int64_t samples = args_ok && channels > 0 ? int64_t{count} * channels : 0;
    const void *input = arena.make<uint8_t>(samples * (width == 16 ? 2 : 4), false);
    const uint8_t nulls = in.u8();
    if ((nulls & 0x30) == 0x10) out[nulls % pointers] = nullptr;
    const bool null_in = (nulls & 0xC0) == 0x80;

    arena.snapshot();
    const int32_t rc = src_passthrough_proc(count, width, channels, null_in ? nullptr : input, out);
    if (rc != SRC_OK) {
        FUZZ_CHECK(arena.unchanged());
        return;
    }
    FUZZ_CHECK(args_ok);
    for (int32_t ch = 0; ch < channels; ++ch) {
        for (int32_t k = 0; k < count; ++k) {
            int32_t expect;
            if (width == 16) {
                int16_t s;
                memcpy(&s, static_cast<const uint8_t *>(input) + 2 * (int64_t{k} * channels + ch), 2);
                expect = s * 256;
            } else {
                memcpy(&expect, static_cast<const uint8_t *>(input) + 4 * (int64_t{k} * channels + ch), 4);
            }
            FUZZ_CHECK(out[ch][k] == expect);
        }
    }
}

void fuzz_widening(ByteReader &in, ByteReader &fill)
{
    Arena arena(fill);
    static const int32_t kCounts[] = {128, 32, 1, 3, 0, -1, 65536, 65537, 1 << 30, INT32_MIN, INT32_MAX};
    const int32_t frames = pick(in, kCounts, ARRAY_N(kCounts));
    const int32_t channels = pick(in, kChannels, ARRAY_N(kChannels));
    // The count is the 32-bit product; buffers hold that many samples where it is positive.
    const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(frames) * static_cast<uint32_t>(channels));
    const bool writes = frames >= 0 && channels >= 0 && n > 0;
    if (writes && n > kMaxElements) return;
    const uint8_t *input = arena.make<uint8_t>(writes ? n : 0, false);
    int16_t *out = arena.make<int16_t>(writes ? n : 0);
    const uint8_t nulls = in.u8() & 7;
    arena.snapshot();
    const int32_t rc = src_tansform_8bitTo16bit(nulls == 1 ? nullptr : input, nulls == 2 ? nullptr : out,
                                                frames, channels);
    if (rc != SRC_OK) {
        FUZZ_CHECK(arena.unchanged());
        return;
    }
    if (!writes) {
        FUZZ_CHECK(arena.unchanged());
        return;
    }
    for (int32_t i = 0; i < n; ++i) FUZZ_CHECK(out[i] == (input[i] - 128) * 256);
}

void fuzz_output(ByteReader &in, ByteReader &fill)
{
    Arena arena(fill);
    const int16_t count = static_cast<int16_t>(pick(in, kStageCounts, ARRAY_N(kStageCounts)) % 4096);
    const int32_t width = pick(in, kWidths, ARRAY_N(kWidths));
    const int16_t channels = static_cast<int16_t>(pick(in, kChannels, ARRAY_N(kChannels)));
    const int32_t pack24 = pick(in, kPack24, ARRAY_N(kPack24));
    const bool args_ok = count >= 0 && in_range(channels, 1, 8) && (width == 16 || width == 24);
    const int32_t bps = width == 16 ? 2 : (pack24 == 1 ? 3 : 4);
    int32_t *bufs[SRC_MAX_CHANNELS];
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) bufs[ch] = arena.make<int32_t>(args_ok && ch < channels ? count : 0, false);
    uint8_t *out = arena.make<uint8_t>(args_ok ? int64_t{count} * channels * bps : 0);
    int32_t byte_count = -9;
    arena.watch(&byte_count, sizeof byte_count);
    const uint8_t nulls = in.u8();
    if ((nulls & 0x30) == 0x10) bufs[nulls & 7] = nullptr;
    const bool null_out = (nulls & 0xC0) == 0x40;
    const bool null_count = (nulls & 0xC0) == 0x80;

    arena.snapshot();
    const int32_t rc = src_output_proc(bufs, count, null_count ? nullptr : &byte_count, width, channels,
                                       pack24, null_out ? nullptr : out);
    if (rc != SRC_OK) {
        FUZZ_CHECK(arena.unchanged());
        return;
    }
    FUZZ_CHECK(args_ok);
    FUZZ_CHECK(byte_count == count * channels * bps);
    for (int32_t k = 0; k < count; ++k) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            const int64_t v = bufs[ch][k];
            const uint8_t *p = out + (int64_t{k} * channels + ch) * bps;
            int32_t got, expect;
            if (width == 16) {
                int16_t s;
                memcpy(&s, p, 2);
                got = s;
                const int64_t y = (v + 128) >> 8;
                expect = static_cast<int32_t>(y < -32768 ? -32768 : (y > 32767 ? 32767 : y));
            } else {
                if (bps == 3) {
                    got = static_cast<int32_t>(static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8;
                } else {
                    memcpy(&got, p, 4);
                }
                expect = static_cast<int32_t>(v < -8388608 ? -8388608 : (v > 8388607 ? 8388607 : v));
            }
            FUZZ_CHECK(got == expect);
        }
    }
}

// ---- fast path ------------------------------------------------------------------------------

void fuzz_fast(ByteReader &in, ByteReader &fill)
{
    Arena arena(fill);
    src_state *st = arena.make<src_state>(1, false);
    // The process call has validated rates, channels and frame length before the fast path
    // runs, and the phase lies where the previous call (or init) left it; the widths and all
    // sample values are the fuzzer's.
    st->in_rate = pick(in, kValidRates, ARRAY_N(kValidRates));
    st->out_rate = pick(in, kValidRates, ARRAY_N(kValidRates));
    if (!in_range(st->in_rate, 8000, 192000)) st->in_rate = 48000;
    if (!in_range(st->out_rate, 8000, 192000)) st->out_rate = 44100;
    st->channels = static_cast<int16_t>(1 + in.u8() % 8);
    st->frame_len = static_cast<int16_t>(32 + in.u8() % 97);
    static const int32_t kInW[] = {8, 16, 24, 12, 0};
    static const int32_t kOutW[] = {16, 24, 20, 0};
    st->in_width = static_cast<int16_t>(pick(in, kInW, ARRAY_N(kInW)));
    st->out_width = static_cast<int16_t>(pick(in, kOutW, ARRAY_N(kOutW)));
    st->pack24 = pick(in, kPack24, ARRAY_N(kPack24));
    st->fast_phase = in.flag() ? 0 : -1 - static_cast<int32_t>(in.u32() % static_cast<uint32_t>(st->in_rate));
    // Stored samples as read: 16-bit samples sign-extended, 24-bit words as they came.
    for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        if (st->in_width == 24) continue;
        st->fast_cur[ch] = static_cast<int16_t>(st->fast_cur[ch]);
        st->fast_prev[ch] = static_cast<int16_t>(st->fast_prev[ch]);
    }
    const int32_t sample_bytes = st->in_width == 24 ? 4 : 2;
    st->in_ptr = arena.make<uint8_t>(int64_t{st->frame_len} * st->channels * sample_bytes, false);

    // The frames this call produces: one whenever the accumulator is not negative.
    int64_t acc = st->fast_phase, frames = 0;
    for (int32_t k = 0;;) {
        if (acc >= 0) {
            ++frames;
            acc -= st->in_rate;
        } else if (k == st->frame_len) {
            break;
        } else {
            acc += st->out_rate;
            ++k;
        }
    }
    const int32_t bps = st->out_width == 16 ? 2 : (st->pack24 == 1 ? 3 : 4);
    const bool widths_ok = (st->in_width == 8 || st->in_width == 16 || st->in_width == 24) &&
                           (st->out_width == 16 || st->out_width == 24);
    uint8_t *out = arena.make<uint8_t>(widths_ok ? frames * st->channels * bps : 0, false);
    src_mem_table *table = arena.make<src_mem_table>(1, false);
    table->state = st;
    const uint8_t nulls = in.u8() & 15;
    if (nulls == 1) table->state = nullptr;
    if (nulls == 4) st->in_ptr = nullptr;

    const int32_t out_bytes_before = table->out_bytes;
    const int32_t rc = src_zel_fast_process(nulls == 2 ? nullptr : table, nulls == 3 ? nullptr : out);
    if (rc == SRC_ERR_NULL && nulls != 4) FUZZ_CHECK(table->out_bytes == out_bytes_before);
    if (rc == SRC_ERR_IN_RATE || rc == SRC_ERR_OUT_PARAM) FUZZ_CHECK(table->out_bytes == 0);
    if (rc != SRC_OK) return;
    FUZZ_CHECK(widths_ok && nulls != 1 && nulls != 2 && nulls != 3);
    FUZZ_CHECK(table->out_bytes == frames * st->channels * bps);
    FUZZ_CHECK(st->fast_phase >= -st->in_rate && st->fast_phase < 0);
}

}  // namespace

// The first kParamBytes bytes of an input choose the operation and its arguments; the rest
// fills the buffers, so a seed is just a short header.
constexpr size_t kParamBytes = 64;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ByteReader in(data, size < kParamBytes ? size : kParamBytes);
    ByteReader fill(data + (size < kParamBytes ? size : kParamBytes), size < kParamBytes ? 0 : size - kParamBytes);
    switch (in.u8() % 16) {
    case 0: fuzz_proctypedef(in, fill); break;
    case 1: fuzz_dsl_buffersize(in, fill); break;
    case 2: fuzz_dsl_init(in, fill); break;
    case 3: fuzz_dsl_proc(in, fill); break;
    case 4: fuzz_polyphase(in, fill); break;
    case 5: fuzz_prefilter(in, fill, src_up2_prefilter_proc, 128, 4); break;
    case 6: fuzz_prefilter(in, fill, src_prefilter_proc, 256, 2); break;
    case 7: fuzz_prefilter(in, fill, src_down2_prefilter_proc, 256, 1); break;
    case 8: fuzz_postfilter<const void *>(in, fill, src_up2_postfilter_pre_proc, true, true); break;
    case 9: fuzz_postfilter<int32_t *const *>(in, fill, src_up2_postfilter_post_proc, true, false); break;
    case 10: fuzz_postfilter<const void *>(in, fill, src_down2_postfilter_pre_proc, false, true); break;
    case 11: fuzz_postfilter<int32_t *const *>(in, fill, src_down2_postfilter_post_proc, false, false); break;
    case 12: fuzz_passthrough(in, fill); break;
    case 13: fuzz_widening(in, fill); break;
    case 14: fuzz_output(in, fill); break;
    default: fuzz_fast(in, fill); break;
    }
    return 0;
}
