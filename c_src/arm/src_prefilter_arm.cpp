// Input-side filters on ARMv6, each channel's block in a linear window (src_window_arm.h): the
// x2 filter's branches (asm_arm/src_fir_up2_asm.S, PRE_UP2_OPT_ASM; the x2 output-side filter
// uses the same routine) and the x1 and /2 filters' full prototype (asm_arm/src_fir_full_asm.S,
// SRC_ZEL_ARM_OPT). All are written for the 39 stored values of the table every instance
// uses; any other tap count is left to the plain loops of src_prefilter.cpp.
#include "src_kernels.h"
#include "src_window_arm.h"

extern "C" {
void srcarm_up2_prefilter(const int32_t *newest, const int32_t *coef, int32_t *dst, int32_t n);
void srcarm_full_x1(const int32_t *mid, const int32_t *coef, int32_t *dst, int32_t n);
void srcarm_full_down2(const int32_t *mid, const int32_t *coef, int32_t *dst, int32_t n);
}

namespace srckern {
namespace {

// Each channel's block in one window of reach entries of its ring (mask + 1 entries), then
// filter(w, dst) with W and the channel's first output entry. Inlined into each filter's
// entry, so that its instructions count as that filter's.
template <class Reader, class Filter>
[[gnu::always_inline]] inline void windowed_channels(const src_prefilter_ctx &ctx, uint32_t mask, int32_t reach, int32_t count,
                       int32_t channels, const void *in, int32_t *const *out, Filter filter)
{
    const uint32_t start = static_cast<uint32_t>(ctx.pos) & mask;
    const auto *frames = static_cast<const typename Reader::sample *>(in);
    for (int32_t ch = 0; ch < channels; ++ch) {
        window::Window win;
        int32_t *w = window::fill<Reader>(win, ctx.hist[ch], start, mask, reach, frames + ch, channels, count);
        filter(w, out[ch] + SRC_PRE_OUT_HISTORY);
        window::store(ctx.hist[ch], start, mask, w, count);
    }
}

}  // namespace

#if SRCKERN_PREFILTER
namespace {

// x1 runs as its even and its odd outputs, each a run of outputs two samples apart; /2 as the
// outputs of the even samples.
template <class Reader, bool kDown2>
void full_channels(const src_prefilter_ctx &ctx, int32_t count, int32_t channels, const void *in,
                   int32_t *const *out)
{
    windowed_channels<Reader>(ctx, srcfx::kRing256Mask, window::kFullReach, count, channels, in, out,
                              [&](const int32_t *w, int32_t *dst) {
                                  // H(38) of sample 0
                                  const int32_t *first_mid = w + count - 1 + (SRC_PREFILTER_TAPS - 1);
                                  if (kDown2) {
                                      srcarm_full_down2(first_mid, ctx.coef, dst, count / 2);
                                  } else {
                                      srcarm_full_x1(first_mid, ctx.coef, dst, (count + 1) / 2);
                                      srcarm_full_x1(first_mid - 1, ctx.coef, dst + 1, count / 2);
                                  }
                              });
}

template <bool kDown2>
bool full_prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                    int32_t *const *out)
{
    // One window holds the block; the stage never passes more, nor an odd count to /2.
    if (ctx.taps != SRC_PREFILTER_TAPS || count < 2 || count > window::kMaxRun || (kDown2 && (count & 1) != 0))
        return false;
    if (width == 16)
        full_channels<srcfx::pcm16_to_ring, kDown2>(ctx, count, channels, in, out);
    else
        full_channels<srcfx::word_to_ring, kDown2>(ctx, count, channels, in, out);
    return true;
}

}  // namespace

bool prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
               int32_t *const *out)
{
    return full_prefilter<false>(ctx, count, width, channels, in, out);
}

bool down2_prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                     int32_t *const *out)
{
    return full_prefilter<true>(ctx, count, width, channels, in, out);
}
#endif

#if SRCKERN_UP2_PREFILTER
bool up2_prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                   int32_t *const *out)
{
    // One window holds the block; the stage never passes more.
    if (ctx.taps != SRC_PREFILTER_TAPS || count < 1 || count > window::kMaxRun)
        return false;
    const auto branches = [&](const int32_t *w, int32_t *dst) {
        srcarm_up2_prefilter(w + count - 1, ctx.coef, dst, count);
    };
    if (width == 16)
        windowed_channels<srcfx::pcm16_to_ring>(ctx, srcfx::kRing128Mask, window::kBranchReach, count, channels,
                                                in, out, branches);
    else
        windowed_channels<srcfx::word_to_ring>(ctx, srcfx::kRing128Mask, window::kBranchReach, count, channels,
                                               in, out, branches);
    return true;
}
#endif

}  // namespace srckern
