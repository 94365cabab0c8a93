// Vector kernels of the input-side filters (x2, x1, /2), bit-identical to the plain loops of
// src_prefilter.cpp; the method is described in src_filter_x86.h.
#include "src_filter_x86.h"

namespace srckern::SRCKERN_X86_LEVEL {
namespace {

template <class Reader>
void up2_channels(const src_prefilter_ctx &ctx, int32_t count, int32_t channels, const void *in, int32_t *const *out)
{
    const Coefs cv(ctx.coef);
    const auto *frames = static_cast<const typename Reader::sample *>(in);
    const uint32_t start = static_cast<uint32_t>(ctx.pos) & srcfx::kRing128Mask;
    int32_t lin[kHalfReach + kMaxBlock + kPad];
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t *ring = ctx.hist[ch];
        lay_out<Reader>(ring, start, srcfx::kRing128Mask, kHalfReach, frames + ch, channels, count, lin);
        x2_block(lin, count, cv, 4, out[ch] + SRC_PRE_OUT_HISTORY);
        write_back(ring, start, srcfx::kRing128Mask, lin + kHalfReach, count);
    }
}

template <class Reader>
void same_rate_channels(const src_prefilter_ctx &ctx, int32_t count, int32_t channels, const void *in,
                        int32_t *const *out)
{
    const Coefs cv(ctx.coef);
    const auto *frames = static_cast<const typename Reader::sample *>(in);
    const uint32_t start = static_cast<uint32_t>(ctx.pos) & srcfx::kRing256Mask;
    int32_t lin[kFullReach + kMaxBlock + kPad];
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t *ring = ctx.hist[ch];
        lay_out<Reader>(ring, start, srcfx::kRing256Mask, kFullReach, frames + ch, channels, count, lin);
        full_block(lin, count, cv, 3, out[ch] + SRC_PRE_OUT_HISTORY);
        write_back(ring, start, srcfx::kRing256Mask, lin + kFullReach, count);
    }
}

template <class Reader>
void down2_channels(const src_prefilter_ctx &ctx, int32_t count, int32_t channels, const void *in,
                    int32_t *const *out)
{
    const Coefs cv(ctx.coef);
    const auto *frames = static_cast<const typename Reader::sample *>(in);
    const uint32_t start = static_cast<uint32_t>(ctx.pos) & srcfx::kRing256Mask;
    int32_t lin[kFullReach + kMaxBlock + kPad];
    Split s;
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t *ring = ctx.hist[ch];
        lay_out<Reader>(ring, start, srcfx::kRing256Mask, kFullReach, frames + ch, channels, count, lin);
        s.split(lin, kFullReach + count + kPad);
        decimate_block(s, 0, count / 2, cv, 3, out[ch] + SRC_PRE_OUT_HISTORY);
        write_back(ring, start, srcfx::kRing256Mask, lin + kFullReach, count);
    }
}

bool applies(const src_prefilter_ctx &ctx, int32_t count)
{
    return ctx.taps == static_cast<int16_t>(kTaps) && count >= 0 && count <= kMaxBlock;
}

}  // namespace

bool up2_prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                   int32_t *const *out)
{
    if (!applies(ctx, count)) return false;
    if (width == 16)
        up2_channels<Pcm16>(ctx, count, channels, in, out);
    else
        up2_channels<Word>(ctx, count, channels, in, out);
    return true;
}

bool prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
               int32_t *const *out)
{
    if (!applies(ctx, count)) return false;
    if (width == 16)
        same_rate_channels<Pcm16>(ctx, count, channels, in, out);
    else
        same_rate_channels<Word>(ctx, count, channels, in, out);
    return true;
}

bool down2_prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                     int32_t *const *out)
{
    if (!applies(ctx, count) || (count & 1) != 0) return false;
    if (width == 16)
        down2_channels<Pcm16>(ctx, count, channels, in, out);
    else
        down2_channels<Word>(ctx, count, channels, in, out);
    return true;
}

}  // namespace srckern::SRCKERN_X86_LEVEL
