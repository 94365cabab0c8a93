// Packing to 16-bit output on ARMv6: srcarm_pack16 (asm_arm/src_output_asm.S), two samples
// per word store, bit-identical to the plain loop of src_output.cpp for any count and
// channel count.
#include "src_kernels.h"

extern "C" void srcarm_pack16(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out);

namespace srckern {

bool pack16(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out)
{
    srcarm_pack16(in, count, channels, out);
    return true;
}

}  // namespace srckern
