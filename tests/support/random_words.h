// Reproducible random words for tests: plain words, words in a range, and words drawn
// mostly from the edges of the 32-bit range and of the stage scales, where an optimised
// routine that shortcuts the arithmetic would part from its definition; and the small
// generator of the streaming layer's tests.
#ifndef TESTS_SUPPORT_RANDOM_WORDS_H
#define TESTS_SUPPORT_RANDOM_WORDS_H

#include <cstdint>

namespace testsupport {

// xorshift64*: no library generator, the same sequence on every build.
class RandomWords {
public:
    explicit RandomWords(uint64_t seed) : s_(seed | 1) {}

    uint32_t next()
    {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return static_cast<uint32_t>((s_ * UINT64_C(2685821657736338717)) >> 32);
    }
    int32_t word() { return static_cast<int32_t>(next()); }
    // Uniform in lo .. hi (hi - lo below 2^32).
    int32_t in(int32_t lo, int32_t hi)
    {
        const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
        return static_cast<int32_t>(static_cast<uint32_t>(lo) + (span == 0 ? next() : next() % span));
    }
    // Half of the time an edge value (the 32-bit limits, 0, -1, the 24-bit and 16-bit full
    // scales and their neighbours, powers of two), else any word.
    int32_t extreme()
    {
        static constexpr int32_t kEdges[] = {
            INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0, -1, 1,
            -8388608,  8388607,       -8388609,  8388608,       -32768, 32767, 1 << 30,
            -(1 << 30), 1 << 27,      -(1 << 27), INT32_MAX - 127, INT32_MAX - 128, -8388736, 8388479,
        };
        const uint32_t r = next();
        if (r & 1u)
            return word();
        return kEdges[(r >> 1) % (sizeof kEdges / sizeof kEdges[0])];
    }

private:
    uint64_t s_;
};

// A 32-bit linear congruential generator's top 24 bits: the streaming layer's test inputs
// and random splits of them.
struct Lcg {
    uint32_t s;
    uint32_t next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_RANDOM_WORDS_H
