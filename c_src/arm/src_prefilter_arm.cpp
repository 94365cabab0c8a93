// Input-side filters on ARMv6: the x2 filter's unrolled assembly (asm_arm/src_prefilter_asm.S,
// PRE_UP2_OPT_ASM) and the x1 and /2 filters' full prototype (asm_arm/src_fir_full_asm.S,
// SRC_ZEL_ARM_OPT) over a linear window (src_window_arm.h). All are written for the 39 stored
// values of the table every instance uses; any other tap count is left to the plain loops of
// src_prefilter.cpp.
#include "src_kernels.h"
#include "src_window_arm.h"

extern "C" {
void srcarm_up2_prefilter(const src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                          const void *in, int32_t *const *out);
void srcarm_full_x1(const int32_t *mid, const int32_t *coef, int32_t *dst, int32_t n);
void srcarm_full_down2(const int32_t *mid, const int32_t *coef, int32_t *dst, int32_t n);
}

namespace srckern {

#if SRCKERN_PREFILTER
namespace {

// Each channel's block in one window. x1 runs as its even and its odd outputs, each a run of
// outputs two samples apart; /2 as the outputs of the even samples.
template <class Reader, bool kDown2>
void full_channels(const src_prefilter_ctx &ctx, int32_t count, int32_t channels, const void *in,
                   int32_t *const *out)
{
    constexpr uint32_t mask = srcfx::kRing256Mask;
    const uint32_t start = static_cast<uint32_t>(ctx.pos) & mask;
    const auto *frames = static_cast<const typename Reader::sample *>(in);
    for (int32_t ch = 0; ch < channels; ++ch) {
        window::Window win;
        int32_t *w = window::fill<Reader>(win, ctx.hist[ch], start, mask, window::kFullReach, frames + ch,
                                          channels, count);
        const int32_t *first_mid = w + count - 1 + (SRC_PREFILTER_TAPS - 1);  // H(38) of sample 0
        int32_t *dst = out[ch] + SRC_PRE_OUT_HISTORY;
        if (kDown2) {
            srcarm_full_down2(first_mid, ctx.coef, dst, count / 2);
        } else {
            srcarm_full_x1(first_mid, ctx.coef, dst, (count + 1) / 2);
            srcarm_full_x1(first_mid - 1, ctx.coef, dst + 1, count / 2);
        }
        window::store(ctx.hist[ch], start, mask, w, count);
    }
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
    // The window on the routine's stack holds one block; the stage never passes more.
    if (ctx.taps != SRC_PREFILTER_TAPS || count < 1 || count > SRC_BLOCK_LEN)
        return false;
    srcarm_up2_prefilter(&ctx, count, width, channels, in, out);
    return true;
}
#endif

}  // namespace srckern
