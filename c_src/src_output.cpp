// Output packing. (not built yet)
#include "src_zel_internal.h"

extern "C" {

int32_t src_output_proc(int32_t *const *, int16_t, int32_t *, int32_t, int16_t, int32_t, void *)
{
    return SRC_ERR_STATE;
}

}  // extern "C"
