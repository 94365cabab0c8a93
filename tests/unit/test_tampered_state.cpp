// A state block changed after init, as a caller's own overrun into block 0 would change it:
// the process call refuses it with SRC_ERR_STATE and writes nothing (not the blocks, not the
// output, not out_bytes), or, for a field that calls carry over and that stays in its range,
// runs as usual. Every block is followed by canaries, and AddressSanitizer (asan preset)
// reports any access outside a block.
#include <gtest/gtest.h>

#include <cstddef>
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

constexpr uint8_t kCanary = 0xA5;
constexpr int kGoodCalls = 3;

Layout guarded()
{
    Layout layout;
    layout.guard = 16;
    return layout;
}

// An instance that has run a few calls, its input for the next one and a canary-filled
// output buffer.
struct Running {
    Instance inst;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;

    explicit Running(const Config &c, const Layout &layout = guarded()) : inst(c, layout), in(srctest::input_bytes_per_call(c))
    {
        if (!inst.ready()) return;
        out.assign(static_cast<size_t>(inst.table().out_buf_size), kCanary);
        srctest::Noise noise(7);
        for (int i = 0; i < kGoodCalls; ++i) {
            srctest::fill_noise(in, c.in_width, noise, 1);
            ok = ok && inst.process(in.data(), out.data()) == SRC_OK;
        }
        out.assign(out.size(), kCanary);
    }
    bool out_untouched() const
    {
        for (uint8_t b : out) {
            if (b != kCanary) return false;
        }
        return true;
    }
    int32_t call() { return inst.process(in.data(), out.data()); }
    bool ok = true;
};

// Refused with 52 and nothing written.
::testing::AssertionResult refused(Running &r)
{
    const std::vector<unsigned char> blocks = r.inst.snapshot();
    const int32_t out_bytes_before = r.inst.table().out_bytes = -77;
    const int32_t rc = r.call();
    if (rc != SRC_ERR_STATE) return ::testing::AssertionFailure() << "result " << rc;
    if (r.inst.snapshot() != blocks) return ::testing::AssertionFailure() << "a block changed";
    if (!r.out_untouched()) return ::testing::AssertionFailure() << "output written";
    if (r.inst.table().out_bytes != out_bytes_before) return ::testing::AssertionFailure() << "out_bytes written";
    if (!r.inst.guards_intact()) return ::testing::AssertionFailure() << "canary past a block changed";
    return ::testing::AssertionSuccess();
}

Config standard(int32_t in_rate, int32_t out_rate, int32_t channels, int32_t in_width = 16)
{
    return Config{.in_rate = in_rate, .out_rate = out_rate, .channels = channels, .in_width = in_width};
}

Config fast(int32_t channels, int32_t in_width, int32_t frame_len = 64)
{
    return Config{.channels = channels, .in_width = in_width, .mode = SRC_MODE_FAST, .frame_len = frame_len};
}

// ---- the fields whose change reads or writes outside the blocks -----------------------------

struct FieldCase {
    const char *name;
    Config config;
    void (*change)(src_state &);
};

class TamperedField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(TamperedField, RefusedWithNothingWritten)
{
    const FieldCase &c = GetParam();
    Running r(c.config);
    ASSERT_TRUE(r.inst.ready());
    ASSERT_TRUE(r.ok);
    c.change(*r.inst.state());
    EXPECT_TRUE(refused(r));
}

const FieldCase kFieldCases[] = {
    {"ChannelsRaisedEightBitWidening", standard(44100, 48000, 2, 8), [](src_state &s) { s.channels = 8; }},
    {"ChannelsRaisedFastPath", fast(2, 16), [](src_state &s) { s.channels = 8; }},
    {"ChannelsRaisedStandard", standard(44100, 48000, 1), [](src_state &s) { s.channels = 2; }},
    {"FastFrameLengthRaised", fast(2, 16, 64), [](src_state &s) { s.frame_len = 128; }},
    {"InWidth16To24", standard(44100, 48000, 2, 16), [](src_state &s) { s.in_width = 24; }},
    {"InWidth16To8", fast(2, 16), [](src_state &s) { s.in_width = 8; }},
    {"OutWidth16To24", standard(44100, 48000, 2), [](src_state &s) { s.out_width = 24; }},
    {"Pack24Changed", fast(2, 16), [](src_state &s) { s.pack24 = 1; }},
    {"ModeToFast", standard(44100, 48000, 2), [](src_state &s) { s.mode = SRC_MODE_FAST; }},
    {"ModeToStandard", fast(2, 16), [](src_state &s) { s.mode = 0; }},
    {"Path1To5", standard(44100, 48000, 2), [](src_state &s) { s.path = 5; }},
    {"Path1To6", standard(44100, 48000, 2), [](src_state &s) { s.path = 6; }},
    {"Path1To10", standard(44100, 48000, 2), [](src_state &s) { s.path = 10; }},
    {"Path1To7", standard(44100, 48000, 2), [](src_state &s) { s.path = 7; }},
    {"Path14To12", standard(48000, 24000, 2), [](src_state &s) { s.path = 12; }},
    {"Path10To1", standard(192000, 44100, 2), [](src_state &s) { s.path = 1; }},
    {"Path10To0", standard(192000, 44100, 2), [](src_state &s) { s.path = 0; }},
    {"PreTaps40", standard(44100, 48000, 2), [](src_state &s) { s.pre.taps = 40; }},
    {"PostTaps40", standard(48000, 24000, 2), [](src_state &s) { s.post.taps = 40; }},
    {"PostTapsMax", standard(192000, 44100, 2), [](src_state &s) { s.post.taps = 32767; }},
    {"PolyCoefNum32767", standard(44100, 48000, 2), [](src_state &s) { s.poly.coef_num = 32767; }},
    {"PolyTapBufMoved", standard(44100, 48000, 2), [](src_state &s) { s.poly.tap_buf += 1; }},
    {"ScheduleWriteIndexPastList", standard(44100, 48000, 2), [](src_state &s) { s.dsl.write_idx = 143; s.dsl.read_idx = 143; }},
    {"ScheduleWriteIndexAheadOfRead", standard(44100, 48000, 2), [](src_state &s) { s.dsl.write_idx = 0; s.dsl.read_idx = 5; }},
    {"ScheduleStepCountRaised", standard(44100, 48000, 2), [](src_state &s) { s.dsl.step_count = 1000; }},
    {"ScheduleListSizeRaised", standard(44100, 48000, 2), [](src_state &s) { s.dsl.list_size = 1000; }},
    {"ScheduleStepHalved", standard(44100, 48000, 2), [](src_state &s) { s.dsl.step /= 2; }},
    {"ScheduleCarryBelowStep", standard(44100, 48000, 2), [](src_state &s) { s.dsl.carry = -s.dsl.step - 1; }},
    {"ScheduleCarryPositive", standard(44100, 48000, 2), [](src_state &s) { s.dsl.carry = 1; }},
    {"PreOutPointerMoved", standard(44100, 48000, 2), [](src_state &s) { s.pre_out[1] += 64; }},
    {"FinalOutPointerMovedPath0", standard(8000, 44100, 2), [](src_state &s) { s.final_out[0] += 1; }},
    {"PostHistoryMovedPath14", standard(48000, 24000, 2), [](src_state &s) { s.post.hist[1] -= 1; }},
    {"StagingBufferMoved", fast(2, 8), [](src_state &s) { s.in8_buf += 3; }},
    {"FastPhaseOutOfRange", fast(2, 16), [](src_state &s) { s.fast_phase = 1; }},
    {"FastSampleBeyond16Bits", fast(2, 16), [](src_state &s) { s.fast_cur[1] = INT32_MAX; }},
    {"FastPreviousSampleBeyond16Bits", fast(2, 8), [](src_state &s) { s.fast_prev[0] = INT32_MIN; }},
    {"CheckWordItself", standard(44100, 48000, 2), [](src_state &s) { s.check_word ^= 1; }},
};

INSTANTIATE_TEST_SUITE_P(Fields, TamperedField, ::testing::ValuesIn(kFieldCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The checks come after those the process call already makes, so a cleared or never
// initialised state keeps its codes.
TEST(TamperedState, EarlierChecksKeepTheirCodes)
{
    Running r(standard(44100, 48000, 2));
    ASSERT_TRUE(r.inst.ready());
    src_state &s = *r.inst.state();
    s.pre.taps = 40;
    s.channels = 0;
    EXPECT_EQ(r.call(), SRC_ERR_CHANNELS);
    s.channels = 2;
    s.out_rate = 192001;
    EXPECT_EQ(r.call(), SRC_ERR_OUT_PARAM);
    std::memset(&s, 0, sizeof s);
    EXPECT_EQ(r.call(), SRC_ERR_CHANNELS);
    EXPECT_TRUE(r.out_untouched());
}

// ---- every byte of the state -------------------------------------------------------------

// Byte ranges of the fields that init stores and no call changes and that the process call
// reads for this configuration (in fast mode none of the contexts or per-channel buffers).
std::vector<bool> constant_bytes(const src_state &s)
{
    std::vector<bool> constant(sizeof(src_state), false);
    auto mark = [&](size_t offset, size_t size) {
        for (size_t i = 0; i < size; ++i) constant[offset + i] = true;
    };
#define MARK(field) mark(offsetof(src_state, field), sizeof(s.field))
    MARK(in_rate);
    MARK(out_rate);
    MARK(channels);
    MARK(in_width);
    MARK(out_width);
    MARK(pack24);
    MARK(mode);
    MARK(frame_len);
    MARK(in8_buf);
    MARK(check_word);
    if (s.mode == SRC_MODE_FAST) return constant;
    MARK(path);
    MARK(pre.taps);
    MARK(pre.coef);
    MARK(post.taps);
    MARK(post.coef);
    MARK(poly.coef_num);
    MARK(poly.phase_num);
    MARK(poly.side_taps);
    MARK(poly.tap_num);
    MARK(poly.coef);
    MARK(poly.tap_buf);
    MARK(dsl.step_count);
    MARK(dsl.step);
    MARK(dsl.table_size);
    MARK(dsl.list_size);
    MARK(dsl.step_table);
    MARK(dsl.pos_list);
#undef MARK
    const bool final_out_carved = s.path / 4 == 3 || s.path % 4 == 0;
    for (int ch = 0; ch < s.channels; ++ch) {
        mark(offsetof(src_state, pre.hist) + ch * sizeof(void *), sizeof(void *));
        mark(offsetof(src_state, post.hist) + ch * sizeof(void *), sizeof(void *));
        mark(offsetof(src_state, pre_out) + ch * sizeof(void *), sizeof(void *));
        mark(offsetof(src_state, poly_out) + ch * sizeof(void *), sizeof(void *));
        if (final_out_carved) mark(offsetof(src_state, final_out) + ch * sizeof(void *), sizeof(void *));
    }
    return constant;
}

class TamperedByte : public ::testing::TestWithParam<Config> {};

// Each byte of the state in turn, changed in a few ways: a byte of a field that init stored
// and no call changes is always refused (with 52, or with the code of an earlier check); any
// other byte gives either a refusal or a successful call, and never an access outside the
// blocks.
TEST_P(TamperedByte, RefusedOrRunsWithinTheBlocks)
{
    Running r(GetParam());
    ASSERT_TRUE(r.inst.ready());
    ASSERT_TRUE(r.ok);
    const std::vector<unsigned char> clean = r.inst.snapshot();
    const std::vector<bool> constant = constant_bytes(*r.inst.state());
    auto *state = reinterpret_cast<unsigned char *>(r.inst.state());
    auto restore = [&] {
        size_t at = 0;
        for (int j = 0; j < r.inst.blocks(); ++j) {
            std::memcpy(r.inst.base(j), clean.data() + at, static_cast<size_t>(r.inst.size(j)));
            at += static_cast<size_t>(r.inst.size(j));
        }
    };
    int refusals = 0;
    for (size_t i = 0; i < sizeof(src_state); ++i) {
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            restore();
            state[i] ^= flip;
            r.out.assign(r.out.size(), kCanary);
            const std::vector<unsigned char> tampered = r.inst.snapshot();
            const int32_t rc = r.call();
            SCOPED_TRACE("byte " + std::to_string(i) + " ^ " + std::to_string(flip));
            // A channel count, frame length or rate out of range meets the process call's
            // earlier checks first.
            const bool refusal = rc == SRC_ERR_STATE || rc == SRC_ERR_CHANNELS || rc == SRC_ERR_FRAME_LEN ||
                                 rc == SRC_ERR_IN_RATE || rc == SRC_ERR_OUT_PARAM;
            ASSERT_TRUE(refusal || (rc == SRC_OK && !constant[i])) << "result " << rc;
            ASSERT_TRUE(r.inst.guards_intact());
            if (refusal) {
                ++refusals;
                ASSERT_EQ(r.inst.snapshot(), tampered);
                ASSERT_TRUE(r.out_untouched());
            }
        }
    }
    EXPECT_GT(refusals, 0);
}

const Config kByteConfigs[] = {
    standard(44100, 48000, 2),          // path 1
    standard(8000, 44100, 3, 8),        // path 0, every kind of block
    standard(48000, 16000, 2, 24),      // path 6
    standard(192000, 44100, 1),         // path 10
    standard(192000, 176400, 2),        // path 5
    standard(24000, 48000, 2),          // path 12
    standard(48000, 48000, 8, 8),       // path 13
    standard(48000, 24000, 2),          // path 14
    fast(2, 16),
    fast(1, 8, 32),
    fast(3, 24, 128),
};

INSTANTIATE_TEST_SUITE_P(Configs, TamperedByte, ::testing::ValuesIn(kByteConfigs),
                         [](const auto &info) {
                             const Config &c = info.param;
                             return std::string(c.mode == SRC_MODE_FAST ? "Fast" : "Standard") +
                                    std::to_string(c.in_rate) + "To" + std::to_string(c.out_rate) + "Ch" +
                                    std::to_string(c.channels) + "In" + std::to_string(c.in_width);
                         });

}  // namespace
