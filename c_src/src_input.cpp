// Widening of 8-bit input. (not built yet)
#include "src_zel_internal.h"

extern "C" {

int32_t src_tansform_8bitTo16bit(const uint8_t *, int16_t *, int32_t, int32_t)
{
    return SRC_ERR_STATE;
}

}  // extern "C"
