// Widening of 8-bit input to the 16-bit form every stage reads.
#include "src_zel_internal.h"

extern "C" {

// in (in): frames * channels unsigned 8-bit samples, 128 = zero; out (out): the same number
// of signed 16-bit samples, same interleaving, (byte - 128) * 256: 0 becomes -32768, 128
// becomes 0 and 255 becomes 32512.
//
// Checks, in order, before any write: in or out null (SRC_ERR_NULL); frames or channels below
// 0 (SRC_ERR_STATE). The sample count is the 32-bit product frames * channels (wrapping); a
// count that is not positive writes nothing and succeeds.
int32_t src_tansform_8bitTo16bit(const uint8_t *in, int16_t *out, int32_t frames, int32_t channels)
{
    if (in == nullptr || out == nullptr)
        return SRC_ERR_NULL;
    if (frames < 0 || channels < 0)
        return SRC_ERR_STATE;
    const auto n = static_cast<int32_t>(static_cast<uint32_t>(frames) * static_cast<uint32_t>(channels));
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<int16_t>((in[i] - 128) * 256);
    return SRC_OK;
}

}  // extern "C"
