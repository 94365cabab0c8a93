// Vector kernels of the output-side filters (x2 and /2, both feeds), bit-identical to the
// plain loops of src_postfilter.cpp; the method is described in src_filter_x86.h.
#include "src_filter_x86.h"

namespace srckern::SRCKERN_X86_LEVEL {
namespace {

// Output-side filters take counts beyond one block (the polyphase stage's output), so they
// run in chunks of at most kMaxBlock samples; each chunk starts where the ring walk of the
// samples before it left the position, so chunking changes nothing. src_of(ch) gives the
// channel's input, stride the distance between its samples.
template <class Reader>
void up2_post_channels(const src_postfilter_ctx &ctx, int32_t count, int32_t channels,
                       const typename Reader::sample *const *src_of, int stride, int32_t *const *out)
{
    const Coefs cv(ctx.coef);
    int32_t lin[kHalfReach + kMaxBlock + kPad];
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t *ring = ctx.hist[ch];
        for (int32_t s0 = 0; s0 < count; s0 += kMaxBlock) {
            const int n = count - s0 < kMaxBlock ? count - s0 : kMaxBlock;
            const uint32_t start = (static_cast<uint32_t>(ctx.pos) - static_cast<uint32_t>(s0)) & srcfx::kRing128Mask;
            lay_out<Reader>(ring, start, srcfx::kRing128Mask, kHalfReach, src_of[ch] + s0 * stride, stride, n, lin);
            x2_block(lin, n, cv, 1, out[ch] + 2 * s0);
            write_back(ring, start, srcfx::kRing128Mask, lin + kHalfReach, n);
        }
    }
}

// The kept samples are those whose phase, `phase` plus their index in the call, is even. All
// of a chunk's input is laid out before any of its outputs is written, and output j is
// never beyond input 2j + parity, so out may be the same array as the input.
template <class Reader>
void down2_post_channels(const src_postfilter_ctx &ctx, int32_t count, int32_t phase, int32_t channels,
                         const typename Reader::sample *const *src_of, int stride, int32_t *const *out)
{
    const Coefs cv(ctx.coef);
    int32_t lin[kFullReach + kMaxBlock + kPad];
    Split s;
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t *ring = ctx.hist[ch];
        int32_t written = 0;
        for (int32_t s0 = 0; s0 < count; s0 += kMaxBlock) {
            const int n = count - s0 < kMaxBlock ? count - s0 : kMaxBlock;
            const uint32_t start = (static_cast<uint32_t>(ctx.pos) - static_cast<uint32_t>(s0)) & srcfx::kRing256Mask;
            const int first = (phase + s0) & 1;
            const int kept = (n - first + 1) / 2;
            lay_out<Reader>(ring, start, srcfx::kRing256Mask, kFullReach, src_of[ch] + s0 * stride, stride, n, lin);
            s.split(lin, kFullReach + n + kPad);
            write_back(ring, start, srcfx::kRing256Mask, lin + kFullReach, n);
            decimate_block(s, first, kept, cv, 0, out[ch] + written);
            written += kept;
        }
    }
}

bool applies(const src_postfilter_ctx &ctx, int32_t count)
{
    return ctx.taps == static_cast<int16_t>(kTaps) && count >= 0;
}

// Eight channels of one block's 16-bit frames (channel ch's samples from src[0] + ch on), which
// OctoWords takes apart at once.
bool octo_frames(int32_t count, int32_t channels, const int16_t *const *src, int32_t stride)
{
    if (channels != kOcto || stride != kOcto || count > kMaxBlock) return false;
    for (int32_t ch = 0; ch < kOcto; ++ch)
        if (src[ch] != src[0] + ch) return false;
    return true;
}

}  // namespace

bool up2_postfilter16(const src_postfilter_ctx &ctx, int32_t count, int32_t channels, const int16_t *const *src,
                    int32_t stride, int32_t *const *out)
{
    if (!applies(ctx, count)) return false;
    if (octo_frames(count, channels, src, stride)) {
        const OctoWords words(src[0], count);
        up2_post_channels<Word>(ctx, count, channels, words.channel, 1, out);
    } else {
        up2_post_channels<Pcm16>(ctx, count, channels, src, stride, out);
    }
    return true;
}

bool up2_postfilter32(const src_postfilter_ctx &ctx, int32_t count, int32_t channels, const int32_t *const *src,
                    int32_t stride, int32_t *const *out)
{
    if (!applies(ctx, count)) return false;
    up2_post_channels<Word>(ctx, count, channels, src, stride, out);
    return true;
}

bool down2_postfilter16(const src_postfilter_ctx &ctx, int32_t count, int32_t phase, int32_t channels,
                      const int16_t *const *src, int32_t stride, int32_t *const *out)
{
    if (!applies(ctx, count)) return false;
    if (octo_frames(count, channels, src, stride)) {
        const OctoWords words(src[0], count);
        down2_post_channels<Word>(ctx, count, phase & 1, channels, words.channel, 1, out);
    } else {
        down2_post_channels<Pcm16>(ctx, count, phase & 1, channels, src, stride, out);
    }
    return true;
}

bool down2_postfilter32(const src_postfilter_ctx &ctx, int32_t count, int32_t phase, int32_t channels,
                      const int32_t *const *src, int32_t stride, int32_t *const *out)
{
    if (!applies(ctx, count)) return false;
    down2_post_channels<Word>(ctx, count, phase & 1, channels, src, stride, out);
    return true;
}

}  // namespace srckern::SRCKERN_X86_LEVEL
