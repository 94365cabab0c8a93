// x2 input-side filter on ARMv6 (PRE_UP2_OPT_ASM): the unrolled assembly of
// asm_arm/src_prefilter_asm.S, written for the 39 stored values of the table every instance
// uses; any other tap count is left to the plain loops of src_prefilter.cpp.
#include "src_kernels.h"

extern "C" void srcarm_up2_prefilter(const src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                                     const void *in, int32_t *const *out);

namespace srckern {

bool up2_prefilter(const src_prefilter_ctx &ctx, int32_t count, int32_t width, int32_t channels, const void *in,
                   int32_t *const *out)
{
    // The window on the routine's stack holds one block; the stage never passes more.
    if (ctx.taps != SRC_PREFILTER_TAPS || count < 1 || count > SRC_BLOCK_LEN)
        return false;
    srcarm_up2_prefilter(&ctx, count, width, channels, in, out);
    return true;
}

}  // namespace srckern
