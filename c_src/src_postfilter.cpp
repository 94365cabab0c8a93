// Output-side filters and pass-through. (not built yet)
#include "src_zel_internal.h"

extern "C" {

int32_t src_up2_postfilter_pre_proc(src_postfilter_ctx *, int16_t *, int32_t, int16_t, const void *, int32_t *const *)
{
    return SRC_ERR_STATE;
}

int32_t src_up2_postfilter_post_proc(src_postfilter_ctx *, int16_t *, int32_t, int16_t, int32_t *const *, int32_t *const *)
{
    return SRC_ERR_STATE;
}

int32_t src_down2_postfilter_pre_proc(src_postfilter_ctx *, int16_t *, int32_t, int16_t, const void *, int32_t *const *)
{
    return SRC_ERR_STATE;
}

int32_t src_down2_postfilter_post_proc(src_postfilter_ctx *, int16_t *, int32_t, int16_t, int32_t *const *, int32_t *const *)
{
    return SRC_ERR_STATE;
}

int32_t src_passthrough_proc(int32_t, int32_t, int32_t, const void *, int32_t *const *)
{
    return SRC_ERR_STATE;
}

}  // extern "C"
