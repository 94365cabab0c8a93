// Linear-interpolation fast path. (not built yet)
#include "src_zel_internal.h"

extern "C" {

int32_t src_zel_fast_process(src_mem_table *, void *)
{
    return SRC_ERR_STATE;
}

}  // extern "C"
