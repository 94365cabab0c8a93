// A receiver that follows a drifting clock with Stream::set_ratio_ppm: the producer hands
// over 44100 Hz audio, the consumer takes 48000 Hz audio by a clock that runs 230 ppm fast,
// and a PI controller on the fill level of the FIFO between them sets the ratio, over an
// hour of audio (a minute under an emulator or a sanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "src_stream.h"

#ifndef DRIFT_LOOP_SECONDS
#define DRIFT_LOOP_SECONDS 3600
#endif

namespace {

TEST(DriftLoop, FillStaysWithinAFewFramesAgainstAFastConsumer)
{
    constexpr int32_t kIn = 44100, kOut = 48000;
    constexpr double kConsumerPpm = 230.0;
    // Chunks of whole blocks, so that every chunk leaves the library's blocks complete and
    // the output of a chunk varies only by the rounding of its length (one frame).
    constexpr int64_t kChunk = 32 * 128;
    constexpr int64_t kChunks = int64_t{DRIFT_LOOP_SECONDS} * kIn / kChunk;
    // Output frames one ppm moves per chunk; the gains put the loop's two poles at 0.86 and
    // 0.93 per chunk (overdamped, settling in about five seconds).
    constexpr double kGain = kChunk * double{kOut} / kIn * 1e-6;
    constexpr double kP = 0.2 / kGain, kI = 0.01 / kGain;

    srcstream::Config cfg;
    cfg.in_rate = kIn;
    cfg.out_rate = kOut;
    cfg.channels = 2;
    srcstream::Stream s;
    ASSERT_EQ(s.open(cfg), SRC_OK);
    std::vector<int16_t> chunk(2 * kChunk);
    for (int64_t n = 0; n < kChunk; ++n) {
        const auto v = static_cast<int16_t>(std::lround(12000 * std::sin(2 * 3.14159265358979 * 440.0 * n / kIn)));
        chunk[2 * n] = v;
        chunk[2 * n + 1] = static_cast<int16_t>(-v);
    }
    // The FIFO is only counted: the consumer takes its frames by its own clock.
    std::vector<uint8_t> out;
    // The consumer starts after the first chunk, and the controller holds what the FIFO then
    // holds (the first chunk's output less the conversion's delay).
    ASSERT_EQ(s.process(chunk.data(), kChunk, out), SRC_OK);
    const double target = static_cast<double>(out.size() / 4);
    double fill = target, owed = 0, integral = 0, ppm = 0;
    double low = 1e9, high = -1e9, settled_low = 1e9, settled_high = -1e9, ppm_low = 1e9, ppm_high = -1e9;
    const int64_t settle = 30 * kIn / kChunk;   // the first 30 s: the loop finds the drift
    for (int64_t k = 1; k < kChunks; ++k) {
        out.clear();
        ASSERT_EQ(s.process(chunk.data(), kChunk, out), SRC_OK);
        fill += static_cast<double>(out.size() / 4);
        owed += kChunk * double{kOut} / kIn * (1 + kConsumerPpm * 1e-6);
        const double taken = std::floor(owed);
        owed -= taken;
        fill -= taken;
        low = std::min(low, fill);
        high = std::max(high, fill);
        if (k >= settle) {
            settled_low = std::min(settled_low, fill);
            settled_high = std::max(settled_high, fill);
            ppm_low = std::min(ppm_low, ppm);
            ppm_high = std::max(ppm_high, ppm);
        }
        const double error = fill - target;
        integral += error;
        ppm = std::clamp(-(kP * error + kI * integral), -srcstream::kMaxRatioPpm, srcstream::kMaxRatioPpm);
        ASSERT_EQ(s.set_ratio_ppm(ppm), SRC_OK);
    }
    RecordProperty("seconds", std::to_string(DRIFT_LOOP_SECONDS));
    RecordProperty("fill_range", std::to_string(low - target) + " .. " + std::to_string(high - target));
    RecordProperty("settled_fill_range", std::to_string(settled_low - target) + " .. " + std::to_string(settled_high - target));
    RecordProperty("settled_ppm_range", std::to_string(ppm_low) + " .. " + std::to_string(ppm_high));
    // From the start the loop holds the fill within the drift of its first seconds; once it
    // has found the consumer's clock, within the output's rounding.
    EXPECT_GT(low - target, -10.0);
    EXPECT_LT(high - target, 10.0);
    EXPECT_GT(settled_low - target, -3.0);
    EXPECT_LT(settled_high - target, 3.0);
    EXPECT_NEAR((ppm_low + ppm_high) / 2, kConsumerPpm, 30.0);
}

}  // namespace
