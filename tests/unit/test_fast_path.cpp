// Fast mode: the linear-interpolation converter and the process call's checks in front of
// it, driven through query, init and process as a caller would, and the converter called
// directly where a state has to be set up by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "canary_buffer.h"
#include "instance.h"
#include "streams.h"
#include "src_zel_internal.h"

namespace {

constexpr uint8_t kCanary = srctest::kCanary;
constexpr size_t kGuard = 64;   // canary bytes around every buffer

// Parameter rows print as their names.
template <typename Case>
    requires requires(const Case &c) { c.name; }
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// One fast-mode instance (blocks followed by canaries, at a chosen residue modulo 8) and
// an output buffer of out_buf_size bytes between canary guards.
class FastInstance {
public:
    FastInstance(int32_t in_rate, int32_t out_rate, int32_t channels, int32_t in_width,
                 int32_t out_width, int32_t pack24, int32_t frame_len, int residue = 0)
        : inst_(srctest::Config{in_rate, out_rate, channels, in_width, out_width, pack24, SRC_MODE_FAST,
                                frame_len},
                guarded(residue)),
          in_width_(in_width),
          out_(inst_.ready() ? static_cast<size_t>(inst_.table().out_buf_size) : 0, kCanary, kGuard)
    {
    }

    int32_t init_result() const { return inst_.query_result() != SRC_OK ? inst_.query_result() : inst_.init_result(); }
    src_mem_table &table() { return inst_.table(); }
    src_state &state() { return *inst_.state(); }
    uint8_t *out() { return out_.data(); }
    // Nothing written to the output buffer, guards included.
    bool out_untouched() const { return out_.guards_intact() && out_.canary_from(0); }
    bool blocks_intact() const { return inst_.guards_intact(); }
    std::vector<uint8_t> state_bytes() const { return srctest::bytes_of(*inst_.state()); }

    // Interleaved samples given as int32 values of the input width, in the caller's layout.
    std::vector<uint8_t> encode(const std::vector<int32_t> &samples) const
    {
        std::vector<uint8_t> in;
        for (int32_t v : samples) {
            if (in_width_ == 8) {
                in.push_back(static_cast<uint8_t>(v));
            } else if (in_width_ == 24) {
                const uint32_t u = static_cast<uint32_t>(v);
                for (int b = 0; b < 4; ++b) in.push_back(static_cast<uint8_t>(u >> (8 * b)));
            } else {
                const uint16_t u = static_cast<uint16_t>(v);
                in.push_back(static_cast<uint8_t>(u));
                in.push_back(static_cast<uint8_t>(u >> 8));
            }
        }
        return in;
    }

    // One process call. The output buffer is refilled with canaries first; on success the
    // written bytes are appended to `stream` and the bytes past them checked untouched.
    int32_t process(const std::vector<int32_t> &samples, std::vector<uint8_t> *stream = nullptr)
    {
        const std::vector<uint8_t> in = encode(samples);
        out_.fill(kCanary);
        const int32_t rc = src_zel_process(&table(), in.data(), out_.data());
        if (rc != SRC_OK) return rc;
        EXPECT_GE(table().out_bytes, 0);
        EXPECT_LE(table().out_bytes, table().out_buf_size);
        const size_t n = static_cast<size_t>(table().out_bytes);
        EXPECT_TRUE(out_.canary_from(n) && out_.guards_intact()) << "written past out_bytes";
        if (stream != nullptr) stream->insert(stream->end(), out_.data(), out_.data() + n);
        return rc;
    }

    void reset_out() { out_.fill(kCanary); }

private:
    static srctest::Layout guarded(int residue)
    {
        srctest::Layout layout = srctest::Layout::with_residue(residue);
        layout.guard = static_cast<int32_t>(kGuard);
        return layout;
    }

    srctest::Instance inst_;
    int32_t in_width_;
    testsupport::CanaryBuffer<uint8_t> out_;
};

// One channel of an interleaved block.
std::vector<int32_t> channel_of(const std::vector<int32_t> &interleaved, int32_t channels, int32_t ch)
{
    std::vector<int32_t> v;
    for (size_t i = static_cast<size_t>(ch); i < interleaved.size(); i += static_cast<size_t>(channels)) {
        v.push_back(interleaved[i]);
    }
    return v;
}

int64_t floor_div(int64_t a, int64_t b)   // b > 0
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The converter in closed form, for one channel of the whole stream x (samples as the
// stages hold them: 16-bit values, or 24-bit input words). Output frame m interpolates
// between input frames n - 2 and n - 1, n = ceil(m * in / out) being the frames consumed
// before it is due (frames before 0 are silent), with weight from the accumulator
// n * out - m * in. Returns the clamped values of every output frame that x covers.
std::vector<int64_t> reference(const std::vector<int32_t> &x, int64_t in_rate, int64_t out_rate,
                               bool input24)
{
    const int64_t lo = input24 ? -8388608 : -32768;
    const int64_t hi = input24 ? 8388607 : 32767;
    const int64_t recip = (INT64_C(1) << 32) / out_rate + 1;
    const int64_t count = static_cast<int64_t>(x.size()) * out_rate / in_rate + 1;
    std::vector<int64_t> y;
    for (int64_t m = 0; m < count; ++m) {
        const int64_t n = (m * in_rate + out_rate - 1) / out_rate;
        const int64_t acc = n * out_rate - m * in_rate;
        const int64_t cur = n >= 1 ? x[static_cast<size_t>(n - 1)] : 0;
        const int64_t prev = n >= 2 ? x[static_cast<size_t>(n - 2)] : 0;
        const int64_t w = acc * recip / 131072;
        const int64_t v = cur + floor_div(2 * (prev - cur) * w, 65536);
        y.push_back(v < lo ? lo : (v > hi ? hi : v));
    }
    return y;
}

// A clamped value in the output format, as srctest::decode_output() gives it back.
int32_t expected_output(int64_t y, bool input24, int32_t out_width)
{
    if (out_width == 16) return static_cast<int32_t>(input24 ? floor_div(y, 256) : y);
    return static_cast<int32_t>(input24 ? y : y * 256);
}

// Deterministic test signal: full-range samples of the input width; for 24-bit input one
// word in eight lies anywhere in the 32-bit range, beyond the 24-bit one.
std::vector<int32_t> noise(size_t n, int32_t in_width, uint32_t seed)
{
    std::vector<int32_t> v(n);
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        const uint32_t r = s >> 8;
        if (in_width == 8) v[i] = static_cast<int32_t>(r & 0xFF);
        else if (in_width == 16) v[i] = static_cast<int16_t>(r);
        else if ((s & 7) == 0) v[i] = static_cast<int32_t>(s ^ (s << 13));
        else v[i] = static_cast<int32_t>(r << 8) >> 8;
    }
    return v;
}

// The samples the stages hold for caller input of the given width.
std::vector<int32_t> as_stored(const std::vector<int32_t> &in, int32_t in_width)
{
    std::vector<int32_t> v(in);
    if (in_width == 8) {
        for (int32_t &s : v) s = (s - 128) * 256;
    }
    return v;
}

std::vector<int32_t> ramp(int32_t first, int32_t step, size_t n)
{
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = first + step * static_cast<int32_t>(i);
    return v;
}

// ---- worked examples and frame counts ----------------------------------------------

TEST(FastPath, UpConversionByThreeHalvesKeepsARamp)
{
    FastInstance inst(8000, 12000, 1, 16, 16, 0, 32);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(inst.process(ramp(1000, 1000, 32), &bytes), SRC_OK);

    EXPECT_EQ(inst.table().out_bytes, 98);
    const std::vector<int32_t> y = srctest::decode_output(bytes, 16, 0);
    ASSERT_EQ(y.size(), 49u);
    const std::vector<int32_t> head = {0, 666, 1333, 2000, 2666, 3333, 4000, 4666};
    EXPECT_EQ(std::vector<int32_t>(y.begin(), y.begin() + 8), head);
    EXPECT_EQ(std::vector<int32_t>(y.end() - 3, y.end()), (std::vector<int32_t>{30666, 31333, 32000}));
    for (size_t m = 0; m < y.size(); ++m) EXPECT_EQ(y[m], 2000 * static_cast<int32_t>(m) / 3) << m;
    EXPECT_EQ(inst.state().fast_phase, -8000);
    EXPECT_EQ(inst.state().fast_cur[0], 32000);
    EXPECT_EQ(inst.state().fast_prev[0], 31000);

    for (int call = 0; call < 6; ++call) {
        ASSERT_EQ(inst.process(ramp(-16000, 1000, 32)), SRC_OK);
        EXPECT_EQ(inst.table().out_bytes, 96) << call;
    }
}

TEST(FastPath, FrameCountsFollowTheRateRatio)
{
    FastInstance inst(44100, 48000, 2, 16, 16, 0, 128);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    const std::vector<int32_t> per_call = {140, 139, 139, 140, 139, 139};
    for (size_t call = 0; call < per_call.size(); ++call) {
        ASSERT_EQ(inst.process(noise(256, 16, static_cast<uint32_t>(call))), SRC_OK);
        EXPECT_EQ(inst.table().out_bytes, per_call[call] * 2 * 2) << call;
    }
}

TEST(FastPath, EqualRatesDelayTheInputByOneFrame)
{
    FastInstance inst(48000, 48000, 2, 16, 16, 0, 32);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    std::vector<int32_t> all_in = {0, 0};   // the silent frame the stream starts from
    std::vector<uint8_t> bytes;
    for (int call = 0; call < 4; ++call) {
        const std::vector<int32_t> in = noise(64, 16, 100u + static_cast<uint32_t>(call));
        all_in.insert(all_in.end(), in.begin(), in.end());
        ASSERT_EQ(inst.process(in, &bytes), SRC_OK);
        EXPECT_EQ(inst.table().out_bytes, (call == 0 ? 33 : 32) * 4) << call;
        EXPECT_EQ(inst.state().fast_phase, -48000) << call;
    }
    EXPECT_EQ(srctest::decode_output(bytes, 16, 0), all_in);
}

TEST(FastPath, DoublingPutsEverySecondOutputHalfWay)
{
    FastInstance inst(8000, 16000, 1, 16, 16, 0, 32);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    std::vector<int32_t> in(32, 4000);
    in[0] = 1000, in[1] = 2000, in[2] = 3000;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(inst.process(in, &bytes), SRC_OK);
    const std::vector<int32_t> y = srctest::decode_output(bytes, 16, 0);
    ASSERT_EQ(y.size(), 65u);
    EXPECT_EQ(std::vector<int32_t>(y.begin(), y.begin() + 9),
              (std::vector<int32_t>{0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000}));
}

TEST(FastPath, HalvingDecimatesWithoutFiltering)
{
    FastInstance inst(16000, 8000, 1, 16, 16, 0, 32);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    std::vector<int32_t> in(32, -7);
    in[0] = 1000, in[1] = 2000, in[2] = 3000, in[3] = 4000;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(inst.process(in, &bytes), SRC_OK);
    const std::vector<int32_t> y = srctest::decode_output(bytes, 16, 0);
    ASSERT_EQ(y.size(), 17u);
    EXPECT_EQ(std::vector<int32_t>(y.begin(), y.begin() + 4), (std::vector<int32_t>{0, 2000, 4000, -7}));
}

// ---- values and output layouts ------------------------------------------------------

struct HeldCase {
    const char *name;
    int32_t in_rate, out_rate, in_width, out_width, pack24;
    int32_t held;                       // input sample of every frame
    std::vector<int32_t> first;         // first output values (decoded)
    int32_t settled;                    // every later output value
};

class FastHeld : public testing::TestWithParam<HeldCase> {};

TEST_P(FastHeld, SettlesOnTheHeldValue)
{
    const HeldCase &c = GetParam();
    FastInstance inst(c.in_rate, c.out_rate, 1, c.in_width, c.out_width, c.pack24, 64);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    std::vector<uint8_t> bytes;
    for (int call = 0; call < 3; ++call) ASSERT_EQ(inst.process(std::vector<int32_t>(64, c.held), &bytes), SRC_OK);
    const std::vector<int32_t> y = srctest::decode_output(bytes, c.out_width, c.pack24);
    ASSERT_GT(y.size(), c.first.size());
    EXPECT_EQ(std::vector<int32_t>(y.begin(), y.begin() + static_cast<long>(c.first.size())), c.first);
    for (size_t m = c.first.size(); m < y.size(); ++m) ASSERT_EQ(y[m], c.settled) << m;
}

// A held full-scale input settles at once after the silent frame only where out_rate <=
// in_rate: on up-conversion the second output frame still lies between the silent frame
// and the first input frame.
INSTANTIATE_TEST_SUITE_P(
    Values, FastHeld,
    testing::Values(
        HeldCase{"max24_equal_to24word", 48000, 48000, 24, 24, 0, 8388607, {0}, 8388607},
        HeldCase{"max24_down_to24packed", 48000, 44100, 24, 24, 1, 8388607, {0}, 8388607},
        HeldCase{"max24_down_to16", 48000, 44100, 24, 16, 0, 8388607, {0}, 32767},
        HeldCase{"max24_up_to24word", 44100, 48000, 24, 24, 0, 8388607, {0, 7707135}, 8388607},
        HeldCase{"max24_up_to16", 44100, 48000, 24, 16, 0, 8388607, {0, 7707135 >> 8}, 32767},
        HeldCase{"minus1_24_to16_floors", 48000, 48000, 24, 16, 0, -1, {0}, -1},
        HeldCase{"minus256_24_to16", 48000, 48000, 24, 16, 0, -256, {0}, -1},
        HeldCase{"minus257_24_to16", 48000, 48000, 24, 16, 0, -257, {0}, -2},
        HeldCase{"plus255_24_to16_truncates", 48000, 48000, 24, 16, 0, 255, {0}, 0},
        HeldCase{"over24_clamps_to24", 48000, 48000, 24, 24, 0, 8388608, {0}, 8388607},
        HeldCase{"under24_clamps_to24", 48000, 48000, 24, 24, 1, -8388609, {0}, -8388608},
        HeldCase{"int32max_clamps_to16", 48000, 48000, 24, 16, 0, INT32_MAX, {0}, 32767},
        HeldCase{"int32min_clamps_to16", 48000, 48000, 24, 16, 0, INT32_MIN, {0}, -32768},
        HeldCase{"s16_to24packed_scales", 48000, 48000, 16, 24, 1, -32768, {0}, -8388608},
        HeldCase{"s16_to24word_scales", 48000, 48000, 16, 24, 0, 32767, {0}, 32767 * 256},
        HeldCase{"u8_zero_to16", 48000, 48000, 8, 16, 0, 0, {0}, -32768},
        HeldCase{"u8_full_to24word", 48000, 48000, 8, 24, 0, 255, {0}, 32512 * 256}),
    [](const testing::TestParamInfo<HeldCase> &i) { return std::string(i.param.name); });

TEST(FastPath, SixteenBitInputPacksTwentyFourBitOutputLowByteFirst)
{
    FastInstance inst(48000, 48000, 2, 16, 24, 1, 32);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    std::vector<int32_t> in(64, 0);
    in[0] = 666, in[1] = -1, in[2] = 32767, in[3] = -32768;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(inst.process(in, &bytes), SRC_OK);
    ASSERT_EQ(bytes.size(), 33u * 2 * 3);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 6, bytes.begin() + 18),
              (std::vector<uint8_t>{0x00, 0x9A, 0x02, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0x80}));
}

// 191902 Hz to 191901 Hz: output frame 1 has the accumulator at out_rate - 1 and the
// weight 32769, output frame 2 the weight 32768 exactly; both fall on input frames 0..2.
struct OvershootCase {
    const char *name;
    int32_t in_width;
    std::vector<int32_t> frames;     // input frames 0, 1, 2
    std::vector<int32_t> expected;   // output frames 0..3 at the input's width
};

class FastOvershoot : public testing::TestWithParam<OvershootCase> {};

TEST_P(FastOvershoot, LargestWeightsPassThePreviousSampleByAtMostOneStep)
{
    const OvershootCase &c = GetParam();
    FastInstance inst(191902, 191901, 1, c.in_width, c.in_width, 0, 32);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    std::vector<int32_t> in(32, 0);
    std::copy(c.frames.begin(), c.frames.end(), in.begin());
    std::vector<uint8_t> bytes;
    ASSERT_EQ(inst.process(in, &bytes), SRC_OK);
    const std::vector<int32_t> y = srctest::decode_output(bytes, c.in_width, 0);
    ASSERT_GE(y.size(), 4u);
    EXPECT_EQ(std::vector<int32_t>(y.begin(), y.begin() + 4), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Weights, FastOvershoot,
    testing::Values(
        // 1000 + floor(2 * -2000 * 32769 / 65536) = -1001; with 32768 exactly the previous.
        OvershootCase{"s16_small_step", 16, {-1000, 1000, 3000}, {0, -1001, 1000, 3000}},
        // The unclamped value would be -32770.
        OvershootCase{"s16_full_scale_clamps", 16, {-32768, 32767, 0}, {0, -32768, 32767, 0}},
        // The unclamped value would be -8389120.
        OvershootCase{"s24_full_scale_clamps", 24, {-8388608, 8388607, 0}, {0, -8388608, 8388607, 0}}),
    [](const testing::TestParamInfo<OvershootCase> &i) { return std::string(i.param.name); });

TEST(FastPath, DifferenceOfWordsBeyondTwentyFourBitsIsExact)
{
    // Half-way between INT32_MIN and INT32_MAX lies -1: the difference needs 33 bits.
    for (const int32_t out_width : {16, 24}) {
        FastInstance inst(8000, 16000, 1, 24, out_width, 0, 32);
        ASSERT_EQ(inst.init_result(), SRC_OK);
        std::vector<int32_t> in(32, INT32_MAX);
        in[0] = INT32_MIN;
        std::vector<uint8_t> bytes;
        ASSERT_EQ(inst.process(in, &bytes), SRC_OK);
        const std::vector<int32_t> y = srctest::decode_output(bytes, out_width, 0);
        const int32_t lo = out_width == 16 ? -32768 : -8388608;
        const int32_t hi = out_width == 16 ? 32767 : 8388607;
        EXPECT_EQ(std::vector<int32_t>(y.begin(), y.begin() + 5), (std::vector<int32_t>{0, lo, lo, -1, hi}))
            << out_width;
    }
}

// ---- against the closed form: every layout, 1..8 channels, long streams ------------

struct LayoutCase {
    const char *name;
    int32_t in_width, out_width, pack24;
};

const LayoutCase kLayouts[] = {
    {"s16_to16", 16, 16, 0},     {"s16_to24packed", 16, 24, 1}, {"s16_to24word", 16, 24, 0},
    {"s24_to16", 24, 16, 0},     {"s24_to24packed", 24, 24, 1}, {"s24_to24word", 24, 24, 7},
    {"u8_to16", 8, 16, 1},       {"u8_to24packed", 8, 24, 1},   {"u8_to24word", 8, 24, 0},
};

class FastLayout : public testing::TestWithParam<std::tuple<LayoutCase, int32_t>> {};

// Each channel of a multi-channel stream comes out as the closed form gives it for that
// channel alone, in the output layout, over calls that carry the state.
TEST_P(FastLayout, EveryChannelFollowsTheClosedFormOnItsOwn)
{
    const LayoutCase &l = std::get<0>(GetParam());
    const int32_t channels = std::get<1>(GetParam());
    const int32_t in_rate = 44100, out_rate = 32011, frame_len = 57, calls = 9;
    // Blocks at every residue modulo 8 across the rows.
    FastInstance inst(in_rate, out_rate, channels, l.in_width, l.out_width, l.pack24, frame_len, channels % 8);
    ASSERT_EQ(inst.init_result(), SRC_OK);

    std::vector<int32_t> all_in;
    std::vector<uint8_t> bytes;
    for (int call = 0; call < calls; ++call) {
        std::vector<int32_t> in = noise(static_cast<size_t>(frame_len * channels), l.in_width,
                                        7u * static_cast<uint32_t>(call) + static_cast<uint32_t>(channels));
        // Channel 0 holds a full-scale square wave, so clamps and largest steps occur.
        const int32_t top = l.in_width == 8 ? 255 : l.in_width == 16 ? 32767 : 8388607;
        const int32_t bottom = l.in_width == 8 ? 0 : -top - 1;
        for (int32_t k = 0; k < frame_len; ++k) in[static_cast<size_t>(k * channels)] = (k / 3) % 2 ? top : bottom;
        all_in.insert(all_in.end(), in.begin(), in.end());
        ASSERT_EQ(inst.process(in, &bytes), SRC_OK);
    }
    EXPECT_TRUE(inst.blocks_intact());

    const std::vector<int32_t> y = srctest::decode_output(bytes, l.out_width, l.pack24);
    ASSERT_EQ(y.size() % static_cast<size_t>(channels), 0u);
    const std::vector<int32_t> stored = as_stored(all_in, l.in_width);
    for (int32_t ch = 0; ch < channels; ++ch) {
        const std::vector<int64_t> ref = reference(channel_of(stored, channels, ch), in_rate, out_rate, l.in_width == 24);
        const std::vector<int32_t> got = channel_of(y, channels, ch);
        ASSERT_EQ(got.size(), ref.size()) << "channel " << ch;
        for (size_t m = 0; m < ref.size(); ++m) {
            ASSERT_EQ(got[m], expected_output(ref[m], l.in_width == 24, l.out_width))
                << "channel " << ch << " frame " << m;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FastLayout, testing::Combine(testing::ValuesIn(kLayouts), testing::Range(1, 9)),
    [](const testing::TestParamInfo<std::tuple<LayoutCase, int32_t>> &i) {
        return std::string(std::get<0>(i.param).name) + "_ch" + std::to_string(std::get<1>(i.param));
    });

struct RateCase {
    const char *name;
    int32_t in_rate, out_rate, frame_len;
};

class FastRates : public testing::TestWithParam<RateCase> {};

// After k calls floor(k * frame_len * out / in) + 1 frames in all, each call the floor or
// the ceiling of frame_len * out / in (the first one more), the accumulator in
// [-in_rate, 0) between calls, and the stream as the closed form gives it.
TEST_P(FastRates, TotalsAndStreamFollowTheClosedForm)
{
    const RateCase &c = GetParam();
    const int calls = 400;
    FastInstance inst(c.in_rate, c.out_rate, 1, 16, 16, 0, c.frame_len);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    const int64_t per_call_floor = int64_t{c.frame_len} * c.out_rate / c.in_rate;
    std::vector<int32_t> all_in;
    std::vector<uint8_t> bytes;
    int64_t total = 0;
    for (int k = 1; k <= calls; ++k) {
        const std::vector<int32_t> in = noise(static_cast<size_t>(c.frame_len), 16, static_cast<uint32_t>(k));
        all_in.insert(all_in.end(), in.begin(), in.end());
        ASSERT_EQ(inst.process(in, &bytes), SRC_OK);
        const int64_t frames = inst.table().out_bytes / 2;
        total += frames;
        ASSERT_EQ(total, int64_t{k} * c.frame_len * c.out_rate / c.in_rate + 1) << "call " << k;
        const int64_t extra = k == 1 ? 1 : 0;
        ASSERT_TRUE(frames == per_call_floor + extra || frames == per_call_floor + 1 + extra) << "call " << k;
        ASSERT_GE(inst.state().fast_phase, -c.in_rate) << "call " << k;
        ASSERT_LT(inst.state().fast_phase, 0) << "call " << k;
    }
    const std::vector<int64_t> ref = reference(all_in, c.in_rate, c.out_rate, false);
    const std::vector<int32_t> y = srctest::decode_output(bytes, 16, 0);
    ASSERT_EQ(y.size(), ref.size());
    for (size_t m = 0; m < ref.size(); ++m) ASSERT_EQ(y[m], ref[m]) << m;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, FastRates,
    testing::Values(RateCase{"r44100_48000", 44100, 48000, 128}, RateCase{"r48000_44100", 48000, 44100, 128},
                    RateCase{"r8000_192000", 8000, 192000, 32}, RateCase{"r192000_8000", 192000, 8000, 32},
                    RateCase{"r192000_191999_gcd1", 192000, 191999, 97},
                    RateCase{"r191902_191901_gcd1", 191902, 191901, 128},
                    RateCase{"r8009_191999_gcd1", 8009, 191999, 33}, RateCase{"r44101_8011_gcd1", 44101, 8011, 71},
                    RateCase{"r11025_22050_double", 11025, 22050, 128}, RateCase{"r96000_96000_equal", 96000, 96000, 64}),
    [](const testing::TestParamInfo<RateCase> &i) { return std::string(i.param.name); });

TEST(FastPath, OutputStreamDoesNotDependOnTheFrameLength)
{
    const std::vector<int32_t> in = noise(128 * 3 * 12, 24, 5);   // 3 channels
    std::vector<uint8_t> streams[3];
    const int32_t lengths[3] = {32, 96, 128};
    for (int i = 0; i < 3; ++i) {
        FastInstance inst(22050, 44101, 3, 24, 24, 1, lengths[i]);
        ASSERT_EQ(inst.init_result(), SRC_OK);
        const size_t block = static_cast<size_t>(lengths[i]) * 3;
        for (size_t at = 0; at < in.size(); at += block) {
            ASSERT_EQ(inst.process(std::vector<int32_t>(in.begin() + static_cast<long>(at),
                                                        in.begin() + static_cast<long>(at + block)),
                                   &streams[i]),
                      SRC_OK);
        }
    }
    ASSERT_FALSE(streams[0].empty());
    EXPECT_EQ(streams[0], streams[1]);
    EXPECT_EQ(streams[0], streams[2]);
}

// ---- failures of the converter ------------------------------------------------------

TEST(FastPathChecks, NullArgumentsTouchNothing)
{
    FastInstance inst(8000, 12000, 1, 16, 16, 0, 32);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    const std::vector<uint8_t> in = inst.encode(ramp(0, 1, 32));
    inst.state().in_ptr = in.data();
    inst.table().out_bytes = 12345;
    const std::vector<uint8_t> before = inst.state_bytes();

    EXPECT_EQ(src_zel_fast_process(nullptr, inst.out()), SRC_ERR_NULL);
    EXPECT_EQ(src_zel_fast_process(&inst.table(), nullptr), SRC_ERR_NULL);
    src_state *st = inst.table().state;
    inst.table().state = nullptr;
    EXPECT_EQ(src_zel_fast_process(&inst.table(), inst.out()), SRC_ERR_NULL);
    inst.table().state = st;
    // No input to read: refused with the null pointers.
    inst.state().in_ptr = nullptr;
    EXPECT_EQ(src_zel_fast_process(&inst.table(), inst.out()), SRC_ERR_NULL);
    inst.state().in_ptr = in.data();

    EXPECT_EQ(inst.table().out_bytes, 12345);
    EXPECT_EQ(inst.state_bytes(), before);
    EXPECT_TRUE(inst.out_untouched());
}

TEST(FastPathChecks, InputWidthOutsideTheFormsClearsTheByteCountOnly)
{
    for (const int32_t width : {12, 0, 32}) {
        FastInstance inst(8000, 12000, 2, width, 16, 0, 32);
        ASSERT_EQ(inst.init_result(), SRC_OK);
        inst.table().out_bytes = 999;
        EXPECT_EQ(inst.process(noise(64, 16, 1)), SRC_ERR_IN_RATE) << width;
        EXPECT_EQ(inst.table().out_bytes, 0) << width;
        EXPECT_TRUE(inst.out_untouched());

        // Called directly the state stays exactly as it was.
        const std::vector<uint8_t> before = inst.state_bytes();
        inst.table().out_bytes = 999;
        EXPECT_EQ(src_zel_fast_process(&inst.table(), inst.out()), SRC_ERR_IN_RATE);
        EXPECT_EQ(inst.table().out_bytes, 0);
        EXPECT_EQ(inst.state_bytes(), before);
    }
}

// States that init and the process call never produce are refused before anything but the
// byte count is written, so no stored value can drive the loop past a buffer.
struct CorruptCase {
    const char *name;
    void (*corrupt)(src_state &);
    int32_t code;
};

class FastCorrupt : public testing::TestWithParam<CorruptCase> {};

TEST_P(FastCorrupt, RefusedWithoutTouchingTheInstance)
{
    FastInstance inst(44100, 48000, 2, 16, 16, 0, 32);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    ASSERT_EQ(inst.process(noise(64, 16, 3)), SRC_OK);
    const std::vector<uint8_t> in = inst.encode(noise(64, 16, 4));
    inst.state().in_ptr = in.data();
    GetParam().corrupt(inst.state());
    const std::vector<uint8_t> before = inst.state_bytes();
    inst.reset_out();
    inst.table().out_bytes = 999;
    EXPECT_EQ(src_zel_fast_process(&inst.table(), inst.out()), GetParam().code);
    EXPECT_EQ(inst.table().out_bytes, 0);
    EXPECT_EQ(inst.state_bytes(), before);
    EXPECT_TRUE(inst.out_untouched());
}

INSTANTIATE_TEST_SUITE_P(
    States, FastCorrupt,
    testing::Values(
        CorruptCase{"channels0", [](src_state &s) { s.channels = 0; }, SRC_ERR_CHANNELS},
        CorruptCase{"channels9", [](src_state &s) { s.channels = 9; }, SRC_ERR_CHANNELS},
        CorruptCase{"in_rate0", [](src_state &s) { s.in_rate = 0; }, SRC_ERR_IN_RATE},
        CorruptCase{"out_rate0", [](src_state &s) { s.out_rate = 0; }, SRC_ERR_OUT_PARAM},
        CorruptCase{"out_rate_negative", [](src_state &s) { s.out_rate = -48000; }, SRC_ERR_OUT_PARAM},
        CorruptCase{"phase_positive", [](src_state &s) { s.fast_phase = 1; }, SRC_ERR_STATE},
        CorruptCase{"phase_below_minus_in_rate", [](src_state &s) { s.fast_phase = -44101; }, SRC_ERR_STATE},
        // Input width is tested before everything the process call also checks.
        CorruptCase{"width_before_channels", [](src_state &s) { s.in_width = 20, s.channels = 9; }, SRC_ERR_IN_RATE},
        CorruptCase{"channels_before_rates", [](src_state &s) { s.channels = 9, s.in_rate = 0; }, SRC_ERR_CHANNELS},
        CorruptCase{"in_rate_before_out_rate", [](src_state &s) { s.in_rate = 0, s.out_rate = 0; }, SRC_ERR_IN_RATE},
        CorruptCase{"out_rate_before_phase", [](src_state &s) { s.out_rate = 0, s.fast_phase = 5; }, SRC_ERR_OUT_PARAM}),
    [](const testing::TestParamInfo<CorruptCase> &i) { return std::string(i.param.name); });

struct OutWidthCase {
    const char *name;
    int32_t in_rate, out_rate;
    int good_calls;              // successful calls before the output width is broken
    int32_t cur, prev;           // fast_cur[0], fast_prev[0] expected after the failure
};

class FastOutWidth : public testing::TestWithParam<OutWidthCase> {};

// The output width is found bad only when the first output frame is due: the frames
// consumed up to then have moved through fast_cur and fast_prev, the accumulator keeps its
// previous value, out_bytes is 0 and nothing is written.
TEST_P(FastOutWidth, DetectedAtTheFirstOutputFrame)
{
    const OutWidthCase &c = GetParam();
    FastInstance inst(c.in_rate, c.out_rate, 1, 16, 16, 0, 32);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    for (int i = 0; i < c.good_calls; ++i) ASSERT_EQ(inst.process(ramp(-3200, 100, 32)), SRC_OK);
    const int32_t phase = inst.state().fast_phase;
    inst.state().out_width = 20;
    // Sealed again, as if init had stored the width: the process call still refuses a width
    // outside its two forms before the fast path runs, so the fast path's own check is
    // reached by calling it directly.
    inst.state().check_word = srcfx::state_check_word(inst.state());
    EXPECT_EQ(inst.process(ramp(1, 1, 32)), SRC_ERR_STATE);
    const std::vector<uint8_t> in = inst.encode(ramp(1, 1, 32));
    inst.state().in_ptr = in.data();
    inst.reset_out();
    inst.table().out_bytes = 999;
    EXPECT_EQ(src_zel_fast_process(&inst.table(), inst.out()), SRC_ERR_OUT_PARAM);
    EXPECT_EQ(inst.table().out_bytes, 0);
    EXPECT_EQ(inst.state().fast_phase, phase);
    EXPECT_EQ(inst.state().fast_cur[0], c.cur);
    EXPECT_EQ(inst.state().fast_prev[0], c.prev);
    EXPECT_TRUE(inst.out_untouched());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastOutWidth,
    testing::Values(
        // First call: the silent frame is due before any input is consumed.
        OutWidthCase{"first_call", 8000, 12000, 0, 0, 0},
        // Accumulator -8000: one frame consumed (+12000) makes an output due.
        OutWidthCase{"up_one_frame_consumed", 8000, 12000, 1, 1, -100},
        // Accumulator -16000: two frames (+8000 each) before an output is due.
        OutWidthCase{"down_two_frames_consumed", 16000, 8000, 1, 2, 1}),
    [](const testing::TestParamInfo<OutWidthCase> &i) { return std::string(i.param.name); });

// ---- the process call in fast mode --------------------------------------------------

TEST(FastProcess, FrameLengthAboveTheRangeFailsEveryCall)
{
    FastInstance inst(8000, 12000, 1, 16, 16, 0, 200);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    const std::vector<uint8_t> before = inst.state_bytes();
    for (int call = 0; call < 3; ++call) {
        inst.table().out_bytes = 777;
        EXPECT_EQ(inst.process(noise(200, 16, 1)), SRC_ERR_FRAME_LEN);
        EXPECT_EQ(inst.table().out_bytes, 777);
        EXPECT_TRUE(inst.out_untouched());
    }
    EXPECT_EQ(inst.state_bytes(), before);
}

TEST(FastProcess, TableFrameLengthDoesNotScaleTheByteCount)
{
    FastInstance lowered(44100, 48000, 2, 16, 24, 1, 64);
    FastInstance plain(44100, 48000, 2, 16, 24, 1, 64);
    ASSERT_EQ(lowered.init_result(), SRC_OK);
    ASSERT_EQ(plain.init_result(), SRC_OK);
    for (int call = 0; call < 3; ++call) {
        std::vector<uint8_t> a, b;
        const std::vector<int32_t> in = noise(128, 16, static_cast<uint32_t>(call));
        lowered.table().frame_len = 32 - call;   // also below the valid range
        ASSERT_EQ(lowered.process(in, &a), SRC_OK);
        ASSERT_EQ(plain.process(in, &b), SRC_OK);
        EXPECT_EQ(lowered.table().out_bytes, plain.table().out_bytes);
        EXPECT_EQ(a, b);
    }
}

TEST(FastProcess, EightBitInputIsWidenedAndNeverWritten)
{
    FastInstance inst(32000, 32000, 2, 8, 16, 0, 48);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    const std::vector<int32_t> samples = noise(96, 8, 9);
    std::vector<uint8_t> in = inst.encode(samples);
    const std::vector<uint8_t> copy = in;
    inst.reset_out();
    ASSERT_EQ(src_zel_process(&inst.table(), in.data(), inst.out()), SRC_OK);
    EXPECT_EQ(in, copy);
    EXPECT_EQ(inst.state().in_ptr, inst.state().in8_buf);
    EXPECT_TRUE(inst.blocks_intact());

    ASSERT_EQ(inst.table().out_bytes, 49 * 2 * 2);
    const std::vector<int32_t> y = srctest::decode_output(std::vector<uint8_t>(inst.out(), inst.out() + 49 * 4), 16, 0);
    std::vector<int32_t> expected = {0, 0};
    for (int32_t s : samples) expected.push_back((s - 128) * 256);
    EXPECT_EQ(y, expected);
}

// One row per check of the process call, and rows that break two things at once to pin
// the order. Every failing call leaves the instance, the byte count and the output as they
// were, and the instance converts normally once the fault is removed.
enum class Break { none, table, input, output, state, channels, frame_len, in_rate, out_rate };

struct ProcessCase {
    const char *name;
    std::vector<Break> faults;
    int32_t code;
};

class FastProcessChecks : public testing::TestWithParam<ProcessCase> {};

TEST_P(FastProcessChecks, FirstFailingCheckDecidesAndNothingIsTouched)
{
    const ProcessCase &c = GetParam();
    FastInstance inst(44100, 48000, 2, 16, 16, 0, 64);
    FastInstance twin(44100, 48000, 2, 16, 16, 0, 64);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    ASSERT_EQ(twin.init_result(), SRC_OK);
    ASSERT_EQ(inst.process(noise(128, 16, 1)), SRC_OK);
    ASSERT_EQ(twin.process(noise(128, 16, 1)), SRC_OK);

    src_state saved = inst.state();
    src_mem_table *table = &inst.table();
    const uint8_t *input = nullptr;
    uint8_t *output = inst.out();
    const std::vector<uint8_t> in = inst.encode(noise(128, 16, 2));
    input = in.data();
    src_state *state = table->state;
    for (Break f : c.faults) {
        switch (f) {
        case Break::none: break;
        case Break::table: table = nullptr; break;
        case Break::input: input = nullptr; break;
        case Break::output: output = nullptr; break;
        case Break::state: inst.table().state = nullptr; break;
        case Break::channels: state->channels = 9; break;
        case Break::frame_len: state->frame_len = 31; break;
        case Break::in_rate: state->in_rate = 7999; break;
        case Break::out_rate: state->out_rate = 192001; break;
        }
    }
    const src_state broken = *state;
    inst.table().out_bytes = 4242;
    inst.reset_out();

    EXPECT_EQ(src_zel_process(table, input, output), c.code);
    EXPECT_EQ(inst.table().out_bytes, 4242);
    EXPECT_EQ(std::memcmp(state, &broken, sizeof broken), 0);
    EXPECT_TRUE(inst.out_untouched());

    // Repaired, it goes on exactly as an instance that never saw the failing call.
    inst.table().state = state;
    *state = saved;
    std::vector<uint8_t> a, b;
    const std::vector<int32_t> next = noise(128, 16, 3);
    ASSERT_EQ(inst.process(next, &a), SRC_OK);
    ASSERT_EQ(twin.process(next, &b), SRC_OK);
    EXPECT_EQ(a, b);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, FastProcessChecks,
    testing::Values(
        ProcessCase{"null_table", {Break::table}, SRC_ERR_NULL},
        ProcessCase{"null_input", {Break::input}, SRC_ERR_NULL},
        ProcessCase{"null_output", {Break::output}, SRC_ERR_NULL},
        ProcessCase{"null_state", {Break::state}, SRC_ERR_NULL},
        ProcessCase{"channels", {Break::channels}, SRC_ERR_CHANNELS},
        ProcessCase{"frame_len", {Break::frame_len}, SRC_ERR_FRAME_LEN},
        ProcessCase{"in_rate", {Break::in_rate}, SRC_ERR_IN_RATE},
        ProcessCase{"out_rate", {Break::out_rate}, SRC_ERR_OUT_PARAM},
        ProcessCase{"null_input_before_channels", {Break::input, Break::channels}, SRC_ERR_NULL},
        ProcessCase{"channels_before_frame_len", {Break::channels, Break::frame_len}, SRC_ERR_CHANNELS},
        ProcessCase{"frame_len_before_in_rate", {Break::frame_len, Break::in_rate}, SRC_ERR_FRAME_LEN},
        ProcessCase{"in_rate_before_out_rate", {Break::in_rate, Break::out_rate}, SRC_ERR_IN_RATE}),
    [](const testing::TestParamInfo<ProcessCase> &i) { return std::string(i.param.name); });

}  // namespace
