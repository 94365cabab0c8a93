// Output packing: the last stage of the standard chain, and the only one that saturates.
//
// Layouts, interleaved frame by frame, little-endian:
//   width 16               2 bytes per sample at byte 2 (k * channels + ch)
//   width 24, pack24 == 1  3 bytes per sample at byte 3 (k * channels + ch): low, middle, high
//   width 24, otherwise    4 bytes per sample at byte 4 (k * channels + ch): the 24-bit value
//                          sign-extended to a 32-bit word
#include "src_fixed_point.h"
#include "src_reference.h"
#include "src_kernels.h"
#include "src_zel_internal.h"

namespace {

// Stage sample v (24-bit scale) to 16 bits: floor((v + 128) / 256), halves upward, then
// clamped to -32768 .. 32767. Clamping v to the range whose rounded values fit first gives the
// same result and keeps v + 128 clear of 32-bit overflow for any word.
struct pcm16_out {
    static constexpr int32_t kBytes = 2;
    static void put(uint8_t *d, int32_t v)
    {
        const int32_t y = (srcfx::clamp(v, srcfx::kPack16Low, srcfx::kPack16High) + 128) >> 8;
        d[0] = static_cast<uint8_t>(y);
        d[1] = static_cast<uint8_t>(y >> 8);
    }
};

// Stage sample to 24 bits: clamped, no rounding or shift.
inline int32_t to24(int32_t v) { return srcfx::clamp(v, -8388608, 8388607); }

struct packed24_out {
    static constexpr int32_t kBytes = 3;
    static void put(uint8_t *d, int32_t v)
    {
        const int32_t y = to24(v);
        d[0] = static_cast<uint8_t>(y);
        d[1] = static_cast<uint8_t>(y >> 8);
        d[2] = static_cast<uint8_t>(y >> 16);
    }
};

struct word24_out {
    static constexpr int32_t kBytes = 4;
    static void put(uint8_t *d, int32_t v)
    {
        const int32_t y = to24(v);
        d[0] = static_cast<uint8_t>(y);
        d[1] = static_cast<uint8_t>(y >> 8);
        d[2] = static_cast<uint8_t>(y >> 16);
        d[3] = static_cast<uint8_t>(y >> 24);
    }
};

template <class Writer>
void interleave(int32_t *const *in, int32_t count, int32_t channels, uint8_t *out)
{
    const int32_t frame_bytes = channels * Writer::kBytes;
    for (int32_t ch = 0; ch < channels; ++ch) {
        const int32_t *src = in[ch];
        uint8_t *dst = out + ch * Writer::kBytes;
        for (int32_t k = 0; k < count; ++k)
            Writer::put(dst + k * frame_bytes, src[k]);
    }
}

// One call. With kUseKernels each layout's loop is the stage's kernel where it applies
// (src_kernels.h; bit-identical), else the plain loop above, which is the definition.
template <bool kUseKernels>
int32_t operation(int32_t *const *in, int16_t count, int32_t *byte_count, int32_t width, int16_t channels,
                  int32_t pack24, void *out)
{
    if (count < 0 || byte_count == nullptr)
        return SRC_ERR_OUT_COUNT;
    if (!srcfx::in_range(channels, 1, SRC_MAX_CHANNELS))
        return SRC_ERR_CHANNELS;
    if (out == nullptr)
        return SRC_ERR_STAGE_ARG;
    for (int32_t ch = 0; ch < channels; ++ch) {
        if (in == nullptr || in[ch] == nullptr)
            return SRC_ERR_NULL;
    }
    if (width != 16 && width != 24)
        return SRC_ERR_OUT_PARAM;

    auto *bytes = static_cast<uint8_t *>(out);
    const int32_t samples = count * channels;
    if (width == 16) {
        *byte_count = samples * pcm16_out::kBytes;
        if (!(kUseKernels && srckern::entry::pack16(in, count, channels, bytes)))
            interleave<pcm16_out>(in, count, channels, bytes);
    } else if (pack24 == 1) {
        *byte_count = samples * packed24_out::kBytes;
        if (!(kUseKernels && srckern::entry::pack24(in, count, channels, true, bytes)))
            interleave<packed24_out>(in, count, channels, bytes);
    } else {
        *byte_count = samples * word24_out::kBytes;
        if (!(kUseKernels && srckern::entry::pack24(in, count, channels, false, bytes)))
            interleave<word24_out>(in, count, channels, bytes);
    }
    return SRC_OK;
}

}  // namespace

namespace srcfx {

int32_t output_reference(int32_t *const *in, int16_t count, int32_t *byte_count, int32_t width, int16_t channels,
                         int32_t pack24, void *out)
{
    return operation<false>(in, count, byte_count, width, channels, pack24, out);
}

}  // namespace srcfx

extern "C" {

// in (in): in[ch] holds count stage samples of channel ch; byte_count (out): bytes written;
// out (out): count * channels samples in the layout of width and pack24 (pack24 is ignored
// with width 16).
//
// Checks, in order, before any write: count below 0 or byte_count null (SRC_ERR_OUT_COUNT);
// channels outside 1..8 (SRC_ERR_CHANNELS); out null (SRC_ERR_STAGE_ARG); in[ch] null for a
// channel below the count (SRC_ERR_NULL; a missing array counts as channel 0's); width not 16
// or 24 (SRC_ERR_OUT_PARAM). The byte count is stored before the first sample.
int32_t src_output_proc(int32_t *const *in, int16_t count, int32_t *byte_count, int32_t width, int16_t channels,
                        int32_t pack24, void *out)
{
    return operation<true>(in, count, byte_count, width, channels, pack24, out);
}

}  // extern "C"
