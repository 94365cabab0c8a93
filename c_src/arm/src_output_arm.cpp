// Packing on ARMv6: srcarm_pack16, two samples per word store, and srcarm_pack24_packed /
// srcarm_pack24_words (asm_arm/src_output_asm.S), bit-identical to the plain loops of
// src_output.cpp for any count and channel count.
#include "src_kernels.h"

extern "C" {
void srcarm_pack16(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out);
void srcarm_pack24_packed(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out);
void srcarm_pack24_words(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out);
}

namespace srckern {

bool pack16(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out)
{
    srcarm_pack16(in, count, channels, out);
    return true;
}

bool pack24(int32_t *const *in, int32_t count, int32_t channels, bool packed, uint8_t *out)
{
    if (packed)
        srcarm_pack24_packed(in, count, channels, out);
    else
        srcarm_pack24_words(in, count, channels, out);
    return true;
}

}  // namespace srckern
