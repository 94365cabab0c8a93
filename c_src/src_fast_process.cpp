// Linear-interpolation fast path: converts the instance's frame_len input frames per call
// by interpolating between the two newest input frames, steered by one integer phase
// accumulator, and writes the output frames straight in the output format.
#include <string.h>

#include "src_reference.h"
#include "src_fixed_point.h"
#include "src_kernels.h"
#include "src_zel_internal.h"

namespace {

using srcfx::in_range;

// Sample forms of the input. Stored samples (fast_cur, fast_prev) are kept as read:
// 16-bit samples sign-extended, 24-bit input words unchanged (even beyond 24 bits);
// interpolated values are clamped to the form's range and then converted.
struct Input16 {
    using sample = int16_t;
    static constexpr int32_t lo = -32768;
    static constexpr int32_t hi = 32767;
    // Two 16-bit samples differ by less than 2^17, so the difference never overflows.
    static constexpr bool narrow_difference = true;
    static int32_t to16(int32_t y) { return y; }
    static int32_t to24(int32_t y) { return y * 256; }
};

struct Input24 {
    using sample = int32_t;
    static constexpr int32_t lo = -8388608;
    static constexpr int32_t hi = 8388607;
    // Words beyond the 24-bit range can differ by up to 2^32 - 1.
    static constexpr bool narrow_difference = false;
    static int32_t to16(int32_t y) { return y >> 8; }   // floor(y / 256), no rounding
    static int32_t to24(int32_t y) { return y; }
};

enum class OutForm { s16, s24_packed, s24_word, invalid };

// Writes one clamped value at p in the output form; returns the position after it.
// Multi-byte words are stored in native (little-endian) order; out_buf need not be aligned.
template <typename In, OutForm form>
unsigned char *put(unsigned char *p, int32_t y)
{
    if constexpr (form == OutForm::s16) {
        const int16_t v = static_cast<int16_t>(In::to16(y));
        memcpy(p, &v, sizeof v);
        return p + 2;
    } else if constexpr (form == OutForm::s24_packed) {
        const uint32_t v = static_cast<uint32_t>(In::to24(y));
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
        p[2] = static_cast<unsigned char>(v >> 16);
        return p + 3;
    } else {
        const int32_t v = In::to24(y);
        memcpy(p, &v, sizeof v);
        return p + 4;
    }
}

// y = cur + floor(2 * (prev - cur) * w / 2^16) = cur + floor((prev - cur) * w / 2^15).
//
// Scaling and overflow: w is in 0..32769 (2^15 stands for the whole step back to prev).
// For 16-bit input |prev - cur| < 2^17, so one 32 x 32 -> 64 multiply gives the exact
// product (it can pass 2^31, hence 64 bits). For 24-bit words the difference fits 32
// bits unless the words lie far outside the 24-bit range; only then is it formed in 64
// bits. The result, up to about 2^33 in magnitude, is kept in 64 bits until the clamp.
template <typename In>
int64_t interpolate(int32_t cur, int32_t prev, int32_t w)
{
    int64_t product;
    if constexpr (In::narrow_difference) {
        product = static_cast<int64_t>(prev - cur) * w;
    } else {
        int32_t diff;
        if (!__builtin_sub_overflow(prev, cur, &diff)) {
            product = static_cast<int64_t>(diff) * w;
        } else {
            product = (static_cast<int64_t>(prev) - cur) * w;
        }
    }
    return cur + (product >> 15);
}

// Runs one call in input form In and output form `form`, after the checks that precede the
// first output frame. The accumulator counts time in units of 1 / (in_rate * out_rate) s:
// consuming a frame adds out_rate, producing one subtracts in_rate, and an output frame is
// due while it is 0 or more, its value then being the distance of the output instant
// before the newest frame in units of 1 / out_rate frame. It enters in [-in_rate, 0] and
// stays within [-in_rate, out_rate), so it cannot overflow.
//
// With `form` invalid the call fails with SRC_ERR_OUT_PARAM when the first output frame is
// due: out_bytes stays 0 and fast_phase keeps its previous value, while the frames consumed
// before that point have already moved through fast_cur and fast_prev.
template <typename In, OutForm form>
int32_t convert(src_mem_table *table, src_state *st, unsigned char *out)
{
    const int32_t in_rate = st->in_rate;
    const int32_t out_rate = st->out_rate;
    const int32_t channels = st->channels;
    const int32_t frame_len = st->frame_len;
    const unsigned char *in = static_cast<const unsigned char *>(st->in_ptr);
    int32_t *cur = st->fast_cur;
    int32_t *prev = st->fast_prev;

    // recip = floor(2^32 / out_rate) + 1, 22370 .. 536871 for the valid rates, so that
    // floor(acc * recip / 2^17) is about 2^15 * acc / out_rate; acc * recip < 2^33.
    const uint32_t recip =
        static_cast<uint32_t>((UINT64_C(1) << 32) / static_cast<uint32_t>(out_rate)) + 1;

    unsigned char *const out_start = out;
    int32_t acc = st->fast_phase;
    int32_t consumed = 0;
    for (;;) {
        if (acc >= 0) {
            if constexpr (form == OutForm::invalid) {
                return SRC_ERR_OUT_PARAM;
            } else {
                // acc is in [0, out_rate) here, so w is in 0..32769 and the mask changes
                // nothing; it tells the compiler that w fits 16 bits, which keeps each
                // channel's product a single signed 32 x 32 -> 64 multiply (SMULL).
                const uint64_t acc_recip = static_cast<uint64_t>(static_cast<uint32_t>(acc)) * recip;
                const int32_t w = static_cast<int32_t>(acc_recip >> 17) & 0xFFFF;
                acc -= in_rate;
                for (int32_t ch = 0; ch < channels; ++ch) {
                    const int64_t y = interpolate<In>(cur[ch], prev[ch], w);
                    out = put<In, form>(out, static_cast<int32_t>(y < In::lo ? In::lo
                                                                 : y > In::hi ? In::hi : y));
                }
            }
        } else if (consumed >= frame_len) {
            st->fast_phase = acc;
            table->out_bytes = static_cast<int32_t>(out - out_start);
            return SRC_OK;
        } else {
            acc += out_rate;
            for (int32_t ch = 0; ch < channels; ++ch) {
                typename In::sample s;
                memcpy(&s, in, sizeof s);
                in += sizeof s;
                prev[ch] = cur[ch];
                cur[ch] = s;
            }
            ++consumed;
        }
    }
}

template <typename In>
int32_t convert_to(src_mem_table *table, src_state *st, unsigned char *out)
{
    if (st->out_width == 16) return convert<In, OutForm::s16>(table, st, out);
    if (st->out_width == 24) {
        if (st->pack24 == 1) return convert<In, OutForm::s24_packed>(table, st, out);
        return convert<In, OutForm::s24_word>(table, st, out);
    }
    return convert<In, OutForm::invalid>(table, st, out);
}

// Converts frame_len frames at the state's in_ptr into out_buf (at least out_buf_size bytes)
// and stores the bytes written in the table's out_bytes.
//
// Checks, in this order: a null table, out_buf, state or in_ptr gives SRC_ERR_NULL and
// touches nothing; out_bytes is then set to 0; an input width other than 8, 16 or 24 gives
// SRC_ERR_IN_RATE. A state that initialisation and the process call cannot produce (channel
// count outside 1..8, a rate outside 8000..192000, an accumulator outside [-in_rate, 0]) is
// refused next, with the process call's codes and SRC_ERR_STATE for the accumulator, so
// that no stored value can make the call run past its buffers. An output width other than
// 16 or 24 gives SRC_ERR_OUT_PARAM when the first output frame is due.
//
// With kUseKernels the conversion is the stage's kernel where it applies (src_kernels.h;
// bit-identical), and this function stores what it carries; else the plain loops above,
// which are the definition.
template <bool kUseKernels>
int32_t operation(src_mem_table *mem_table, void *out_buf)
{
    if (mem_table == nullptr || out_buf == nullptr || mem_table->state == nullptr) return SRC_ERR_NULL;
    src_state *st = mem_table->state;
    if (st->in_ptr == nullptr) return SRC_ERR_NULL;
    mem_table->out_bytes = 0;

    const int32_t in_width = st->in_width;
    if (in_width != 8 && in_width != 16 && in_width != 24) return SRC_ERR_IN_RATE;
    if (!in_range(st->channels, 1, SRC_MAX_CHANNELS)) return SRC_ERR_CHANNELS;
    if (!in_range(st->in_rate, SRC_MIN_RATE, SRC_MAX_RATE)) return SRC_ERR_IN_RATE;
    if (!in_range(st->out_rate, SRC_MIN_RATE, SRC_MAX_RATE)) return SRC_ERR_OUT_PARAM;
    if (!in_range(st->fast_phase, -st->in_rate, 0)) return SRC_ERR_STATE;

    unsigned char *out = static_cast<unsigned char *>(out_buf);
    if constexpr (kUseKernels) {
        srckern::FastResult r;
        if (srckern::entry::fast_process(*st, out, &r)) {
            st->fast_phase = r.phase;
            for (int32_t ch = 0; ch < st->channels; ++ch) {
                st->fast_cur[ch] = r.cur[ch];
                st->fast_prev[ch] = r.prev[ch];
            }
            mem_table->out_bytes = r.out_bytes;
            return SRC_OK;
        }
    }
    if (in_width == 24) return convert_to<Input24>(mem_table, st, out);
    return convert_to<Input16>(mem_table, st, out);
}

}  // namespace

namespace srcfx {

int32_t fast_process_reference(src_mem_table *mem_table, void *out_buf)
{
    // Without a kernel the operation is the definition itself, so a build without one holds
    // a single instantiation of it.
    return operation<!SRCKERN_FAST_PROCESS>(mem_table, out_buf);
}

}  // namespace srcfx

extern "C" {

int32_t src_zel_fast_process(src_mem_table *mem_table, void *out_buf)
{
    return operation<true>(mem_table, out_buf);
}

}  // extern "C"
