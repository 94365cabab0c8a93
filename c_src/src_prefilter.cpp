// Input-side filters (x2, x1, /2). (not built yet)
#include "src_zel_internal.h"

extern "C" {

int32_t src_up2_prefilter_proc(src_prefilter_ctx *, int32_t, int32_t, int32_t, const void *, int32_t *const *)
{
    return SRC_ERR_STATE;
}

int32_t src_prefilter_proc(src_prefilter_ctx *, int32_t, int32_t, int32_t, const void *, int32_t *const *)
{
    return SRC_ERR_STATE;
}

int32_t src_down2_prefilter_proc(src_prefilter_ctx *, int32_t, int32_t, int32_t, const void *, int32_t *const *)
{
    return SRC_ERR_STATE;
}

}  // extern "C"
