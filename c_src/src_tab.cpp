// The two read-only coefficient tables shared by every instance.
#include "src_zel_internal.h"

extern "C" {

// First half, centre last, of the symmetric 77-tap low-pass p that every x2, x1 and /2
// filter runs: p[k] = c[k] for k = 0..38 and p[k] = c[76 - k] for k = 39..76. Q31.
// All 77 taps sum to 2120674728 (DC gain 0.98752); the even taps to 1060338638 and the
// odd taps to 1060336090, the two branches of the x2 filters.
const int32_t src_up2_prefilter_coef_39[SRC_PREFILTER_TAPS] = {
    43113, 124755, -52209, -1039541, -2800703, -3836430,
    -2210096, 1523013, 3393856, 381518, -4245390, -3469915,
    3378372, 6984383, 70765, -9343647, -6102605, 8548080,
    13403789, -2962751, -19340842, -7817972, 20446536, 22275562,
    -13343413, -36698280, -4129420, 45446964, 31936102, -41575596,
    -67364048, 17086310, 105283064, 39589480, -139166784, -162052176,
    162637584, 657004288, 896663296,
};

// One half, centre first, of the 2561-point interpolation prototype: entry i weighs an input
// sample i/256 of a stage-rate sample interval from the output instant, in units of 2^-32.
// Designed and checked by tools/design_polyphase_coef.py, which writes the included file.
const int32_t src_polyphase_coef[SRC_POLY_COEF_NUM] = {
#include "src_polyphase_coef.inc"
};

}  // extern "C"

static_assert(sizeof(src_up2_prefilter_coef_39) / sizeof(src_up2_prefilter_coef_39[0]) == 39);
static_assert(sizeof(src_polyphase_coef) / sizeof(src_polyphase_coef[0]) == 1281);
