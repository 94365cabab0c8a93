// Conversion path selection.
#include "src_zel_internal.h"

extern "C" {

// Chooses the chain from the two rates alone; the first rule that holds decides.
// Callers have already range-checked both rates, so every pair yields a code.
int32_t src_proctypedef(int32_t in_rate, int32_t out_rate, int16_t *path)
{
    const int64_t in = in_rate;   // 4 * in must not wrap for out-of-range callers
    const int64_t out = out_rate;
    int16_t code;
    if (out > 4 * in) {
        code = SRC_PATH_UP2_POLY_UP2;
    } else if (out > 2 * in) {
        code = SRC_PATH_UP2_POLY;
    } else if (out == 2 * in) {
        code = SRC_PATH_UP2_ONLY;
    } else if (out > in) {
        code = SRC_PATH_UP2_POLY;
    } else if (out == in) {
        code = SRC_PATH_COPY;
    } else if (in < 2 * out) {
        // Down by less than two: high input rates skip the x2 input-side filter.
        code = in > 100000 ? SRC_PATH_PRE_POLY : SRC_PATH_UP2_POLY;
    } else if (in == 2 * out) {
        code = SRC_PATH_DOWN2_ONLY;
    } else {
        code = out > in / 4 ? SRC_PATH_PRE_POLY_DOWN2 : SRC_PATH_DOWN2_POLY_DOWN2;
    }
    *path = code;
    return SRC_OK;
}

}  // extern "C"
