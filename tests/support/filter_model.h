// Direct-form model of the 77-tap filters for the stage tests.
//
// It works on the whole history of a channel as one linear array (sample n of the stream at
// index n, zero before the stream starts), so it shares nothing with the rings, write
// positions and call boundaries of the library: agreement on long random streams split into
// calls checks the ring walk, the position carry and the pairing of taps. Sums are formed in
// 64 bits and reduced modulo 2^32, which is what 32-bit wrapping sums give.
#ifndef TESTS_SUPPORT_FILTER_MODEL_H
#define TESTS_SUPPORT_FILTER_MODEL_H

#include <cstdint>
#include <vector>

#include "src_zel.h"

namespace model {

inline int32_t wrap32(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// (a * b + 2^31) >> 32 on the exact product.
inline int32_t rounded(int64_t a, int64_t b)
{
    return static_cast<int32_t>((a * b + (INT64_C(1) << 31)) >> 32);
}

// The 77 taps p[0] .. p[76] of the prototype.
inline std::vector<int32_t> prototype()
{
    std::vector<int32_t> p(77);
    for (int k = 0; k < 77; ++k)
        p[k] = src_up2_prefilter_coef_39[k < 39 ? k : 76 - k];
    return p;
}

class History {
public:
    void push(int32_t ring_entry) { x_.push_back(ring_entry); }
    std::size_t size() const { return x_.size(); }
    // Entry d samples before sample n.
    int32_t back(long n, long d) const { return n - d < 0 ? 0 : x_[static_cast<std::size_t>(n - d)]; }
    int32_t pair(long n, long d1, long d2) const { return wrap32(int64_t{back(n, d1)} + back(n, d2)); }

    // Whole prototype at sample n: pairs (i, 76 - i) with c[i], centre c[38] alone.
    int32_t full(long n) const
    {
        const int32_t *c = src_up2_prefilter_coef_39;
        int64_t acc = rounded(back(n, 38), c[38]);
        for (int i = 0; i < 38; ++i)
            acc += rounded(pair(n, i, 76 - i), c[i]);
        return wrap32(acc);
    }
    // Even taps at sample n: pairs (i, 38 - i) with c[2i], centre c[38] on H(19).
    int32_t even(long n) const
    {
        const int32_t *c = src_up2_prefilter_coef_39;
        int64_t acc = rounded(back(n, 19), c[38]);
        for (int i = 0; i < 19; ++i)
            acc += rounded(pair(n, i, 38 - i), c[2 * i]);
        return wrap32(acc);
    }
    // Odd taps at sample n: pairs (i, 37 - i) with c[2i + 1].
    int32_t odd(long n) const
    {
        const int32_t *c = src_up2_prefilter_coef_39;
        int64_t acc = 0;
        for (int i = 0; i < 19; ++i)
            acc += rounded(pair(n, i, 37 - i), c[2 * i + 1]);
        return wrap32(acc);
    }

private:
    std::vector<int32_t> x_;
};

inline int32_t shl(int32_t v, unsigned s)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v) << s);
}

}  // namespace model

#endif  // TESTS_SUPPORT_FILTER_MODEL_H
