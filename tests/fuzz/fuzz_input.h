// Reads a fuzzer's input front to back as little-endian integers; past the end every read
// yields zero, so any input, however short, decodes to a complete case. The seed files in
// corpus/ are written in this layout (see make_seeds.py).
#ifndef SRC_FUZZ_INPUT_H
#define SRC_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace srcfuzz {

class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    bool flag() { return (u8() & 1) != 0; }

    // One of n listed values, or (for a selector byte at or above n) a raw 32-bit value.
    int32_t pick_or_raw(const int32_t *values, size_t n)
    {
        const uint8_t sel = u8();
        return sel < n ? values[sel] : i32();
    }

    // Copies up to n bytes into dst and fills the rest with a pattern.
    void bytes(uint8_t *dst, size_t n)
    {
        const size_t avail = pos_ < size_ ? size_ - pos_ : 0;
        const size_t take = avail < n ? avail : n;
        if (take > 0) memcpy(dst, data_ + pos_, take);
        pos_ += take;
        for (size_t i = take; i < n; ++i) dst[i] = static_cast<uint8_t>(i * 37u + 11u);
    }

    bool exhausted() const { return pos_ >= size_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// Aborts the fuzzer run (recorded as a crash) when a contract of the library fails.
#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            __builtin_trap();                                                                \
        }                                                                                    \
    } while (0)

}  // namespace srcfuzz

#endif  // SRC_FUZZ_INPUT_H
