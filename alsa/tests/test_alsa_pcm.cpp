// The module inside alsa-lib: rate PCMs over file PCMs over null (no sound card), driven
// through the API, through aplay and through arecord, and its entry points called the
// way alsa-lib calls them for each protocol version.
#include <alsa/asoundlib.h>
#include <alsa/pcm_rate.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "alsa_test_support.h"
#include "period_converter.h"

namespace {

using zelalsa::Mode;
using srcstream::Format;

std::string g_dir;      // scratch folder of this process
std::string g_errors;   // what alsa-lib reported through its error handler

void collect_error(const char *file, int line, const char *function, int err, const char *fmt, ...)
{
    (void)file;
    (void)line;
    (void)function;
    (void)err;
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    g_errors += text;
    g_errors += '\n';
}

std::string path(const char *name) { return g_dir + "/" + name; }

std::vector<uint8_t> read_file(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

[[maybe_unused]] void write_file(const std::string &name, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(name, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The configuration: playback into DIR/out.raw and capture from DIR/in.raw, at the slave
// rates and formats the tests need.
void write_config()
{
    std::string c = "pcm.zel_null { type null }\n"
                    "pcm.zel_out { type file slave.pcm \"zel_null\" file \"" + path("out.raw") +
                    "\" format \"raw\" }\n"
                    "pcm.zel_in { type file slave.pcm \"zel_null\" file \"/dev/null\" infile \"" +
                    path("in.raw") + "\" format \"raw\" }\n";
    const struct {
        const char *name, *slave, *converter, *format;
        unsigned rate;
    } pcms[] = {
        {"zel_play_48k", "zel_out", "zel", "S16_LE", 48000},
        {"zel_play_44k", "zel_out", "zel", "S16_LE", 44100},
        {"zel_play_fast_48k", "zel_out", "zel_fast", "S16_LE", 48000},
        {"zel_play_s32_44k", "zel_out", "zel", "S32_LE", 44100},
        {"zel_play_s32_48k", "zel_out", "zel", "S32_LE", 48000},
        {"zel_play_4k", "zel_out", "zel", "S16_LE", 4000},
        {"zel_play_s24_3_48k", "zel_out", "zel", "S24_3LE", 48000},
        {"zel_capture_48k", "zel_in", "zel", "S16_LE", 48000},
    };
    for (const auto &p : pcms) {
        c += std::string("pcm.") + p.name + " { type rate slave { pcm \"" + p.slave + "\" rate " +
             std::to_string(p.rate) + " format " + p.format + " } converter \"" + p.converter + "\" }\n";
    }
    // plug with the module as every rate PCM's converter, as the README recommends.
    c += "defaults.pcm.rate_converter \"zel\"\n"
         "pcm.zel_plug_48k { type plug slave { pcm \"zel_out\" rate 48000 format S16_LE } }\n";
    std::ofstream(path("asound.conf")) << c;
}

class AlsaPcm : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/zel_alsa_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_dir = tmpl;
        write_config();
        setenv("ALSA_CONFIG_PATH", path("asound.conf").c_str(), 1);
        setenv("ALSA_PLUGIN_DIR", ZEL_ALSA_MODULE_DIR, 1);
        snd_lib_error_set_handler(collect_error);
    }
    static void TearDownTestSuite()
    {
        snd_config_update_free_global();
        for (const char *f : {"asound.conf", "out.raw", "in.raw", "in.wav", "rec.raw", "log.txt"}) {
            unlink(path(f).c_str());
        }
        rmdir(g_dir.c_str());
    }
    void SetUp() override
    {
        g_errors.clear();
        unlink(path("out.raw").c_str());
    }
};

// What the converter's dump says of itself.
struct Dump {
    uint32_t in_period = 0, out_period = 0;
    long long priming = -1;
};

Dump parse_dump(const std::string &text)
{
    Dump d;
    const size_t at = text.find("FIFO latency: ");
    if (at != std::string::npos) {
        std::sscanf(text.c_str() + at, "FIFO latency: %lld frames", &d.priming);
        const size_t p = text.find("periods ", at);
        if (p != std::string::npos) std::sscanf(text.c_str() + p, "periods %u -> %u", &d.in_period, &d.out_period);
    }
    return d;
}

// One step of a playback: write frames, or pause and resume, or drop and prepare.
struct Step {
    enum Kind { write, pause, restart } kind;
    size_t frames;
};

struct Playback {
    int rc = 0;          // of the first call that failed, else 0
    std::string dump;
};

Playback play(const char *name, snd_pcm_format_t format, unsigned rate, unsigned channels,
              snd_pcm_uframes_t period, const std::vector<uint8_t> &data, const std::vector<Step> &steps)
{
    Playback r;
    snd_pcm_t *pcm = nullptr;
    if ((r.rc = snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, 0)) < 0) return r;
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_any(pcm, hw);
    snd_pcm_uframes_t buffer = 4 * period;
    if ((r.rc = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (r.rc = snd_pcm_hw_params_set_format(pcm, hw, format)) < 0 ||
        (r.rc = snd_pcm_hw_params_set_channels(pcm, hw, channels)) < 0 ||
        (r.rc = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0 ||
        (r.rc = snd_pcm_hw_params_set_period_size(pcm, hw, period, 0)) < 0 ||
        (r.rc = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer)) < 0 ||
        (r.rc = snd_pcm_hw_params(pcm, hw)) < 0) {
        snd_pcm_close(pcm);
        return r;
    }
    snd_output_t *out;
    snd_output_buffer_open(&out);
    snd_pcm_dump(pcm, out);
    char *text;
    snd_output_buffer_string(out, &text);
    r.dump = text;
    snd_output_close(out);

    const size_t frame = static_cast<size_t>(snd_pcm_format_physical_width(format)) / 8 * channels;
    size_t at = 0;
    for (const Step &s : steps) {
        if (s.kind == Step::write) {
            for (size_t done = 0; done < s.frames;) {
                const snd_pcm_sframes_t n = snd_pcm_writei(pcm, &data[(at + done) * frame], s.frames - done);
                if (n < 0) {
                    r.rc = static_cast<int>(n);
                    snd_pcm_close(pcm);
                    return r;
                }
                done += static_cast<size_t>(n);
            }
            at += s.frames;
        } else if (s.kind == Step::pause) {
            if ((r.rc = snd_pcm_pause(pcm, 1)) < 0 || (r.rc = snd_pcm_pause(pcm, 0)) < 0) break;
        } else {
            if ((r.rc = snd_pcm_drop(pcm)) < 0 || (r.rc = snd_pcm_prepare(pcm)) < 0) break;
        }
    }
    if (r.rc == 0) r.rc = snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return r;
}

// The output of one stream of `frames` input frames that alsa-lib committed in full
// periods (drained: plus the converted part of the last one): the priming's silence, then
// what the streaming layer gives for the same input at the rates the periods set.
void expect_stream(const uint8_t *got, size_t got_frames, const zelalsa::Setup &setup, long long priming,
                   const std::vector<uint8_t> &input)
{
    int32_t in_rate = 0, out_rate = 0;
    ASSERT_TRUE(zelalsa::stream_rates(setup, in_rate, out_rate));
    const std::vector<uint8_t> expected = zeltest::reference(setup, in_rate, out_rate, input);
    const size_t frame = setup.channels * srcstream::bytes_per_sample(setup.out_format);
    const size_t prime = static_cast<size_t>(priming) * frame;
    ASSERT_GT(got_frames * frame, prime);
    EXPECT_TRUE(std::all_of(got, got + prime, [](uint8_t b) { return b == 0; }));
    const size_t compared = got_frames * frame - prime;
    ASSERT_GE(expected.size(), compared);
    EXPECT_EQ(zeltest::first_difference(got + prime, expected.data(), compared, frame), -1);
}

struct PlayCase {
    const char *name;
    const char *pcm;
    unsigned rate, channels, out_rate;
    snd_pcm_uframes_t period;
    Mode mode;
    Format out_format;
    Format in_format = Format::s16;
};

snd_pcm_format_t alsa_format(Format f)
{
    return f == Format::s16 ? SND_PCM_FORMAT_S16_LE : f == Format::s24_32 ? SND_PCM_FORMAT_S24_LE
           : f == Format::s24_3 ? SND_PCM_FORMAT_S24_3LE : SND_PCM_FORMAT_S32_LE;
}

void PrintTo(const PlayCase &c, std::ostream *os) { *os << c.name; }

class Plays : public AlsaPcm, public testing::WithParamInterface<PlayCase> {};

TEST_P(Plays, TheStreamAfterThePriming)
{
    const PlayCase &c = GetParam();
    const size_t frames = 2 * c.rate + 77;
    const std::vector<uint8_t> input = zeltest::test_signal(frames, c.channels, c.in_format, c.rate);
    // Chunks that never line up with a period.
    std::vector<Step> steps;
    for (size_t at = 0; at < frames; at += 1000) steps.push_back({Step::write, std::min<size_t>(1000, frames - at)});
    const Playback r = play(c.pcm, alsa_format(c.in_format), c.rate, c.channels, c.period, input, steps);
    ASSERT_EQ(r.rc, 0) << snd_strerror(r.rc) << "\n" << g_errors;
    const Dump d = parse_dump(r.dump);
    ASSERT_GE(d.priming, 0) << r.dump;
    EXPECT_EQ(d.in_period, c.period);

    zelalsa::Setup s;
    s.in_rate = c.rate;
    s.out_rate = c.out_rate;
    s.channels = c.channels;
    s.in_period = d.in_period;
    s.out_period = d.out_period;
    s.mode = c.mode;
    s.in_format = c.in_format;
    s.out_format = c.out_format;
    zelalsa::PeriodConverter counts;
    std::string why;
    ASSERT_EQ(counts.open(s, why), 0) << why;
    // Whole periods, then drain's share of the last one.
    const size_t out_frames = frames / d.in_period * d.out_period + counts.output_frames(frames % d.in_period);
    const std::vector<uint8_t> got = read_file(path("out.raw"));
    const size_t frame = c.channels * srcstream::bytes_per_sample(c.out_format);
    ASSERT_EQ(got.size(), out_frames * frame);
    EXPECT_LE(std::fabs(double(out_frames) - double(frames) * d.out_period / d.in_period), 1.0);
    expect_stream(got.data(), out_frames, s, d.priming, input);

    if (c.channels == 8) {
        // Each output channel carries its own input channel's tone (300 + 700 c Hz), seen
        // through a tenth of a second: wide enough a bin for the periods' ratio, which
        // moves the tones by a fraction of a hertz.
        const size_t from = static_cast<size_t>(d.priming) + 1000, to = from + c.out_rate / 10;
        ASSERT_LE(to, out_frames);
        for (unsigned ch = 0; ch < 8; ++ch) {
            double best = 0;
            unsigned best_tone = 99;
            for (unsigned tone = 0; tone < 8; ++tone) {
                double re = 0, im = 0;
                for (size_t f = from; f < to; ++f) {
                    int16_t v;
                    std::memcpy(&v, &got[(f * 8 + ch) * 2], 2);
                    const double w = 2 * M_PI * (300.0 + 700.0 * tone) * f / c.out_rate;
                    re += v * std::cos(w);
                    im += v * std::sin(w);
                }
                if (re * re + im * im > best) {
                    best = re * re + im * im;
                    best_tone = tone;
                }
            }
            EXPECT_EQ(best_tone, ch);
        }
    }
}

const PlayCase kPlayCases[] = {
    {"up_44100_48000_exact_periods", "zel_play_48k", 44100, 2, 48000, 441, Mode::standard, Format::s16},
    {"up_44100_48000_odd_period_941", "zel_play_48k", 44100, 2, 48000, 941, Mode::standard, Format::s16},
    {"fast_44100_48000_odd_period_941", "zel_play_fast_48k", 44100, 2, 48000, 941, Mode::fast, Format::s16},
    {"up_8000_48000_mono", "zel_play_48k", 8000, 1, 48000, 160, Mode::standard, Format::s16},
    {"down_48000_44100_into_s32", "zel_play_s32_44k", 48000, 2, 44100, 480, Mode::standard, Format::s32},
    {"eight_channels", "zel_play_48k", 44100, 8, 48000, 512, Mode::standard, Format::s16},
    // Packed 24-bit reaches the module as it is: the output is the stream's 24-bit one.
    {"packed_s24_44100_48000", "zel_play_s24_3_48k", 44100, 2, 48000, 441, Mode::standard, Format::s24_3,
     Format::s24_3},
    {"equal_rates_copied", "zel_play_48k", 48000, 2, 48000, 480, Mode::standard, Format::s16},
};

INSTANTIATE_TEST_SUITE_P(Pcm, Plays, testing::ValuesIn(kPlayCases),
                         [](const testing::TestParamInfo<PlayCase> &i) { return std::string(i.param.name); });

// A pause in mid-stream changes nothing; drop and prepare end a stream and start the
// next one, primed again: each stream's committed periods are exactly its own output.
TEST_F(AlsaPcm, PauseDropAndPrepareLoseOrRepeatNoFrame)
{
    const unsigned period = 941;
    const std::vector<size_t> cycles = {8000, 4000, 7000};
    size_t total = 0;
    for (size_t n : cycles) total += n;
    const std::vector<uint8_t> input = zeltest::test_signal(total, 2, Format::s16, 44100);
    const std::vector<Step> steps = {{Step::write, 5000}, {Step::pause, 0},   {Step::write, 3000},
                                     {Step::restart, 0},  {Step::write, 4000}, {Step::restart, 0},
                                     {Step::write, 7000}};
    const Playback r = play("zel_play_48k", SND_PCM_FORMAT_S16_LE, 44100, 2, period, input, steps);
    ASSERT_EQ(r.rc, 0) << snd_strerror(r.rc) << "\n" << g_errors;
    const Dump d = parse_dump(r.dump);
    ASSERT_EQ(d.in_period, period);

    zelalsa::Setup s;
    s.in_period = d.in_period;
    s.out_period = d.out_period;
    zelalsa::PeriodConverter counts;
    std::string why;
    ASSERT_EQ(counts.open(s, why), 0) << why;
    const std::vector<uint8_t> got = read_file(path("out.raw"));
    size_t in_at = 0, out_at = 0;
    for (size_t i = 0; i < cycles.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "stream " << i);
        const bool drained = i + 1 == cycles.size();
        // Dropped: only whole periods were committed; drained: the last one's share too.
        const size_t n = cycles[i];
        const size_t frames = n / period * d.out_period + (drained ? counts.output_frames(n % period) : 0);
        ASSERT_GE(got.size(), (out_at + frames) * 4);
        const std::vector<uint8_t> own(input.begin() + static_cast<long>(in_at * 4),
                                       input.begin() + static_cast<long>((in_at + n) * 4));
        expect_stream(&got[out_at * 4], frames, s, d.priming, own);
        in_at += n;
        out_at += frames;
    }
    EXPECT_EQ(got.size(), out_at * 4);
}

// What the module cannot convert, alsa-lib refuses at hw_params with the module's reason.
TEST_F(AlsaPcm, RefusesWhatTheLibraryCannotConvert)
{
    const std::vector<uint8_t> input(4 * 1024);
    g_errors.clear();
    const Playback r = play("zel_play_48k", SND_PCM_FORMAT_S16_LE, 44100, 9, 256, input, {{Step::write, 256}});
    EXPECT_EQ(r.rc, -EINVAL);
    EXPECT_NE(g_errors.find("channel count outside 1..8"), std::string::npos) << g_errors;
    // Outside 4000..768000 Hz, and in a format that is not linear PCM, the rate PCM itself
    // offers nothing (the module's supported rates; alsa-lib's formats).
    for (unsigned rate : {2000u, 800000u}) {
        EXPECT_LT(play("zel_play_48k", SND_PCM_FORMAT_S16_LE, rate, 2, 256, input, {}).rc, 0) << rate;
    }
    EXPECT_LT(play("zel_play_48k", SND_PCM_FORMAT_FLOAT_LE, 44100, 2, 256, input, {}).rc, 0);
}

// Rates the library does not run play through alsa-lib's linear interpolation, and the
// dump says so: plug over the module plays 4000 and 384000 Hz, and a rate PCM whose slave
// runs at 4000 Hz plays too. Formats the module does not take, plug converts first.
TEST_F(AlsaPcm, RatesBeyondTheLibraryPlayThroughLinearInterpolation)
{
    const struct {
        const char *pcm;
        unsigned rate, out_rate;
        snd_pcm_format_t format;
    } cases[] = {{"zel_plug_48k", 4000, 48000, SND_PCM_FORMAT_S16_LE},
                 {"zel_plug_48k", 384000, 48000, SND_PCM_FORMAT_S16_LE},
                 {"zel_play_4k", 48000, 4000, SND_PCM_FORMAT_S16_LE},
                 {"zel_plug_48k", 44100, 48000, SND_PCM_FORMAT_FLOAT_LE}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pcm << " at " << c.rate << " Hz, " << snd_pcm_format_name(c.format));
        unlink(path("out.raw").c_str());
        const size_t frames = c.rate / 2;
        const size_t period = c.rate / 100;
        const std::vector<uint8_t> input(frames * 2 * snd_pcm_format_physical_width(c.format) / 8);
        const Playback r = play(c.pcm, c.format, c.rate, 2, period, input, {{Step::write, frames}});
        ASSERT_EQ(r.rc, 0) << snd_strerror(r.rc) << "\n" << g_errors;
        const bool linear = c.rate < 8000 || c.rate > 192000 || c.out_rate < 8000;
        EXPECT_EQ(r.dump.find("linear interpolation instead") != std::string::npos, linear) << r.dump;
        const double out_frames = double(read_file(path("out.raw")).size()) / 4;
        EXPECT_NEAR(out_frames, double(frames) * c.out_rate / c.rate, double(c.out_rate) / 100 + 1);
    }
}

#ifdef ZEL_APLAY
// A canonical WAV file of 16- or 32-bit PCM.
void write_wav(const std::string &name, const std::vector<uint8_t> &data, unsigned rate, unsigned channels,
               unsigned bits)
{
    std::string h;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h += static_cast<char>(v >> (8 * i)); };
    auto u16 = [&](uint16_t v) { h += static_cast<char>(v); h += static_cast<char>(v >> 8); };
    h += "RIFF";
    u32(static_cast<uint32_t>(36 + data.size()));
    h += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(static_cast<uint16_t>(channels * bits / 8));
    u16(static_cast<uint16_t>(bits));
    h += "data";
    u32(static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> file(h.begin(), h.end());
    file.insert(file.end(), data.begin(), data.end());
    write_file(name, file);
}

// A tool of alsa-utils with the test configuration; its messages go to log.txt.
int run_tool(const std::string &args, std::string &log)
{
    const std::string cmd = std::string(ZEL_TOOL_ENV) + args + " > " + path("log.txt") + " 2>&1";
    const int rc = std::system(cmd.c_str());
    const std::vector<uint8_t> text = read_file(path("log.txt"));
    log.assign(text.begin(), text.end());
    return rc;
}

// aplay plays a WAV file through the module: the raw file at the slave's rate is the
// stream after the priming, and a sweep from 96000 Hz loses what lies above 24000 Hz as
// the streaming layer does.
TEST_F(AlsaPcm, AplayPlaysAWavAtTheSlaveRate)
{
    const struct {
        const char *pcm;
        unsigned rate, out_rate, bits, period;
        bool sweep;
    } cases[] = {{"zel_play_48k", 44100, 48000, 16, 941, false}, {"zel_play_s32_48k", 96000, 48000, 32, 1920, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pcm);
        const size_t frames = 3 * c.rate / 2;
        const Format in_format = c.bits == 16 ? Format::s16 : Format::s32;
        std::vector<uint8_t> input = zeltest::test_signal(frames, 2, in_format, c.rate);
        if (c.sweep) {
            // 0 to 47000 Hz, linear in time, at half scale on both channels.
            for (size_t f = 0; f < frames; ++f) {
                const double t = double(f) / c.rate, T = double(frames) / c.rate;
                const int32_t v = static_cast<int32_t>(std::lround(0.5 * 8388607 * std::sin(M_PI * 47000 * t * t / T)));
                const uint32_t w = static_cast<uint32_t>(v) << 8;
                std::memcpy(&input[8 * f], &w, 4);
                std::memcpy(&input[8 * f + 4], &w, 4);
            }
        }
        write_wav(path("in.wav"), input, c.rate, 2, c.bits);
        std::string log;
        ASSERT_EQ(run_tool(std::string(ZEL_APLAY) + " -v -D " + c.pcm + " --period-size=" + std::to_string(c.period) +
                               " --buffer-size=" + std::to_string(4 * c.period) + " " + path("in.wav"),
                           log),
                  0)
            << log;
        const Dump d = parse_dump(log);
        ASSERT_EQ(d.in_period, c.period) << log;
        zelalsa::Setup s;
        s.in_rate = c.rate;
        s.out_rate = c.out_rate;
        s.in_period = d.in_period;
        s.out_period = d.out_period;
        s.in_format = in_format;
        s.out_format = c.bits == 16 ? Format::s16 : Format::s32;
        // aplay fills its last period with silence, so every period is whole.
        const size_t periods = (frames + c.period - 1) / c.period;
        input.resize(periods * c.period * 2 * srcstream::bytes_per_sample(in_format), 0);
        const std::vector<uint8_t> got = read_file(path("out.raw"));
        const size_t frame = 2 * srcstream::bytes_per_sample(s.out_format);
        ASSERT_EQ(got.size(), periods * d.out_period * frame);
        expect_stream(got.data(), got.size() / frame, s, d.priming, input);
        if (c.sweep) {
            // Power where the sweep is in the pass band against where it is above 28000 Hz.
            auto power = [&](double t0, double t1) {
                const double T = double(frames) / c.rate;
                double sum = 0;
                size_t n = 0;
                for (size_t m = static_cast<size_t>(t0 * T * c.out_rate) + d.priming;
                     m < static_cast<size_t>(t1 * T * c.out_rate) + d.priming; ++m, ++n) {
                    int32_t v;
                    std::memcpy(&v, &got[m * frame], 4);
                    sum += double(v) * v;
                }
                return sum / n;
            };
            const double rejection = 10 * std::log10(power(28000.0 / 47000, 0.95) / power(0.05, 0.4));
            EXPECT_LT(rejection, -100.0);
        }
    }
}

// arecord reads a raw 48000 Hz file through the module at 44100 Hz. alsa-lib's file PCM
// reads its infile afresh whenever the rate PCM looks at the slave's buffer, and the
// rate PCM looks at all of it but takes one period, so the converter meets the file with
// gaps between periods (alsa-lib's own converters too): not a stream to compare byte for
// byte. What holds: the recording has the requested length, the priming's silence, and
// tones at their own frequencies at 44100 Hz (3000 and 5000 Hz, where a stream left at
// 48000 Hz would play them 8.8 % high), at their level.
TEST_F(AlsaPcm, ArecordCapturesAtTheRequestedRate)
{
    const size_t slave_frames = 3 * 48000;
    std::vector<uint8_t> recorded(slave_frames * 4);
    for (size_t f = 0; f < slave_frames; ++f) {
        for (int ch = 0; ch < 2; ++ch) {
            const int16_t v = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * (3000 + 2000 * ch) * f / 48000.0)));
            std::memcpy(&recorded[4 * f + 2 * ch], &v, 2);
        }
    }
    write_file(path("in.raw"), recorded);
    const size_t frames = 44100 * 2;
    std::string log;
    ASSERT_EQ(run_tool(std::string(ZEL_ARECORD) + " -v -D zel_capture_48k -f S16_LE -c 2 -r 44100 --period-size=1000" +
                           " --buffer-size=4000 -s " + std::to_string(frames) + " -t raw " + path("rec.raw"),
                       log),
              0)
        << log;
    const Dump d = parse_dump(log);
    ASSERT_GT(d.priming, 0) << log;
    EXPECT_EQ(d.out_period, 1000u) << log;
    const std::vector<uint8_t> got = read_file(path("rec.raw"));
    ASSERT_EQ(got.size(), frames * 4);
    auto sample = [&](size_t f, int ch) {
        int16_t v;
        std::memcpy(&v, &got[4 * f + 2 * ch], 2);
        return v;
    };
    const size_t first = static_cast<size_t>(d.priming);
    for (size_t f = 0; f < first; ++f) ASSERT_EQ(sample(f, 0) | sample(f, 1), 0) << f;
    for (int ch = 0; ch < 2; ++ch) {
        // Rising zero crossings per second; each gap may add or lose one.
        const size_t from = first + 1000;
        size_t rising = 0;
        double power = 0;
        for (size_t f = from + 1; f < frames; ++f) {
            rising += sample(f - 1, ch) < 0 && sample(f, ch) >= 0;
            power += double(sample(f, ch)) * sample(f, ch);
        }
        const double seconds = double(frames - from - 1) / 44100;
        EXPECT_NEAR(rising / seconds, 3000.0 + 2000 * ch, 0.02 * (3000 + 2000 * ch)) << "channel " << ch;
        EXPECT_NEAR(10 * std::log10(power / (frames - from - 1) / (16000.0 * 16000 / 2)), 0.0, 0.5) << "channel " << ch;
    }
}

#endif  // ZEL_APLAY

// The entry points as alsa-lib calls them for each protocol version: the table it passes
// is only as long as that version's, and before 0x010003 every format reaches the
// module as interleaved S16 through convert_s16.
TEST(RateProtocol, EachVersionGetsItsOwnTable)
{
    void *module = dlopen(ZEL_ALSA_MODULE_DIR "/libasound_module_rate_zel.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto open = reinterpret_cast<snd_pcm_rate_open_func_t>(dlsym(module, "_snd_pcm_rate_zel_open"));
    ASSERT_NE(open, nullptr);
    ASSERT_NE(dlsym(module, "_snd_pcm_rate_zel_fast_open"), nullptr);

    const struct {
        unsigned version;
        size_t table;
    } versions[] = {{0x010001, sizeof(snd_pcm_rate_old_ops_t)},
                    {0x010002, sizeof(snd_pcm_rate_v2_ops_t)},
                    {0x010003, sizeof(snd_pcm_rate_ops_t)}};
    for (const auto &v : versions) {
        SCOPED_TRACE(testing::Message() << std::hex << v.version);
        union {
            snd_pcm_rate_ops_t ops;
            unsigned char bytes[sizeof(snd_pcm_rate_ops_t) + 64];
        } t;
        std::memset(t.bytes, 0xA5, sizeof t.bytes);
        void *obj = nullptr;
        ASSERT_EQ(open(v.version, &obj, &t.ops), 0);
        for (size_t i = v.table; i < sizeof t.bytes; ++i) ASSERT_EQ(t.bytes[i], 0xA5) << "wrote past the table at " << i;
        const snd_pcm_rate_ops_t &ops = t.ops;
        EXPECT_EQ(ops.convert != nullptr, v.version >= 0x010003);
        EXPECT_EQ(ops.convert_s16 != nullptr, v.version < 0x010003);
        if (v.version >= 0x010002) {
            EXPECT_EQ(ops.version, v.version);
            unsigned lo = 0, hi = 0;
            ops.get_supported_rates(obj, &lo, &hi);
            EXPECT_EQ(lo, 4000u);      // the library's 8000..192000 Hz, and the fallback's beyond
            EXPECT_EQ(hi, 768000u);
        }
        if (v.version >= 0x010003) {
            uint64_t in = 0, out = 0;
            unsigned flags = 0;
            ops.get_supported_formats(obj, &in, &out, &flags);
            const uint64_t want = (1ULL << SND_PCM_FORMAT_S16_LE) | (1ULL << SND_PCM_FORMAT_S24_LE) |
                                  (1ULL << SND_PCM_FORMAT_S24_3LE) | (1ULL << SND_PCM_FORMAT_S32_LE);
            EXPECT_EQ(in, want);
            EXPECT_EQ(out, want);
            EXPECT_EQ(flags, unsigned{SND_PCM_RATE_FLAG_INTERLEAVED});
        }

        // A few periods of 44100 -> 48000 Hz stereo: the module's output is the period
        // converter's.
        snd_pcm_rate_info_t info{};
        info.in = {SND_PCM_FORMAT_S16_LE, 44100, 4 * 941, 941};
        info.out = {SND_PCM_FORMAT_S16_LE, 48000, 4 * 1024, 1024};
        info.channels = 2;
        ASSERT_EQ(ops.init(obj, &info), 0);
        ops.reset(obj);
        EXPECT_EQ(ops.output_frames(obj, 941), 1024u);
        EXPECT_EQ(ops.input_frames(obj, 1024), 941u);
        zelalsa::PeriodConverter ref;
        zelalsa::Setup s;
        s.in_period = 941;
        s.out_period = 1024;
        std::string why;
        ASSERT_EQ(ref.open(s, why), 0);
        const std::vector<uint8_t> input = zeltest::test_signal(10 * 941, 2, Format::s16, 44100);
        std::vector<uint8_t> got(10 * 1024 * 4), want(10 * 1024 * 4);
        for (int p = 0; p < 10; ++p) {
            const uint8_t *in = &input[p * 941 * 4];
            uint8_t *o = &got[p * 1024 * 4];
            if (ops.convert) {
                // Channels in separate buffers: the areas of non-interleaved access.
                std::vector<int16_t> left(941), right(941), out_l(1024), out_r(1024);
                for (int f = 0; f < 941; ++f) {
                    std::memcpy(&left[f], in + 4 * f, 2);
                    std::memcpy(&right[f], in + 4 * f + 2, 2);
                }
                const snd_pcm_channel_area_t src[2] = {{left.data(), 0, 16}, {right.data(), 0, 16}};
                const snd_pcm_channel_area_t dst[2] = {{out_l.data(), 0, 16}, {out_r.data(), 0, 16}};
                ops.convert(obj, dst, 0, 1024, src, 0, 941);
                for (int f = 0; f < 1024; ++f) {
                    std::memcpy(o + 4 * f, &out_l[f], 2);
                    std::memcpy(o + 4 * f + 2, &out_r[f], 2);
                }
            } else {
                ops.convert_s16(obj, reinterpret_cast<int16_t *>(o), 1024, reinterpret_cast<const int16_t *>(in), 941);
            }
            ref.convert(in, 941, &want[p * 1024 * 4], 1024);
        }
        EXPECT_EQ(got, want);
        ops.free(obj);
        ops.close(obj);
    }
    dlclose(module);
}

}  // namespace
