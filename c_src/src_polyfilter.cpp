// Polyphase interpolation stage. (not built yet)
#include "src_zel_internal.h"

extern "C" {

int32_t src_polyphase_proc(src_polyphase_ctx *, int32_t, int32_t, int32_t, int16_t *, int32_t, const int32_t *, int32_t *const *, int32_t *const *)
{
    return SRC_ERR_STATE;
}

}  // extern "C"
