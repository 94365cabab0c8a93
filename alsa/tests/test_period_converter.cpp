// The period converter on its own: what alsa-lib's rate PCM sees of it, period by period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alsa_test_support.h"
#include "period_converter.h"

namespace {

using zelalsa::Mode;
using zelalsa::PeriodConverter;
using zelalsa::SampleFormat;


struct Case {
    const char *name;
    zelalsa::Setup setup;
    int32_t stream_in;    // the rates the stream must run at
    int32_t stream_out;
};

std::string case_name(const testing::TestParamInfo<Case> &info) { return info.param.name; }
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

zelalsa::Setup make(uint32_t in_rate, uint32_t out_rate, uint32_t channels, uint32_t in_period, uint32_t out_period,
           Mode mode = Mode::standard, SampleFormat in = SampleFormat::s16, SampleFormat out = SampleFormat::s16)
{
    zelalsa::Setup s;
    s.in_rate = in_rate;
    s.out_rate = out_rate;
    s.channels = channels;
    s.in_period = in_period;
    s.out_period = out_period;
    s.mode = mode;
    s.in_format = in;
    s.out_format = out;
    return s;
}

const Case kCases[] = {
    {"up_44100_48000_exact_periods", make(44100, 48000, 2, 441, 480), 44100, 48000},
    {"up_44100_48000_odd_period_941", make(44100, 48000, 2, 941, 1024), 44227, 48128},
    {"up_44100_48000_period_1024", make(44100, 48000, 2, 1024, 1114), 44032, 47902},
    {"down_48000_44100", make(48000, 44100, 2, 960, 882), 48000, 44100},
    {"down_96000_48000_small_periods", make(96000, 48000, 1, 64, 32), 96000, 48000},
    {"up_8000_48000_mono", make(8000, 48000, 1, 80, 480), 8000, 48000},
    {"down_48000_8000", make(48000, 8000, 2, 1200, 200), 48000, 8000},
    {"down_192000_176400", make(192000, 176400, 2, 1920, 1764), 192000, 176400},
    {"copy_48000", make(48000, 48000, 2, 512, 512), 48000, 48000},
    {"eight_channels", make(44100, 48000, 8, 441, 480), 44100, 48000},
    {"fast_44100_48000_odd", make(44100, 48000, 2, 941, 1024, Mode::fast), 44227, 48128},
    {"fast_48000_32000", make(48000, 32000, 2, 333, 222, Mode::fast), 48000, 32000},
    {"s32_in_s16_out", make(44100, 48000, 2, 441, 480, Mode::standard, SampleFormat::s32, SampleFormat::s16),
     44100, 48000},
    {"s16_in_s32_out", make(48000, 44100, 2, 480, 441, Mode::standard, SampleFormat::s16, SampleFormat::s32),
     48000, 44100},
    {"s24_both", make(32000, 48000, 2, 100, 150, Mode::standard, SampleFormat::s24, SampleFormat::s24), 32000,
     48000},
};

class PeriodRuns : public testing::TestWithParam<Case> {};

// Period after period for four seconds: no period finds the FIFO short, the FIFO never
// holds more than its priming and one period's conversion, and the output is the
// priming's silence followed by exactly what the streaming layer makes of the same input
// at the same rates, in the same mode.
TEST_P(PeriodRuns, MatchesTheStreamAfterThePrimingAndStaysBounded)
{
    const Case &c = GetParam();
    PeriodConverter conv;
    std::string why;
    ASSERT_EQ(conv.open(c.setup, why), 0) << why;
    EXPECT_EQ(conv.stream_in_rate(), c.stream_in);
    EXPECT_EQ(conv.stream_out_rate(), c.stream_out);

    const uint32_t ch = c.setup.channels;
    const size_t periods = 4 * c.setup.in_rate / c.setup.in_period;
    const std::vector<uint8_t> input =
        zeltest::test_signal(periods * c.setup.in_period, ch, c.setup.in_format, c.setup.in_rate);
    const size_t in_frame = ch * zelalsa::sample_bytes(c.setup.in_format);
    const size_t out_frame = ch * zelalsa::sample_bytes(c.setup.out_format);
    std::vector<uint8_t> output(periods * c.setup.out_period * out_frame, 0xEE);
    for (size_t p = 0; p < periods; ++p) {
        conv.convert(input.data() + p * c.setup.in_period * in_frame, c.setup.in_period,
                     output.data() + p * c.setup.out_period * out_frame, c.setup.out_period);
    }
    EXPECT_EQ(conv.short_frames(), 0u);
    EXPECT_GE(conv.spare_frames(), 0);
    EXPECT_LE(conv.max_fifo_frames(),
              conv.priming() + static_cast<int64_t>(std::ceil(c.setup.in_period * double(c.stream_out) / c.stream_in)) + 1);
    EXPECT_LE(conv.fifo_frames(), conv.priming() + 1);

    const std::vector<uint8_t> expected = zeltest::reference(c.setup, c.stream_in, c.stream_out, input);
    const size_t prime = static_cast<size_t>(conv.priming()) * out_frame;
    ASSERT_GT(output.size(), prime);
    EXPECT_TRUE(std::all_of(output.begin(), output.begin() + prime, [](uint8_t b) { return b == 0; }));
    const size_t compared = output.size() - prime;
    ASSERT_GE(expected.size(), compared);
    EXPECT_EQ(zeltest::first_difference(output.data() + prime, expected.data(), compared, out_frame), -1);
}

INSTANTIATE_TEST_SUITE_P(Periods, PeriodRuns, testing::ValuesIn(kCases), case_name);

// Every period size alsa-lib may choose: none runs short. The output
// side's period is the input's carried over at the nominal rates, rounded, as alsa-lib
// links the two through the period time.
TEST(PeriodConverter, NoPeriodSizeRunsShort)
{
    const struct {
        uint32_t in_rate, out_rate;
        Mode mode;
    } pairs[] = {{44100, 48000, Mode::standard}, {48000, 44100, Mode::standard}, {16000, 48000, Mode::standard},
                 {48000, 22050, Mode::standard}, {44100, 48000, Mode::fast}};
    for (const auto &pr : pairs) {
        for (uint32_t in_period = 1; in_period <= 1500; in_period += in_period < 140 ? 1 : 37) {
            const uint32_t out_period = static_cast<uint32_t>(std::lround(double(in_period) * pr.out_rate / pr.in_rate));
            if (out_period == 0) continue;
            zelalsa::Setup s = make(pr.in_rate, pr.out_rate, 2, in_period, out_period, pr.mode);
            PeriodConverter conv;
            std::string why;
            if (conv.open(s, why) != 0) continue;   // a ratio no pair of rates has
            const std::vector<uint8_t> in(static_cast<size_t>(in_period) * 4, 0x11);
            std::vector<uint8_t> out(static_cast<size_t>(out_period) * 4);
            // A hundred blocks' worth, or twenty periods: every phase of the periods against the blocks.
            const uint32_t periods = std::max<uint32_t>(20, 100 * SRC_BLOCK_LEN / in_period);
            for (uint32_t p = 0; p < periods; ++p) conv.convert(in.data(), in_period, out.data(), out_period);
            ASSERT_EQ(conv.short_frames(), 0u) << pr.in_rate << " -> " << pr.out_rate << ", periods " << in_period
                                               << " -> " << out_period;
            ASSERT_LE(conv.fifo_frames(), conv.priming() + 1);
        }
    }
}

// After reset the converter starts over: the same input gives the same output again.
TEST(PeriodConverter, ResetStartsANewStream)
{
    PeriodConverter conv;
    std::string why;
    const zelalsa::Setup s = make(44100, 48000, 2, 941, 1024);
    ASSERT_EQ(conv.open(s, why), 0) << why;
    const std::vector<uint8_t> input = zeltest::test_signal(20 * 941, 2, SampleFormat::s16, 44100);
    auto run = [&](size_t periods) {
        std::vector<uint8_t> out(periods * 1024 * 4);
        for (size_t p = 0; p < periods; ++p) conv.convert(&input[p * 941 * 4], 941, &out[p * 1024 * 4], 1024);
        return out;
    };
    const std::vector<uint8_t> first = run(20);
    conv.reset();
    EXPECT_EQ(conv.fifo_frames(), conv.priming());
    const std::vector<uint8_t> short_run = run(7);   // dropped after seven periods
    conv.reset();
    EXPECT_EQ(run(20), first);
    EXPECT_TRUE(std::equal(short_run.begin(), short_run.end(), first.begin()));
}

TEST(PeriodConverter, FrameCountsFollowThePeriods)
{
    const struct {
        uint32_t in_period, out_period;
    } periods[] = {{441, 480}, {941, 1024}, {1024, 1114}, {960, 882}, {64, 32}, {80, 480}, {1, 1}};
    for (const auto &p : periods) {
        SCOPED_TRACE(testing::Message() << p.in_period << " -> " << p.out_period);
        PeriodConverter conv;
        std::string why;
        ASSERT_EQ(conv.open(make(44100, 48000, 2, p.in_period, p.out_period), why), 0) << why;
        EXPECT_EQ(conv.output_frames(p.in_period), p.out_period);
        EXPECT_EQ(conv.input_frames(p.out_period), p.in_period);
        EXPECT_EQ(conv.output_frames(0), 0u);
        EXPECT_EQ(conv.input_frames(0), 0u);
        EXPECT_EQ(conv.output_frames(1000 * uint64_t{p.in_period}), 1000 * uint64_t{p.out_period});
        // Within a period (alsa-lib's pointer arithmetic on a partial period): rounded to
        // the nearest frame, never decreasing, never past the period.
        uint64_t last = 0;
        for (uint32_t f = 0; f <= p.out_period; ++f) {
            const uint64_t in = conv.input_frames(f);
            EXPECT_LE(std::llabs(static_cast<long long>(2 * in * p.out_period) -
                                 static_cast<long long>(2 * uint64_t{f} * p.in_period)),
                      static_cast<long long>(p.out_period));
            EXPECT_GE(in, last);
            EXPECT_LE(in, p.in_period);
            last = in;
        }
    }
}

TEST(PeriodConverter, RefusesWhatTheLibraryCannotRun)
{
    const struct {
        const char *what;
        zelalsa::Setup setup;
    } bad[] = {
        {"no channels", make(44100, 48000, 0, 441, 480)},
        {"nine channels", make(44100, 48000, 9, 441, 480)},
        {"input rate below 8000", make(4000, 48000, 2, 40, 480)},
        {"output rate above 192000", make(48000, 384000, 2, 480, 3840)},
        {"periods of a ratio beyond 24", make(8000, 192000, 2, 1, 25)},
        {"empty period", make(44100, 48000, 2, 0, 480)},
        {"output rate below 8000, periods of a ratio in range", make(48000, 4000, 2, 256, 21)},
    };
    for (const auto &b : bad) {
        PeriodConverter conv;
        std::string why;
        EXPECT_EQ(conv.open(b.setup, why), -EINVAL) << b.what;
        EXPECT_FALSE(why.empty()) << b.what;
    }
}

// The 24-bit formats: S32 converts its top 24 bits, S24 its low 24 bits whatever the top
// byte holds, and both give the library's 24-bit result in their own place.
TEST(PeriodConverter, TwentyFourBitFormatsTakeAndGiveTheirOwnBits)
{
    const uint32_t frames = 48 * 50;
    std::vector<int32_t> words(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        words[i] = static_cast<int32_t>(std::lround(6000000.0 * std::sin(0.05 * i)));
    }
    auto run = [&](SampleFormat in_f, SampleFormat out_f, const std::vector<int32_t> &in) {
        PeriodConverter conv;
        std::string why;
        EXPECT_EQ(conv.open(make(48000, 48000, 1, 48, 48, Mode::standard, in_f, out_f), why), 0) << why;
        std::vector<int32_t> out(frames);
        for (uint32_t p = 0; p < frames / 48; ++p) conv.convert(&in[p * 48], 48, &out[p * 48], 48);
        return out;
    };
    std::vector<int32_t> s32(frames), s24_dirty(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        s32[i] = static_cast<int32_t>(static_cast<uint32_t>(words[i]) << 8) | 0x5A;    // low byte ignored
        s24_dirty[i] = static_cast<int32_t>((static_cast<uint32_t>(words[i]) & 0xFFFFFF) | 0xA5000000u);
    }
    const std::vector<int32_t> from_s24 = run(SampleFormat::s24, SampleFormat::s24, s24_dirty);
    const std::vector<int32_t> from_s32 = run(SampleFormat::s32, SampleFormat::s32, s32);
    // 48000 -> 48000 copies: the samples come back where they were, after the priming.
    PeriodConverter probe;
    std::string why;
    ASSERT_EQ(probe.open(make(48000, 48000, 1, 48, 48, Mode::standard, SampleFormat::s24, SampleFormat::s24), why), 0);
    const uint32_t prime = static_cast<uint32_t>(probe.priming());
    for (uint32_t i = prime; i < frames; ++i) {
        ASSERT_EQ(from_s24[i], words[i - prime]) << i;
        ASSERT_EQ(from_s32[i], static_cast<int32_t>(static_cast<uint32_t>(words[i - prime]) << 8)) << i;
    }
}

}  // namespace

// A period that finds the FIFO short (here: periods with no input after a few whole
// ones) gives the frames the FIFO had, then silence for the rest of the period, and
// counts the silence.
TEST(PeriodConverter, AShortFifoEndsThePeriodInSilence)
{
    const zelalsa::Setup s = make(44100, 48000, 2, 441, 480);
    PeriodConverter conv;
    std::string why;
    ASSERT_EQ(conv.open(s, why), 0) << why;
    const std::vector<uint8_t> input = zeltest::test_signal(4 * 441, 2, SampleFormat::s16, 44100);
    std::vector<uint8_t> out(480 * 4);
    for (int p = 0; p < 4; ++p) conv.convert(&input[p * 441 * 4], 441, out.data(), 480);
    ASSERT_EQ(conv.short_frames(), 0u);
    uint64_t silence = 0;
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(testing::Message() << "starved period " << p);
        const size_t have = std::min<size_t>(static_cast<size_t>(conv.fifo_frames()), 480);
        std::fill(out.begin(), out.end(), uint8_t{0xEE});
        conv.convert(input.data(), 0, out.data(), 480);
        silence += 480 - have;
        EXPECT_EQ(conv.short_frames(), silence);
        // The frames it had carry the tones; the rest is silence, nothing left unwritten.
        const auto end_of_sound = out.begin() + static_cast<std::ptrdiff_t>(4 * have);
        EXPECT_TRUE(std::none_of(out.begin(), end_of_sound, [](uint8_t b) { return b == 0xEE; }));
        EXPECT_EQ(have > 0, std::any_of(out.begin(), end_of_sound, [](uint8_t b) { return b != 0; }));
        EXPECT_TRUE(std::all_of(end_of_sound, out.end(), [](uint8_t b) { return b == 0; }));
    }
    EXPECT_GT(silence, 480u);
}
