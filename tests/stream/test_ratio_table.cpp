// The exact rate on every common pair of rates and on the small-integer ratios, where a block
// holds a whole number of output instants: a tone through the default stream is as clean as
// through the library's own schedule (device mode).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src_stream.h"
#include "tone_fit.h"

namespace {

struct RatePair {
    int32_t in_rate, out_rate;
};

void PrintTo(const RatePair &p, std::ostream *os) { *os << p.in_rate << "_" << p.out_rate; }

// Every ordered pair of the common rates, each ratio in:out from every base input rate at
// which both rates are whole and in range, and a few more: blocks of a whole number of
// instants through the /2 output-side filter, and blocks that hold fewer exact instants than
// the library makes (its step_count exact steps pass a block's end) on paths 1 and 5.
std::vector<RatePair> table_pairs()
{
    const int32_t common[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000,
                              44100, 48000, 64000, 88200, 96000, 176400, 192000};
    const std::pair<int32_t, int32_t> ratios[] = {{2, 3}, {3, 2}, {4, 3}, {3, 4}, {5, 4}, {4, 5},
                                                  {8, 5}, {5, 8}, {7, 8}, {8, 7}, {2, 7}, {7, 2}};
    const int32_t bases[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (int32_t in : common) {
        for (int32_t out : common) {
            if (in != out) pairs.insert({in, out});
        }
    }
    for (const auto &[a, b] : ratios) {
        for (int32_t in : bases) {
            const int64_t out = int64_t{in} * b / a;
            if (int64_t{in} * b % a == 0 && out >= SRC_MIN_RATE && out <= SRC_MAX_RATE) {
                pairs.insert({in, static_cast<int32_t>(out)});
            }
        }
    }
    pairs.insert({{32000, 11625}, {192000, 10500}, {8063, 8000}, {13701, 11025}, {192000, 166499}});
    std::vector<RatePair> v;
    for (const auto &[in, out] : pairs) v.push_back({in, out});
    return v;
}

// A -6 dBFS tone at `hz` through a 24-bit mono aligned stream; the whole output in units of
// full scale.
std::vector<double> converted_tone(const srcstream::Config &base, double hz, int64_t frames)
{
    srcstream::Config cfg = base;
    cfg.channels = 1;
    cfg.in_format = srcstream::Format::s24_32;
    cfg.out_format = srcstream::Format::s24_32;
    const std::vector<int32_t> in = srctest::sine_words(frames, hz, cfg.in_rate, 0.5);
    srcstream::Stream s;
    EXPECT_EQ(s.open(cfg), SRC_OK);
    std::vector<uint8_t> out;
    EXPECT_EQ(s.process(in.data(), frames, out), SRC_OK);
    EXPECT_EQ(s.flush(out), SRC_OK);
    return srctest::full_scale_of_words(out);
}

class RatioTable : public ::testing::TestWithParam<RatePair> {};

// A tone at 0.2 of the lower rate: the residual of its least-squares fit with the exact rate
// lies within 3 dB of the library's own schedule, or below -95 dB (the grain the exact
// instants are rounded to costs up to about 12 dB at the lowest input rates). The residual
// is taken from just after the filters' start (40 input frames and a little more) over a few
// blocks; in device mode the fit takes the frequency as well, since that rate is slightly off.
TEST_P(RatioTable, ExactRateIsAsCleanAsTheLibrarysSchedule)
{
    const RatePair p = GetParam();
    const double ratio = static_cast<double>(p.out_rate) / p.in_rate;
    const size_t settle = static_cast<size_t>(40 * ratio) + 128;
    const size_t analysed = std::max<size_t>(4096, static_cast<size_t>(3 * SRC_BLOCK_LEN * ratio));
    const int64_t frames = static_cast<int64_t>(static_cast<double>(settle + analysed) / ratio) + 200;
    const double hz = 0.2 * std::min(p.in_rate, p.out_rate);
    const double w = 2 * 3.14159265358979323846 * hz / p.out_rate;
    srcstream::Config cfg;
    cfg.in_rate = p.in_rate;
    cfg.out_rate = p.out_rate;
    cfg.device = true;
    const std::vector<double> device = converted_tone(cfg, hz, frames);
    ASSERT_GE(device.size(), settle + analysed);
    const double device_db =
        srctest::residual_db(device, settle, analysed, srctest::fit_sine_and_frequency(device, settle, analysed, w));
    RecordProperty("device_db", std::to_string(device_db));
    cfg.device = false;
    for (bool alias_safe : {false, true}) {
        cfg.alias_safe = alias_safe;
        const std::vector<double> y = converted_tone(cfg, hz, frames);
        ASSERT_GE(y.size(), settle + analysed);
        const double db = srctest::residual_db(y, settle, analysed, srctest::fit_sine(y, settle, analysed, w));
        RecordProperty(alias_safe ? "alias_safe_db" : "single_chain_db", std::to_string(db));
        EXPECT_TRUE(db < -95 || db <= device_db + 3)
            << (alias_safe ? "alias-safe" : "single chain") << ": " << db << " dB against " << device_db
            << " dB in device mode";
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, RatioTable, ::testing::ValuesIn(table_pairs()),
                         [](const ::testing::TestParamInfo<RatePair> &i) {
                             return std::to_string(i.param.in_rate) + "_" + std::to_string(i.param.out_rate);
                         });

}  // namespace
