/*
 * Makes repeatable test input, converts it in one run through the streaming layer, and locates
 * where two buffers part. Tests give the same test_signal bytes to the code under test and to
 * reference, then compare the results with first_difference. Nothing is kept between calls.
 */
#include "alsa_test_support.h"

#include <cmath>
#include <cstring>

#include "src_stream.h"

namespace zeltest {

using srcstream::Format;

std::vector<uint8_t> test_signal(size_t frames, uint32_t channels, Format format, uint32_t rate)
{
    std::vector<uint8_t> out(frames * channels * srcstream::bytes_per_sample(format));
    uint32_t noise = 12345;
    const double pi = 3.14159265358979323846;
    for (size_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < channels; ++c) {
            // Unsigned arithmetic wraps, and the fixed seed makes every call with the same
            // arguments give the same bytes.
            noise = noise * 1664525u + 1013904223u;
            // The sum stays within 0.51 of full scale, so the scaled integers below cannot
            // overflow.
            const double x = 0.5 * std::sin(2 * pi * (300.0 + 700.0 * c) * f / rate) +
                             0.01 * (static_cast<int32_t>(noise) / 2147483648.0);
            const size_t i = f * channels + c;
            if (format == Format::s16) {
                const int16_t v = static_cast<int16_t>(std::lround(x * 32767));
                std::memcpy(&out[2 * i], &v, 2);
            } else {
                const int32_t v24 = static_cast<int32_t>(std::lround(x * 8388607));
                // For -1, s32 gets 0xFFFFFF00, the low byte clear; the other formats get
                // 0x00FFFFFF.
                const uint32_t w = format == Format::s32 ? static_cast<uint32_t>(v24) << 8
                                                               : static_cast<uint32_t>(v24) & 0xFFFFFF;
                const size_t bytes = static_cast<size_t>(srcstream::bytes_per_sample(format));
                // Packed samples take the word's first three bytes, which are the low ones only on
                // a little-endian host.
                std::memcpy(&out[bytes * i], &w, bytes);
            }
        }
    }
    return out;
}

std::vector<uint8_t> reference(const zelalsa::Setup &setup, int32_t in_rate, int32_t out_rate,
                               const std::vector<uint8_t> &input)
{
    if (setup.in_period == setup.out_period && setup.in_format == setup.out_format) return input;   // a copy
    srcstream::Config cfg;
    cfg.in_rate = in_rate;
    cfg.out_rate = out_rate;
    cfg.channels = static_cast<int32_t>(setup.channels);
    cfg.in_format = setup.in_format;
    cfg.out_format = setup.out_format;
    cfg.fast = setup.mode == zelalsa::Mode::fast;
    if (cfg.fast) cfg.fast_frame_len = static_cast<int32_t>(zelalsa::fast_frame_length(setup.in_period));
    srcstream::Stream stream;
    std::vector<uint8_t> out;
    if (stream.open(cfg) != SRC_OK) return out;
    const int64_t frames = static_cast<int64_t>(input.size()) / stream.in_frame_bytes();
    // A failure in either call drops partial output and returns an empty vector.
    if (stream.process(input.data(), frames, out) != SRC_OK || stream.flush(out) != SRC_OK) return {};
    return out;
}

long first_difference(const uint8_t *a, const uint8_t *b, size_t bytes, size_t frame_bytes)
{
    for (size_t i = 0; i < bytes; ++i) {
        // Byte 9 with 4-byte frames reports frame 2.
        if (a[i] != b[i]) return static_cast<long>(i / frame_bytes);
    }
    return -1;
}

}  // namespace zeltest
