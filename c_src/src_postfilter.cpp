// Output-side filters (x2 and /2, each fed from the interleaved input block or from the
// polyphase stage's per-channel buffers) and the equal-rate pass-through.
//
// Output-side filters. Arguments: ctx (in-out: pos, parity and the rings), count (in-out:
// samples per channel consumed on entry, produced on return), width 16 or 24, channels 1..8,
// in (in: the interleaved block for _pre_proc, element k * channels + ch; per-channel stage
// samples for _post_proc, whose width is checked and has no other effect), out (out[ch]: out,
// room for 2 count samples (x2) or the produced count (/2)).
//
// Scaling and overflow: ring entries are at twice the 24-bit scale (16-bit s * 512, a 24-bit
// word or a stage sample v * 2). The x2 filter writes each branch doubled, the /2 filter the
// full prototype as it stands, so both deliver 24-bit-scale samples with a DC gain of 0.9875.
// Products are rounded one by one and summed with wrap_add; nothing saturates.
//
// Checks, in order, all before any write (a failing call leaves context, rings, outputs and
// count as they were): ctx or count null (SRC_ERR_NULL); width not 16 or 24 (SRC_ERR_WIDTH);
// channels outside 1..8 (SRC_ERR_CHANNELS); _pre_proc: in null (SRC_ERR_NULL); for each
// channel from 0 up, in[ch] (_post_proc), out[ch] or hist[ch] null (SRC_ERR_NULL); coef null
// (SRC_ERR_NULL); taps below 1 (SRC_ERR_STATE). A missing pointer array counts as a missing
// pointer of channel 0.
//
// A count of 0 or below consumes nothing and leaves pos and the rings alone; count (and the
// /2 parity) are still rewritten by their formulas: 2 count for x2, (count - parity + 1) / 2
// truncated for /2, with parity becoming the low bit of (parity XOR count).
#include "src_filter_ring.h"
#include "src_reference.h"
#include "src_kernels.h"
#include "src_zel_internal.h"

namespace {

bool valid_width(int32_t width) { return width == 16 || width == 24; }

int32_t check_args(const src_postfilter_ctx *ctx, const int16_t *count, int32_t width, int32_t channels,
                   bool from_block, const void *block, int32_t *const *in, int32_t *const *out)
{
    if (ctx == nullptr || count == nullptr)
        return SRC_ERR_NULL;
    if (!valid_width(width))
        return SRC_ERR_WIDTH;
    if (!srcfx::in_range(channels, 1, SRC_MAX_CHANNELS))
        return SRC_ERR_CHANNELS;
    if (from_block && block == nullptr)
        return SRC_ERR_NULL;
    for (int32_t ch = 0; ch < channels; ++ch) {
        if (!from_block && (in == nullptr || in[ch] == nullptr))
            return SRC_ERR_NULL;
        if (out == nullptr || out[ch] == nullptr || ctx->hist[ch] == nullptr)
            return SRC_ERR_NULL;
    }
    if (ctx->coef == nullptr)
        return SRC_ERR_NULL;
    if (ctx->taps < 1)
        return SRC_ERR_STATE;
    return SRC_OK;
}

using srcfx::feed;
using srcfx::interleaved_feed;
using srcfx::per_channel_feed;

// The stage's kernels of both feeds (src_kernels.h).
inline bool kernel_up2(const src_postfilter_ctx &ctx, int32_t n, int32_t channels, const int16_t *const *src,
                       int32_t stride, int32_t *const *out)
{
    return srckern::entry::up2_postfilter16(ctx, n, channels, src, stride, out);
}
inline bool kernel_up2(const src_postfilter_ctx &ctx, int32_t n, int32_t channels, const int32_t *const *src,
                       int32_t stride, int32_t *const *out)
{
    return srckern::entry::up2_postfilter32(ctx, n, channels, src, stride, out);
}
inline bool kernel_down2(const src_postfilter_ctx &ctx, int32_t n, int32_t phase, int32_t channels,
                         const int16_t *const *src, int32_t stride, int32_t *const *out)
{
    return srckern::entry::down2_postfilter16(ctx, n, phase, channels, src, stride, out);
}
inline bool kernel_down2(const src_postfilter_ctx &ctx, int32_t n, int32_t phase, int32_t channels,
                         const int32_t *const *src, int32_t stride, int32_t *const *out)
{
    return srckern::entry::down2_postfilter32(ctx, n, phase, channels, src, stride, out);
}

// x2: per input sample E (19 input periods back) then O (half a period later), each doubled;
// /2: the full prototype as it stands at every sample of even phase (src_filter_ring.h). With
// kUseKernels the loops are the stage's kernel where it applies (bit-identical, leaving the
// rings as the ring walk does), else the plain walk, the definition. A count of 0 or below
// walks nothing and leaves the position alone.
template <bool kUseKernels, class Reader>
void finish_up2(src_postfilter_ctx *ctx, int16_t *count, int32_t n, int32_t channels, const feed<Reader> &in,
                int32_t *const *out)
{
    using srcfx::kRing128Mask;
    if (!(kUseKernels && kernel_up2(*ctx, n, channels, in.src, in.stride, out)))
        srcfx::walk_rings<kRing128Mask, false, srcfx::x2_branches<kRing128Mask, 1>>(*ctx, n, 0, channels, in, out, 0);
    if (n > 0)
        ctx->pos = srcfx::position_after(ctx->pos, n, kRing128Mask);
    *count = static_cast<int16_t>(2 * n);
}

template <bool kUseKernels, class Reader>
void finish_down2(src_postfilter_ctx *ctx, int16_t *count, int32_t n, int32_t channels, const feed<Reader> &in,
                  int32_t *const *out)
{
    using srcfx::kRing256Mask;
    // The context's parity is 0 or 1; only its low bit is read, so the count produced always
    // matches the outputs written.
    const int32_t phase = ctx->parity & 1;
    const int32_t produced = (n - phase + 1) / 2;
    if (!(kUseKernels && kernel_down2(*ctx, n, phase, channels, in.src, in.stride, out)))
        srcfx::walk_rings<kRing256Mask, true, srcfx::full_prototype<kRing256Mask, 0>>(
            *ctx, n, static_cast<uint32_t>(phase), channels, in, out, 0);
    if (n > 0)
        ctx->pos = srcfx::position_after(ctx->pos, n, kRing256Mask);
    ctx->parity = static_cast<int16_t>((phase ^ n) & 1);
    *count = static_cast<int16_t>(produced);
}

template <bool kUseKernels>
int32_t up2_pre_operation(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int32_t channels, const void *in,
                          int32_t *const *out)
{
    const int32_t rc = check_args(ctx, count, width, channels, true, in, nullptr, out);
    if (rc != SRC_OK)
        return rc;
    if (width == 16)
        finish_up2<kUseKernels>(ctx, count, *count, channels, interleaved_feed<srcfx::pcm16_to_ring>(in, channels), out);
    else
        finish_up2<kUseKernels>(ctx, count, *count, channels, interleaved_feed<srcfx::word_to_ring>(in, channels), out);
    return SRC_OK;
}

template <bool kUseKernels>
int32_t up2_post_operation(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int32_t channels,
                           int32_t *const *in, int32_t *const *out)
{
    const int32_t rc = check_args(ctx, count, width, channels, false, nullptr, in, out);
    if (rc != SRC_OK)
        return rc;
    finish_up2<kUseKernels>(ctx, count, *count, channels, per_channel_feed(in, channels), out);
    return SRC_OK;
}

template <bool kUseKernels>
int32_t down2_pre_operation(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int32_t channels,
                            const void *in, int32_t *const *out)
{
    const int32_t rc = check_args(ctx, count, width, channels, true, in, nullptr, out);
    if (rc != SRC_OK)
        return rc;
    if (width == 16)
        finish_down2<kUseKernels>(ctx, count, *count, channels, interleaved_feed<srcfx::pcm16_to_ring>(in, channels), out);
    else
        finish_down2<kUseKernels>(ctx, count, *count, channels, interleaved_feed<srcfx::word_to_ring>(in, channels), out);
    return SRC_OK;
}

template <bool kUseKernels>
int32_t down2_post_operation(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int32_t channels,
                             int32_t *const *in, int32_t *const *out)
{
    const int32_t rc = check_args(ctx, count, width, channels, false, nullptr, in, out);
    if (rc != SRC_OK)
        return rc;
    finish_down2<kUseKernels>(ctx, count, *count, channels, per_channel_feed(in, channels), out);
    return SRC_OK;
}

}  // namespace

namespace srcfx {

int32_t up2_postfilter_pre_reference(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                     const void *in, int32_t *const *out)
{
    return up2_pre_operation<false>(ctx, count, width, channels, in, out);
}

int32_t up2_postfilter_post_reference(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                      int32_t *const *in, int32_t *const *out)
{
    return up2_post_operation<false>(ctx, count, width, channels, in, out);
}

int32_t down2_postfilter_pre_reference(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                       const void *in, int32_t *const *out)
{
    return down2_pre_operation<false>(ctx, count, width, channels, in, out);
}

int32_t down2_postfilter_post_reference(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                        int32_t *const *in, int32_t *const *out)
{
    return down2_post_operation<false>(ctx, count, width, channels, in, out);
}

}  // namespace srcfx

extern "C" {

int32_t src_up2_postfilter_pre_proc(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                    const void *in, int32_t *const *out)
{
    return up2_pre_operation<true>(ctx, count, width, channels, in, out);
}

int32_t src_up2_postfilter_post_proc(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                     int32_t *const *in, int32_t *const *out)
{
    return up2_post_operation<true>(ctx, count, width, channels, in, out);
}

int32_t src_down2_postfilter_pre_proc(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                      const void *in, int32_t *const *out)
{
    return down2_pre_operation<true>(ctx, count, width, channels, in, out);
}

int32_t src_down2_postfilter_post_proc(src_postfilter_ctx *ctx, int16_t *count, int32_t width, int16_t channels,
                                       int32_t *const *in, int32_t *const *out)
{
    return down2_post_operation<true>(ctx, count, width, channels, in, out);
}

// Equal-rate pass-through: de-interleaves count frames into out[ch], 16-bit samples brought to
// 24-bit scale exactly (s * 256, -8388608 .. 8388352), 24-bit words copied bit for bit (the
// packing stage clamps them). No context, no state, no gain.
//
// Checks, in order, all before any write: count below 0 (SRC_ERR_IN_COUNT); width not 16 or
// 24 (SRC_ERR_WIDTH); in null (SRC_ERR_NULL); channels above 8, beyond the pointer array
// (SRC_ERR_CHANNELS); out[ch] null for a channel below the count (SRC_ERR_NULL; a missing
// array counts as channel 0's). A channel count of 0 or below is the process call's to
// refuse: here it moves nothing and reads no output pointer.
int32_t src_passthrough_proc(int32_t count, int32_t width, int32_t channels, const void *in,
                             int32_t *const *out)
{
    if (count < 0)
        return SRC_ERR_IN_COUNT;
    if (!valid_width(width))
        return SRC_ERR_WIDTH;
    if (in == nullptr)
        return SRC_ERR_NULL;
    // A channel count of 0 or below moves nothing; one above the pointer array's 8 entries
    // would read past it.
    if (channels > SRC_MAX_CHANNELS)
        return SRC_ERR_CHANNELS;
    for (int32_t ch = 0; ch < channels; ++ch) {
        if (out == nullptr || out[ch] == nullptr)
            return SRC_ERR_NULL;
    }
    if (width == 16) {
        const auto *frames = static_cast<const int16_t *>(in);
        for (int32_t ch = 0; ch < channels; ++ch) {
            int32_t *dst = out[ch];
            for (int32_t k = 0; k < count; ++k)
                dst[k] = srcfx::wrap_shl(frames[k * channels + ch], 8);
        }
    } else {
        const auto *frames = static_cast<const int32_t *>(in);
        for (int32_t ch = 0; ch < channels; ++ch) {
            int32_t *dst = out[ch];
            for (int32_t k = 0; k < count; ++k)
                dst[k] = frames[k * channels + ch];
        }
    }
    return SRC_OK;
}

}  // extern "C"
