// Distinct instances share nothing writable: sixteen different streams converted on sixteen
// threads at once, each on its own instance, give exactly the bytes (and byte counts) that
// the same conversions give one after another on one thread. The tsan preset runs this
// under ThreadSanitizer, which reports any access to shared writable memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "instance.h"
#include "streams.h"

namespace {

using srctest::Config;

// Every path code, the fast path, every input width and output format, several channel
// counts: no two streams alike.
std::vector<Config> streams()
{
    std::vector<Config> s;
    int i = 0;
    for (const srctest::PathRates &p : srctest::kPathRates) {
        Config c;
        c.in_rate = p.in_rate;
        c.out_rate = p.out_rate;
        c.channels = 1 + i % 4;
        c.in_width = (i % 3 == 0) ? 8 : (i % 3 == 1 ? 16 : 24);
        c.out_width = i % 2 ? 24 : 16;
        c.pack24 = i % 4 == 1 ? 1 : 0;
        s.push_back(c);
        ++i;
    }
    const int32_t extra[][4] = {{22050, 44100, 8, 16}, {96000, 44100, 6, 24}, {11025, 48000, 2, 8},
                                {176400, 48000, 5, 16}};
    for (const auto &e : extra) {
        Config c;
        c.in_rate = e[0];
        c.out_rate = e[1];
        c.channels = e[2];
        c.in_width = e[3];
        c.out_width = 24;
        s.push_back(c);
    }
    const int32_t fast[][4] = {{44100, 48000, 2, 100}, {48000, 8000, 8, 128}, {8000, 44100, 1, 32},
                               {32000, 24000, 3, 77}};
    for (const auto &f : fast) {
        Config c;
        c.in_rate = f[0];
        c.out_rate = f[1];
        c.channels = f[2];
        c.mode = SRC_MODE_FAST;
        c.frame_len = f[3];
        c.in_width = f[2] % 2 ? 24 : 16;
        c.out_width = 16;
        s.push_back(c);
    }
    return s;
}

struct Result {
    int32_t rc = SRC_OK;
    std::vector<int32_t> counts;   // out_bytes of every call
    std::vector<uint8_t> bytes;    // every output byte, in order
};

// One stream from end to end on a fresh instance, fed with noise of its own seed.
Result convert(const Config &c, uint32_t seed, int calls)
{
    Result r;
    srctest::Instance inst(c);
    if (!inst.ready()) {
        r.rc = inst.query_result() != SRC_OK ? inst.query_result() : inst.init_result();
        return r;
    }
    std::vector<uint8_t> input(srctest::input_bytes_per_call(c));
    std::vector<uint8_t> output(static_cast<size_t>(inst.table().out_buf_size));
    srctest::Noise noise(seed);
    for (int call = 0; call < calls; ++call) {
        srctest::fill_noise(input, c.in_width, noise, 1);
        r.rc = inst.process(input.data(), output.data());
        if (r.rc != SRC_OK) return r;
        r.counts.push_back(inst.table().out_bytes);
        r.bytes.insert(r.bytes.end(), output.begin(), output.begin() + inst.table().out_bytes);
    }
    return r;
}

TEST(Threads, SixteenStreamsAtOnceMatchOneThread)
{
    const std::vector<Config> configs = streams();
    ASSERT_EQ(configs.size(), 16u);
    constexpr int kCalls = 150;

    std::vector<Result> sequential;
    for (size_t i = 0; i < configs.size(); ++i) sequential.push_back(convert(configs[i], 1000u + static_cast<uint32_t>(i), kCalls));

    std::vector<Result> parallel(configs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < configs.size(); ++i) {
        threads.emplace_back([&, i] { parallel[i] = convert(configs[i], 1000u + static_cast<uint32_t>(i), kCalls); });
    }
    for (std::thread &t : threads) t.join();

    for (size_t i = 0; i < configs.size(); ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        ASSERT_EQ(sequential[i].rc, SRC_OK);
        EXPECT_EQ(parallel[i].rc, SRC_OK);
        EXPECT_EQ(parallel[i].counts, sequential[i].counts);
        EXPECT_TRUE(parallel[i].bytes == sequential[i].bytes);
        EXPECT_FALSE(sequential[i].bytes.empty());
    }
}

}  // namespace
