// Vector kernels of the input-side filters (x2, x1, /2), bit-identical to the plain loops of
// src_prefilter.cpp; the method is described in src_filter_x86.h.
#include "src_filter_x86.h"

namespace srckern::SRCKERN_X86_LEVEL {
namespace {

// The passes over the channels, sample k of channel ch at src_of[ch][k * stride].
template <class Reader, uint32_t kMask, int kReach, class Block>
void channel_passes(const src_prefilter_ctx &ctx, int32_t count, int32_t channels,
                    const typename Reader::sample *const *src_of, int stride, int32_t *const *out, Block block)
{
    // Every channel walks its own ring from this same slot. The context is const, so the position
    // is not moved here and has to be advanced outside, once for the whole call.
    const uint32_t start = static_cast<uint32_t>(ctx.pos) & kMask;
    // One scratch line reused by each channel: kReach old samples, then the new ones. It has room
    // for kMaxBlock new samples, which holds because applies() refuses larger counts.
    int32_t lin[kReach + kMaxBlock + kPad];
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t *ring = ctx.hist[ch];
        // The history must be read out before write_back stores the new samples in the ring. The
        // block then works on lin alone, and its output starts past the first SRC_PRE_OUT_HISTORY
        // entries of out[ch], which this pass leaves untouched.
        lay_out<Reader>(ring, start, kMask, kReach, src_of[ch], stride, count, lin);
        block(lin, out[ch] + SRC_PRE_OUT_HISTORY);
        write_back(ring, start, kMask, lin + kReach, count);
    }
}

// One pass per channel: the ring's newest `reach` samples and the block's new ones laid out in
// time order, `block(lin, dst)` filtering them into the channel's output, the ring updated.
// Eight channels of 16-bit frames are first taken apart into words (OctoWords).
template <class Reader, uint32_t kMask, int kReach, class Block>
void each_channel(const src_prefilter_ctx &ctx, int32_t count, int32_t channels, const void *in,
                  int32_t *const *out, Block block)
{
    const auto *frames = static_cast<const typename Reader::sample *>(in);
    // A compile-time branch, so the 32-bit reader never instantiates the 16-bit split. The split
    // channels are contiguous words, hence the Word reader and stride 1 below.
    if constexpr (Reader::kPcm16) {
        if (channels == kOcto) {
            const OctoWords words(frames, count);
            channel_passes<Word, kMask, kReach>(ctx, count, channels, words.channel, 1, out, block);
            return;
        }
    }
    // Requires channels <= SRC_MAX_CHANNELS. Input is interleaved: with two channels, sample 3 of
    // channel 1 is element 3 * 2 + 1 = 7.
    const typename Reader::sample *src_of[SRC_MAX_CHANNELS];
    for (int32_t ch = 0; ch < channels; ++ch) src_of[ch] = frames + ch;
    channel_passes<Reader, kMask, kReach>(ctx, count, channels, src_of, channels, out, block);
}

template <class Reader>
void up2_channels(const src_prefilter_ctx &ctx, int32_t count, int32_t channels, const void *in, int32_t *const *out)
{
    const Coefs cv(ctx.coef);
    // Doubling needs only the shorter reach and the 128-entry ring, because the zeros between
    // input samples contribute nothing to the sum.
    each_channel<Reader, srcfx::kRing128Mask, kHalfReach>(
        ctx, count, channels, in, out, [&](const int32_t *lin, int32_t *dst) { x2_block(lin, count, cv, 4, dst); });
}

template <class Reader>
void same_rate_channels(const src_prefilter_ctx &ctx, int32_t count, int32_t channels, const void *in,
                        int32_t *const *out)
{
    const Coefs cv(ctx.coef);
    each_channel<Reader, srcfx::kRing256Mask, kFullReach>(
        ctx, count, channels, in, out, [&](const int32_t *lin, int32_t *dst) { full_block(lin, count, cv, 3, dst); });
}

template <class Reader>
void down2_channels(const src_prefilter_ctx &ctx, int32_t count, int32_t channels, const void *in,
                    int32_t *const *out)
{
    const Coefs cv(ctx.coef);
    // Shared by all channels and refilled by split() before each decimation.
    Split s;
    each_channel<Reader, srcfx::kRing256Mask, kFullReach>(ctx, count, channels, in, out,
                                                          [&](const int32_t *lin, int32_t *dst) {
                                                              s.split(lin, kFullReach + count + kPad);
                                                              // Keeps inputs 0, 2, 4 and so on, so 480 samples
                                                              // give 240 outputs.
                                                              decimate_block(s, 0, count / 2, cv, 3, dst);
                                                          });
}

bool applies(const src_prefilter_ctx &ctx, int32_t count)
{
    // Unlike the output-side filters, these do not chunk, so the block size is bounded here. A
    // count of zero is accepted.
    return ctx.taps == static_cast<int16_t>(kTaps) && count >= 0 && count <= kMaxBlock;
}

}  // namespace

bool up2_prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                   int32_t *const *out)
{
    // False is returned before the rings or outputs are touched, so the caller can still run
    // another implementation on the same state.
    if (!applies(ctx, count)) return false;
    // Any width other than 16 is read as 32-bit words.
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
    // Each call starts again at phase 0, so the count must be even. After 5 samples (0, 2 and 4
    // kept), the next call would have to start at its sample 1.
    if (!applies(ctx, count) || (count & 1) != 0) return false;
    if (width == 16)
        down2_channels<Pcm16>(ctx, count, channels, in, out);
    else
        down2_channels<Word>(ctx, count, channels, in, out);
    return true;
}

}  // namespace srckern::SRCKERN_X86_LEVEL
