// Input-side filters: x2, x1 and /2 conditioning of each input block for the polyphase stage.
//
// All three run the symmetric 77-tap low-pass (src_filter_ring.h) over one history ring per
// channel and write, per channel, a block of signed 32-bit samples headed by the last 10
// outputs of the previous call:
//
//   operation                  outputs          ring   output shift
//   src_up2_prefilter_proc     2 per sample     128    4  (E, O branches at twice the rate)
//   src_prefilter_proc         1 per sample     256    3
//   src_down2_prefilter_proc   1 per 2 samples  256    3
//
// Arguments: ctx (in-out: pos and the rings), count frames (32..128), width 16 or 24,
// channels 1..8, in (in: interleaved, element k * channels + ch), out (out[ch]: in-out, must
// hold 10 + M entries, M = 2 count, count or count / 2).
//
// Scaling and overflow: a 16-bit sample s enters the ring as s * 512 and a 24-bit word w as
// w * 2 (twice the 24-bit scale). Each branch is a sum of rounded Q31 products with a DC gain
// of 0.98752 (x1, /2) or about half of that (each x2 branch), so outputs after the shift lie
// at eight times the 24-bit scale and below 2^27 in magnitude for valid input; arbitrary words
// wrap in 32 bits without undefined behaviour.
//
// Checks, in order, all before any write (a failing call leaves context, rings and outputs
// as they were): ctx null (SRC_ERR_NULL); count outside 32..128, and for /2 an odd count
// (SRC_ERR_FRAME_LEN; the context keeps no decimation phase, so an odd count would drop the
// stream's phase); width not 16 or 24 (SRC_ERR_WIDTH); channels outside 1..8
// (SRC_ERR_CHANNELS); in null (SRC_ERR_NULL); for each channel from 0 up, out[ch] or
// hist[ch] null (SRC_ERR_NULL); coef null (SRC_ERR_NULL); taps below 1 (SRC_ERR_STATE).
//
// The coefficient area must hold taps values; for the x2 filter 2 (taps / 2) + 1, which is
// the same for the odd tap counts the filters are meant for.
#include "src_filter_ring.h"
#include "src_reference.h"
#include "src_kernels.h"

namespace {

using srcfx::kCarriedOutputs;

constexpr int32_t kMinCount = 32;
constexpr int32_t kMaxCount = SRC_BLOCK_LEN;

int32_t check_args(const src_prefilter_ctx *ctx, int32_t count, bool even_count_only, int32_t width,
                   int32_t channels, const void *in, int32_t *const *out)
{
    if (ctx == nullptr)
        return SRC_ERR_NULL;
    if (!srcfx::in_range(count, kMinCount, kMaxCount) || (even_count_only && (count & 1) != 0))
        return SRC_ERR_FRAME_LEN;
    if (width != 16 && width != 24)
        return SRC_ERR_WIDTH;
    if (!srcfx::in_range(channels, 1, SRC_MAX_CHANNELS))
        return SRC_ERR_CHANNELS;
    if (in == nullptr)
        return SRC_ERR_NULL;
    for (int32_t ch = 0; ch < channels; ++ch) {
        // A missing pointer array counts as a missing pointer of channel 0.
        if (out == nullptr || out[ch] == nullptr || ctx->hist[ch] == nullptr)
            return SRC_ERR_NULL;
    }
    if (ctx->coef == nullptr)
        return SRC_ERR_NULL;
    if (ctx->taps < 1)
        return SRC_ERR_STATE;
    return SRC_OK;
}

// Entries produced .. produced + 9 of each buffer, the last ten outputs of a previous call
// with the same count, move to entries 0 .. 9.
void carry_last_outputs(int32_t *const *out, int32_t channels, int32_t produced)
{
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t *buf = out[ch];
        for (int32_t i = 0; i < kCarriedOutputs; ++i)
            buf[i] = buf[produced + i];
    }
}

// The write position after count samples: (pos - count) mod N.
int32_t position_after(int32_t pos, int32_t count, uint32_t mask)
{
    return static_cast<int32_t>((static_cast<uint32_t>(pos) - static_cast<uint32_t>(count)) & mask);
}

// x2: per sample the even branch E (input instant k - 19) and the odd branch O (half an input
// period later), each times 16: the zero-stuffing halves each branch's gain, the extra shift
// restores it.
template <class Reader>
void run_up2(const src_prefilter_ctx &ctx, int32_t count, int32_t channels, const void *in,
             int32_t *const *out)
{
    constexpr uint32_t mask = srcfx::kRing128Mask;
    const auto *frames = static_cast<const typename Reader::sample *>(in);
    const int32_t *c = ctx.coef;
    const uint32_t taps = static_cast<uint32_t>(ctx.taps);
    const uint32_t start = static_cast<uint32_t>(ctx.pos) & mask;
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t *ring = ctx.hist[ch];
        int32_t *dst = out[ch] + kCarriedOutputs;
        const auto *src = frames + ch;
        uint32_t p = start;
        for (int32_t k = 0; k < count; ++k) {
            ring[p] = Reader::entry(src[k * channels]);
            dst[2 * k] = srcfx::wrap_shl(srcfx::even_branch<mask>(ring, p, c, taps), 4);
            dst[2 * k + 1] = srcfx::wrap_shl(srcfx::odd_branch<mask>(ring, p, c, taps), 4);
            p = (p - 1) & mask;
        }
    }
}

// x1: per sample the full prototype, times 8; output k falls on input k - 38.
template <class Reader>
void run_same_rate(const src_prefilter_ctx &ctx, int32_t count, int32_t channels, const void *in,
                   int32_t *const *out)
{
    constexpr uint32_t mask = srcfx::kRing256Mask;
    const auto *frames = static_cast<const typename Reader::sample *>(in);
    const int32_t *c = ctx.coef;
    const uint32_t taps = static_cast<uint32_t>(ctx.taps);
    const uint32_t start = static_cast<uint32_t>(ctx.pos) & mask;
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t *ring = ctx.hist[ch];
        int32_t *dst = out[ch] + kCarriedOutputs;
        const auto *src = frames + ch;
        uint32_t p = start;
        for (int32_t k = 0; k < count; ++k) {
            ring[p] = Reader::entry(src[k * channels]);
            dst[k] = srcfx::wrap_shl(srcfx::full_branch<mask>(ring, p, c, taps), 3);
            p = (p - 1) & mask;
        }
    }
}

// /2: the full prototype at the even samples of the call (count is even), times 8; an odd
// sample costs only its ring write. Output m of the call falls on input 2m - 38.
template <class Reader>
void run_down2(const src_prefilter_ctx &ctx, int32_t count, int32_t channels, const void *in,
               int32_t *const *out)
{
    constexpr uint32_t mask = srcfx::kRing256Mask;
    const auto *frames = static_cast<const typename Reader::sample *>(in);
    const int32_t *c = ctx.coef;
    const uint32_t taps = static_cast<uint32_t>(ctx.taps);
    const uint32_t start = static_cast<uint32_t>(ctx.pos) & mask;
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t *ring = ctx.hist[ch];
        int32_t *dst = out[ch] + kCarriedOutputs;
        const auto *src = frames + ch;
        uint32_t p = start;
        for (int32_t k = 0; k < count; k += 2) {
            ring[p] = Reader::entry(src[k * channels]);
            dst[k / 2] = srcfx::wrap_shl(srcfx::full_branch<mask>(ring, p, c, taps), 3);
            p = (p - 1) & mask;
            ring[p] = Reader::entry(src[(k + 1) * channels]);
            p = (p - 1) & mask;
        }
    }
}

// One operation: checks, carry, the per-channel loops, the new position. With kUseKernels the
// loops are the stage's kernel where it applies (src_kernels.h; bit-identical), else the
// plain loops above, which are the definition.
template <bool kUseKernels>
int32_t up2_operation(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                      int32_t *const *out)
{
    const int32_t rc = check_args(ctx, count, false, width, channels, in, out);
    if (rc != SRC_OK)
        return rc;
    carry_last_outputs(out, channels, 2 * count);
    if (!(kUseKernels && srckern::up2_prefilter(*ctx, count, width, channels, in, out))) {
        if (width == 16)
            run_up2<srcfx::pcm16_to_ring>(*ctx, count, channels, in, out);
        else
            run_up2<srcfx::word_to_ring>(*ctx, count, channels, in, out);
    }
    ctx->pos = position_after(ctx->pos, count, srcfx::kRing128Mask);
    return SRC_OK;
}

template <bool kUseKernels>
int32_t same_rate_operation(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                            const void *in, int32_t *const *out)
{
    const int32_t rc = check_args(ctx, count, false, width, channels, in, out);
    if (rc != SRC_OK)
        return rc;
    carry_last_outputs(out, channels, count);
    if (!(kUseKernels && srckern::prefilter(*ctx, count, width, channels, in, out))) {
        if (width == 16)
            run_same_rate<srcfx::pcm16_to_ring>(*ctx, count, channels, in, out);
        else
            run_same_rate<srcfx::word_to_ring>(*ctx, count, channels, in, out);
    }
    ctx->pos = position_after(ctx->pos, count, srcfx::kRing256Mask);
    return SRC_OK;
}

template <bool kUseKernels>
int32_t down2_operation(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                        int32_t *const *out)
{
    const int32_t rc = check_args(ctx, count, true, width, channels, in, out);
    if (rc != SRC_OK)
        return rc;
    carry_last_outputs(out, channels, count / 2);
    if (!(kUseKernels && srckern::down2_prefilter(*ctx, count, width, channels, in, out))) {
        if (width == 16)
            run_down2<srcfx::pcm16_to_ring>(*ctx, count, channels, in, out);
        else
            run_down2<srcfx::word_to_ring>(*ctx, count, channels, in, out);
    }
    ctx->pos = position_after(ctx->pos, count, srcfx::kRing256Mask);
    return SRC_OK;
}

}  // namespace

namespace srcfx {

int32_t up2_prefilter_reference(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                                const void *in, int32_t *const *out)
{
    return up2_operation<false>(ctx, count, width, channels, in, out);
}

int32_t prefilter_reference(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                            const void *in, int32_t *const *out)
{
    return same_rate_operation<false>(ctx, count, width, channels, in, out);
}

int32_t down2_prefilter_reference(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                                  const void *in, int32_t *const *out)
{
    return down2_operation<false>(ctx, count, width, channels, in, out);
}

}  // namespace srcfx

extern "C" {

int32_t src_up2_prefilter_proc(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                               const void *in, int32_t *const *out)
{
    return up2_operation<true>(ctx, count, width, channels, in, out);
}

int32_t src_prefilter_proc(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                           const void *in, int32_t *const *out)
{
    return same_rate_operation<true>(ctx, count, width, channels, in, out);
}

int32_t src_down2_prefilter_proc(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                                 const void *in, int32_t *const *out)
{
    return down2_operation<true>(ctx, count, width, channels, in, out);
}

}  // extern "C"
