// Signals and reference conversions shared by the module's tests.
#ifndef ZEL_ALSA_TEST_SUPPORT_H
#define ZEL_ALSA_TEST_SUPPORT_H

#include <cstdint>
#include <vector>

#include "period_converter.h"

namespace zeltest {

// A tone of its own on every channel (300 Hz + 700 Hz per channel index) over a little
// noise, at half scale, in `format`'s layout.
std::vector<uint8_t> test_signal(size_t frames, uint32_t channels, srcstream::Format format, uint32_t rate);

// What the streaming layer gives for `input` (in `setup`'s input format) at the given
// rates, in the mode (with fast mode's frame length for the input period), channels and
// formats of `setup`, the whole stream flushed, in `setup`'s output format. For equal
// periods in one format, which the converter copies: the input.
std::vector<uint8_t> reference(const zelalsa::Setup &setup, int32_t in_rate, int32_t out_rate,
                               const std::vector<uint8_t> &input);

// Index of the first frame at which a and b differ over `bytes`, or -1.
long first_difference(const uint8_t *a, const uint8_t *b, size_t bytes, size_t frame_bytes);

}  // namespace zeltest

#endif  // ZEL_ALSA_TEST_SUPPORT_H
