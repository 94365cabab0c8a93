// Misuse of the memory contract, answered by result codes: process calls on a table whose
// init failed (at each point where init can fail), and blocks that a caller reuses for a
// second instance. Short blocks and tables changed between query and init are pinned by the
// init checks (test_init.cpp) and driven at random by the lifecycle fuzz target.
//
// A failing call must write nothing: output buffers are canary-filled and compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "instance.h"
#include "streams.h"

namespace {

using srctest::Config;
using srctest::Instance;
using srctest::Layout;

constexpr uint8_t kCanary = srctest::kCanary;

Layout no_init()
{
    Layout layout;
    layout.init = false;
    return layout;
}

// One call's worth of noise and a canary-filled output buffer for a configuration.
struct Io {
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    Io(const Config &c, int32_t out_size, uint32_t seed) : in(srctest::input_bytes_per_call(c)), out(out_size, kCanary)
    {
        srctest::Noise noise(seed);
        srctest::fill_noise(in, c.in_width, noise, 1);
    }
    bool untouched() const
    {
        for (uint8_t b : out) {
            if (b != kCanary) return false;
        }
        return true;
    }
};

// ---- process after a failed init --------------------------------------------------------

struct FailedInitCase {
    const char *name;
    bool had_instance;            // the table held a working instance before the failing init
    void (*spoil)(Instance &, Config &);
    int32_t init_rc;
    int32_t process_rc;           // SRC_OK: the previous instance must still work
};

class ProcessAfterFailedInit : public ::testing::TestWithParam<FailedInitCase> {};

TEST_P(ProcessAfterFailedInit, ResultCodeAndNothingWritten)
{
    const FailedInitCase &c = GetParam();
    Config cfg;   // 44100 -> 48000 stereo, 16-bit
    Instance inst(cfg, c.had_instance ? Layout() : no_init());
    ASSERT_EQ(inst.query_result(), SRC_OK);
    if (c.had_instance) {
        ASSERT_EQ(inst.init_result(), SRC_OK);
    } else {
        inst.table().state = nullptr;   // a table the caller cleared before its first query
    }
    Instance twin(cfg);   // what the previous instance must still produce
    ASSERT_TRUE(twin.ready());

    Config bad = cfg;
    c.spoil(inst, bad);
    EXPECT_EQ(src_zel_init(&inst.table(), bad.in_rate, bad.out_rate, bad.channels, bad.in_width, bad.out_width,
                           bad.pack24, bad.mode),
              c.init_rc);

    const int32_t out_size = twin.table().out_buf_size;
    Io io(cfg, out_size, 5);
    const int32_t out_bytes_before = inst.table().out_bytes;
    for (int call = 0; call < 3; ++call) {
        std::fill(io.out.begin(), io.out.end(), kCanary);
        ASSERT_EQ(inst.process(io.in.data(), io.out.data()), c.process_rc) << "call " << call;
        if (c.process_rc != SRC_OK) {
            EXPECT_TRUE(io.untouched());
            EXPECT_EQ(inst.table().out_bytes, out_bytes_before);
            continue;
        }
        Io expect(cfg, out_size, 5);
        ASSERT_EQ(twin.process(expect.in.data(), expect.out.data()), SRC_OK);
        EXPECT_EQ(inst.table().out_bytes, twin.table().out_bytes);
        EXPECT_TRUE(io.out == expect.out);
    }
}

const FailedInitCase kFailedInits[] = {
    // Never initialised: the table has no state.
    {"NoInstanceShortBlock", false, [](Instance &i, Config &) { i.table().blocks[2].size -= 1; }, SRC_ERR_STATE,
     SRC_ERR_NULL},
    {"NoInstanceNullBase", false, [](Instance &i, Config &) { i.table().blocks[3].base = nullptr; }, SRC_ERR_NULL,
     SRC_ERR_NULL},
    {"NoInstanceOutputWidth", false, [](Instance &, Config &c) { c.out_width = 20; }, SRC_ERR_STATE, SRC_ERR_NULL},
    {"NoInstanceChannels", false, [](Instance &, Config &c) { c.channels = 9; }, SRC_ERR_CHANNELS, SRC_ERR_NULL},
    // Checks before anything is written leave the previous instance working.
    {"KeepsInstanceChannels", true, [](Instance &, Config &c) { c.channels = 0; }, SRC_ERR_CHANNELS, SRC_OK},
    {"KeepsInstanceInRate", true, [](Instance &, Config &c) { c.in_rate = 7999; }, SRC_ERR_IN_RATE, SRC_OK},
    {"KeepsInstanceOutRate", true, [](Instance &, Config &c) { c.out_rate = 192001; }, SRC_ERR_OUT_RATE, SRC_OK},
    {"KeepsInstanceShortBlock", true, [](Instance &i, Config &) { i.table().blocks[5].size -= 4; }, SRC_ERR_STATE,
     SRC_OK},
    {"KeepsInstanceOtherPath", true, [](Instance &, Config &c) { c.out_rate = 192000; }, SRC_ERR_STATE, SRC_OK},
    // Failures after clearing: the state block is zero, so its channel count is 0.
    {"ClearedByNullBase", true, [](Instance &i, Config &) { i.table().blocks[4].base = nullptr; }, SRC_ERR_NULL,
     SRC_ERR_CHANNELS},
    {"ClearedByOutputWidth", true, [](Instance &, Config &c) { c.out_width = 20; }, SRC_ERR_STATE,
     SRC_ERR_CHANNELS},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcessAfterFailedInit, ::testing::ValuesIn(kFailedInits),
                         [](const auto &info) { return std::string(info.param.name); });

// A frame length that init rejects also leaves the previous instance working; the table's
// frame length goes back to 128 before the calls, since a lower one scales what they report.
TEST(ProcessAfterFailedInit, FrameLenFailureKeepsInstanceOnceTheTableIsRestored)
{
    Config cfg;
    Instance inst(cfg), twin(cfg);
    ASSERT_TRUE(inst.ready() && twin.ready());
    inst.table().frame_len = 64;
    EXPECT_EQ(inst.init(), SRC_ERR_FRAME_LEN);
    inst.table().frame_len = SRC_BLOCK_LEN;
    Io a(cfg, inst.table().out_buf_size, 9), b(cfg, twin.table().out_buf_size, 9);
    ASSERT_EQ(inst.process(a.in.data(), a.out.data()), SRC_OK);
    ASSERT_EQ(twin.process(b.in.data(), b.out.data()), SRC_OK);
    EXPECT_EQ(inst.table().out_bytes, twin.table().out_bytes);
    EXPECT_TRUE(a.out == b.out);
}

// ---- blocks reused for a second instance ------------------------------------------------

// The state block of instance A becomes the staging block of instance B (fast mode, 8-bit
// mono, 32 frames: 68 bytes, less than any state block). B's init clears it, so A's calls
// now fail with SRC_ERR_CHANNELS and write nothing, while B converts normally; silent 8-bit
// input widens to zeros, so A's block stays a cleared state however often B runs.
TEST(ReusedBlocks, StateBlockTakenByAnotherInstanceFailsWithChannels)
{
    Config a_cfg;
    Instance a(a_cfg);
    ASSERT_TRUE(a.ready());
    Io a_io(a_cfg, a.table().out_buf_size, 3);
    ASSERT_EQ(a.process(a_io.in.data(), a_io.out.data()), SRC_OK);

    Config b_cfg;
    b_cfg.in_rate = 8000;
    b_cfg.out_rate = 16000;
    b_cfg.channels = 1;
    b_cfg.in_width = 8;
    b_cfg.mode = SRC_MODE_FAST;
    b_cfg.frame_len = 32;
    Instance b(b_cfg, no_init());
    ASSERT_EQ(b.query_result(), SRC_OK);
    ASSERT_EQ(b.table().num_blocks, 2);
    ASSERT_LE(b.table().blocks[1].size, a.table().blocks[0].size);
    b.table().blocks[1].base = a.table().blocks[0].base;
    ASSERT_EQ(b.init(), SRC_OK);

    std::vector<uint8_t> silence(32, 128);
    std::vector<uint8_t> b_out(static_cast<size_t>(b.table().out_buf_size));
    for (int call = 0; call < 3; ++call) {
        std::fill(a_io.out.begin(), a_io.out.end(), kCanary);
        EXPECT_EQ(a.process(a_io.in.data(), a_io.out.data()), SRC_ERR_CHANNELS);
        EXPECT_TRUE(a_io.untouched());
        ASSERT_EQ(b.process(silence.data(), b_out.data()), SRC_OK);
        EXPECT_EQ(b.table().out_bytes, call == 0 ? 2 * 65 : 2 * 64);
    }
}

// Two tables initialised on the same blocks drive one instance: a call through either
// continues the one stream, exactly as consecutive calls through one table.
TEST(ReusedBlocks, TwoTablesOnTheSameBlocksShareOneStream)
{
    Config cfg;
    cfg.in_rate = 48000;
    cfg.out_rate = 16000;   // path 6: input filter, schedule, polyphase, /2 output filter
    Instance a(cfg), reference(cfg);
    ASSERT_TRUE(a.ready() && reference.ready());
    src_mem_table second;
    std::memcpy(&second, &a.table(), sizeof second);
    ASSERT_EQ(src_zel_init(&second, cfg.in_rate, cfg.out_rate, cfg.channels, cfg.in_width, cfg.out_width,
                           cfg.pack24, cfg.mode),
              SRC_OK);
    EXPECT_EQ(second.state, a.table().state);

    for (int call = 0; call < 6; ++call) {
        Io io(cfg, a.table().out_buf_size, 100u + static_cast<uint32_t>(call));
        Io expect(cfg, reference.table().out_buf_size, 100u + static_cast<uint32_t>(call));
        src_mem_table *through = call % 2 ? &second : &a.table();
        ASSERT_EQ(src_zel_process(through, io.in.data(), io.out.data()), SRC_OK);
        ASSERT_EQ(reference.process(expect.in.data(), expect.out.data()), SRC_OK);
        EXPECT_EQ(through->out_bytes, reference.table().out_bytes) << "call " << call;
        EXPECT_TRUE(io.out == expect.out) << "call " << call;
    }
}

}  // namespace
