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
#include <filesystem>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <tuple>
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

// Every entry of a folder, hidden ones (a temporary output) included, sorted.
std::vector<std::string> entries_of(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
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

    // Every entry of the test folder.
    std::vector<std::string> files() const { return entries_of(dir_); }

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

    // Runs a shell command line with {CONVERT} standing for the converter; stdout and
    // stderr are captured unless the command redirects them itself.
    Result shell(std::string command) const
    {
        for (size_t at; (at = command.find("{CONVERT}")) != std::string::npos;) command.replace(at, 9, SRC_CONVERT);
        const std::string out = path("stdout.txt"), err = path("stderr.txt");
        const int rc = std::system(("{ " + command + " ; } >" + out + " 2>" + err + " </dev/null").c_str());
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

// A mono float WAV of the given samples, full scale 1.0.
void write_float_wav(const std::string &file, int rate, const std::vector<float> &samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *sf = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr) << file << ": " << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(sf, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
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
    cfg.in_format = in_width == 8 ? srcstream::Format::u8 : (in_width == 16 ? srcstream::Format::s16 : srcstream::Format::s24_32);
    cfg.out_format = out_width == 16 ? srcstream::Format::s16 : srcstream::Format::s24_32;
    cfg.alias_safe = true;
    return cfg;
}

// What the streaming layer makes of left-justified samples taken in cfg.in_format, as
// left-justified samples of cfg.out_format.
std::vector<int32_t> expected_output(const std::vector<int32_t> &in, const srcstream::Config &cfg)
{
    srcstream::Stream s;
    EXPECT_EQ(s.open(cfg), SRC_OK);
    std::vector<uint8_t> lib_in, lib_out;
    for (int32_t v : in) {
        if (cfg.in_format == srcstream::Format::u8) {
            lib_in.push_back(static_cast<uint8_t>((v >> 24) + 128));
        } else if (cfg.in_format == srcstream::Format::s16) {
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
    if (cfg.out_format == srcstream::Format::u8) {
        for (uint8_t b : lib_out) out.push_back(static_cast<int32_t>(static_cast<uint32_t>(b - 128) << 24));
    } else if (cfg.out_format == srcstream::Format::s32) {
        for (size_t i = 0; i + 3 < lib_out.size(); i += 4) {
            int32_t x;
            std::memcpy(&x, &lib_out[i], 4);
            out.push_back(x);
        }
    } else if (cfg.out_format == srcstream::Format::s16) {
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

// Float samples reach the library as 24-bit words, rounded from full scale 1.0 (-b 24).
TEST_F(ConvertTest, FloatInputIsConvertedAt24Bits)
{
    const int64_t frames = 5000;
    std::vector<float> f(frames);
    std::vector<int32_t> as24(frames);
    for (int64_t n = 0; n < frames; ++n) {
        f[n] = static_cast<float>(0.7 * std::sin(n * 0.05));
        as24[n] = static_cast<int32_t>(static_cast<uint32_t>(std::lrint(f[n] * 8388608.0)) << 8);
    }
    ASSERT_NO_FATAL_FAILURE(write_float_wav(path("in.wav"), 32000, f));
    const Result r = convert("-b 24 -r 48000 " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound out = read_sound(path("out.wav"));
    EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24) ;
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

// A 16-bit stereo WAV of 700,000,000 frames at 44100 Hz (2.8 GB) whose data is a hole in
// the file: no disk space, and silence when read.
void write_huge_wav(const std::string &file)
{
    const uint32_t frames = 700000000, data = frames * 4;
    std::string header = "RIFF....WAVEfmt ";
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) header.push_back(static_cast<char>(v >> (8 * i)));
    };
    le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2);
    header += "data";
    le(data, 4);
    const uint32_t riff = data + 36;
    std::memcpy(&header[4], &riff, 4);
    std::ofstream(file, std::ios::binary) << header;
    ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(header.size()) + data), 0);
}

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
    struct stat dev{};
    if (std::string(c.args).find("{FULL}") != std::string::npos && (stat("/dev/full", &dev) != 0 || !S_ISCHR(dev.st_mode))) {
        GTEST_SKIP() << "no /dev/full here";
    }
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, music(2000, 1, 8000, 16));
    write_sound(path("slow.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 7000, 1, music(500, 1, 7000, 16));
    std::ofstream(path("junk.wav")) << "this is not a sound file";
    {
        // A FLAC stream cut before its first block of audio is whole: nothing decodes.
        write_sound(path("cut.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, music(20000, 1, 8000, 16));
        const std::string flac = slurp(path("cut.flac"));
        std::ofstream(path("cut.flac"), std::ios::binary | std::ios::trunc) << flac.substr(0, 200);
    }
    std::ofstream(path("existing.wav")) << "keep me";
    std::ofstream(path("empty.wav")) << "";
    {
        // A header whose sample rate is 0.
        std::string wav = slurp(path("in.wav"));
        std::memset(&wav[24], 0, 4);
        std::ofstream(path("zero.wav"), std::ios::binary) << wav;
    }
    // A full disk, through a link that an old converter would have replaced.
    ASSERT_EQ(symlink("/dev/full", path("full.wav").c_str()), 0);
    write_huge_wav(path("huge.wav"));
    std::string args = c.args;
    std::string message = c.message;
    for (const auto &[key, file] : {std::pair<std::string, std::string>{"{INSLOW}", "slow.wav"}, {"{INJUNK}", "junk.wav"}, {"{INCUT}", "cut.flac"},
                                    {"{INMISSING}", "missing.wav"}, {"{IN}", "in.wav"}, {"{EXISTING}", "existing.wav"},
                                    {"{OUTDIR}", "."}, {"{NODIR}", "nodir/out.wav"}, {"{OUT}", "out.wav"},
                                    {"{INZERO}", "zero.wav"}, {"{FULL}", "full.wav"}, {"{INHUGE}", "huge.wav"},
                                    {"{OUTAIFF}", "out.aiff"}, {"{INEMPTY}", "empty.wav"}}) {
        for (std::string *text : {&args, &message}) {
            for (size_t at = 0; (at = text->find(key, at)) != std::string::npos; at += path(file).size()) {
                text->replace(at, key.size(), path(file));
            }
        }
    }
    const auto before = files();
    const Result r = convert(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files(), before) << "no output, no temporary file";
    EXPECT_TRUE(slurp(path("existing.wav")) == "keep me") << "the existing output changed";
}

const Rejection kRejections[] = {
    {"output_rate_200000", "-r 200000 {IN} {EXISTING}", "output rate 200000 Hz is outside 8000..192000 Hz", 2},
    {"output_rate_7999", "-r 7999 {IN} {EXISTING}", "output rate 7999 Hz is outside 8000..192000 Hz", 2},
    {"word32_without_24_bits", "-w -r 48000 {IN} {EXISTING}", "--word32 writes 24-bit samples in 32-bit words; it needs -b 24", 2},
    {"word32_with_16_bits", "-w -b 16 -r 48000 {IN} {EXISTING}", "it needs -b 24", 2},
    {"dash_file_name_taken_for_options", "-r 48000 -dash.wav {OUT}",
     "unknown option '-d' (in '-dash.wav'); a file whose name starts with '-' goes after '--' or as './-dash.wav'", 2},
    {"value_missing_at_the_end_of_a_cluster", "{IN} {OUT} -qr", "option '-r' needs a value", 2},
    {"empty_input", "-r 48000 {INEMPTY} {EXISTING}", "cannot read {INEMPTY}: the file is empty", 1},
    {"folder_as_input", "-r 48000 {OUTDIR} {EXISTING}", "cannot read {OUTDIR}: it is a folder", 1},
    {"input_rate_7000", "-r 8000 {INSLOW} {OUT}", "input rate 7000 Hz is outside 8000..192000 Hz", 1},
    {"unreadable_input", "-r 48000 {INJUNK} {EXISTING}", "cannot read", 1},
    {"missing_input", "-r 48000 {INMISSING} {OUT}", "cannot read", 1},
    {"flac_cut_before_any_audio", "-r 44100 {INCUT} {EXISTING}", "cannot read {INCUT}: flac decoder lost sync", 1},
    {"output_folder_missing", "-r 48000 {IN} {NODIR}", "cannot write", 1},
    {"output_is_a_folder", "-r 48000 {IN} {OUTDIR}", "is a folder", 1},
    {"flac_has_no_32_bit_words", "-r 48000 -b 24 -w -t flac {IN} {EXISTING}", "cannot hold", 1},
    {"no_rate", "{IN} {OUT}", "needs the output rate", 2},
    {"bad_bits", "-r 48000 -b 20 {IN} {OUT}", "--bits takes 8, 16, 24, 32 or 32f", 2},
    {"gain_beyond_120_db", "-r 48000 --gain 121 {IN} {OUT}", "--gain takes dB from -120 to 120, not '121'", 2},
    {"gain_not_a_number", "-r 48000 --gain loud {IN} {OUT}", "--gain takes dB", 2},
    {"quality_beyond_10", "-r 48000 --quality 11 {IN} {OUT}", "--quality takes 0..10, not '11'", 2},
    {"channel_0", "-r 48000 --channels 0 {IN} {OUT}", "--channels takes up to 8 channel numbers from 1", 2},
    {"nine_channels_picked", "-r 48000 --channels 1,1,1,1,1,1,1,1,1 {IN} {OUT}", "--channels takes up to 8", 2},
    {"channel_beyond_the_input", "-r 48000 --channels 1,2 {IN} {EXISTING}", "{IN} has 1 channel; --channels names channel 2", 1},
    {"rate_without_k", "-r 44.1 {IN} {OUT}", "bad rate '44.1'", 2},
    {"rate_finer_than_hz", "-r 44.1005k {IN} {OUT}", "bad rate", 2},
    {"frame_len_without_fast", "--frame-len 64 -r 48000 {IN} {OUT}", "needs --fast", 2},
    {"device_with_alias_safe", "--device --alias-safe -r 44100 {IN} {OUT}", "cannot be used with --alias-safe", 2},
    {"unknown_type", "-t xyz -r 48000 {IN} {OUT}", "unknown output type 'xyz'", 2},
    {"zero_rate_in_header", "-r 48000 {INZERO} {EXISTING}", "sample rate of 0 Hz", 1},
    {"full_disk_names_file_and_cause", "-r 48000 {IN} {FULL}", "cannot write {FULL}: No space left on device", 1},
    {"over_4_gib_in_aiff", "-b 24 -r 48000 {INHUGE} {OUTAIFF}", "do not fit in the AIFF container", 1},
    {"output_is_the_input", "-r 48000 {IN} {IN}", "it is the input itself", 1},
    {"one_file", "-r 48000 {IN}", "needs an INPUT and an OUTPUT", 2},
    {"unknown_option", "--speed 2 -r 48000 {IN} {OUT}", "unknown option '--speed'\n", 2},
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
    bool device;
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
    cfg.device = c.device;
    const Sound out = read_sound(path("out.wav"));
    EXPECT_EQ(out.samples, expected_output(in, cfg));
    if (c.cascade) {
        cfg.alias_safe = false;
        EXPECT_NE(out.samples, expected_output(in, cfg));
    }
}

const ModeChoice kModeChoices[] = {
    {"default_48000_to_44100", "", 48000, 44100, true, false, false, "exact rate, alias-safe cascade via "},
    {"alias_safe_48000_to_44100", "--alias-safe", 48000, 44100, true, false, false, "exact rate, alias-safe cascade via "},
    {"no_alias_safe_48000_to_32000", "--no-alias-safe", 48000, 32000, false, false, false, "exact rate, path 1,"},
    {"last_option_wins", "--no-alias-safe --alias-safe", 48000, 32000, true, false, false, "alias-safe cascade via "},
    {"last_option_wins_back", "--alias-safe --no-alias-safe", 48000, 32000, false, false, false, "exact rate, path 1,"},
    {"quiet", "-q", 48000, 32000, true, false, false, ""},
    {"above_96000_via_192000", "", 100000, 64000, true, false, false, "alias-safe cascade via 192000 Hz, paths 1 and 6,"},
    {"up_conversion", "", 44100, 48000, false, false, false, "exact rate, path 1,"},
    {"filtered_down_conversion", "", 48000, 16000, false, false, false, "exact rate, path 6,"},
    {"fast_mode", "--fast", 48000, 44100, false, true, false, "fast mode"},
    {"device_on_an_aliasing_pair", "--device", 48000, 44100, false, false, true, "device mode, path 1,"},
    {"device_up", "--device", 44100, 48000, false, false, true, "device mode, path 1,"},
    {"device_fast", "--device --fast --frame-len 64", 44100, 48000, false, true, true, "device mode, fast, 64-frame blocks"},
};

INSTANTIATE_TEST_SUITE_P(Modes, ModeChoiceTest, ::testing::ValuesIn(kModeChoices),
                         [](const ::testing::TestParamInfo<ModeChoice> &i) { return std::string(i.param.name); });

TEST_F(ConvertTest, HelpDocumentsEveryOption)
{
    const Result r = convert("--help");
    ASSERT_EQ(r.status, 0);
    for (const char *opt : {"--rate", "--bits", "--word32", "--type", "--fast", "--frame-len", "--keep-latency",
                            "--alias-safe", "--no-alias-safe", "--quiet", "--no-progress", "--version", "--help",
                            "--device", "--no-dither", "--output-dir", "--jobs", "--force", "-r,", "-b,", "-w,", "-t,", "-f,",
                            "-q,", "-V,", "-h,", "-o,", "-j,"}) {
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    }
    // The defaults, device mode and what happens to an existing output.
    for (const char *text : {"the output rate\nis exact", "alias-safe\ncascade", "TPDF dither", "--device instead runs\nexactly what the library runs on a device",
                             "an existing OUTPUT is replaced", "'-' as INPUT reads\nstandard input"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
    EXPECT_NE(r.out.find("float"), std::string::npos);
    EXPECT_NE(r.out.find("24-bit samples first"), std::string::npos);
    // How to name a file that starts with '-', and every exit status.
    for (const char *text : {"goes after '--'", "./-in.wav", "2 for a usage error", "129 (SIGHUP)", "130 (SIGINT",
                             "141 (SIGPIPE", "143 (SIGTERM)"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
}

// A file whose name starts with '-' converts when it comes after '--' or with its folder.
TEST_F(ConvertTest, FileNamesThatStartWithADash)
{
    write_sound(path("-in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, music(800, 1, 8000, 16));
    const Result after = shell("cd " + dir_ + " && {CONVERT} -q -r 16000 -- -in.wav -out.wav");
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(read_sound(path("-out.wav")).info.frames, 1600);
    const Result folder = shell("cd " + dir_ + " && {CONVERT} -q -r 16000 ./-in.wav ./-out2.wav");
    ASSERT_EQ(folder.status, 0) << folder.err;
    EXPECT_EQ(read_sound(path("-out2.wav")).info.frames, 1600);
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

// ---- where the output goes -------------------------------------------------------

mode_t mode_of(const std::string &file)
{
    struct stat st{};
    EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

// An existing output is replaced in what it is: a link's target (the link stays), a file
// with two names (both see the result), its mode; devices are written, never replaced.
TEST_F(ConvertTest, ReplacingKeepsLinksModesAndDevices)
{
    const auto in = music(3000, 1, 22050, 16);
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, in);
    const auto expected = expected_output(in, 1, 22050, 16000, 16, 16);
    std::ofstream(path("target.wav")) << "old";
    ASSERT_EQ(chmod(path("target.wav").c_str(), 0600), 0);
    // As root, the owner stays too.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path("target.wav").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(symlink("target.wav", path("link.wav").c_str()), 0);
    std::ofstream(path("one.wav")) << "old";
    ASSERT_EQ(link(path("one.wav").c_str(), path("two.wav").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", path("null.wav").c_str()), 0);

    for (const char *out : {"link.wav", "one.wav", "null.wav"}) {
        const Result r = convert("-q -r 16000 " + path("in.wav") + " " + path(out));
        ASSERT_EQ(r.status, 0) << out << ": " << r.err;
    }
    struct stat st{};
    ASSERT_EQ(lstat(path("link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself stays";
    EXPECT_EQ(read_sound(path("target.wav")).samples, expected);
    EXPECT_EQ(mode_of(path("target.wav")), 0600u);
    if (root) {
        ASSERT_EQ(stat(path("target.wav").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    ASSERT_EQ(stat(path("two.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u) << "the hard link stays";
    EXPECT_EQ(read_sound(path("two.wav")).samples, expected);
    ASSERT_EQ(lstat(path("null.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(files(), (std::vector<std::string>{"in.wav", "link.wav", "null.wav", "one.wav", "target.wav", "two.wav"}));
}

// A small tmpfs mounted on a folder of the test for as long as the object lives: a real
// disk that fills up. Mounting needs root; `skip` says why it could not be had.
class SmallDisk {
public:
    SmallDisk(const std::string &where, const char *size) : where_(where)
    {
        if (mkdir(where.c_str(), 0755) != 0) {
            skip = std::string("cannot make ") + where + ": " + std::strerror(errno);
        } else if (mount("tmpfs", where.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
            skip = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + "; the test needs root)";
        } else {
            mounted_ = true;
        }
    }
    ~SmallDisk()
    {
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
        rmdir(where_.c_str());
    }
    std::vector<std::string> files() const { return entries_of(where_); }
    std::string skip;

private:
    std::string where_;
    bool mounted_ = false;
};

std::string random_bytes(size_t n, uint32_t seed)
{
    std::string bytes(n, '\0');
    for (char &c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

struct FullDiskCase {
    const char *name;
    int seconds;      // of 16-bit stereo at 44100 Hz, converted to 48000 Hz
    bool fits;        // the result fits beside its temporary file
};

void PrintTo(const FullDiskCase &c, std::ostream *os) { *os << c.name; }

class FullDiskTest : public ConvertTest, public ::testing::WithParamInterface<FullDiskCase> {};

// A file with two names on a disk of 1 MiB holding 200,000 bytes: the result (a
// temporary file, then the same bytes again in the file itself) either fits, and both
// names see it, or does not, and both names keep every old byte, with the cause given.
TEST_P(FullDiskTest, HardLinkedOutputKeepsItsBytesUnlessTheResultFits)
{
    const FullDiskCase &c = GetParam();
    SmallDisk disk(path("disk"), "1M");
    if (!disk.skip.empty()) GTEST_SKIP() << disk.skip;
    const auto in = music(44100 * c.seconds, 2, 44100, 16);
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, in);
    const std::string old = random_bytes(200000, 7);
    const std::string h = path("disk/h.wav"), h2 = path("disk/h2.wav");
    std::ofstream(h, std::ios::binary) << old;
    ASSERT_EQ(link(h.c_str(), h2.c_str()), 0);

    const Result r = convert("-q -r 48000 " + path("in.wav") + " " + h);
    EXPECT_EQ(disk.files(), (std::vector<std::string>{"h.wav", "h2.wav"})) << "no temporary file left";
    struct stat st{};
    ASSERT_EQ(stat(h2.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    if (c.fits) {
        ASSERT_EQ(r.status, 0) << r.err;
        const auto expected = expected_output(in, 2, 44100, 48000, 16, 16);
        EXPECT_EQ(read_sound(h).samples, expected);
        EXPECT_EQ(read_sound(h2).samples, expected);
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "src_convert: cannot write " + h + ": No space left on device\n");
        EXPECT_TRUE(slurp(h) == old) << "the old bytes must stay, " << slurp(h).size() << " bytes found";
        EXPECT_TRUE(slurp(h2) == old);
    }
}

const FullDiskCase kFullDiskCases[] = {
    {"three_seconds_do_not_fit_twice", 3, false},   // 576,044 bytes, twice, beside 200,000
    {"one_second_fits", 1, true},                   // 192,044 bytes, once beside the old
};

INSTANTIATE_TEST_SUITE_P(Sizes, FullDiskTest, ::testing::ValuesIn(kFullDiskCases),
                         [](const ::testing::TestParamInfo<FullDiskCase> &i) { return std::string(i.param.name); });

// Runs a shell command line as an ordinary user: as root, as nobody (setpriv); else as
// the user the tests run as. Empty `skip` when it can.
std::string ordinary_user_prefix(std::string &skip)
{
    if (geteuid() != 0) return "";
    struct stat st{};
    if (stat("/usr/bin/setpriv", &st) != 0) {
        skip = "running as root without setpriv: no ordinary user to run the converter as";
        return "";
    }
    if (std::system("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0) {
        skip = "cannot run a command as nobody (uid 65534) here";
        return "";
    }
    return "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
}

// As an ordinary user in a folder that user may write, an output without write permission
// is refused as a shell redirect refuses it, untouched and without a temporary file left;
// --force replaces it (keeping its mode), under its own name only when it has two.
TEST_F(ConvertTest, WriteProtectedOutputIsRefusedUnlessForced)
{
    std::string skip;
    const std::string as_user = ordinary_user_prefix(skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const std::string home = path("home");
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    const auto in = music(4000, 1, 22050, 16);
    write_sound(home + "/in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, in);
    std::ofstream(home + "/precious.wav") << "precious";
    std::ofstream(home + "/shared.wav") << "shared";
    ASSERT_EQ(link((home + "/shared.wav").c_str(), (home + "/other.wav").c_str()), 0);
    const std::vector<std::string> names = {"in.wav", "other.wav", "precious.wav", "shared.wav"};
    for (const std::string &f : names) {
        if (geteuid() == 0) {
            ASSERT_EQ(chown((home + "/" + f).c_str(), 65534, 65534), 0);
        }
        if (f != "in.wav") {
            ASSERT_EQ(chmod((home + "/" + f).c_str(), 0444), 0);
        }
    }
    if (geteuid() == 0) {
        ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
    }
    auto listing = [&] {
        std::vector<std::string> found;
        if (DIR *d = opendir(home.c_str())) {
            while (dirent *e = readdir(d)) {
                if (e->d_name[0] != '.' || (e->d_name[1] != '\0' && e->d_name[1] != '.')) found.push_back(e->d_name);
            }
            closedir(d);
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    // The build tree may lie where that user cannot reach it (under /root): the user runs a
    // copy of the converter with the library beside it.
    std::string convert = "{CONVERT}";
    if (geteuid() == 0) {
        const std::string bin = path("bin");
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        namespace fs = std::filesystem;
        fs::copy_file(SRC_CONVERT, bin + "/src_convert");
        fs::copy_file(SRC_ZEL_LIBRARY, bin + "/" + fs::path(SRC_ZEL_LIBRARY).filename().string());
        convert = "env LD_LIBRARY_PATH=" + bin + " " + bin + "/src_convert";
    }
    const Result redirect = shell(as_user + "sh -c 'echo x >" + home + "/precious.wav'");
    EXPECT_NE(redirect.status, 0) << "a shell redirect refuses it";
    const auto expected = expected_output(in, 1, 22050, 16000, 16, 16);
    for (const char *out : {"precious.wav", "shared.wav"}) {
        SCOPED_TRACE(out);
        const std::string file = home + "/" + out;
        const std::string old = slurp(file);
        const Result refused = shell(as_user + convert + " -q -r 16000 " + home + "/in.wav " + file);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "src_convert: cannot write " + file + ": Permission denied (--force replaces it)\n");
        EXPECT_TRUE(slurp(file) == old) << "untouched";
        EXPECT_EQ(listing(), names) << "no temporary file left";

        const Result forced = shell(as_user + convert + " -q --force -r 16000 " + home + "/in.wav " + file);
        ASSERT_EQ(forced.status, 0) << forced.err;
        EXPECT_EQ(read_sound(file).samples, expected);
        EXPECT_EQ(mode_of(file), 0444u);
        EXPECT_EQ(listing(), names);
    }
    EXPECT_EQ(slurp(home + "/other.wav"), "shared") << "the other name keeps the old file";
    for (const std::string &f : names) std::remove((home + "/" + f).c_str());
    rmdir(home.c_str());
}

// A new output's mode is what the umask leaves of 0666.
TEST_F(ConvertTest, NewOutputModeFollowsTheUmask)
{
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, music(800, 1, 8000, 16));
    for (const auto &[mask, mode] : {std::pair<const char *, mode_t>{"027", 0640}, {"002", 0664}, {"077", 0600}}) {
        const std::string out = path(std::string("out") + mask + ".wav");
        const Result r = shell(std::string("umask ") + mask + " && {CONVERT} -q -r 16000 " + path("in.wav") + " " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(mode_of(out), mode) << "umask " << mask;
    }
}

// The temporary name stays within the file system's limit for any output name.
TEST_F(ConvertTest, LongOutputNameWorks)
{
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, music(800, 1, 8000, 16));
    const std::string name = std::string(246, 'n') + ".wav";
    const Result r = convert("-q -r 16000 " + path("in.wav") + " " + path(name));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"in.wav", name}));
}

// A FIFO is written as it is, and standard output too; libsndfile reads the stream whole.
TEST_F(ConvertTest, FifoAndStandardOutputCarryOnlyTheAudio)
{
    const auto in = music(30000, 2, 44100, 16);
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, in);
    const auto expected = expected_output(in, 2, 44100, 48000, 16, 16);

    ASSERT_EQ(mkfifo(path("fifo.wav").c_str(), 0600), 0);
    std::thread reader([&] { std::ofstream(path("from_fifo.wav"), std::ios::binary) << slurp(path("fifo.wav")); });
    const Result r = convert("-r 48000 " + path("in.wav") + " " + path("fifo.wav"));
    reader.join();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string fifo_bytes = slurp(path("from_fifo.wav"));
    ASSERT_GT(fifo_bytes.size(), 65536u);
    EXPECT_EQ(read_sound(path("from_fifo.wav")).samples, expected);

    const Result piped = shell("{CONVERT} -r 48000 " + path("in.wav") + " - | cat >" + path("piped.wav"));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "");
    EXPECT_NE(piped.err.find("standard output"), std::string::npos) << "the summary goes to stderr: " << piped.err;
    EXPECT_EQ(slurp(path("piped.wav")), fifo_bytes);

    // Into a file, standard output is seekable and gets exact sizes.
    const Result seekable = shell("{CONVERT} -q -r 48000 -t flac " + path("in.wav") + " - >" + path("out.flac"));
    ASSERT_EQ(seekable.status, 0) << seekable.err;
    EXPECT_EQ(read_sound(path("out.flac")).samples, expected);
}

struct PipeInput {
    const char *name;
    int format;
    const char *error;   // nullptr: converts
};

void PrintTo(const PipeInput &c, std::ostream *os) { *os << c.name; }

class PipeInputTest : public ConvertTest, public ::testing::WithParamInterface<PipeInput> {};

// '-' reads standard input; from a pipe the containers libsndfile can read that way
// convert, the others fail with a message that says so.
TEST_P(PipeInputTest, ReadsStandardInput)
{
    const PipeInput &c = GetParam();
    const auto in = music(5000, 2, 32000, 16);
    write_sound(path("in.snd"), c.format | SF_FORMAT_PCM_16, 32000, 2, in);
    const Result r = shell("cat " + path("in.snd") + " | {CONVERT} -r 48000 - " + path("out.wav"));
    if (c.error != nullptr) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("from a pipe the converter reads WAV, AIFF, AU, MP3 and Ogg"), std::string::npos) << r.err;
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("standard input"), std::string::npos) << r.out;
    const Sound out = read_sound(path("out.wav"));
    EXPECT_EQ(out.samples, expected_output(in, 2, 32000, 48000, 16, 16));
}

const PipeInput kPipeInputs[] = {
    {"wav", SF_FORMAT_WAV, nullptr},
    {"aiff", SF_FORMAT_AIFF, nullptr},
    {"au", SF_FORMAT_AU, nullptr},
    {"flac", SF_FORMAT_FLAC, "cannot read standard input"},
    {"caf", SF_FORMAT_CAF, "a CAF file cannot be read from a pipe"},
};

INSTANTIATE_TEST_SUITE_P(Containers, PipeInputTest, ::testing::ValuesIn(kPipeInputs),
                         [](const ::testing::TestParamInfo<PipeInput> &i) { return std::string(i.param.name); });

// ---- streams of unknown length, cut files, pipes --------------------------------------

// Header fields of a file in the test, rewritten in place.
void put32(std::string &bytes, size_t at, uint32_t v, bool big_endian)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (big_endian ? 24 - 8 * i : 8 * i));
}

// Offset of the first chunk `id` of a RIFF (little-endian) or IFF (big-endian) file.
size_t chunk_at(const std::string &bytes, const char *id, bool big_endian)
{
    for (size_t at = 12; at + 8 <= bytes.size();) {
        if (bytes.compare(at, 4, id) == 0) return at;
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i) {
            size |= uint32_t{static_cast<uint8_t>(bytes[at + 4 + i])} << (big_endian ? 24 - 8 * i : 8 * i);
        }
        at += 8 + size + (size & 1);
    }
    return std::string::npos;
}

struct PipedStream {
    const char *name;
    int format;          // of in.snd, 16-bit stereo
    const char *make;    // shell command line that writes the stream to standard output
};

void PrintTo(const PipedStream &c, std::ostream *os) { *os << c.name; }

class PipedStreamTest : public ConvertTest, public ::testing::WithParamInterface<PipedStream> {};

// A stream on standard input converts to its end whatever its header's placeholder says
// (the sizes written by a program that could not know the length), with no warning.
TEST_P(PipedStreamTest, ConvertsToItsEnd)
{
    const PipedStream &c = GetParam();
    const auto in = music(20000, 2, 44100, 16);
    write_sound(path("in.snd"), c.format | SF_FORMAT_PCM_16, 44100, 2, in);
    std::string bytes = slurp(path("in.snd"));
    const bool wav = bytes.compare(0, 4, "RIFF") == 0, aiff = bytes.compare(0, 4, "FORM") == 0;
    if (wav) {
        // What a writer that cannot seek leaves: 2^31 - 4096 bytes, or all ones.
        const uint32_t placeholder = std::string(c.name).find("all_ones") != std::string::npos ? 0xFFFFFFFFu : 0x7FFFF000u;
        put32(bytes, 4, placeholder + static_cast<uint32_t>(chunk_at(bytes, "data", false)), false);
        put32(bytes, chunk_at(bytes, "data", false) + 4, placeholder, false);
    } else if (aiff && std::string(c.name).find("placeholder") != std::string::npos) {
        const size_t comm = chunk_at(bytes, "COMM", true), ssnd = chunk_at(bytes, "SSND", true);
        put32(bytes, comm + 10, 0x7F000000u / 4, true);
        put32(bytes, ssnd + 4, 0x7F000000u + 8, true);
        put32(bytes, 4, 0x7F000000u + static_cast<uint32_t>(ssnd + 8), true);
    } else if (bytes.compare(0, 4, ".snd") == 0) {
        put32(bytes, 8, 0xFFFFFFFFu, true);   // AU's own "unknown"
    }
    std::ofstream(path("in.snd"), std::ios::binary | std::ios::trunc) << bytes;
    std::string make = c.make;
    make.replace(make.find("{IN}"), 4, path("in.snd"));
    const Result r = shell(make + " | {CONVERT} -r 48000 - " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no warning";
    EXPECT_NE(r.out.find("standard input (" + std::string(wav ? "WAV" : aiff ? "AIFF" : "AU") +
                         " 16-bit, 2 ch, 44100 Hz, 20000 frames)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_sound(path("out.wav")).samples, expected_output(in, 2, 44100, 48000, 16, 16));
}

const PipedStream kPipedStreams[] = {
    {"wav_placeholder_2gib", SF_FORMAT_WAV, "cat {IN}"},
    {"wav_placeholder_all_ones", SF_FORMAT_WAV, "cat {IN}"},
    {"aiff_placeholder", SF_FORMAT_AIFF, "cat {IN}"},
    {"aiff_with_its_real_sizes", SF_FORMAT_AIFF, "cat {IN}"},
    {"au_of_unknown_size", SF_FORMAT_AU, "cat {IN}"},
    // The converter's own output to a pipe when it cannot know the length either.
    {"converter_to_converter", SF_FORMAT_WAV, "cat {IN} | {CONVERT} -q --device -r 44100 - -"},
};

INSTANTIATE_TEST_SUITE_P(Headers, PipedStreamTest, ::testing::ValuesIn(kPipedStreams),
                         [](const ::testing::TestParamInfo<PipedStream> &i) { return std::string(i.param.name); });

struct CutInput {
    const char *name;
    int format;
    bool piped;   // through standard input
};

void PrintTo(const CutInput &c, std::ostream *os) { *os << c.name; }

class CutInputTest : public ConvertTest, public ::testing::WithParamInterface<CutInput> {};

// A file cut in half converts what decodes, with one warning that says it ends early,
// whatever the container and whether it comes through a pipe.
TEST_P(CutInputTest, ConvertsWhatDecodesAndWarns)
{
    const CutInput &c = GetParam();
    const auto in = music(20000, 1, 8000, 16);
    write_sound(path("full.snd"), c.format | SF_FORMAT_PCM_16, 8000, 1, in);
    const std::string bytes = slurp(path("full.snd"));
    std::ofstream(path("cut.snd"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // What libsndfile decodes of the cut file.
    SF_INFO info{};
    SNDFILE *sf = sf_open(path("cut.snd").c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    std::vector<int32_t> decoded(in.size());
    int64_t frames = 0;
    for (sf_count_t got; (got = sf_readf_int(sf, decoded.data() + frames, 1000)) > 0;) frames += got;
    sf_close(sf);
    ASSERT_GT(frames, 5000);
    ASSERT_LT(frames, 15000);
    decoded.resize(static_cast<size_t>(frames));

    const std::string name = c.piped ? "standard input" : path("cut.snd");
    const Result r = c.piped ? shell("cat " + path("cut.snd") + " | {CONVERT} -r 16000 - " + path("out.wav"))
                             : convert("-r 16000 " + path("cut.snd") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("src_convert: warning: " + name + ": the file ends early (cut short?): ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; converted the " + std::to_string(frames) + " frames there\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(std::to_string(frames) + " frames) -> "), std::string::npos) << r.out;
    EXPECT_EQ(read_sound(path("out.wav")).samples, expected_output(decoded, 1, 8000, 16000, 16, 16));
}

const CutInput kCutInputs[] = {
    {"wav", SF_FORMAT_WAV, false},   {"aiff", SF_FORMAT_AIFF, false},  {"au", SF_FORMAT_AU, false},
    {"w64", SF_FORMAT_W64, false},   {"rf64", SF_FORMAT_RF64, false},  {"flac", SF_FORMAT_FLAC, false},
    {"wav_through_a_pipe", SF_FORMAT_WAV, true}, {"aiff_through_a_pipe", SF_FORMAT_AIFF, true},
};

INSTANTIATE_TEST_SUITE_P(Containers, CutInputTest, ::testing::ValuesIn(kCutInputs),
                         [](const ::testing::TestParamInfo<CutInput> &i) { return std::string(i.param.name); });

struct PipeOutput {
    const char *name;
    const char *type;
    bool input_piped;    // the input's length then is not known
    bool same_bytes;     // as the same conversion into a file
    const char *error;   // nullptr: converts
};

void PrintTo(const PipeOutput &c, std::ostream *os) { *os << c.name; }

class PipeOutputTest : public ConvertTest, public ::testing::WithParamInterface<PipeOutput> {};

// Standard output as a pipe: where the input's length is known, the header carries the
// real sizes (the bytes are those of the same conversion into a file); where it is not,
// WAV and AU say "unknown"; a container that cannot go down a pipe that way is refused
// before a byte is written, with a list that is true.
TEST_P(PipeOutputTest, WritesTheRealSizesOrRefusesFirst)
{
    const PipeOutput &c = GetParam();
    const auto in = music(40000, 2, 32000, 16);
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 32000, 2, in);
    const std::string options = std::string("-q -r 48000 -t ") + c.type + " ";
    // The converter's status, not the pipeline's.
    const Result r = shell("{ " + std::string(c.input_piped ? "cat " + path("in.wav") + " | {CONVERT} " + options + "- -"
                                                            : "{CONVERT} " + options + path("in.wav") + " -") +
                           "; echo $? >" + path("status") + "; } | cat >" + path("piped"));
    const std::string piped = slurp(path("piped"));
    const std::string status = slurp(path("status"));
    if (c.error != nullptr) {
        EXPECT_EQ(status, "1\n");
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; to a pipe the converter writes WAV, AU, FLAC, Ogg Vorbis, Opus, MP3 and raw, and AIFF "
                             "when the input's length is known"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(piped.size(), 0u) << "nothing written";
        return;
    }
    ASSERT_EQ(status, "0\n") << r.err;
    ASSERT_GT(piped.size(), 65536u);
    const auto expected = expected_output(in, 2, 32000, 48000, 16, 16);
    if (c.same_bytes) {
        ASSERT_EQ(convert(options + path("in.wav") + " " + path("file")).status, 0);
        EXPECT_TRUE(piped == slurp(path("file"))) << "the header differs from the file's";
    } else if (std::string(c.type) == "wav" || std::string(c.type) == "au") {
        const bool wav = std::string(c.type) == "wav";
        const size_t size_at = wav ? chunk_at(piped, "data", false) + 4 : 8;
        EXPECT_EQ(piped.substr(size_at, 4), std::string(4, '\xff')) << "size unknown";
        if (wav) {
            EXPECT_EQ(piped.substr(4, 4), std::string(4, '\xff'));
        }
    }
    std::ofstream(path("piped.") + c.type, std::ios::binary) << piped;
    const Sound out = read_sound(path("piped.") + c.type);
    if (c.same_bytes || std::string(c.type) == "flac") {
        EXPECT_EQ(out.info.frames, 60000);
    }
    EXPECT_EQ(out.samples, expected);
}

const PipeOutput kPipeOutputs[] = {
    {"wav_of_known_length", "wav", false, true, nullptr},
    {"aiff_of_known_length", "aiff", false, true, nullptr},
    {"au_of_known_length", "au", false, true, nullptr},
    {"flac_of_known_length", "flac", false, false, nullptr},
    {"wav_of_unknown_length", "wav", true, false, nullptr},
    {"au_of_unknown_length", "au", true, false, nullptr},
    {"aiff_of_unknown_length", "aiff", true, false, "AIFF cannot be written to a pipe when the input's length is not known"},
    {"caf", "caf", false, false, "CAF cannot be written to a pipe"},
};

INSTANTIATE_TEST_SUITE_P(Containers, PipeOutputTest, ::testing::ValuesIn(kPipeOutputs),
                         [](const ::testing::TestParamInfo<PipeOutput> &i) { return std::string(i.param.name); });

// A reader that goes away ends the converter of SIGPIPE, quietly, as it ends any program
// in a pipeline (a shell reports 141).
TEST_F(ConvertTest, BrokenPipeEndsQuietly)
{
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, music(48000 * 5, 2, 48000, 16));
    for (const char *input : {"{IN}", "- <{IN}"}) {
        SCOPED_TRACE(input);
        std::string in = input;
        in.replace(in.find("{IN}"), 4, path("in.wav"));
        const Result r = shell("( {CONVERT} -r 44100 " + in + " - 2>" + path("err") + "; echo $? >" + path("status") +
                               " ) | head -c 1000 >/dev/null");
        EXPECT_EQ(slurp(path("status")), "141\n");
        EXPECT_EQ(slurp(path("err")), "");
        std::remove(path("err").c_str());
        std::remove(path("status").c_str());
    }
}

// A WAV output whose size may pass 4 GiB is written as RF64 from its first byte; a
// smaller one is a plain WAV.
TEST_F(ConvertTest, WavThatMayPass4GiBStartsAsRf64)
{
    write_huge_wav(path("huge.wav"));
    write_sound(path("small.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, music(3000, 2, 44100, 16));
    ASSERT_EQ(convert("-q -r 48000 " + path("small.wav") + " " + path("out.wav")).status, 0);
    EXPECT_EQ(slurp(path("out.wav")).substr(12, 4), "fmt ") << "plain WAV";

    // An input whose length is not known for certain (standard input, an MP3's estimate)
    // may grow past 4 GiB too: RF64 with the downgrade, whose header holds JUNK where a
    // plain WAV has its fmt chunk.
    const Result piped = shell("cat " + path("small.wav") + " | {CONVERT} -q -r 48000 - " + path("from_pipe.wav"));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(slurp(path("from_pipe.wav")).substr(12, 4), "JUNK") << "standard input";
    write_sound(path("in.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, music(20000, 2, 44100, 16));
    ASSERT_EQ(convert("-q -r 48000 " + path("in.mp3") + " " + path("from_mp3.wav")).status, 0);
    EXPECT_EQ(slurp(path("from_mp3.wav")).substr(12, 4), "JUNK") << "MP3";

    // 700,000,000 frames to 24-bit at 48000 Hz are 4.6 GB: stop the conversion as soon as
    // the header is there.
    const std::string in = path("huge.wav"), out = path("big.wav");
    char *argv[] = {const_cast<char *>(SRC_CONVERT), const_cast<char *>("-q"), const_cast<char *>("-b"),
                    const_cast<char *>("24"), const_cast<char *>("-r"), const_cast<char *>("48000"),
                    const_cast<char *>(in.c_str()), const_cast<char *>(out.c_str()), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, SRC_CONVERT, nullptr, nullptr, argv, environ), 0);
    std::string header;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (header.size() < 16 && std::chrono::steady_clock::now() < deadline) {
        for (const std::string &f : files()) {
            if (f.rfind(".big.wav.", 0) == 0) {
                std::ifstream file(path(f), std::ios::binary);
                char head[16];
                header.assign(head, static_cast<size_t>(file.read(head, sizeof head).gcount()));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(header.size(), 16u) << "no header seen";
    // RF64's JUNK chunk that holds the place of its sizes, or its ds64 chunk once written.
    const std::string chunk = header.substr(12, 4);
    EXPECT_TRUE(chunk == "JUNK" || chunk == "ds64") << chunk;
    std::remove(out.c_str());
}

// ---- output samples, gain, quality --------------------------------------------------

struct SampleChoice {
    const char *name;
    const char *options;
    int in_format;     // of in.wav, mono
    const char *out;   // output name
    int out_format;
    srcstream::Format stream_out;   // what the stream gives for it
};

void PrintTo(const SampleChoice &c, std::ostream *os) { *os << c.name; }

class SampleChoiceTest : public ConvertTest, public ::testing::WithParamInterface<SampleChoice> {};

// The output's samples by default and with -b: float input stays float where the
// container holds it, 8-bit output is unsigned where that is the container's own form,
// -b 32 is integer; the samples are the stream's for that output format, and a container
// that can go down a pipe sends there the bytes of the file. The output's frame count is
// odd, so that 8-bit mono data needs a pad byte in the chunked containers.
TEST_P(SampleChoiceTest, WritesTheSamplesAskedFor)
{
    const SampleChoice &c = GetParam();
    const auto in = music(6000, 1, 32000, 16);
    write_sound(path("in.wav"), SF_FORMAT_WAV | c.in_format, 32000, 1, in);
    const Result r = convert(std::string("-q -r 44100 ") + c.options + " " + path("in.wav") + " " + path(c.out));
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound out = read_sound(path(c.out));
    EXPECT_EQ(out.info.format, c.out_format);
    if (c.stream_out == srcstream::Format::f32) return;   // FloatOutputDoesNotClip compares float output
    srcstream::Config cfg = stream_config(1, 32000, 44100, 16, 16);
    cfg.out_format = c.stream_out;
    if ((c.in_format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        EXPECT_EQ(out.info.frames, srcstream::Stream::aligned_length(6000, 32000, 44100));
    } else {
        EXPECT_EQ(out.samples, expected_output(in, cfg));
    }
    const std::string type = std::string(c.out).substr(4);
    if (type == "wav" || type == "aiff" || type == "au" || type == "flac") {
        const Result piped = shell("{CONVERT} -q -r 44100 -t " + type + " " + c.options + " " + path("in.wav") +
                                   " - | cat >" + path("piped"));
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_TRUE(slurp(path("piped")) == slurp(path(c.out))) << "through a pipe the bytes differ from the file's";
    }
}

const SampleChoice kSampleChoices[] = {
    {"float_stays_float", "", SF_FORMAT_FLOAT, "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, srcstream::Format::f32},
    {"double_becomes_float", "", SF_FORMAT_DOUBLE, "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, srcstream::Format::f32},
    {"float_to_flac_is_24_bit", "", SF_FORMAT_FLOAT, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, srcstream::Format::s32},
    {"float_asked_as_16_bit", "-b 16", SF_FORMAT_FLOAT, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, srcstream::Format::s16},
    {"unsigned_8_bit_wav", "-b 8", SF_FORMAT_PCM_16, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, srcstream::Format::u8},
    {"unsigned_8_bit_w64", "-b 8", SF_FORMAT_PCM_16, "out.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_U8, srcstream::Format::u8},
    {"unsigned_8_bit_rf64", "-b 8", SF_FORMAT_PCM_16, "out.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_U8, srcstream::Format::u8},
    {"signed_8_bit_aiff", "-b 8", SF_FORMAT_PCM_16, "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, srcstream::Format::u8},
    {"signed_8_bit_au", "-b 8", SF_FORMAT_PCM_16, "out.au", SF_FORMAT_AU | SF_FORMAT_PCM_S8, srcstream::Format::u8},
    {"signed_8_bit_caf", "-b 8", SF_FORMAT_PCM_16, "out.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_S8, srcstream::Format::u8},
    {"signed_8_bit_flac", "-b 8", SF_FORMAT_PCM_16, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, srcstream::Format::u8},
    {"integer_32_bit", "-b 32", SF_FORMAT_PCM_16, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, srcstream::Format::s32},
};

INSTANTIATE_TEST_SUITE_P(Outputs, SampleChoiceTest, ::testing::ValuesIn(kSampleChoices),
                         [](const ::testing::TestParamInfo<SampleChoice> &i) { return std::string(i.param.name); });

// --gain is the stream's gain: the output is the stream's with that gain_db, and the
// summary says it.
TEST_F(ConvertTest, GainIsTheStreamsGain)
{
    const auto in = music(6000, 2, 44100, 16);
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, in);
    for (const double gain : {-6.0, 2.5}) {
        SCOPED_TRACE(gain);
        char text[32];
        std::snprintf(text, sizeof text, "%+.2f", gain);
        const Result r = convert(std::string("-r 48000 --gain ") + text + " " + path("in.wav") + " " + path("out.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string(", gain ") + text + " dB"), std::string::npos) << r.out;
        srcstream::Config cfg = stream_config(2, 44100, 48000, 16, 16);
        cfg.gain_db = gain;
        EXPECT_EQ(read_sound(path("out.wav")).samples, expected_output(in, cfg));
    }
}

// --guard lowers the gain just enough: full-scale squares with 6 dB of gain clip without
// it; with it nothing clips, the peak comes within a few steps of full scale, and the
// summary says what was taken off. A guard on an input that fits takes nothing off; one
// from a pipe (which it would have to read twice) is refused.
TEST_F(ConvertTest, GuardLowersTheGainJustEnough)
{
    std::vector<int32_t> in(8000);
    for (size_t n = 0; n < in.size(); ++n) in[n] = (n / 50) % 2 ? INT32_MIN : 0x7FFF0000;
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, in);
    const Result clips = convert("-q -r 48000 --gain 6 " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(clips.status, 0) << clips.err;
    EXPECT_NE(clips.err.find("clipped at full scale"), std::string::npos) << clips.err;

    for (const char *bits : {"16", "24", "8"}) {
        SCOPED_TRACE(bits);
        const Result r = convert(std::string("-r 48000 --gain 6 --guard -b ") + bits + " " + path("in.wav") + " " +
                                 path("out.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << "nothing clipped";
        const size_t at = r.out.find("(--guard took off ");
        ASSERT_NE(at, std::string::npos) << r.out;
        const double taken = std::atof(r.out.c_str() + at + 18);
        EXPECT_GT(taken, 6.0) << "more than the gain: the squares overshoot";
        EXPECT_LT(taken, 8.5);
        const Sound out = read_sound(path("out.wav"));
        int64_t peak = 0;
        for (int32_t v : out.samples) peak = std::max<int64_t>(peak, std::llabs(int64_t{v}));
        const double step = std::ldexp(1.0, 32 - std::atoi(bits)), largest = std::ldexp(1.0, 31) - step;
        EXPECT_GT(static_cast<double>(peak), largest - 32 * step) << "just enough";
        EXPECT_LT(static_cast<double>(peak), largest);
    }
    const Result fits = convert("-r 48000 --gain -12 --guard " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(fits.status, 0) << fits.err;
    EXPECT_NE(fits.out.find("gain -12.00 dB (--guard took off 0.00 dB)"), std::string::npos) << fits.out;

    const Result piped = shell("cat " + path("in.wav") + " | {CONVERT} -r 48000 --guard - " + path("out.wav"));
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("--guard reads standard input twice to find its peak; it cannot read a pipe"), std::string::npos)
        << piped.err;
}

// --channels picks input channels in the order given (also from an input of more than 8)
// or mixes them down: the output is the stream's for the picked samples as they are, or
// for the mean of the channels as doubles.
TEST_F(ConvertTest, ChannelsArePickedOrMixed)
{
    const auto ten = music(5000, 10, 44100, 16);
    write_sound(path("ten.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 10, ten);
    for (const auto &[choice, picked] : {std::pair<const char *, std::vector<int>>{"10,1,5", {10, 1, 5}}, {"2,1", {2, 1}},
                                       {"7", {7}}}) {
        SCOPED_TRACE(choice);
        const Result r = convert(std::string("-r 48000 --channels ") + choice + " " + path("ten.wav") + " " + path("out.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        const int n = static_cast<int>(picked.size());
        EXPECT_NE(r.out.find("(WAV 16-bit, " + std::to_string(n) + " ch, 48000 Hz"), std::string::npos) << r.out;
        std::vector<int32_t> in;
        for (size_t f = 0; f < 5000; ++f) {
            for (int c : picked) in.push_back(ten[f * 10 + static_cast<size_t>(c - 1)]);
        }
        EXPECT_EQ(read_sound(path("out.wav")).samples, expected_output(in, n, 44100, 48000, 16, 16));
    }
    for (const auto &[choice, outs] : {std::pair<const char *, int>{"mono", 1}, {"stereo", 2}}) {
        SCOPED_TRACE(choice);
        const Result r = convert(std::string("-q -r 48000 --channels ") + choice + " " + path("ten.wav") + " " + path("out.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        srcstream::Config cfg = stream_config(outs, 44100, 48000, 16, 16);
        cfg.in_format = srcstream::Format::f64;
        std::vector<double> mixed;
        for (size_t f = 0; f < 5000; ++f) {
            for (int o = 0; o < outs; ++o) {
                double sum = 0;
                int sources = 0;
                for (int c = 0; c < 10; ++c) {
                    if (outs == 1 || c % 2 == o) {
                        sum += ten[f * 10 + static_cast<size_t>(c)] / 2147483648.0;
                        ++sources;
                    }
                }
                mixed.push_back(sum / sources);
            }
        }
        srcstream::Stream st;
        ASSERT_EQ(st.open(cfg), SRC_OK);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(st.process(mixed.data(), 5000, bytes), SRC_OK);
        ASSERT_EQ(st.flush(bytes), SRC_OK);
        std::vector<int32_t> expected;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            int16_t x;
            std::memcpy(&x, &bytes[i], 2);
            expected.push_back(static_cast<int32_t>(static_cast<uint32_t>(x) << 16));
        }
        const Sound out = read_sound(path("out.wav"));
        EXPECT_EQ(out.info.channels, outs);
        EXPECT_EQ(out.samples, expected);
    }
}

// More than 8 channels go through streams of 8 side by side: the output is, channel for
// channel, the streams' outputs for the groups of 8 (and the rest), in order and aligned
// frame for frame; a pick from such an input goes through the same path.
TEST_F(ConvertTest, MoreThanEightChannelsGoThroughStreamsSideBySide)
{
    for (const int channels : {9, 11, 16, 20}) {
        SCOPED_TRACE(channels);
        const auto in = music(3000, channels, 44100, 24);
        write_sound(path("many.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, channels, in);
        const Result r = convert("-q -r 48000 " + path("many.wav") + " " + path("out.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        const Sound out = read_sound(path("out.wav"));
        ASSERT_EQ(out.info.channels, channels);
        std::vector<int32_t> expected(static_cast<size_t>(srcstream::Stream::aligned_length(3000, 44100, 48000) * channels));
        for (int first = 0; first < channels; first += 8) {
            const int width = std::min(8, channels - first);
            std::vector<int32_t> group;
            for (size_t f = 0; f < 3000; ++f) {
                for (int c = 0; c < width; ++c) group.push_back(in[f * channels + static_cast<size_t>(first + c)]);
            }
            const auto converted = expected_output(group, width, 44100, 48000, 24, 24);
            ASSERT_EQ(converted.size() / width, expected.size() / channels);
            for (size_t f = 0; f < converted.size() / width; ++f) {
                for (int c = 0; c < width; ++c) {
                    expected[f * channels + static_cast<size_t>(first + c)] = converted[f * width + static_cast<size_t>(c)];
                }
            }
        }
        EXPECT_EQ(out.samples, expected);
    }
}

// --quality reaches libsndfile's encoders: the smallest setting makes a smaller file than
// the best for each lossy output.
TEST_F(ConvertTest, QualityReachesTheLossyEncoders)
{
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, music(44100, 2, 44100, 16));
    for (const char *ext : {"ogg", "opus", "mp3"}) {
        SCOPED_TRACE(ext);
        size_t sizes[2];
        for (int i = 0; i < 2; ++i) {
            const std::string out = path(std::string("q") + std::to_string(i) + "." + ext);
            const Result r = convert(std::string("-q -r 48000 --quality ") + (i == 0 ? "0" : "10") + " " + path("in.wav") +
                                     " " + out);
            ASSERT_EQ(r.status, 0) << r.err;
            sizes[i] = slurp(out).size();
        }
        EXPECT_LT(sizes[0] * 2, sizes[1]) << sizes[0] << " vs " << sizes[1];
    }
}

// ---- inputs ------------------------------------------------------------------------

struct InputShape {
    const char *name;
    int format;
    int channels;
    int bits;            // of the samples written
    int out_format;      // of the output by default
    const char *text;    // the input's part of the summary
};

void PrintTo(const InputShape &c, std::ostream *os) { *os << c.name; }

class InputShapeTest : public ConvertTest, public ::testing::WithParamInterface<InputShape> {};

// Every width and channel count the library takes converts as the streaming layer
// converts it, at the default output width, and the summary names the input's width.
TEST_P(InputShapeTest, ConvertsAtItsWidth)
{
    const InputShape &c = GetParam();
    const auto in = music(4000, c.channels, 32000, c.bits);
    write_sound(path("in.wav"), c.format, 32000, c.channels, in);
    const Result r = convert("-r 44100 " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("(WAV ") + c.text + ", " + std::to_string(c.channels) + " ch"), std::string::npos)
        << r.out;
    const Sound out = read_sound(path("out.wav"));
    EXPECT_EQ(out.info.format, c.out_format);
    EXPECT_EQ(out.info.channels, c.channels);
    const int out_width = (c.out_format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 16 : 24;
    EXPECT_EQ(out.samples, expected_output(in, c.channels, 32000, 44100, std::min(c.bits, 24), out_width));
}

const InputShape kInputShapes[] = {
    {"unsigned_8_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "8-bit"},
    {"eight_channels", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8, 16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "16-bit"},
    {"three_channels_24_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 3, 24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "24-bit"},
    {"32_bit_keeps_24", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "32-bit (as 24-bit)"},
};

INSTANTIATE_TEST_SUITE_P(Widths, InputShapeTest, ::testing::ValuesIn(kInputShapes),
                         [](const ::testing::TestParamInfo<InputShape> &i) { return std::string(i.param.name); });

struct FloatWord {
    const char *name;
    float value;
    int32_t word;          // the 24-bit word it becomes
    const char *warning;   // part of stderr, or "" for none
};

void PrintTo(const FloatWord &c, std::ostream *os) { *os << c.name; }

class FloatWordTest : public ConvertTest, public ::testing::WithParamInterface<FloatWord> {};

// One special value in a quiet float signal becomes the documented word: the output is
// the stream's for the input with that word, and the warning counts what was lost.
TEST_P(FloatWordTest, BecomesTheDocumentedWord)
{
    const FloatWord &c = GetParam();
    const int64_t frames = 3000;
    std::vector<float> f(frames);
    std::vector<int32_t> words(frames);
    for (int64_t n = 0; n < frames; ++n) {
        f[n] = static_cast<float>(0.1 * std::sin(n * 0.05));
        words[n] = static_cast<int32_t>(std::lrint(f[n] * 8388608.0));
    }
    f[1500] = c.value;
    words[1500] = c.word;
    for (int32_t &w : words) w = static_cast<int32_t>(static_cast<uint32_t>(w) << 8);
    ASSERT_NO_FATAL_FAILURE(write_float_wav(path("in.wav"), 48000, f));
    const Result r = convert("-q -b 24 -r 44100 " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    if (*c.warning == '\0') {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_sound(path("out.wav")).samples, expected_output(words, 1, 48000, 44100, 24, 24));
}

const FloatWord kFloatWords[] = {
    {"nan_is_silence", std::nanf(""), 0, "in.wav: 1 NaN sample taken as 0"},
    {"plus_infinity", INFINITY, 8388607, "1 sample clipped at full scale (input, peak infinite)"},
    {"minus_infinity", -INFINITY, -8388608, "1 sample clipped at full scale"},
    {"plus_one_is_the_top_word", 1.0f, 8388607, ""},
    {"minus_one", -1.0f, -8388608, ""},
    {"plus_one_and_a_half", 1.5f, 8388607, "1 sample clipped at full scale (input, peak +3.5 dBFS); -b 32f keeps them"},
    {"minus_one_and_a_half", -1.5f, -8388608, "1 sample clipped"},
};

INSTANTIATE_TEST_SUITE_P(Values, FloatWordTest, ::testing::ValuesIn(kFloatWords),
                         [](const ::testing::TestParamInfo<FloatWord> &i) { return std::string(i.param.name); });

// Float output keeps what 24-bit output clips: the stream runs float input with 12 dB of
// headroom, and 1.5 comes back as the stream makes it of the file's samples in float.
TEST_F(ConvertTest, FloatOutputDoesNotClip)
{
    const int64_t frames = 4000;
    std::vector<float> f(frames);
    std::vector<double> as_read(frames);
    for (int64_t n = 0; n < frames; ++n) {
        f[n] = static_cast<float>(1.5 * std::sin(n * 0.02));
        as_read[n] = f[n];
    }
    ASSERT_NO_FATAL_FAILURE(write_float_wav(path("in.wav"), 48000, f));
    const Result r = convert("-r 44100 -b 32f " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "nothing clipped";
    EXPECT_NE(r.out.find("(WAV float, 44100 Hz"), std::string::npos) << r.out;
    SF_INFO out_info{};
    SNDFILE *out = sf_open(path("out.wav").c_str(), SFM_READ, &out_info);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out_info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> back(static_cast<size_t>(out_info.frames));
    ASSERT_EQ(sf_readf_float(out, back.data(), out_info.frames), out_info.frames);
    sf_close(out);
    srcstream::Config cfg = stream_config(1, 48000, 44100, 24, 24);
    cfg.in_format = srcstream::Format::f64;
    cfg.out_format = srcstream::Format::f32;
    srcstream::Stream s;
    ASSERT_EQ(s.open(cfg), SRC_OK);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(s.process(as_read.data(), frames, bytes), SRC_OK);
    ASSERT_EQ(s.flush(bytes), SRC_OK);
    std::vector<float> expected(bytes.size() / 4);
    std::memcpy(expected.data(), bytes.data(), bytes.size());
    EXPECT_EQ(back, expected);
    EXPECT_GT(*std::max_element(back.begin(), back.end()), 1.4f);
}

// Integer input written as float keeps its level: a -6 dBFS 16-bit tone comes back with a
// peak of 0.5 (the converter once scaled integer input up by its float headroom, +6 dB).
TEST_F(ConvertTest, IntegerInputToFloatOutputKeepsItsLevel)
{
    std::vector<int32_t> in(8000);
    for (size_t n = 0; n < in.size(); ++n) {
        in[n] = static_cast<int32_t>(static_cast<uint32_t>(std::lrint(16384 * std::sin(2 * 3.14159265358979 * 1000 * n / 44100.0))) << 16);
    }
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, in);
    const Result r = convert("-q -r 48000 -b 32f " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    SF_INFO out_info{};
    SNDFILE *out = sf_open(path("out.wav").c_str(), SFM_READ, &out_info);
    ASSERT_NE(out, nullptr);
    std::vector<float> back(static_cast<size_t>(out_info.frames));
    ASSERT_EQ(sf_readf_float(out, back.data(), out_info.frames), out_info.frames);
    sf_close(out);
    EXPECT_NEAR(*std::max_element(back.begin() + 1000, back.end() - 1000), 0.5, 0.002);
}

// A WAV whose data chunk claims more than the file holds converts what is there, with one
// warning; an MP3, whose length libsndfile only estimates, converts all it decodes.
TEST_F(ConvertTest, InputsOfUncertainLengthConvertWhatIsThere)
{
    const auto in = music(8000, 1, 16000, 16);
    write_sound(path("full.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, in);
    const std::string wav = slurp(path("full.wav"));
    std::ofstream(path("cut.wav"), std::ios::binary) << wav.substr(0, 44 + 2 * 5000);
    const Result r = convert("-r 48000 " + path("cut.wav") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("cut.wav: the file ends early (cut short?): its header promises more audio than the file holds"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("5000 frames) ->"), std::string::npos) << r.out;
    EXPECT_EQ(read_sound(path("out.wav")).samples,
              expected_output(std::vector<int32_t>(in.begin(), in.begin() + 5000), 1, 16000, 48000, 16, 16));

    write_sound(path("in.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, music(44100, 2, 44100, 16));
    const Result mp3 = convert("-r 48000 " + path("in.mp3") + " " + path("mp3.wav"));
    ASSERT_EQ(mp3.status, 0) << mp3.err;
    EXPECT_EQ(mp3.err, "");
    SF_INFO info{};
    SNDFILE *sf = sf_open(path("in.mp3").c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    std::vector<double> all(static_cast<size_t>(info.channels) * 4096);
    int64_t decoded = 0;
    for (sf_count_t got; (got = sf_readf_double(sf, all.data(), 4096)) > 0;) decoded += got;
    sf_close(sf);
    EXPECT_NE(mp3.out.find("(MPEG MP3 (as 24-bit), 2 ch, 44100 Hz, " + std::to_string(decoded) + " frames)"),
              std::string::npos)
        << mp3.out;
    EXPECT_EQ(read_sound(path("mp3.wav")).info.frames, srcstream::Stream::aligned_length(decoded, 44100, 48000));
}

// --keep-latency keeps the delay in front and delivers the filters' tail: the aligned
// output, whole, after latency_frames() frames.
TEST_F(ConvertTest, KeepLatencyDeliversTheTail)
{
    // 8-bit input is unsigned in the file: its silence after the end is 128, not 0.
    for (const auto &[format, channels, bits] : {std::tuple<int, int, int>{SF_FORMAT_PCM_16, 2, 16}, {SF_FORMAT_PCM_U8, 1, 8}}) {
        SCOPED_TRACE(bits);
        const auto in = music(44100, channels, 44100, bits);
        write_sound(path("in.wav"), SF_FORMAT_WAV | format, 44100, channels, in);
        ASSERT_EQ(convert("-q -r 48000 " + path("in.wav") + " " + path("aligned.wav")).status, 0);
        const Result r = convert("-r 48000 --keep-latency " + path("in.wav") + " " + path("kept.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        srcstream::Stream s;
        ASSERT_EQ(s.open(stream_config(channels, 44100, 48000, 16, 16)), SRC_OK);
        const int64_t latency = s.latency_frames();
        const Sound aligned = read_sound(path("aligned.wav")), kept = read_sound(path("kept.wav"));
        ASSERT_EQ(aligned.info.frames, 48000);
        ASSERT_EQ(kept.info.frames, 48000 + latency);
        EXPECT_EQ(std::vector<int32_t>(kept.samples.begin() + channels * latency, kept.samples.end()), aligned.samples);
        EXPECT_NE(r.out.find("latency of " + std::to_string(latency) + " frames kept"), std::string::npos) << r.out;
    }
}

// Rates in kHz: the same conversion as in Hz.
TEST_F(ConvertTest, RatesInKilohertz)
{
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, music(800, 1, 8000, 16));
    for (const auto &[text, hz] : {std::pair<const char *, int>{"48k", 48000}, {"44.1k", 44100}, {"22.05k", 22050},
                                   {"11.025k", 11025}, {"96000", 96000}}) {
        const Result r = convert(std::string("-q -r ") + text + " " + path("in.wav") + " " + path("out.wav"));
        ASSERT_EQ(r.status, 0) << text << ": " << r.err;
        EXPECT_EQ(read_sound(path("out.wav")).info.samplerate, hz) << text;
    }
}

// String tags, the broadcast extension (its time reference moved to the new rate) and the
// channel layout go across: a 5.1 WAVEX stays 5.1.
TEST_F(ConvertTest, MetadataAndChannelLayoutGoAcross)
{
    const auto in = music(2000, 6, 48000, 16);
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 6;
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
    SNDFILE *sf = sf_open(path("in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr);
    const int layout[6] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
                           SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    ASSERT_EQ(sf_command(sf, SFC_SET_CHANNEL_MAP_INFO, const_cast<int *>(layout), sizeof layout), SF_TRUE);
    // Every string tag libsndfile knows; the WAV keeps those its INFO list has.
    for (int tag = SF_STR_FIRST; tag <= SF_STR_LAST; ++tag) sf_set_string(sf, tag, ("tag " + std::to_string(tag)).c_str());
    SF_BROADCAST_INFO bext{};
    std::strcpy(bext.description, "A description");
    std::strcpy(bext.originator, "An originator");
    bext.time_reference_low = 48000 * 3600;   // one hour after midnight
    ASSERT_EQ(sf_command(sf, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    ASSERT_EQ(sf_writef_int(sf, in.data(), 2000), 2000);
    sf_close(sf);

    const Result r = convert("-q -r 44100 " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    SF_INFO out_info{};
    SNDFILE *out = sf_open(path("out.wav").c_str(), SFM_READ, &out_info);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out_info.format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16);
    int map[6] = {};
    ASSERT_EQ(sf_command(out, SFC_GET_CHANNEL_MAP_INFO, map, sizeof map), SF_TRUE);
    EXPECT_EQ(std::vector<int>(map, map + 6), std::vector<int>(layout, layout + 6));
    SF_INFO in_info{};
    SNDFILE *kept = sf_open(path("in.wav").c_str(), SFM_READ, &in_info);
    ASSERT_NE(kept, nullptr);
    int tags = 0;
    for (int tag = SF_STR_FIRST; tag <= SF_STR_LAST; ++tag) {
        if (sf_get_string(kept, tag) == nullptr) continue;
        ++tags;
        const char *got = sf_get_string(out, tag);
        // libsndfile adds its own name to the software tag.
        const std::string text = got != nullptr ? got : "(none)";
        EXPECT_EQ(text.rfind("tag " + std::to_string(tag), 0), 0u) << text;
    }
    sf_close(kept);
    EXPECT_GE(tags, 8) << "title, copyright, software, artist, comment, date, album, genre ...";
    EXPECT_NE(sf_get_string(out, SF_STR_GENRE), nullptr);
    SF_BROADCAST_INFO got{};
    ASSERT_EQ(sf_command(out, SFC_GET_BROADCAST_INFO, &got, sizeof got), SF_TRUE);
    EXPECT_STREQ(got.description, "A description");
    EXPECT_STREQ(got.originator, "An originator");
    EXPECT_EQ(got.time_reference_low, 44100u * 3600);
    sf_close(out);
}

// Several inputs into a folder: each converted as on its own, one summary line each and a
// total, and a file that fails stops none of the others but makes the exit status 1.
TEST_F(ConvertTest, BatchConvertsEveryFileIntoTheFolder)
{
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    const auto a = music(6000, 2, 44100, 16);
    const auto b = music(5000, 1, 48000, 24);
    write_sound(path("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, a);
    write_sound(path("b.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 1, b);
    std::ofstream(path("bad.wav")) << "not a sound file";
    for (const char *jobs : {"", "-j 1 "}) {
        SCOPED_TRACE(jobs);
        const Result r = convert(std::string("-r 32000 ") + jobs + "-o " + path("out") + " " + path("a.wav") + " " +
                                 path("bad.wav") + " " + path("b.flac"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
        EXPECT_NE(r.out.find("-> " + path("out/a.wav") + " (WAV 16-bit, 32000 Hz, 4354 frames)"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("-> " + path("out/b.flac") + " (FLAC 24-bit"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("2 of 3 files converted, 1 failed"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("cannot read " + path("bad.wav")), std::string::npos) << r.err;
        EXPECT_EQ(read_sound(path("out/a.wav")).samples, expected_output(a, 2, 44100, 32000, 16, 16));
        EXPECT_EQ(read_sound(path("out/b.flac")).samples, expected_output(b, 1, 48000, 32000, 24, 24));
    }
    for (const char *f : {"out/a.wav", "out/b.flac"}) std::remove(path(f).c_str());
    rmdir(path("out").c_str());
}

// Batch mode names what went wrong with each file: a missing folder (not made), a folder
// or an empty file given as input, the input skipped because another one is written to
// its name; a usage error (a rate out of range) is said once for all files.
TEST_F(ConvertTest, BatchSaysWhatWentWrongWithEachFile)
{
    ASSERT_EQ(mkdir(path("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("b").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    write_sound(path("a/x.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, music(800, 1, 8000, 16));
    write_sound(path("b/x.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, music(800, 1, 8000, 16));
    std::ofstream(path("empty.wav")) << "";

    const Result missing = convert("-q -r 16000 -o " + path("nodir") + " " + path("a/x.wav"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "src_convert: the output folder " + path("nodir") + " does not exist (No such file or directory)\n");
    struct stat st{};
    EXPECT_NE(stat(path("nodir").c_str(), &st), 0) << "not made";

    const Result r = convert("-q -j 1 -r 16000 -o " + path("out") + " " + path("a/x.wav") + " " + path("b/x.wav") + " " +
                             path("a") + " " + path("empty.wav"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "src_convert: skipped " + path("b/x.wav") + ": " + path("a/x.wav") + " is written to " +
                         path("out/x.wav") + " already\n" + "src_convert: cannot read " + path("a") +
                         ": it is a folder\n" + "src_convert: cannot read " + path("empty.wav") + ": the file is empty\n");
    EXPECT_EQ(read_sound(path("out/x.wav")).info.frames, 1600);

    const Result rate = convert("-r 200000 -o " + path("out") + " " + path("a/x.wav") + " " + path("b/x.wav"));
    EXPECT_EQ(rate.status, 2);
    EXPECT_EQ(rate.err, "src_convert: output rate 200000 Hz is outside 8000..192000 Hz\n(try 'src_convert --help')\n");
    for (const char *f : {"out/x.wav", "a/x.wav", "b/x.wav", "empty.wav"}) std::remove(path(f).c_str());
    for (const char *d : {"out", "a", "b"}) rmdir(path(d).c_str());
}

struct SummaryCase {
    const char *name;
    int format;
    int64_t frames;
    const char *text;   // part of the summary line
};

void PrintTo(const SummaryCase &c, std::ostream *os) { *os << c.name; }

class SummaryTest : public ConvertTest, public ::testing::WithParamInterface<SummaryCase> {};

// The summary names the input's sample format as it is and counts in the singular for one.
TEST_P(SummaryTest, SaysWhatItConverted)
{
    const SummaryCase &c = GetParam();
    std::vector<int32_t> in(static_cast<size_t>(c.frames), 1 << 28);
    write_sound(path("in.wav"), c.format, 44100, 1, in);
    const Result r = convert("-r 48000 " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
}

const SummaryCase kSummaryCases[] = {
    {"one_frame", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, "(WAV 16-bit, 1 ch, 44100 Hz, 1 frame) -> "},
    {"one_frame_out", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, "48000 Hz, 1 frame); "},
    {"two_frames", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, "44100 Hz, 2 frames) -> "},
    {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 100, "(WAV double (as 24-bit), 1 ch, 44100 Hz, 100 frames)"},
    {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 100, "(WAV float (as 24-bit), 1 ch, 44100 Hz, 100 frames)"},
};

INSTANTIATE_TEST_SUITE_P(Inputs, SummaryTest, ::testing::ValuesIn(kSummaryCases),
                         [](const ::testing::TestParamInfo<SummaryCase> &i) { return std::string(i.param.name); });

// On a terminal the progress bar goes to stderr, never to standard output, which holds
// the summary alone.
TEST_F(ConvertTest, ProgressGoesToTheTerminalOnStderrOnly)
{
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, music(8000 * 12, 1, 8000, 16));
    int out_master, out_slave, err_master, err_slave;
    if (openpty(&out_master, &out_slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(openpty(&err_master, &err_slave, nullptr, nullptr, nullptr), 0);
    const std::string in = path("in.wav"), out = path("out.wav");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_slave, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_slave, STDERR_FILENO);
    char *argv[] = {const_cast<char *>(SRC_CONVERT), const_cast<char *>("-r"), const_cast<char *>("16000"),
                    const_cast<char *>(in.c_str()), const_cast<char *>(out.c_str()), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, SRC_CONVERT, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out_slave);
    close(err_slave);
    std::string texts[2];
    const int masters[2] = {out_master, err_master};
    for (bool open[2] = {true, true}; open[0] || open[1];) {
        pollfd p[2] = {{out_master, POLLIN, 0}, {err_master, POLLIN, 0}};
        if (poll(p, 2, 20000) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (!open[i] || p[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(masters[i], buf, sizeof buf);
            if (n <= 0) open[i] = false;
            else texts[i].append(buf, static_cast<size_t>(n));
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(out_master);
    close(err_master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(texts[1].find("100%"), std::string::npos) << texts[1];
    EXPECT_NE(texts[1].find("[########################################]"), std::string::npos) << texts[1];
    EXPECT_EQ(texts[0].find('%'), std::string::npos) << texts[0];
    EXPECT_EQ(texts[0].find('#'), std::string::npos) << texts[0];
    EXPECT_EQ(std::count(texts[0].begin(), texts[0].end(), '\n'), 1) << texts[0];
    EXPECT_NE(texts[0].find("-> " + out), std::string::npos) << texts[0];
}

TEST_F(ConvertTest, VersionNamesTheConverterAndTheLibrary)
{
    const Result r = convert("-V");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("src_convert ") + SRC_CONVERT_VERSION + "\n" + src_zel_versionInfo() + "\n");
}

// 16-bit output from 24-bit input is dithered by default, the same way every run, and not
// with --no-dither or --device: a -90 dBFS sine comes out as three sample values without
// dither and as more with it.
TEST_F(ConvertTest, DitherOnReductionTo16Bits)
{
    const int64_t frames = 20000;
    std::vector<int32_t> in(frames);
    for (int64_t n = 0; n < frames; ++n) {
        in[n] = static_cast<int32_t>(std::lrint(8388608.0 * std::pow(10.0, -90.0 / 20) * std::sin(2 * kPi * 997.0 * n / 44100)))
                << 8;
    }
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1, in);
    struct Row {
        const char *options;
        bool dither, device;
        const char *mode;
    };
    for (const Row &row : {Row{"", true, false, "exact rate, path 1, TPDF dither, latency"},
                           Row{"--no-dither", false, false, "exact rate, path 1, latency"},
                           Row{"--device", false, true, "device mode, path 1, latency"}}) {
        SCOPED_TRACE(row.options);
        const Result r = convert(std::string("-b 16 -r 48000 ") + row.options + " " + path("in.wav") + " " + path("out.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(row.mode), std::string::npos) << r.out;
        srcstream::Config cfg = stream_config(1, 44100, 48000, 24, 16);
        cfg.dither = row.dither;
        cfg.device = row.device;
        const Sound out = read_sound(path("out.wav"));
        EXPECT_EQ(out.samples, expected_output(in, cfg));
        const std::set<int32_t> values(out.samples.begin() + 1000, out.samples.end() - 1000);
        if (row.dither) EXPECT_GT(values.size(), 3u);
        else EXPECT_LE(values.size(), 3u);
    }
}

// Full-scale squares overshoot in the filters: the output samples clipped at full scale
// are counted in one warning line.
TEST_F(ConvertTest, OvershootClippingIsCounted)
{
    std::vector<int32_t> in(8000);
    for (size_t n = 0; n < in.size(); ++n) in[n] = (n / 50) % 2 ? INT32_MIN : 0x7FFF0000;
    write_sound(path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, in);
    const Result r = convert("-q -r 48000 " + path("in.wav") + " " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    srcstream::Stream s;
    ASSERT_EQ(s.open(stream_config(1, 44100, 48000, 16, 16)), SRC_OK);
    std::vector<uint8_t> lib_in, lib_out;
    for (int32_t v : in) {
        const int16_t x = static_cast<int16_t>(v >> 16);
        lib_in.insert(lib_in.end(), reinterpret_cast<const uint8_t *>(&x), reinterpret_cast<const uint8_t *>(&x) + 2);
    }
    ASSERT_EQ(s.process(lib_in.data(), static_cast<int64_t>(in.size()), lib_out), SRC_OK);
    ASSERT_EQ(s.flush(lib_out), SRC_OK);
    ASSERT_GT(s.clipped_samples(), 0);
    EXPECT_EQ(r.err, std::string("src_convert: warning: ") + path("in.wav") + ": " + std::to_string(s.clipped_samples()) +
                         " samples clipped at full scale (in the output: the filters' overshoot); -b 32f keeps them\n");
}

}  // namespace
