// Arithmetic is defined for every input word: extreme signals through every path code and
// the fast path, every input width, several channel counts and every output format.
//
// 24-bit input words are any 32-bit value (INT32_MIN, INT32_MAX, far outside the 24-bit
// range), 16-bit and 8-bit input sits at both full-scale ends or alternates between them at
// the highest frequency. The filters let their 32-bit sums wrap as defined, packing clamps,
// so every call must succeed, report whole frames and write only in-range samples. Under the
// asan preset (UndefinedBehaviorSanitizer, no recovery) a signed overflow, an overlong shift
// or a misaligned access anywhere on the way ends the run, which is the main point here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "instance.h"
#include "streams.h"

namespace {

using srctest::Config;
using srctest::Instance;

enum class Pattern { Min, Max, Alternate, AlternateWords, NoiseWords };

const char *pattern_name(Pattern p)
{
    switch (p) {
    case Pattern::Min: return "Min";
    case Pattern::Max: return "Max";
    case Pattern::Alternate: return "Alternate";
    case Pattern::AlternateWords: return "AlternateWords";
    default: return "NoiseWords";
    }
}

// Sample k of channel ch of a pattern, in the input format. Channels alternate their sign
// so that neighbouring channels carry opposite extremes.
void write_sample(uint8_t *at, int32_t in_width, Pattern p, int32_t k, int32_t ch, srctest::Noise &noise)
{
    const bool high = ((k + ch) & 1) == 0;
    if (in_width == 8) {
        const uint8_t v = p == Pattern::Min ? 0 : p == Pattern::Max ? 255 : (high ? 255 : 0);
        *at = v;
    } else if (in_width == 16) {
        const int16_t v = p == Pattern::Min ? INT16_MIN : p == Pattern::Max ? INT16_MAX : (high ? INT16_MAX : INT16_MIN);
        std::memcpy(at, &v, 2);
    } else {
        int32_t v;
        switch (p) {
        case Pattern::Min: v = INT32_MIN; break;
        case Pattern::Max: v = INT32_MAX; break;
        case Pattern::Alternate: v = high ? 8388607 : -8388608; break;
        case Pattern::AlternateWords: v = high ? INT32_MAX : INT32_MIN; break;
        default: v = static_cast<int32_t>(noise.next()); break;
        }
        std::memcpy(at, &v, 4);
    }
}

struct Format {
    const char *name;
    int32_t out_width;
    int32_t pack24;
};

constexpr Format kFormats[] = {{"Out16", 16, 0}, {"Out24Packed", 24, 1}, {"Out24Word", 24, 0}};

// A path code's rate pair, or the fast path (path -1) at a ratio with no common factor.
struct Route {
    const char *name;
    int32_t in_rate;
    int32_t out_rate;
    int32_t mode;
    int32_t frame_len;
};

std::vector<Route> routes()
{
    std::vector<Route> r;
    for (const srctest::PathRates &p : srctest::kPathRates) r.push_back({p.name, p.in_rate, p.out_rate, 0, SRC_BLOCK_LEN});
    r.push_back({"Fast_44100to48000", 44100, 48000, SRC_MODE_FAST, 100});
    r.push_back({"Fast_192000to8000", 192000, 8000, SRC_MODE_FAST, 128});
    r.push_back({"Fast_8000to192000", 8000, 192000, SRC_MODE_FAST, 32});
    return r;
}

void PrintTo(const Route &r, std::ostream *os) { *os << r.name; }
void PrintTo(const Format &f, std::ostream *os) { *os << f.name; }

using Params = std::tuple<Route, int32_t /*channels*/, Format>;

class ExtremeInputs : public ::testing::TestWithParam<Params> {};

TEST_P(ExtremeInputs, EveryCallSucceedsWithInRangeOutput)
{
    const auto &[route, channels, format] = GetParam();
    for (int32_t in_width : {8, 16, 24}) {
        for (Pattern pattern : {Pattern::Min, Pattern::Max, Pattern::Alternate, Pattern::AlternateWords,
                                Pattern::NoiseWords}) {
            if (in_width != 24 && (pattern == Pattern::AlternateWords || pattern == Pattern::NoiseWords)) continue;
            SCOPED_TRACE(std::string("in_width ") + std::to_string(in_width) + ", " + pattern_name(pattern));
            const Config c{.in_rate = route.in_rate, .out_rate = route.out_rate, .channels = channels,
                           .in_width = in_width, .out_width = format.out_width, .pack24 = format.pack24,
                           .mode = route.mode, .frame_len = route.frame_len};
            Instance inst(c);
            ASSERT_TRUE(inst.ready()) << inst.query_result() << " " << inst.init_result();

            std::vector<uint8_t> input(srctest::input_bytes_per_call(c));
            std::vector<uint8_t> output(static_cast<size_t>(inst.table().out_buf_size));
            const int32_t sample_bytes = srctest::input_sample_bytes(in_width);
            const int32_t frame_bytes = channels * srctest::output_sample_bytes(format.out_width, format.pack24);
            srctest::Noise noise(7);
            // Enough calls for every filter ring and the schedule to wrap more than once.
            for (int call = 0; call < 6; ++call) {
                const int32_t frames = srctest::frames_per_call(c);
                for (int32_t k = 0; k < frames; ++k) {
                    for (int32_t ch = 0; ch < channels; ++ch) {
                        write_sample(&input[static_cast<size_t>((k * channels + ch) * sample_bytes)], in_width,
                                     pattern, call * frames + k, ch, noise);
                    }
                }
                ASSERT_EQ(inst.process(input.data(), output.data()), SRC_OK) << "call " << call;
                const int32_t bytes = inst.table().out_bytes;
                ASSERT_GT(bytes, 0);
                ASSERT_LE(bytes, inst.table().out_buf_size);
                ASSERT_EQ(bytes % frame_bytes, 0);
                if (format.out_width == 24 && format.pack24 != 1) {
                    for (int32_t i = 0; i < bytes; i += 4) {
                        int32_t w;
                        std::memcpy(&w, &output[static_cast<size_t>(i)], 4);
                        ASSERT_GE(w, -8388608) << "byte " << i;
                        ASSERT_LE(w, 8388607) << "byte " << i;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllRoutes, ExtremeInputs,
    ::testing::Combine(::testing::ValuesIn(routes()), ::testing::Values(1, 2, 8), ::testing::ValuesIn(kFormats)),
    [](const ::testing::TestParamInfo<Params> &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param)) + "ch_" +
               std::get<2>(info.param).name;
    });

}  // namespace
