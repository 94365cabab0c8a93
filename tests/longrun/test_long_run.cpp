// Long runs: 1,000,000 blocks through every path code and through the fast path, counting
// output frames and keeping a running checksum of the output (no timing). The frame count
// after every block must equal its closed form, and the carried state must stay within its
// bounds after every block:
//
//  - polyphase paths: after B blocks the schedule has produced P(B) instants, the number of
//    positive multiples of `step` below B * 2^24, that is floor((B * 2^24 - 1) / step); the
//    output stage then doubles them (x2), passes them (none) or keeps those with an even
//    index in the stream (/2, whose decimation phase follows the total consumed), that is
//    ceil(P(B) / 2); the carry stays in [-step, 0) and the list's read and write indices agree;
//  - paths 12, 13, 14: 256, 128 and 64 frames per block; the /2 filter's phase stays 0;
//  - fast path: after k calls of N frames, floor(k * N * out / in) + 1 frames; the phase
//    stays in [-in_rate, 0).
//
// Built and registered only with SRC_ZEL_LONG_TESTS (the `long` workflow preset). The block
// count can be lowered for a quick look: SRC_LONG_RUN_BLOCKS=1000 long_run_tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "instance.h"
#include "streams.h"

namespace {

using srctest::Config;

int64_t blocks_to_run()
{
    const char *env = std::getenv("SRC_LONG_RUN_BLOCKS");
    return env != nullptr ? std::atoll(env) : 1000000;
}

struct Case {
    const char *name;
    int32_t in_rate, out_rate, mode, frame_len;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class LongRun : public ::testing::TestWithParam<Case> {};

// Frames in all after `blocks` blocks, by the closed form of the path.
int64_t expected_frames(const src_state &st, int64_t blocks)
{
    if (st.mode == SRC_MODE_FAST) return blocks * st.frame_len * st.out_rate / st.in_rate + 1;
    switch (st.path) {
    case SRC_PATH_UP2_ONLY: return 256 * blocks;
    case SRC_PATH_COPY: return 128 * blocks;
    case SRC_PATH_DOWN2_ONLY: return 64 * blocks;
    default: break;
    }
    const int64_t instants = (blocks * (int64_t{1} << 24) - 1) / st.dsl.step;
    switch (st.path % 4) {
    case 0: return 2 * instants;
    case 2: return (instants + 1) / 2;
    default: return instants;
    }
}

TEST_P(LongRun, FrameCountsFollowTheClosedFormAndStateStaysInBounds)
{
    const Case &c = GetParam();
    Config cfg;
    cfg.in_rate = c.in_rate;
    cfg.out_rate = c.out_rate;
    cfg.channels = 1;
    cfg.mode = c.mode;
    cfg.frame_len = c.frame_len;
    srctest::Instance inst(cfg);
    ASSERT_TRUE(inst.ready());
    const src_state &st = *inst.state();
    std::vector<uint8_t> input(srctest::input_bytes_per_call(cfg));
    std::vector<uint8_t> output(static_cast<size_t>(inst.table().out_buf_size));
    srctest::Noise noise(2024);

    const int64_t blocks = blocks_to_run();
    const bool polyphase = c.mode != SRC_MODE_FAST && st.path / 4 != 3;
    int64_t frames = 0;
    uint64_t checksum = 0;
    for (int64_t b = 1; b <= blocks; ++b) {
        srctest::fill_noise(input, cfg.in_width, noise, 2);
        ASSERT_EQ(inst.process(input.data(), output.data()), SRC_OK) << "block " << b;
        const int32_t bytes = inst.table().out_bytes;
        frames += bytes / 2;
        for (int32_t i = 0; i + 1 < bytes; i += 2) {
            int16_t s;
            std::memcpy(&s, &output[static_cast<size_t>(i)], 2);
            checksum = checksum * 1099511628211u + static_cast<uint16_t>(s);
        }
        ASSERT_EQ(frames, expected_frames(st, b)) << "block " << b;
        if (polyphase) {
            ASSERT_GE(st.dsl.carry, -st.dsl.step) << "block " << b;
            ASSERT_LT(st.dsl.carry, 0) << "block " << b;
            ASSERT_EQ(st.dsl.read_idx, st.dsl.write_idx) << "block " << b;
        }
        if (c.mode == SRC_MODE_FAST) {
            ASSERT_GE(st.fast_phase, -st.in_rate) << "block " << b;
            ASSERT_LT(st.fast_phase, 0) << "block " << b;
        }
        if (st.path == SRC_PATH_DOWN2_ONLY) {
            ASSERT_EQ(st.post.parity, 0) << "block " << b;
        }
    }
    RecordProperty("blocks", std::to_string(blocks));
    RecordProperty("frames", std::to_string(frames));
    RecordProperty("checksum", std::to_string(checksum));
    std::printf("%s: %lld blocks, %lld frames, checksum %016llx\n", c.name, static_cast<long long>(blocks),
                static_cast<long long>(frames), static_cast<unsigned long long>(checksum));
}

std::vector<Case> cases()
{
    std::vector<Case> v;
    for (const srctest::PathRates &p : srctest::kPathRates) v.push_back({p.name, p.in_rate, p.out_rate, 0, SRC_BLOCK_LEN});
    // 44100 and 48000 share only 300: the phase takes every value it can.
    v.push_back({"Fast_44100to48000", 44100, 48000, SRC_MODE_FAST, 100});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Paths, LongRun, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
