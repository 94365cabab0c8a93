// Output-side filters on ARMv6 (SRC_ZEL_ARM_OPT): the x2 filter's branches
// (asm_arm/src_fir_up2_asm.S, the routine of the x2 input-side filter) and the /2 filter's full prototype
// (asm_arm/src_fir_full_asm.S) over linear windows (src_window_arm.h), for both feeds and the
// /2 filter in place. Written for the 39 stored values of the table every instance uses; any
// other tap count is left to the plain loops of src_postfilter.cpp.
//
// A call's samples go in runs of at most one block. Each run is laid out in the window,
// filtered, and written back to the ring before the next run is laid out, so a run reads
// the ring exactly as the plain loops' walk would find it. The /2 filter keeps the samples
// of even phase: runs are of even length but the last, so every run starts at the call's
// phase. Outputs are written after the run's inputs have been read and never above the
// run's last input, so out[ch] may be the channel's input array.
#include "src_kernels.h"
#include "src_window_arm.h"

extern "C" {
void srcarm_up2_branches(const int32_t *newest, const int32_t *coef, int32_t *dst, int32_t n);
void srcarm_full_plain(const int32_t *mid, const int32_t *coef, int32_t *dst, int32_t n);
}

namespace srckern {
namespace {

using window::kMaxRun;

template <class Reader>
bool up2_runs(const src_postfilter_ctx &ctx, int32_t count, int32_t channels,
              const typename Reader::sample *const *src, int32_t stride, int32_t *const *out)
{
    if (ctx.taps != SRC_PREFILTER_TAPS || count < 1)
        return false;
    constexpr uint32_t mask = srcfx::kRing128Mask;
    for (int32_t ch = 0; ch < channels; ++ch) {
        uint32_t start = static_cast<uint32_t>(ctx.pos) & mask;
        for (int32_t done = 0; done < count;) {
            const int32_t c = count - done < kMaxRun ? count - done : kMaxRun;
            window::Window win;
            int32_t *w = window::fill<Reader>(win, ctx.hist[ch], start, mask, window::kBranchReach,
                                              src[ch] + done * stride, stride, c);
            srcarm_up2_branches(w + c - 1, ctx.coef, out[ch] + 2 * done, c);
            window::store(ctx.hist[ch], start, mask, w, c);
            start = (start - static_cast<uint32_t>(c)) & mask;
            done += c;
        }
    }
    return true;
}

template <class Reader>
bool down2_runs(const src_postfilter_ctx &ctx, int32_t count, int32_t phase, int32_t channels,
                const typename Reader::sample *const *src, int32_t stride, int32_t *const *out)
{
    if (ctx.taps != SRC_PREFILTER_TAPS || count < 1)
        return false;
    constexpr uint32_t mask = srcfx::kRing256Mask;
    for (int32_t ch = 0; ch < channels; ++ch) {
        uint32_t start = static_cast<uint32_t>(ctx.pos) & mask;
        int32_t *dst = out[ch];
        for (int32_t done = 0; done < count;) {
            const int32_t c = count - done < kMaxRun ? count - done : kMaxRun;
            window::Window win;
            int32_t *w = window::fill<Reader>(win, ctx.hist[ch], start, mask, window::kFullReach,
                                              src[ch] + done * stride, stride, c);
            // Kept samples k = phase, phase + 2, ..: the first one's centre is H(38) of
            // sample phase.
            const int32_t kept = (c - phase + 1) / 2;
            if (kept > 0)
                srcarm_full_plain(w + c - 1 - phase + SRC_PREFILTER_TAPS - 1, ctx.coef, dst, kept);
            window::store(ctx.hist[ch], start, mask, w, c);
            start = (start - static_cast<uint32_t>(c)) & mask;
            dst += kept;
            done += c;
        }
    }
    return true;
}

}  // namespace

bool up2_postfilter16(const src_postfilter_ctx &ctx, int32_t count, int32_t channels, const int16_t *const *src,
                      int32_t stride, int32_t *const *out)
{
    return up2_runs<srcfx::pcm16_to_ring>(ctx, count, channels, src, stride, out);
}

bool up2_postfilter32(const src_postfilter_ctx &ctx, int32_t count, int32_t channels, const int32_t *const *src,
                      int32_t stride, int32_t *const *out)
{
    return up2_runs<srcfx::word_to_ring>(ctx, count, channels, src, stride, out);
}

bool down2_postfilter16(const src_postfilter_ctx &ctx, int32_t count, int32_t phase, int32_t channels,
                        const int16_t *const *src, int32_t stride, int32_t *const *out)
{
    return down2_runs<srcfx::pcm16_to_ring>(ctx, count, phase, channels, src, stride, out);
}

bool down2_postfilter32(const src_postfilter_ctx &ctx, int32_t count, int32_t phase, int32_t channels,
                        const int32_t *const *src, int32_t stride, int32_t *const *out)
{
    return down2_runs<srcfx::word_to_ring>(ctx, count, phase, channels, src, stride, out);
}

}  // namespace srckern
