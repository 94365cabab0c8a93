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
        for (int32_t i = 0; i < SRC_PRE_OUT_HISTORY; ++i)
            buf[i] = buf[produced + i];
    }
}

// The three filters' plain loops (src_filter_ring.h), from entry 10 of each buffer on:
//   x2: per sample the even branch E (input instant k - 19) and the odd branch O (half an
//       input period later), each times 16: the zero-stuffing halves each branch's gain, the
//       extra shift restores it;
//   x1: per sample the full prototype, times 8; output k falls on input k - 38;
//   /2: the full prototype at the even samples of the call (count is even), times 8; an odd
//       sample costs only its ring write. Output m of the call falls on input 2m - 38.
enum class Filter { up2, same_rate, down2 };

template <Filter kFilter, class Reader>
void run(const src_prefilter_ctx &ctx, int32_t count, int32_t channels, const void *in, int32_t *const *out)
{
    using srcfx::kRing128Mask;
    using srcfx::kRing256Mask;
    const auto feed = srcfx::interleaved_feed<Reader>(in, channels);
    if constexpr (kFilter == Filter::up2)
        srcfx::walk_rings<kRing128Mask, false, srcfx::x2_branches<kRing128Mask, 4>>(ctx, count, 0, channels, feed,
                                                                                    out, SRC_PRE_OUT_HISTORY);
    else if constexpr (kFilter == Filter::same_rate)
        srcfx::walk_rings<kRing256Mask, false, srcfx::full_prototype<kRing256Mask, 3>>(ctx, count, 0, channels, feed,
                                                                                       out, SRC_PRE_OUT_HISTORY);
    else
        srcfx::walk_rings<kRing256Mask, true, srcfx::full_prototype<kRing256Mask, 3>>(ctx, count, 0, channels, feed,
                                                                                      out, SRC_PRE_OUT_HISTORY);
}

// The stage's kernel entry of each filter (src_kernels.h).
template <Filter kFilter>
bool kernel(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
            int32_t *const *out)
{
    if constexpr (kFilter == Filter::up2)
        return srckern::entry::up2_prefilter(ctx, count, width, channels, in, out);
    else if constexpr (kFilter == Filter::same_rate)
        return srckern::entry::prefilter(ctx, count, width, channels, in, out);
    else
        return srckern::entry::down2_prefilter(ctx, count, width, channels, in, out);
}

// One operation: checks, carry, the per-channel loops, the new position. With kUseKernels the
// loops are the stage's kernel where it applies (src_kernels.h; bit-identical), else the
// plain loops above, which are the definition.
template <Filter kFilter, bool kUseKernels>
int32_t operation(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                  int32_t *const *out)
{
    const int32_t rc = check_args(ctx, count, kFilter == Filter::down2, width, channels, in, out);
    if (rc != SRC_OK)
        return rc;
    const int32_t produced = kFilter == Filter::up2 ? 2 * count : (kFilter == Filter::down2 ? count / 2 : count);
    carry_last_outputs(out, channels, produced);
    if (!(kUseKernels && kernel<kFilter>(*ctx, count, width, channels, in, out))) {
        if (width == 16)
            run<kFilter, srcfx::pcm16_to_ring>(*ctx, count, channels, in, out);
        else
            run<kFilter, srcfx::word_to_ring>(*ctx, count, channels, in, out);
    }
    const uint32_t mask = kFilter == Filter::up2 ? srcfx::kRing128Mask : srcfx::kRing256Mask;
    ctx->pos = srcfx::position_after(ctx->pos, count, mask);
    return SRC_OK;
}

}  // namespace

namespace srcfx {

int32_t up2_prefilter_reference(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                                const void *in, int32_t *const *out)
{
    return operation<Filter::up2, false>(ctx, count, width, channels, in, out);
}

int32_t prefilter_reference(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                            const void *in, int32_t *const *out)
{
    return operation<Filter::same_rate, false>(ctx, count, width, channels, in, out);
}

int32_t down2_prefilter_reference(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                                  const void *in, int32_t *const *out)
{
    return operation<Filter::down2, false>(ctx, count, width, channels, in, out);
}

}  // namespace srcfx

extern "C" {

int32_t src_up2_prefilter_proc(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                               const void *in, int32_t *const *out)
{
    return operation<Filter::up2, true>(ctx, count, width, channels, in, out);
}

int32_t src_prefilter_proc(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                           const void *in, int32_t *const *out)
{
    return operation<Filter::same_rate, true>(ctx, count, width, channels, in, out);
}

int32_t src_down2_prefilter_proc(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                                 const void *in, int32_t *const *out)
{
    return operation<Filter::down2, true>(ctx, count, width, channels, in, out);
}

}  // extern "C"
