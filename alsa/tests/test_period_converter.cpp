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
using srcstream::Format;


struct Case {
    const char *name;
    zelalsa::Setup setup;
    int32_t stream_in;    // the rates the stream must run at
    int32_t stream_out;
};

std::string case_name(const testing::TestParamInfo<Case> &info) { return info.param.name; }
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

zelalsa::Setup make(uint32_t in_rate, uint32_t out_rate, uint32_t channels, uint32_t in_period, uint32_t out_period,
           Mode mode = Mode::standard, Format in = Format::s16, Format out = Format::s16)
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
    {"s32_in_s16_out", make(44100, 48000, 2, 441, 480, Mode::standard, Format::s32, Format::s16),
     44100, 48000},
    {"s16_in_s32_out", make(48000, 44100, 2, 480, 441, Mode::standard, Format::s16, Format::s32),
     48000, 44100},
    {"s24_both", make(32000, 48000, 2, 100, 150, Mode::standard, Format::s24_32, Format::s24_32), 32000,
     48000},
    {"packed_s24_both", make(44100, 48000, 2, 441, 480, Mode::standard, Format::s24_3, Format::s24_3),
     44100, 48000},
    {"packed_s24_in_s16_out", make(48000, 44100, 1, 480, 441, Mode::standard, Format::s24_3, Format::s16),
     48000, 44100},
    {"fast_packed_s24_period_1000", make(8000, 48000, 2, 1000, 6000, Mode::fast, Format::s24_3, Format::s24_3),
     8000, 48000},
    {"copy_s16_into_s32", make(48000, 48000, 2, 480, 480, Mode::standard, Format::s16, Format::s32), 48000,
     48000},
    {"copy_packed_s24_into_s24", make(96000, 96000, 2, 960, 960, Mode::standard, Format::s24_3, Format::s24_32),
     96000, 96000},
    {"copy_s32_into_s16_dithers", make(48000, 48000, 2, 480, 480, Mode::standard, Format::s32, Format::s16),
     48000, 48000},
    {"fast_copy_48000", make(48000, 48000, 2, 500, 500, Mode::fast), 48000, 48000},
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
    const size_t in_frame = ch * srcstream::bytes_per_sample(c.setup.in_format);
    const size_t out_frame = ch * srcstream::bytes_per_sample(c.setup.out_format);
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
                 {48000, 22050, Mode::standard}, {44100, 48000, Mode::fast}, {8000, 48000, Mode::fast},
                 {48000, 48000, Mode::standard}};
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

// The latency the converter adds is the filters' delay plus what the periods force: the
// frames an input period leaves waiting for an unfinished block at its end, at most
// block - gcd(period, block) of them. Periods of whole blocks wait for none; equal periods
// are copied; fast mode picks a frame length that divides the period where one in 32..128
// does. Each row's bound is literal, and the run must not go short (the priming is
// enough) nor keep more than a few frames that it never needed.
TEST(PeriodConverter, PrimingIsTheFilterDelayAndWhatThePeriodsForce)
{
    const struct {
        const char *what;
        zelalsa::Setup setup;
        int64_t filter_delay, most;   // output frames
    } rows[] = {
        {"44100->48000, whole blocks", make(44100, 48000, 2, 1024, 1114), 22, 24},
        {"44100->48000, 441 frames: up to 127 waiting", make(44100, 48000, 2, 441, 480), 22, 163},
        {"44100->48000, 5512 frames: up to 120 waiting", make(44100, 48000, 2, 5512, 6000), 22, 155},
        {"8000->48000, whole blocks", make(8000, 48000, 1, 256, 1536), 165, 167},
        {"8000->48000, 1000 frames: up to 120 waiting", make(8000, 48000, 1, 1000, 6000), 165, 887},
        {"96000->48000, whole blocks", make(96000, 48000, 2, 1024, 512), 19, 21},
        {"48000->44100 cascade, whole blocks", make(48000, 44100, 2, 1280, 1176), 38, 160},
        {"equal periods", make(48000, 48000, 2, 6000, 6000), 0, 0},
        {"equal periods, 8 channels s32", make(44100, 44100, 8, 441, 441, Mode::standard, Format::s32, Format::s32), 0, 0},
        {"equal periods in two formats: the stream's block", make(44100, 44100, 2, 441, 441, Mode::standard, Format::s16, Format::s32), 0, 129},
        {"fast 44100->48000, 5512 frames (104 a call)", make(44100, 48000, 2, 5512, 6000, Mode::fast), 1, 4},
        {"fast 8000->48000, 1000 frames (125 a call)", make(8000, 48000, 2, 1000, 6000, Mode::fast), 6, 8},
        {"fast 44100->48000, 941 frames: a prime, 32 a call", make(44100, 48000, 2, 941, 1024, Mode::fast), 1, 38},
        {"fast equal periods", make(48000, 48000, 2, 1024, 1024, Mode::fast), 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        PeriodConverter conv;
        std::string why;
        ASSERT_EQ(conv.open(r.setup, why), 0) << why;
        EXPECT_EQ(conv.filter_delay(), r.filter_delay);
        EXPECT_LE(conv.priming(), r.most);
        EXPECT_GE(conv.priming(), r.filter_delay);
        const size_t in_frame = r.setup.channels * srcstream::bytes_per_sample(r.setup.in_format);
        const size_t out_frame = r.setup.channels * srcstream::bytes_per_sample(r.setup.out_format);
        const std::vector<uint8_t> in(r.setup.in_period * in_frame, 0x11);
        std::vector<uint8_t> out(r.setup.out_period * out_frame);
        // Every phase of the periods against the blocks, three times over.
        const uint32_t periods = std::max<uint32_t>(3 * SRC_BLOCK_LEN, 200 * SRC_BLOCK_LEN / r.setup.in_period);
        for (uint32_t p = 0; p < periods; ++p) conv.convert(in.data(), r.setup.in_period, out.data(), r.setup.out_period);
        EXPECT_EQ(conv.short_frames(), 0u);
        EXPECT_LE(conv.spare_frames(), 4);
    }
}

// After reset the converter starts over: the same input gives the same output again.
TEST(PeriodConverter, ResetStartsANewStream)
{
    PeriodConverter conv;
    std::string why;
    const zelalsa::Setup s = make(44100, 48000, 2, 941, 1024);
    ASSERT_EQ(conv.open(s, why), 0) << why;
    const std::vector<uint8_t> input = zeltest::test_signal(20 * 941, 2, Format::s16, 44100);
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

// Equal periods in one format are copied byte for byte, whatever bits the format's
// converter would drop (the top byte of S24 in 32 bits, the low byte of S32), with no
// delay; in two formats they go through the stream, which converts them.
TEST(PeriodConverter, EqualPeriodsInOneFormatAreCopiedAsTheyAre)
{
    for (const Format f : {Format::s16, Format::s24_3, Format::s24_32, Format::s32}) {
        SCOPED_TRACE(srcstream::format_name(f));
        PeriodConverter conv;
        std::string why;
        ASSERT_EQ(conv.open(make(48000, 48000, 3, 48, 48, Mode::standard, f, f), why), 0) << why;
        EXPECT_TRUE(conv.pass_through());
        EXPECT_EQ(conv.priming(), 0);
        std::vector<uint8_t> in(48 * 3 * srcstream::bytes_per_sample(f)), out(in.size());
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37 + 11);
        conv.convert(in.data(), 48, out.data(), 48);
        EXPECT_EQ(out, in);
    }
    PeriodConverter conv;
    std::string why;
    ASSERT_EQ(conv.open(make(48000, 48000, 2, 48, 48, Mode::standard, Format::s16, Format::s32), why), 0) << why;
    EXPECT_FALSE(conv.pass_through());
}

// A period that finds the FIFO short (here: periods with no input after a few whole
// ones) gives the frames the FIFO had, then silence for the rest of the period, and
// counts the silence.
TEST(PeriodConverter, AShortFifoEndsThePeriodInSilence)
{
    const zelalsa::Setup s = make(44100, 48000, 2, 441, 480);
    PeriodConverter conv;
    std::string why;
    ASSERT_EQ(conv.open(s, why), 0) << why;
    const std::vector<uint8_t> input = zeltest::test_signal(4 * 441, 2, Format::s16, 44100);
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

}  // namespace
