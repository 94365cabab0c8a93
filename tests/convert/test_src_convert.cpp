// The converter as a user runs it: the built program on real files, its output read back
// with libsndfile and compared with the streaming layer's own output for the same samples.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "src_stream.h"

extern char **environ;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Result {
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/src_convert_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        for (const std::string &f : files()) std::remove((dir_ + "/" + f).c_str());
        rmdir(dir_.c_str());
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // Every entry of the test folder, hidden ones (a temporary output) included.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (DIR *d = opendir(dir_.c_str())) {
            while (dirent *e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    Result convert(const std::string &args) const
    {
        const std::string out = path("stdout.txt"), err = path("stderr.txt");
        const std::string cmd = std::string(SRC_CONVERT) + " " + args + " >" + out + " 2>" + err + " </dev/null";
        const int rc = std::system(cmd.c_str());
        Result r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
        std::remove(out.c_str());
        std::remove(err.c_str());
        return r;
    }

    std::string dir_;
};

// Samples of a file, as libsndfile's left-justified integers, and its header.
struct Sound {
    SF_INFO info{};
    std::vector<int32_t> samples;
};

Sound read_sound(const std::string &file)
{
    Sound s;
    SNDFILE *sf = sf_open(file.c_str(), SFM_READ, &s.info);
    EXPECT_NE(sf, nullptr) << file << ": " << sf_strerror(nullptr);
    if (sf == nullptr) return s;
    s.samples.resize(static_cast<size_t>(s.info.frames * s.info.channels));
    EXPECT_EQ(sf_readf_int(sf, s.samples.data(), s.info.frames), s.info.frames);
    sf_close(sf);
    return s;
}

void write_sound(const std::string &file, int format, int rate, int channels, const std::vector<int32_t> &samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *sf = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr) << file << ": " << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_int(sf, samples.data(), static_cast<sf_count_t>(samples.size() / channels)),
              static_cast<sf_count_t>(samples.size() / channels));
    sf_close(sf);
}

// A chord of three sines with some noise, left-justified 32-bit, frames * channels.
std::vector<int32_t> music(int64_t frames, int channels, int rate, int bits)
{
    std::vector<int32_t> v(static_cast<size_t>(frames * channels));
    uint32_t seed = 1;
    for (int64_t n = 0; n < frames; ++n) {
        for (int ch = 0; ch < channels; ++ch) {
            seed = seed * 1664525u + 1013904223u;
            const double t = static_cast<double>(n) / rate;
            const double x = 0.3 * std::sin(2 * kPi * 261.6 * t + ch) + 0.2 * std::sin(2 * kPi * 329.6 * t) +
                             0.2 * std::sin(2 * kPi * 3920.0 * t) + 0.01 * ((seed >> 8) / 8388608.0 - 1.0);
            const int64_t q = std::llround(x * std::ldexp(1.0, bits - 1));
            v[static_cast<size_t>(n * channels + ch)] = static_cast<int32_t>(q << (32 - bits));
        }
    }
    return v;
}

// Three low tones, left-justified 16-bit: a signal that a round trip keeps to within the
// filters' accuracy even though each conversion leaves up to half an output frame of
// delay that whole-frame alignment cannot remove.
std::vector<int32_t> tones(int64_t frames, int channels, int rate)
{
    std::vector<int32_t> v(static_cast<size_t>(frames * channels));
    for (int64_t n = 0; n < frames; ++n) {
        for (int ch = 0; ch < channels; ++ch) {
            const double t = static_cast<double>(n) / rate;
            const double x = 0.3 * std::sin(2 * kPi * 261.6 * t + ch) + 0.25 * std::sin(2 * kPi * 329.6 * t) +
                             0.2 * std::sin(2 * kPi * 440.0 * t + 1);
            v[static_cast<size_t>(n * channels + ch)] = static_cast<int32_t>(std::lround(x * 32768) << 16);
        }
    }
    return v;
}

// The streaming layer's configuration for a conversion, as the converter sets it up by
// default.
srcstream::Config stream_config(int channels, int in_rate, int out_rate, int in_width, int out_width)
{
    srcstream::Config cfg;
    cfg.in_rate = in_rate;
    cfg.out_rate = out_rate;
    cfg.channels = channels;
    cfg.in_width = in_width;
    cfg.out_width = out_width;
    cfg.alias_safe = true;
    return cfg;
}

// What the streaming layer makes of left-justified samples taken at cfg.in_width bits, as
// left-justified samples at cfg.out_width bits.
std::vector<int32_t> expected_output(const std::vector<int32_t> &in, const srcstream::Config &cfg)
{
    srcstream::Stream s;
    EXPECT_EQ(s.open(cfg), SRC_OK);
    std::vector<uint8_t> lib_in, lib_out;
    for (int32_t v : in) {
        if (cfg.in_width == 8) {
            lib_in.push_back(static_cast<uint8_t>((v >> 24) + 128));
        } else if (cfg.in_width == 16) {
            const int16_t x = static_cast<int16_t>(v >> 16);
            lib_in.insert(lib_in.end(), reinterpret_cast<const uint8_t *>(&x), reinterpret_cast<const uint8_t *>(&x) + 2);
        } else {
            const int32_t x = v >> 8;
            lib_in.insert(lib_in.end(), reinterpret_cast<const uint8_t *>(&x), reinterpret_cast<const uint8_t *>(&x) + 4);
        }
    }
    EXPECT_EQ(s.process(lib_in.data(), static_cast<int64_t>(in.size()) / cfg.channels, lib_out), SRC_OK);
    EXPECT_EQ(s.flush(lib_out), SRC_OK);
    std::vector<int32_t> out;
    if (cfg.out_width == 16) {
        for (size_t i = 0; i + 1 < lib_out.size(); i += 2) {
            int16_t x;
            std::memcpy(&x, &lib_out[i], 2);
            out.push_back(static_cast<int32_t>(static_cast<uint32_t>(x) << 16));
        }
    } else {
        for (size_t i = 0; i + 3 < lib_out.size(); i += 4) {
            int32_t x;
            std::memcpy(&x, &lib_out[i], 4);
            out.push_back(static_cast<int32_t>(static_cast<uint32_t>(x) << 8));
        }
    }
    return out;
}

std::vector<int32_t> expected_output(const std::vector<int32_t> &in, int channels, int in_rate, int out_rate,
                                     int in_width, int out_width)
{
    return expected_output(in, stream_config(channels, in_rate, out_rate, in_width, out_width));
}

TEST_F(ConvertTest, ConvertsAWavFileExactlyAsTheStreamingLayerDoes)
{
    const auto in = music(30000, 2, 44100, 16);
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, in);
    const Result r = convert("-r 48000 " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // One line saying what it did.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_NE(r.out.find("in.wav"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("out.wav"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("48000 Hz"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("32653 frames"), std::string::npos) << r.out;

    const Sound out = read_sound(path("out.wav"));
    EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(out.info.samplerate, 48000);
    EXPECT_EQ(out.info.channels, 2);
    EXPECT_EQ(out.info.frames, 32653);   // round(30000 * 48000 / 44100)
    EXPECT_EQ(out.samples, expected_output(in, 2, 44100, 48000, 16, 16));
    EXPECT_EQ(files(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST_F(ConvertTest, ConvertsA24BitFlacFileAt24Bits)
{
    const auto in = music(20000, 1, 48000, 24);
    write_sound(path("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 1, in);
    const Result r = convert("-q -r 44100 " + path("in.flac") + " " + path("out.flac"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "quiet";
    const Sound out = read_sound(path("out.flac"));
    EXPECT_EQ(out.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(out.info.frames, 18375);
    EXPECT_EQ(out.samples, expected_output(in, 1, 48000, 44100, 24, 24));
}

// Float samples reach the library as 24-bit words, rounded from full scale 1.0.
TEST_F(ConvertTest, FloatInputIsConvertedAt24Bits)
{
    const int64_t frames = 5000;
    std::vector<float> f(frames);
    std::vector<int32_t> as24(frames);
    for (int64_t n = 0; n < frames; ++n) {
        f[n] = static_cast<float>(0.7 * std::sin(n * 0.05));
        as24[n] = static_cast<int32_t>(static_cast<uint32_t>(std::lrint(f[n] * 8388608.0)) << 8);
    }
    SF_INFO info{};
    info.samplerate = 32000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *sf = sf_open(path("in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr);
    ASSERT_EQ(sf_writef_float(sf, f.data(), frames), frames);
    sf_close(sf);
    const Result r = convert("-r 48000 " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound out = read_sound(path("out.wav"));
    EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24) << "24-bit by default for float input";
    EXPECT_EQ(out.samples, expected_output(as24, 1, 32000, 48000, 24, 24));
}

struct RoundTrip {
    const char *name;
    const char *ext;
    const char *via;
};

void PrintTo(const RoundTrip &c, std::ostream *os) { *os << c.name; }

class RoundTripTest : public ConvertTest, public ::testing::WithParamInterface<RoundTrip> {};

// 44100 -> 48000 -> 44100 gives back the clip: the same length, no shift (the best
// alignment is at lag 0), and the in-band signal within the filters' accuracy.
TEST_P(RoundTripTest, ComesBackAligned)
{
    const RoundTrip &c = GetParam();
    const auto in = tones(44100, 2, 44100);
    const std::string a = path(std::string("in.") + c.ext), b = path(std::string("mid.") + c.ext),
                      back = path(std::string("back.") + c.ext);
    write_sound(a, (std::string(c.ext) == "flac" ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16, 44100, 2, in);
    ASSERT_EQ(convert(std::string("-q -r ") + c.via + " " + a + " " + b).status, 0);
    const Result r = convert("-q -r 44100 " + b + " " + back);
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound out = read_sound(back);
    ASSERT_EQ(out.samples.size(), in.size());
    auto correlation = [&](int lag) {
        double s = 0;
        for (size_t i = 4000; i + 4000 < in.size(); ++i) s += double(in[i] >> 16) * double(out.samples[i + 2 * lag] >> 16);
        return s;
    };
    for (int lag : {-2, -1, 1, 2}) EXPECT_GT(correlation(0), correlation(lag)) << "lag " << lag;
    // Each conversion passes DC at about 0.98 (the filters' gain), so the comparison
    // takes the best gain first; what remains is shape and timing error.
    double xx = 0, xy = 0, yy = 0;
    for (size_t i = 4000; i + 4000 < in.size(); ++i) {
        const double x = in[i] >> 16, y = out.samples[i] >> 16;
        xx += x * x;
        xy += x * y;
        yy += y * y;
    }
    const double gain = xy / yy;
    const double error = xx - 2 * gain * xy + gain * gain * yy;
    RecordProperty("gain", std::to_string(gain));
    RecordProperty("snr_db", std::to_string(10 * std::log10(xx / error)));
    EXPECT_NEAR(gain, 1.04, 0.03);
    EXPECT_GT(10 * std::log10(xx / error), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Files, RoundTripTest,
                         ::testing::Values(RoundTrip{"wav_via_48000", "wav", "48000"},
                                           RoundTrip{"flac_via_96000", "flac", "96000"}),
                         [](const ::testing::TestParamInfo<RoundTrip> &i) { return std::string(i.param.name); });

struct ContainerChoice {
    const char *name;
    const char *options;
    const char *input;    // in.wav (16-bit) or in.ogg (Vorbis)
    const char *output;
    int format;           // what the output is, 0 when refused
    const char *message;  // refused: part of the error
};

void PrintTo(const ContainerChoice &c, std::ostream *os) { *os << c.name; }

class ContainerTest : public ConvertTest, public ::testing::WithParamInterface<ContainerChoice> {};

// The container comes from --type, else from the output's extension when libsndfile
// writes it, else (no extension) from the input; anything else is refused before a file is
// made. Lossy containers take the converter's output whatever its width.
TEST_P(ContainerTest, FollowsTheExtensionOrTheTypeOption)
{
    const ContainerChoice &c = GetParam();
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, music(3000, 1, 22050, 16));
    write_sound(path("in.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1, music(3000, 1, 22050, 16));
    const auto before = files();
    const Result r = convert(std::string("-q -r 16000 ") + c.options + " " + path(c.input) + " " + path(c.output));
    if (c.format == 0) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(files(), before) << "no output, no temporary file";
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound out = read_sound(path(c.output));
    EXPECT_EQ(out.info.format, c.format);
    EXPECT_EQ(out.info.samplerate, 16000);
    // Lossy decoders may add or drop an encoder's block at the ends.
    EXPECT_NEAR(static_cast<double>(out.info.frames), 2177.0, (c.format & SF_FORMAT_SUBMASK) >= SF_FORMAT_VORBIS ? 1200 : 0);
}

const ContainerChoice kContainerChoices[] = {
    {"flac_by_extension", "", "in.wav", "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ""},
    {"aif_spelling", "", "in.wav", "out.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, ""},
    {"type_over_extension", "-b 24 -t aiff", "in.wav", "out.x", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, ""},
    {"no_extension_takes_the_input_container", "-b 24 -w", "in.wav", "out", SF_FORMAT_WAV | SF_FORMAT_PCM_32, ""},
    {"float_wav", "-b 32f", "in.wav", "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, ""},
    {"ogg_vorbis", "", "in.wav", "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, ""},
    {"ogg_to_ogg_with_any_bits", "-b 16", "in.ogg", "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, ""},
    {"opus", "", "in.wav", "out.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, ""},
    {"mp3", "-b 24", "in.wav", "out.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, ""},
    {"unknown_extension", "", "in.wav", "out.xyz", 0, "no container called '.xyz'"},
    {"flac_holds_no_float", "-b 32f", "in.wav", "out.flac", 0, "cannot hold float"},
};

INSTANTIATE_TEST_SUITE_P(Outputs, ContainerTest, ::testing::ValuesIn(kContainerChoices),
                         [](const ::testing::TestParamInfo<ContainerChoice> &i) { return std::string(i.param.name); });

struct Rejection {
    const char *name;
    const char *args;      // {NAME} stands for a file of the test folder
    const char *message;   // part of the error text
    int status;
};

void PrintTo(const Rejection &c, std::ostream *os) { *os << c.name; }

class RejectTest : public ConvertTest, public ::testing::WithParamInterface<Rejection> {};

// Every failure exits non-zero with a clear message, creates no output and leaves an
// existing output untouched, and leaves no temporary file behind.
TEST_P(RejectTest, FailsCleanly)
{
    const Rejection &c = GetParam();
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, music(2000, 1, 8000, 16));
    write_sound(path("nine.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 9, music(500, 9, 44100, 16));
    write_sound(path("slow.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 7000, 1, music(500, 1, 7000, 16));
    std::ofstream(path("junk.wav")) << "this is not a sound file";
    {
        // A FLAC stream cut in half: its header promises more frames than it holds, and
        // decoding fails after the first part has been converted and written.
        write_sound(path("cut.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, music(20000, 1, 8000, 16));
        const std::string flac = slurp(path("cut.flac"));
        std::ofstream(path("cut.flac"), std::ios::binary | std::ios::trunc) << flac.substr(0, flac.size() / 2);
    }
    std::ofstream(path("existing.wav")) << "keep me";
    std::string args = c.args;
    for (const auto &[key, file] : {std::pair<std::string, std::string>{"{IN9}", "nine.wav"},
                                    {"{INSLOW}", "slow.wav"}, {"{INJUNK}", "junk.wav"}, {"{INCUT}", "cut.flac"},
                                    {"{INMISSING}", "missing.wav"}, {"{IN}", "in.wav"}, {"{EXISTING}", "existing.wav"},
                                    {"{OUTDIR}", "."}, {"{NODIR}", "nodir/out.wav"}, {"{OUT}", "out.wav"}}) {
        for (size_t at = 0; (at = args.find(key, at)) != std::string::npos; at += path(file).size()) {
            args.replace(at, key.size(), path(file));
        }
    }
    const auto before = files();
    const Result r = convert(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files(), before) << "no output, no temporary file";
    EXPECT_EQ(slurp(path("existing.wav")), "keep me");
}

const Rejection kRejections[] = {
    {"nine_channels", "-r 48000 {IN9} {OUT}", "9 channels; the converter handles 1 to 8", 1},
    {"output_rate_200000", "-r 200000 {IN} {EXISTING}", "output rate 200000 Hz is outside 8000..192000 Hz", 1},
    {"input_rate_7000", "-r 8000 {INSLOW} {OUT}", "input rate 7000 Hz is outside 8000..192000 Hz", 1},
    {"unreadable_input", "-r 48000 {INJUNK} {EXISTING}", "cannot read", 1},
    {"missing_input", "-r 48000 {INMISSING} {OUT}", "cannot read", 1},
    {"truncated_input", "-r 44100 {INCUT} {EXISTING}", "cannot read", 1},
    {"output_folder_missing", "-r 48000 {IN} {NODIR}", "cannot write", 1},
    {"output_is_a_folder", "-r 48000 {IN} {OUTDIR}", "is a folder", 1},
    {"flac_has_no_32_bit_words", "-r 48000 -b 24 -w -t flac {IN} {EXISTING}", "cannot hold", 1},
    {"no_rate", "{IN} {OUT}", "needs the output rate", 2},
    {"bad_bits", "-r 48000 -b 20 {IN} {OUT}", "--bits takes 16, 24 or 32f", 2},
    {"one_file", "-r 48000 {IN}", "needs an INPUT and an OUTPUT", 2},
    {"unknown_option", "--speed 2 -r 48000 {IN} {OUT}", "unknown option", 2},
    {"alias_safe_with_fast", "--fast --alias-safe -r 44100 {IN} {OUT}", "cannot be used with --fast", 2},
};

INSTANTIATE_TEST_SUITE_P(Inputs, RejectTest, ::testing::ValuesIn(kRejections),
                         [](const ::testing::TestParamInfo<Rejection> &i) { return std::string(i.param.name); });

// Interrupted while it writes, the converter removes its temporary file: neither a
// partial output nor a stray file is left, and an existing output stays as it was. The
// signal goes out the moment the temporary file appears (inotify reports its creation),
// many times over, so a window between creating the file and being able to remove it
// would show even on a busy machine.
TEST_F(ConvertTest, InterruptLeavesNoPartialOutput)
{
    // Ten seconds of four channels at 192 kHz take long enough to convert that the signal
    // always arrives before the end.
    write_sound(path("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 192000, 4, music(192000 * 10, 4, 192000, 16));
    std::ofstream(path("out.wav")) << "keep me";
    const auto before = files();
    const std::string in = path("long.wav"), out = path("out.wav");
    char *argv[] = {const_cast<char *>(SRC_CONVERT), const_cast<char *>("-q"), const_cast<char *>("-r"),
                    const_cast<char *>("176400"), const_cast<char *>(in.c_str()), const_cast<char *>(out.c_str()),
                    nullptr};
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            SCOPED_TRACE(std::string(strsignal(sig)) + ", attempt " + std::to_string(attempt));
            const int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CREATE), 0);
            pid_t pid;
            ASSERT_EQ(posix_spawn(&pid, SRC_CONVERT, nullptr, nullptr, argv, environ), 0);
            bool seen = false;
            alignas(inotify_event) char events[4096];
            while (!seen) {
                pollfd p{watch, POLLIN, 0};
                if (poll(&p, 1, 20000) <= 0) break;
                const ssize_t n = read(watch, events, sizeof events);
                for (ssize_t at = 0; at < n;) {
                    const auto *e = reinterpret_cast<const inotify_event *>(events + at);
                    if (e->len > 0 && std::string(e->name).rfind(".out.wav.", 0) == 0) seen = true;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
            if (seen) kill(pid, sig);
            close(watch);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(seen) << "the temporary output never appeared";
            ASSERT_TRUE(WIFSIGNALED(status)) << "finished before the signal arrived";
            EXPECT_EQ(WTERMSIG(status), sig);
            ASSERT_EQ(files(), before);
            EXPECT_EQ(slurp(path("out.wav")), "keep me");
        }
    }
}

struct ModeChoice {
    const char *name;
    const char *options;
    int in_rate, out_rate;
    bool cascade;       // the output is the alias-safe stream's
    bool fast;
    const char *mode;   // part of the summary line
};

void PrintTo(const ModeChoice &c, std::ostream *os) { *os << c.name; }

class ModeChoiceTest : public ConvertTest, public ::testing::WithParamInterface<ModeChoice> {};

// By default the converter runs the alias-safe cascade where the single chain aliases and
// nowhere else; --no-alias-safe runs the single chain; the last of the two options wins;
// the summary line says which mode ran, and nothing goes to stderr.
TEST_P(ModeChoiceTest, ChoosesTheChainAndSaysSo)
{
    const ModeChoice &c = GetParam();
    const auto in = music(12000, 2, c.in_rate, 16);
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.in_rate, 2, in);
    const Result r = convert(std::string(c.options) + " -r " + std::to_string(c.out_rate) + " " + path("in.wav") + " " +
                             path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(c.mode), std::string::npos) << r.out;
    srcstream::Config cfg = stream_config(2, c.in_rate, c.out_rate, 16, 16);
    cfg.alias_safe = c.cascade;
    cfg.fast = c.fast;
    const Sound out = read_sound(path("out.wav"));
    EXPECT_EQ(out.samples, expected_output(in, cfg));
    if (c.cascade) {
        cfg.alias_safe = false;
        EXPECT_NE(out.samples, expected_output(in, cfg));
    }
}

const ModeChoice kModeChoices[] = {
    {"default_48000_to_44100", "", 48000, 44100, true, false, "alias-safe cascade via "},
    {"alias_safe_48000_to_44100", "--alias-safe", 48000, 44100, true, false, "alias-safe cascade via "},
    {"no_alias_safe_48000_to_32000", "--no-alias-safe", 48000, 32000, false, false, "path 1,"},
    {"last_option_wins", "--no-alias-safe --alias-safe", 48000, 32000, true, false, "alias-safe cascade via "},
    {"last_option_wins_back", "--alias-safe --no-alias-safe", 48000, 32000, false, false, "path 1,"},
    {"quiet", "-q", 48000, 32000, true, false, ""},
    {"above_96000_via_192000", "", 100000, 64000, true, false, "alias-safe cascade via 192000 Hz, paths 1 and 6,"},
    {"up_conversion_unchanged", "", 44100, 48000, false, false, "path 1,"},
    {"filtered_down_conversion_unchanged", "", 48000, 16000, false, false, "path 6,"},
    {"fast_mode", "--fast", 48000, 44100, false, true, "fast mode"},
};

INSTANTIATE_TEST_SUITE_P(Modes, ModeChoiceTest, ::testing::ValuesIn(kModeChoices),
                         [](const ::testing::TestParamInfo<ModeChoice> &i) { return std::string(i.param.name); });

TEST_F(ConvertTest, HelpDocumentsEveryOption)
{
    const Result r = convert("--help");
    ASSERT_EQ(r.status, 0);
    for (const char *opt : {"--rate", "--bits", "--word32", "--type", "--fast", "--frame-len", "--keep-latency",
                            "--alias-safe", "--no-alias-safe", "--quiet", "--no-progress", "--version", "--help", "-r,", "-b,", "-w,", "-t,", "-f,",
                            "-q,", "-V,", "-h,"}) {
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    }
    EXPECT_NE(r.out.find("float"), std::string::npos);
    EXPECT_NE(r.out.find("24-bit samples first"), std::string::npos);
}

// The shipped clip converts from 44100 Hz to 48000 Hz, as the README's first command does.
TEST_F(ConvertTest, ShippedClipConverts)
{
    const Result r = convert("-r 48000 " + std::string(SRC_ZEL_DEMO_CLIP) + " " + path("demo_48000.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound in = read_sound(SRC_ZEL_DEMO_CLIP);
    const Sound out = read_sound(path("demo_48000.wav"));
    EXPECT_EQ(in.info.samplerate, 44100);
    EXPECT_EQ(in.info.channels, 2);
    EXPECT_EQ(out.info.frames, srcstream::Stream::aligned_length(in.info.frames, 44100, 48000));
}

// The clip is what its generator makes (to within one step of rounding the generator's
// floating-point synthesis, which may differ in the last bit between math libraries).
TEST_F(ConvertTest, ShippedClipIsWhatTheGeneratorMakes)
{
    const std::string cmd = std::string(MAKE_DEMO_CLIP) + " " + path("clip.wav");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Sound made = read_sound(path("clip.wav"));
    const Sound shipped = read_sound(SRC_ZEL_DEMO_CLIP);
    ASSERT_EQ(made.info.frames, shipped.info.frames);
    EXPECT_EQ(made.info.format, shipped.info.format);
    int64_t off = 0;
    for (size_t i = 0; i < made.samples.size(); ++i) {
        const int64_t d = (int64_t{made.samples[i]} - shipped.samples[i]) >> 16;
        EXPECT_LE(std::llabs(d), 1) << "sample " << i;
        off += d != 0;
    }
    EXPECT_LT(off, 100);
}

}  // namespace
