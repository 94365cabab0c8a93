// Straightforward model of the polyphase stage and facts about its prototype table.
//
// The model shares no arithmetic tricks with the library: it splits a position by dividing
// by the size of a stage-rate interval, names each tap by its distance from the instant,
// interpolates with an explicit floor division by 256 and sums in 64 bits before reducing
// modulo 2^32 (what the 32-bit wrapping sum gives).
#ifndef TESTS_SUPPORT_POLYPHASE_MODEL_H
#define TESTS_SUPPORT_POLYPHASE_MODEL_H

#include <array>
#include <cstdint>
#include <utility>

#include "filter_model.h"
#include "src_zel.h"

namespace polymodel {

constexpr int kTaps = 11;
constexpr int kLast = 1280;   // last stored prototype index
using Kernel = std::array<int32_t, kTaps>;

// Entries whose values the table must hold, whatever else it holds.
constexpr std::pair<int, int32_t> kPinned[] = {
    {0, 416817152},   {1, 416809824},   {2, 416787840},   {3, 416751200},   {128, 308282048},
    {256, 93502272},  {328, 371436},    {329, -621434},   {384, -41374468}, {451, -57086088},
    {512, -48252812}, {640, -8470331},  {675, -192635},   {676, 9503},      {768, 10466654},
    {896, 7518919},   {1024, 2032616},  {1152, 202751},   {1277, 2116},     {1278, 1948},
    {1279, 1786},     {1280, 1631},
};

// The prototype as a function of the index: zero outside 0 .. 1280.
inline int32_t coef(int i)
{
    return i >= 0 && i <= kLast ? src_polyphase_coef[i] : 0;
}

inline int64_t floor_div(int64_t n, int64_t d)
{
    int64_t q = n / d;
    if (n % d != 0 && (n < 0) != (d < 0))
        --q;
    return q;
}

struct Split {
    int idx;   // input-buffer entry of the kernel's slot 0
    int ph;    // phase, 0..255
    int fr;    // fraction, 0..255
};

// Stage-rate samples per block for a path code: x2 256, x1 128, /2 64.
inline int block_len(int path_code)
{
    const int stage = path_code / 4;
    return stage == 0 ? 256 : (stage == 1 ? 128 : 64);
}

// A position in [0, 2^24) split for the input stage of path_code.
inline Split split(int32_t v, int path_code)
{
    const int64_t interval = (int64_t{1} << 24) / block_len(path_code);   // 2^24 / L
    const int64_t in_interval = v % interval;
    const int64_t per_phase = interval / 256;
    return Split{static_cast<int>(v / interval), static_cast<int>(in_interval / per_phase),
                 static_cast<int>((in_interval % per_phase) / (per_phase / 256))};
}

// Slot t weighs input entry idx + t. Past slots (t <= 5) lie (5 - t) + x intervals before the
// instant, future slots (t >= 6) (t - 5) - x after it, x = (ph + fr / 256) / 256. Each tap
// starts at the coefficient of its whole phase distance D nearest the instant and moves
// fr / 256 of the way towards the next coefficient outward (past) or inward (future).
inline Kernel kernel(int ph, int fr)
{
    Kernel k{};
    for (int t = 0; t < kTaps; ++t) {
        const int d = t <= 5 ? (5 - t) * 256 + ph : (t - 5) * 256 - ph;
        const int32_t near = coef(d);
        const int32_t next = coef(t <= 5 ? d + 1 : d - 1);
        k[static_cast<std::size_t>(t)] = static_cast<int32_t>(near + floor_div((int64_t{next} - near) * fr, 256));
    }
    return k;
}

inline int32_t apply(const Kernel &k, const int32_t *in, int idx)
{
    int64_t acc = 0;
    for (int t = 0; t < kTaps; ++t)
        acc += model::rounded(k[static_cast<std::size_t>(t)], in[idx + t]);
    return model::wrap32(acc);
}

inline int64_t tap_sum(const Kernel &k)
{
    int64_t s = 0;
    for (int32_t v : k)
        s += v;
    return s;
}

inline int64_t abs_tap_sum(const Kernel &k)
{
    int64_t s = 0;
    for (int32_t v : k)
        s += v < 0 ? -int64_t{v} : int64_t{v};
    return s;
}

}  // namespace polymodel

#endif  // TESTS_SUPPORT_POLYPHASE_MODEL_H
