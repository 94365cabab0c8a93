// Whole-chain tests: the process call in standard mode on every path, driven as a caller would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "instance.h"
#include "streams.h"
#include "src_zel_internal.h"

namespace {

// A caller's view of one instance: interleaved int32 values in, output bytes out.
class Instance {
public:
    // The config is built from the parameter in_width, not from in_width_: members initialise in
    // declaration order, so in_width_ has no value yet while inst_ is being constructed.
    Instance(int32_t in_rate, int32_t out_rate, int32_t channels, int32_t in_width,
             int32_t out_width, int32_t pack24 = 0)
        : inst_(config(in_rate, out_rate, channels, in_width, out_width, pack24)), in_width_(in_width)
    {
        // The size comes from the table, so this has to wait until inst_ is constructed. The 64
        // extra bytes are slack beyond the size the table asks for.
        out_.resize(static_cast<size_t>(inst_.table().out_buf_size) + 64);
    }

    // Tests assert this before they touch state(), which dereferences a pointer.
    int32_t init_result() const { return inst_.ready() ? SRC_OK : inst_.init_result(); }
    src_mem_table &table() { return inst_.table(); }
    src_state &state() { return *inst_.state(); }

    // One call on interleaved samples given as values of the instance's input width.
    int32_t process(const std::vector<int32_t> &samples, std::vector<uint8_t> &bytes)
    {
        // Encodes the samples, runs the chain into out_, then copies out as many bytes as the
        // table reports. On an error the caller's vector keeps its earlier contents.
        const std::vector<uint8_t> in = encode(samples);
        const int32_t rc = inst_.process(in.data(), out_.data());
        if (rc == SRC_OK) bytes.assign(out_.begin(), out_.begin() + table().out_bytes);
        return rc;
    }

private:
    // Static, so it can run in the constructor's initialiser list before any member exists.
    static srctest::Config config(int32_t in_rate, int32_t out_rate, int32_t channels,
                                  int32_t in_width, int32_t out_width, int32_t pack24)
    {
        return srctest::Config{.in_rate = in_rate, .out_rate = out_rate, .channels = channels,
                               .in_width = in_width, .out_width = out_width, .pack24 = pack24};
    }

    // Turns values into the caller's memory layout in host byte order. A width other than 8 or 16
    // takes a whole int32 per sample, so a 24-bit value sits unshifted in a 4-byte word.
    std::vector<uint8_t> encode(const std::vector<int32_t> &samples) const
    {
        const size_t width = in_width_ == 8 ? 1 : in_width_ == 16 ? 2 : 4;
        std::vector<uint8_t> in(samples.size() * width);
        for (size_t i = 0; i < samples.size(); ++i) {
            const int32_t v = samples[i];
            if (width == 1) {
                // Keeps the low eight bits and adds no offset; a caller with signed values has to
                // add 128 first.
                in[i] = static_cast<uint8_t>(v);
            } else if (width == 2) {
                const int16_t s = static_cast<int16_t>(v);
                std::memcpy(&in[2 * i], &s, 2);
            } else {
                std::memcpy(&in[4 * i], &v, 4);
            }
        }
        return in;
    }

    srctest::Instance inst_;
    std::vector<uint8_t> out_;
    int32_t in_width_;
};

// Within a block a channel climbs by 127 * 7 = 889, less than the 1000 between channels, so no
// value occurs in two channels and a swap would show. Passing start = call * SRC_BLOCK_LEN
// continues the ramp over successive blocks.
std::vector<int32_t> ramp_block(int32_t channels, int32_t start)
{
    std::vector<int32_t> v;
    for (int32_t k = 0; k < SRC_BLOCK_LEN; ++k)
        for (int32_t ch = 0; ch < channels; ++ch) v.push_back((start + k) * 7 + ch * 1000);
    return v;
}

// Each block carries different values, so output left over from an earlier call could not pass.
// 128 stereo frames of 16 bits make the 512 bytes.
TEST(Chain, EqualRatesPassTheInputThroughUnchanged)
{
    Instance inst(48000, 48000, 2, 16, 16);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    EXPECT_EQ(inst.state().path, SRC_PATH_COPY);
    for (int call = 0; call < 3; ++call) {
        const std::vector<int32_t> block = ramp_block(2, call * SRC_BLOCK_LEN);
        std::vector<uint8_t> out;
        ASSERT_EQ(inst.process(block, out), SRC_OK);
        EXPECT_EQ(out.size(), 512u);
        EXPECT_EQ(srctest::decode_output(out, 16, 0), block);
    }
}

// A short final block is reported by lowering the table's frame length before the call.
struct ByteCountCase {
    // Becomes the test's name suffix, so it must be unique within the suite and use only letters,
    // digits and underscores.
    const char *name;
    int32_t table_frame_len;
    int32_t expected_bytes;
};

class ShortBlockAccounting : public ::testing::TestWithParam<ByteCountCase> {};

// The input is a full block in each case; only the reported count changes. 512 * 100 / 128 gives
// 400, a length of zero or below gives 0, and a length above 128 leaves the full 512.
TEST_P(ShortBlockAccounting, ScalesTheByteCountByTheTableFrameLength)
{
    Instance inst(48000, 48000, 2, 16, 16);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    inst.table().frame_len = GetParam().table_frame_len;
    std::vector<uint8_t> out;
    ASSERT_EQ(inst.process(ramp_block(2, 0), out), SRC_OK);
    EXPECT_EQ(inst.table().out_bytes, GetParam().expected_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Chain, ShortBlockAccounting,
    ::testing::Values(ByteCountCase{"equal", 128, 512}, ByteCountCase{"hundred", 100, 400},
                      ByteCountCase{"fifty", 50, 200}, ByteCountCase{"zero", 0, 0},
                      ByteCountCase{"negative_reports_nothing", -5, 0},
                      ByteCountCase{"larger_is_ignored", 200, 512}),
    [](const auto &info) { return std::string(info.param.name); });

// 325 is one byte more than 54 whole frames of 6 bytes, so a caller cannot assume that the count
// divides by the frame size.
TEST(Chain, ShortBlockByteCountNeedNotBeWholeFrames)
{
    // 139 packed 24-bit stereo frames are 834 bytes; 834 * 50 / 128 truncates to 325.
    Instance inst(44100, 48000, 2, 16, 24, 1);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    inst.table().frame_len = 50;
    std::vector<uint8_t> out;
    ASSERT_EQ(inst.process(ramp_block(2, 0), out), SRC_OK);
    EXPECT_EQ(inst.table().out_bytes, 325);
}

// The chain carries its position from call to call, so the order of the counts matters. 44100 to
// 48000 averages 128 * 48000 / 44100 = 139.32 frames, which is why a 140 turns up among the 139s.
// A stereo 16-bit frame is 4 bytes.
TEST(Chain, FramesPerCallFollowTheSchedule)
{
    struct Case {
        int32_t in_rate, out_rate;
        std::vector<int32_t> frames;
    };
    const Case cases[] = {
        {44100, 48000, {139, 139, 139, 140, 139}},
        {16000, 8000, {64, 64, 64}},
        {8000, 16000, {256, 256, 256}},
        {48000, 16000, {43, 42, 43, 43}},
    };
    for (const Case &c : cases) {
        Instance inst(c.in_rate, c.out_rate, 2, 16, 16);
        ASSERT_EQ(inst.init_result(), SRC_OK);
        for (size_t call = 0; call < c.frames.size(); ++call) {
            std::vector<uint8_t> out;
            ASSERT_EQ(inst.process(ramp_block(2, 0), out), SRC_OK);
            EXPECT_EQ(static_cast<int32_t>(out.size()), c.frames[call] * 4)
                << c.in_rate << " to " << c.out_rate << ", call " << call;
        }
    }
}

// Initialisation accepts a width of 12, so the error can only come from the process call. The test
// calls src_zel_process directly, with its own buffers, to get the raw return code.
TEST(Chain, UnsupportedInputWidthIsReportedByTheFirstStage)
{
    Instance inst(44100, 48000, 2, 12, 16);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    // A marker no stage would leave by chance; finding it unchanged shows that the failing call
    // did not write the count.
    inst.table().out_bytes = 77;
    std::vector<uint8_t> in(SRC_BLOCK_LEN * 2 * 4), out(inst.table().out_buf_size);
    EXPECT_EQ(src_zel_process(&inst.table(), in.data(), out.data()), SRC_ERR_WIDTH);
    EXPECT_EQ(inst.table().out_bytes, 77);  // packing never ran
}

// ---- every path, long streams --------------------------------------------------------

struct PathCase {
    const char *name;
    int32_t in_rate, out_rate;
    // Encodes two choices: path / 4 is the input stage, where 3 means no polyphase stage, and path
    // % 4 is the output stage: 0 doubles, 1 leaves the rate alone, 2 halves.
    int16_t path;
    double gain;   // product of the DC gains of the stages the path runs
};

constexpr double kPreGain = 0.98752;    // input-side filters
constexpr double kPolyGain = 0.99152;   // polyphase kernel sums
constexpr double kPostGain = 0.9875;    // output-side filters

// The gain must match the stages that run. A full three-stage path gives 0.98752 * 0.99152 *
// 0.9875, about 0.967, while the direct up2 and down2 paths run just the output-side filter.
const PathCase kPaths[] = {
    {"up2_poly_up2_8000_to_44100", 8000, 44100, SRC_PATH_UP2_POLY_UP2, kPreGain * kPolyGain * kPostGain},
    {"up2_poly_44100_to_48000", 44100, 48000, SRC_PATH_UP2_POLY, kPreGain * kPolyGain},
    {"up2_poly_48000_to_44100", 48000, 44100, SRC_PATH_UP2_POLY, kPreGain * kPolyGain},
    {"pre_poly_192000_to_176400", 192000, 176400, SRC_PATH_PRE_POLY, kPreGain * kPolyGain},
    {"pre_poly_down2_48000_to_22050", 48000, 22050, SRC_PATH_PRE_POLY_DOWN2, kPreGain * kPolyGain * kPostGain},
    {"down2_poly_down2_96000_to_16000", 96000, 16000, SRC_PATH_DOWN2_POLY_DOWN2, kPreGain * kPolyGain * kPostGain},
    {"up2_only_22050_to_44100", 22050, 44100, SRC_PATH_UP2_ONLY, kPostGain},
    {"copy_32000", 32000, 32000, SRC_PATH_COPY, 1.0},
    {"down2_only_96000_to_48000", 96000, 48000, SRC_PATH_DOWN2_ONLY, kPostGain},
};

// Output frames after `blocks` standard-mode calls, in closed form.
int64_t expected_total_frames(const src_state &st, int64_t blocks)
{
    // The direct paths turn each block of 128 into a fixed 256, 128 or 64 frames, so they need no
    // schedule.
    const int32_t output_stage = st.path % 4;
    if (st.path / 4 == 3) {
        return blocks * (output_stage == 0 ? 256 : output_stage == 1 ? 128 : 64);
    }
    // Positive multiples of step below blocks * 2^24, then the output stage.
    const int64_t instants = (blocks * (INT64_C(1) << 24) - 1) / st.dsl.step;
    if (output_stage == 0) return 2 * instants;
    // Halving keeps the first of each pair, so an odd count rounds up: 85 instants give 43 frames,
    // and 170 give 85.
    if (output_stage == 2) return (instants + 1) / 2;
    return instants;
}

// Amplitude of the component at `freq` (cycles per sample) by least squares on sin/cos.
double tone_amplitude(const std::vector<double> &x, double freq, double *residual_rms)
{
    // Sums for the 2x2 normal equations of the fit x = a * sin + b * cos. They are solved by
    // Cramer's rule, so det must not be zero: x needs several samples, and freq must not be a
    // multiple of 0.5, where the sine vanishes.
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double s = std::sin(2 * M_PI * freq * n), c = std::cos(2 * M_PI * freq * n);
        ss += s * s; cc += c * c; sc += s * c; xs += x[n] * s; xc += x[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double r = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double e = x[n] - a * std::sin(2 * M_PI * freq * n) - b * std::cos(2 * M_PI * freq * n);
        r += e * e;
    }
    *residual_rms = std::sqrt(r / x.size());
    // Combining both parts makes the result independent of phase, so the chain's delay need not be
    // known.
    return std::hypot(a, b);
}

class EveryPath : public ::testing::TestWithParam<PathCase> {};

// Counts per call vary with the schedule, so the sum over 1000 calls is compared with the closed
// form. A slip of one frame anywhere would remain in the total.
TEST_P(EveryPath, SelectsItsPathAndCountsAddUpOverLongStreams)
{
    const PathCase &pc = GetParam();
    struct Format { int32_t in_width, out_width, pack24, channels; };
    const Format formats[] = {{16, 16, 0, 2}, {24, 24, 1, 1}, {8, 24, 0, 8}, {24, 16, 0, 3}};
    // The fixed seed makes a failure repeatable. The generator runs on through the formats, so
    // each one gets different noise.
    std::mt19937 rng(1234);
    for (const Format &f : formats) {
        Instance inst(pc.in_rate, pc.out_rate, f.channels, f.in_width, f.out_width, f.pack24);
        ASSERT_EQ(inst.init_result(), SRC_OK);
        ASSERT_EQ(inst.state().path, pc.path);
        const int32_t full = f.in_width == 8 ? 127 : f.in_width == 16 ? 32767 : 8388607;
        int64_t frames = 0;
        const int blocks = 1000;
        std::vector<int32_t> block(SRC_BLOCK_LEN * f.channels);
        for (int b = 0; b < blocks; ++b) {
            for (int32_t k = 0; k < SRC_BLOCK_LEN; ++k) {
                for (int32_t ch = 0; ch < f.channels; ++ch) {
                    // Noise, a full-scale square and silence on different channels.
                    int32_t v = ch % 3 == 0 ? static_cast<int32_t>(rng() % (2 * full + 1)) - full
                              : ch % 3 == 1 ? (((b * SRC_BLOCK_LEN + k) / 37) % 2 ? full : -full - 1)
                                            : 0;
                    // Moves signed values to unsigned 8-bit: silence becomes 128, and the square's
                    // -128 and 127 become 0 and 255.
                    if (f.in_width == 8) v += 128;
                    block[k * f.channels + ch] = v;
                }
            }
            std::vector<uint8_t> out;
            ASSERT_EQ(inst.process(block, out), SRC_OK);
            const int32_t frame_bytes = srctest::output_sample_bytes(f.out_width, f.pack24) * f.channels;
            ASSERT_EQ(out.size() % frame_bytes, 0u);
            // The wrapper's buffer has 64 spare bytes, so a small overrun would go unnoticed
            // without this check against the table's own size.
            ASSERT_LE(static_cast<int32_t>(out.size()), inst.table().out_buf_size);
            frames += static_cast<int64_t>(out.size()) / frame_bytes;
        }
        EXPECT_EQ(frames, expected_total_frames(inst.state(), blocks)) << pc.name;
    }
}

TEST_P(EveryPath, SteadySineComesOutAtTheRightFrequencyAndLevel)
{
    const PathCase &pc = GetParam();
    // The tone sits at 0.1125 cycles per sample of the slower rate, for example 900 Hz when that
    // is 8000, so one formula suits all rows.
    const double freq_hz = 1000.0 * std::min(pc.in_rate, pc.out_rate) / 8000.0 * 0.9;   // well in band
    const double amplitude = 20000.0;
    Instance inst(pc.in_rate, pc.out_rate, 1, 16, 24, 0);
    ASSERT_EQ(inst.init_result(), SRC_OK);
    std::vector<double> out;
    // Counts input samples across blocks; restarting it would break the sine's phase at each block
    // boundary.
    int64_t n = 0;
    for (int b = 0; b < 200; ++b) {
        std::vector<int32_t> block(SRC_BLOCK_LEN);
        for (auto &v : block) v = static_cast<int32_t>(std::lround(amplitude * std::sin(2 * M_PI * freq_hz * n++ / pc.in_rate)));
        std::vector<uint8_t> bytes;
        ASSERT_EQ(inst.process(block, bytes), SRC_OK);
        // The output is 24 bits and the input 16, so dividing by 256 brings both to one scale.
        for (int32_t v : srctest::decode_output(bytes, 24, 0)) out.push_back(v / 256.0);
    }
    // Skip the settling from silence. The schedule runs slightly fast (its step is rounded
    // down), so the tone is fitted at the rate the chain really produces.
    std::vector<double> steady(out.begin() + out.size() / 4, out.end());
    double out_per_in = static_cast<double>(pc.out_rate) / pc.in_rate;
    if (inst.state().path / 4 != 3) {
        // For 44100 to 48000 this gives 1.088439 rather than the nominal 1.088435. Fitting at the
        // nominal rate would let the phase drift by about 0.05 radian over the steady part,
        // leaving a residual far above the limit below.
        out_per_in = 16777216.0 / (static_cast<double>(inst.state().dsl.step) * SRC_BLOCK_LEN);
        if (inst.state().path % 4 == 0) out_per_in *= 2;
        if (inst.state().path % 4 == 2) out_per_in /= 2;
    }
    double best_res = 0;
    // Cycles per input sample divided by output samples per input sample gives cycles per output
    // sample.
    const double best_amp = tone_amplitude(steady, freq_hz / pc.in_rate / out_per_in, &best_res);
    // Within the passband ripple (about 0.1 dB) of the stages' DC gains.
    EXPECT_NEAR(best_amp / amplitude, pc.gain, 0.012) << pc.name;
    EXPECT_LT(best_res / amplitude, 5e-5) << pc.name;   // all else 86 dB below the tone
}

TEST_P(EveryPath, ChannelsAreIndependent)
{
    const PathCase &pc = GetParam();
    // Channel 1 of a stereo instance equals channel 0 of a mono instance fed the same signal.
    Instance stereo(pc.in_rate, pc.out_rate, 2, 16, 16), mono(pc.in_rate, pc.out_rate, 1, 16, 16);
    ASSERT_EQ(stereo.init_result(), SRC_OK);
    ASSERT_EQ(mono.init_result(), SRC_OK);
    std::mt19937 rng(99);
    for (int b = 0; b < 20; ++b) {
        std::vector<int32_t> st(SRC_BLOCK_LEN * 2), mo(SRC_BLOCK_LEN);
        for (int32_t k = 0; k < SRC_BLOCK_LEN; ++k) {
            // Channel 0 gets noise of its own, so any leakage into channel 1 would break the exact
            // match with the mono instance.
            st[2 * k] = static_cast<int32_t>(rng() % 65536) - 32768;
            st[2 * k + 1] = mo[k] = static_cast<int32_t>(rng() % 65536) - 32768;
        }
        std::vector<uint8_t> so, oo;
        ASSERT_EQ(stereo.process(st, so), SRC_OK);
        ASSERT_EQ(mono.process(mo, oo), SRC_OK);
        const std::vector<int32_t> s = srctest::decode_output(so, 16, 0), m = srctest::decode_output(oo, 16, 0);
        ASSERT_EQ(s.size(), 2 * m.size());
        // Odd positions of the interleaved stereo output are channel 1.
        for (size_t i = 0; i < m.size(); ++i) ASSERT_EQ(s[2 * i + 1], m[i]) << pc.name << " block " << b;
    }
}

// Each of the nine rows runs all three EveryPath tests, so a new row needs a correct path and gain
// as well as its rates.
INSTANTIATE_TEST_SUITE_P(Chain, EveryPath, ::testing::ValuesIn(kPaths),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
