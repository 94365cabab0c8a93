// Test support: input streams and buffer sizes for driving instances from end to end
// (see instance.h for the instance itself). Header-only.
#ifndef SRC_TEST_STREAMS_H
#define SRC_TEST_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "instance.h"

namespace srctest {

// Bytes of one sample at the boundary.
inline int32_t input_sample_bytes(int32_t in_width) { return in_width == 8 ? 1 : (in_width == 16 ? 2 : 4); }
inline int32_t output_sample_bytes(int32_t out_width, int32_t pack24)
{
    return out_width == 16 ? 2 : (pack24 == 1 ? 3 : 4);
}

// Output bytes in the layout of out_width and pack24, one value per sample (16-bit samples
// and packed 24-bit samples sign-extended, 32-bit words as they stand).
inline std::vector<int32_t> decode_output(const std::vector<uint8_t> &bytes, int32_t out_width, int32_t pack24)
{
    std::vector<int32_t> v;
    const size_t size = static_cast<size_t>(output_sample_bytes(out_width, pack24));
    for (size_t i = 0; i + size <= bytes.size(); i += size) {
        uint32_t u = 0;
        for (size_t b = 0; b < size; ++b)
            u |= static_cast<uint32_t>(bytes[i + b]) << (8 * b);
        if (size == 2)
            v.push_back(static_cast<int16_t>(u));
        else if (size == 3)
            v.push_back(static_cast<int32_t>(u << 8) >> 8);
        else
            v.push_back(static_cast<int32_t>(u));
    }
    return v;
}

// Frames one process call consumes: SRC_BLOCK_LEN in standard mode, frame_len in fast mode.
inline int32_t frames_per_call(const Config &c) { return c.mode == SRC_MODE_FAST ? c.frame_len : SRC_BLOCK_LEN; }

inline size_t input_bytes_per_call(const Config &c)
{
    return static_cast<size_t>(frames_per_call(c)) * static_cast<size_t>(c.channels) *
           static_cast<size_t>(input_sample_bytes(c.in_width));
}

// Deterministic noise (32-bit LCG) for input blocks.
class Noise {
public:
    explicit Noise(uint32_t seed) : x_(seed) {}
    uint32_t next()
    {
        x_ = x_ * 1664525u + 1013904223u;
        return x_;
    }

private:
    uint32_t x_;
};

// Fills an input block with noise in the boundary format of in_width, amplitude_shift bits
// below full scale (0: full scale).
inline void fill_noise(std::vector<uint8_t> &in, int32_t in_width, Noise &noise, int amplitude_shift)
{
    const size_t bytes = static_cast<size_t>(input_sample_bytes(in_width));
    for (size_t i = 0; i + bytes <= in.size(); i += bytes) {
        const int32_t r = static_cast<int32_t>(noise.next());
        if (in_width == 8) {
            in[i] = static_cast<uint8_t>(128 + ((r >> 24) >> amplitude_shift));
        } else if (in_width == 16) {
            const int16_t s = static_cast<int16_t>((r >> 16) >> amplitude_shift);
            std::memcpy(&in[i], &s, 2);
        } else {
            const int32_t w = (r >> 8) >> amplitude_shift;   // a 24-bit value
            std::memcpy(&in[i], &w, 4);
        }
    }
}

// One rate pair for each path code that path selection yields.
struct PathRates {
    const char *name;
    int16_t path;
    int32_t in_rate;
    int32_t out_rate;
};

inline constexpr PathRates kPathRates[] = {
    {"Up2PolyUp2_8000to48000", SRC_PATH_UP2_POLY_UP2, 8000, 48000},
    {"Up2Poly_44100to48000", SRC_PATH_UP2_POLY, 44100, 48000},
    {"PrePoly_192000to176400", SRC_PATH_PRE_POLY, 192000, 176400},
    {"PrePolyDown2_48000to16000", SRC_PATH_PRE_POLY_DOWN2, 48000, 16000},
    {"Down2PolyDown2_192000to8000", SRC_PATH_DOWN2_POLY_DOWN2, 192000, 8000},
    {"Up2Only_8000to16000", SRC_PATH_UP2_ONLY, 8000, 16000},
    {"Copy_48000to48000", SRC_PATH_COPY, 48000, 48000},
    {"Down2Only_48000to24000", SRC_PATH_DOWN2_ONLY, 48000, 24000},
};

}  // namespace srctest

#endif  // SRC_TEST_STREAMS_H
