// src_convert: converts a sound file to another sample rate through the streaming layer.
//
// Reads anything libsndfile reads, feeds the samples to a srcstream::Stream in the width
// the file carries (8, 16 or 24 bits; float and lossy-coded files as 24-bit samples),
// and writes 16-bit or 24-bit PCM in the same container or in the one the output's
// extension names. The output is written to a temporary file beside the final name and
// renamed over it only after the last byte is written and the file is closed, so an
// error or an interrupt never leaves a partial file under the final name.
#include <sndfile.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "src_stream.h"

namespace {

const char *g_prog = "src_convert";

// The temporary output, removed by the signal handler; a fixed buffer because the
// handler may only call async-signal-safe functions.
char g_temp_path[4096];
volatile sig_atomic_t g_temp_live = 0;

void on_signal(int sig)
{
    if (g_temp_live) unlink(g_temp_path);
    signal(sig, SIG_DFL);
    raise(sig);
}

void print_help()
{
    std::printf(
        "usage: %s [options] -r HZ INPUT OUTPUT\n"
        "\n"
        "Converts INPUT to the sample rate HZ and writes OUTPUT. INPUT is any file that\n"
        "libsndfile reads (WAV, FLAC, AIFF, CAF, W64, RF64, AU, OGG ...), 1 to 8 channels at\n"
        "8000..192000 Hz. 8-bit, 16-bit and 24-bit samples are converted as they are; 32-bit\n"
        "integer samples keep their top 24 bits; float, double and lossy-coded files are\n"
        "converted to 24-bit samples first (full scale 1.0, clipped). The output is written\n"
        "to a temporary file in OUTPUT's folder and renamed to OUTPUT when complete.\n"
        "\n"
        "By default the converter's delay is removed and the output holds\n"
        "round(input frames * HZ / input rate) frames, aligned with the input.\n"
        "\n"
        "options:\n"
        "  -r, --rate HZ        output sample rate, 8000..192000 (required)\n"
        "  -b, --bits 16|24     output sample size (default: 16 when the input has 16 bits or\n"
        "                       fewer, else 24)\n"
        "  -w, --word32         with 24-bit output: write each sample in a 32-bit word (32-bit\n"
        "                       PCM, low byte zero) where the container allows it; default\n"
        "                       packs 24-bit samples in three bytes\n"
        "  -t, --type TYPE      output container by extension name (wav, flac, aiff, caf, w64,\n"
        "                       rf64, au ...); default: OUTPUT's extension when it names one,\n"
        "                       else the container of INPUT\n"
        "  -f, --fast           fast mode: linear interpolation between input frames, no\n"
        "                       filtering (quicker, with aliasing)\n"
        "      --frame-len N    fast mode: frames per library call, 32..128 (default 128)\n"
        "      --alias-safe     filter at the output's Nyquist frequency where the library's\n"
        "                       chain does not: on down-conversions by a ratio below 2 from\n"
        "                       input rates up to 100000 Hz (48000 -> 44100 or 32000 ...), run\n"
        "                       two library instances in a cascade, in -> 2 x in -> HZ (above\n"
        "                       96000 Hz: in -> 192000 -> HZ), at about four times the work and\n"
        "                       with the band ending at 0.82 x HZ / 2 (-3 dB); other\n"
        "                       conversions are unchanged\n"
        "      --no-alias-safe  the library's own single chain everywhere, as on a device\n"
        "                       (default; on those down-conversions a note names --alias-safe)\n"
        "      --keep-latency   keep the converter's delay and the library's own output length\n"
        "                       (the final short block reported the library's way)\n"
        "  -q, --quiet          do not print the summary line\n"
        "      --no-progress    no progress bar (shown on a terminal for inputs over 10 s)\n"
        "  -V, --version        print the library's version text and exit\n"
        "  -h, --help           print this help and exit\n"
        "\n"
        "Exit status: 0 on success, 1 when the conversion fails (unreadable input, rate or\n"
        "channel count outside the ranges, unwritable output), 2 for a usage error.\n",
        g_prog);
}

[[noreturn]] void usage_error(const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n(try '%s --help')\n", g_prog, what.c_str(), g_prog);
    std::exit(2);
}

bool parse_int(const char *text, long min, long max, long &value)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
    value = v;
    return true;
}

std::string lower(std::string s)
{
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string extension_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return lower(path.substr(dot + 1));
}

// The major format whose usual extension is `ext` (0 when none is), from libsndfile's own
// list, with the spellings it does not list.
int major_for_extension(const std::string &ext)
{
    if (ext.empty()) return 0;
    if (ext == "aif" || ext == "aifc") return SF_FORMAT_AIFF;
    if (ext == "snd") return SF_FORMAT_AU;
    if (ext == "wave") return SF_FORMAT_WAV;
    if (ext == "oga") return SF_FORMAT_OGG;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.extension != nullptr && ext == info.extension) return info.format;
    }
    return 0;
}

std::string major_name(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) {
        return "unknown";
    }
    std::string name = info.name;
    const size_t paren = name.find(" (");
    return paren == std::string::npos ? name : name.substr(0, paren);
}

// How the samples of a file reach the stream.
enum class Reading { bits8, bits16, bits24, real };

Reading reading_for(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_DPCM_8:
        return Reading::bits8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
    case SF_FORMAT_DWVW_12:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_DPCM_16:
    case SF_FORMAT_ALAC_16:
        return Reading::bits16;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return Reading::real;
    default:
        return Reading::bits24;
    }
}

int width_of(Reading r)
{
    return r == Reading::bits8 ? 8 : (r == Reading::bits16 ? 16 : 24);
}

const char *reading_text(Reading r, int format)
{
    switch (r) {
    case Reading::bits8: return "8-bit";
    case Reading::bits16: return "16-bit";
    case Reading::bits24: return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_32 ? "32-bit (as 24-bit)" : "24-bit";
    case Reading::real: return "float (as 24-bit)";
    }
    return "";
}

struct Options {
    long rate = 0;
    long bits = 0;
    bool word32 = false;
    std::string type;
    bool fast = false;
    long frame_len = SRC_MAX_FRAME_LEN;
    bool keep_latency = false;
    bool alias_safe = false;
    bool alias_chosen = false;   // --alias-safe or --no-alias-safe given
    bool quiet = false;
    bool progress = true;
    std::string input;
    std::string output;
};

Options parse(int argc, char **argv)
{
    enum { kFrameLen = 256, kKeepLatency, kNoProgress, kAliasSafe, kNoAliasSafe };
    static const option long_opts[] = {
        {"rate", required_argument, nullptr, 'r'},
        {"bits", required_argument, nullptr, 'b'},
        {"word32", no_argument, nullptr, 'w'},
        {"type", required_argument, nullptr, 't'},
        {"fast", no_argument, nullptr, 'f'},
        {"frame-len", required_argument, nullptr, kFrameLen},
        {"keep-latency", no_argument, nullptr, kKeepLatency},
        {"alias-safe", no_argument, nullptr, kAliasSafe},
        {"no-alias-safe", no_argument, nullptr, kNoAliasSafe},
        {"quiet", no_argument, nullptr, 'q'},
        {"no-progress", no_argument, nullptr, kNoProgress},
        {"version", no_argument, nullptr, 'V'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":r:b:wt:fqVh", long_opts, nullptr)) != -1) {
        switch (c) {
        case 'r':
            // Range-checked with the input's rate below; here only a number is required.
            if (!parse_int(optarg, 1, 1000000000, o.rate)) usage_error(std::string("bad rate '") + optarg + "'");
            break;
        case 'b':
            if (!parse_int(optarg, 16, 24, o.bits) || (o.bits != 16 && o.bits != 24)) {
                usage_error(std::string("--bits takes 16 or 24, not '") + optarg + "'");
            }
            break;
        case 'w': o.word32 = true; break;
        case 't': o.type = lower(optarg); break;
        case 'f': o.fast = true; break;
        case kFrameLen:
            if (!parse_int(optarg, SRC_MIN_FRAME_LEN, SRC_MAX_FRAME_LEN, o.frame_len)) {
                usage_error(std::string("--frame-len takes 32..128, not '") + optarg + "'");
            }
            break;
        case kKeepLatency: o.keep_latency = true; break;
        case kAliasSafe:
        case kNoAliasSafe:
            // The last of the two wins, so a wrapper's default can be overridden.
            o.alias_safe = c == kAliasSafe;
            o.alias_chosen = true;
            break;
        case 'q': o.quiet = true; break;
        case kNoProgress: o.progress = false; break;
        case 'V': std::printf("%s\n", src_zel_versionInfo()); std::exit(0);
        case 'h': print_help(); std::exit(0);
        case ':': usage_error(std::string("option '") + argv[optind - 1] + "' needs a value");
        default: usage_error(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    if (argc - optind != 2) usage_error("needs an INPUT and an OUTPUT file");
    if (o.fast && o.alias_safe) usage_error("--alias-safe needs the filtered chain; it cannot be used with --fast");
    if (o.rate == 0) usage_error("needs the output rate (-r HZ)");
    o.input = argv[optind];
    o.output = argv[optind + 1];
    return o;
}

[[noreturn]] void fail(const std::string &what)
{
    if (g_temp_live) {
        unlink(g_temp_path);
        g_temp_live = 0;
    }
    std::fprintf(stderr, "%s: %s\n", g_prog, what.c_str());
    std::exit(1);
}

class Progress {
public:
    Progress(bool on, int64_t total) : on_(on && total > 0), total_(total) {}
    void update(int64_t done)
    {
        if (!on_) return;
        const int pct = static_cast<int>(100 * done / total_);
        if (pct == last_) return;
        last_ = pct;
        char bar[41];
        const int filled = pct * 40 / 100;
        for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
        bar[40] = '\0';
        std::fprintf(stderr, "\r%s [%s] %3d%%", g_prog, bar, pct);
        std::fflush(stderr);
    }
    void clear()
    {
        if (on_ && last_ >= 0) std::fprintf(stderr, "\r%*s\r", 60, "");
    }

private:
    bool on_;
    int64_t total_;
    int last_ = -1;
};

// Library input for `frames` frames read from the file. 8-bit samples are offset to the
// library's unsigned form; 16-bit samples and 24-bit words are the top bits of
// libsndfile's left-justified integers; real samples are scaled to 24-bit full scale,
// rounded and clipped.
void to_library(Reading r, const std::vector<int32_t> &ints, const std::vector<double> &reals, size_t n,
                std::vector<uint8_t> &out)
{
    switch (r) {
    case Reading::bits8:
        out.resize(n);
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((ints[i] >> 24) + 128);
        break;
    case Reading::bits16:
        out.resize(2 * n);
        for (size_t i = 0; i < n; ++i) {
            const int16_t s = static_cast<int16_t>(ints[i] >> 16);
            std::memcpy(&out[2 * i], &s, 2);
        }
        break;
    case Reading::bits24:
        out.resize(4 * n);
        for (size_t i = 0; i < n; ++i) {
            const int32_t w = ints[i] >> 8;
            std::memcpy(&out[4 * i], &w, 4);
        }
        break;
    case Reading::real:
        out.resize(4 * n);
        for (size_t i = 0; i < n; ++i) {
            double v = std::nearbyint(reals[i] * 8388608.0);
            if (!(v >= -8388608.0)) v = -8388608.0;   // also catches NaN
            if (v > 8388607.0) v = 8388607.0;
            const int32_t w = static_cast<int32_t>(v);
            std::memcpy(&out[4 * i], &w, 4);
        }
        break;
    }
}

// Writes the stream's output: int16 samples, or int32 words of 24-bit values, which
// libsndfile takes left-justified.
void write_out(SNDFILE *sf, int out_width, std::vector<uint8_t> &bytes, int channels, std::vector<int32_t> &scratch)
{
    if (bytes.empty()) return;
    sf_count_t frames;
    sf_count_t written;
    if (out_width == 16) {
        frames = static_cast<sf_count_t>(bytes.size() / (2 * channels));
        written = sf_writef_short(sf, reinterpret_cast<const short *>(bytes.data()), frames);
    } else {
        const size_t n = bytes.size() / 4;
        scratch.resize(n);
        std::memcpy(scratch.data(), bytes.data(), 4 * n);
        for (int32_t &w : scratch) w = static_cast<int32_t>(static_cast<uint32_t>(w) << 8);
        frames = static_cast<sf_count_t>(n / channels);
        written = sf_writef_int(sf, scratch.data(), frames);
    }
    if (written != frames) fail(std::string("cannot write the output: ") + sf_strerror(sf));
    bytes.clear();
}

}  // namespace

int main(int argc, char **argv)
{
    const Options o = parse(argc, argv);

    SF_INFO in_info{};
    SNDFILE *in = sf_open(o.input.c_str(), SFM_READ, &in_info);
    if (in == nullptr) fail("cannot read " + o.input + ": " + sf_strerror(nullptr));
    if (in_info.channels < 1 || in_info.channels > SRC_MAX_CHANNELS) {
        fail(o.input + ": " + std::to_string(in_info.channels) + " channels; the converter handles 1 to " +
             std::to_string(SRC_MAX_CHANNELS));
    }
    if (in_info.samplerate < SRC_MIN_RATE || in_info.samplerate > SRC_MAX_RATE) {
        fail(o.input + ": input rate " + std::to_string(in_info.samplerate) + " Hz is outside " +
             std::to_string(SRC_MIN_RATE) + ".." + std::to_string(SRC_MAX_RATE) + " Hz");
    }
    if (o.rate < SRC_MIN_RATE || o.rate > SRC_MAX_RATE) {
        fail("output rate " + std::to_string(o.rate) + " Hz is outside " + std::to_string(SRC_MIN_RATE) + ".." +
             std::to_string(SRC_MAX_RATE) + " Hz");
    }

    const Reading reading = reading_for(in_info.format);
    const int out_bits = o.bits != 0 ? static_cast<int>(o.bits) : (width_of(reading) <= 16 ? 16 : 24);
    if (o.word32 && out_bits != 24) usage_error("--word32 needs 24-bit output");

    int major = in_info.format & SF_FORMAT_TYPEMASK;
    if (!o.type.empty()) {
        major = major_for_extension(o.type);
        if (major == 0) usage_error("unknown output type '" + o.type + "'");
    } else if (const int by_ext = major_for_extension(extension_of(o.output)); by_ext != 0) {
        major = by_ext;
    }
    SF_INFO out_info{};
    out_info.samplerate = static_cast<int>(o.rate);
    out_info.channels = in_info.channels;
    const int sub = out_bits == 16 ? SF_FORMAT_PCM_16 : (o.word32 ? SF_FORMAT_PCM_32 : SF_FORMAT_PCM_24);
    out_info.format = major | sub;
    if (!sf_format_check(&out_info)) {
        fail("a " + major_name(major) + " file cannot hold " +
             (out_bits == 16 ? std::string("16-bit") : (o.word32 ? "32-bit-word" : "24-bit")) +
             " PCM; choose another --bits, --type or extension");
    }

    srcstream::Config cfg;
    cfg.in_rate = in_info.samplerate;
    cfg.out_rate = static_cast<int32_t>(o.rate);
    cfg.channels = in_info.channels;
    cfg.in_width = width_of(reading);
    cfg.out_width = out_bits;
    cfg.fast = o.fast;
    cfg.fast_frame_len = static_cast<int32_t>(o.frame_len);
    cfg.align = !o.keep_latency;
    cfg.alias_safe = o.alias_safe;
    srcstream::Stream stream;
    if (const int32_t rc = stream.open(cfg); rc != SRC_OK) {
        fail("cannot set up the conversion: " + std::string(srcstream::message(rc)) + " (code " +
             std::to_string(rc) + ")");
    }
    if (!o.fast && !o.alias_chosen && srcstream::Stream::chain_aliases(cfg.in_rate, cfg.out_rate)) {
        std::fprintf(stderr,
                     "%s: note: the library's chain has no filter at %g Hz for %d -> %d Hz, so input above "
                     "it folds back into the output; --alias-safe filters it\n",
                     g_prog, cfg.out_rate / 2.0, cfg.in_rate, cfg.out_rate);
    }

    // The temporary file lies in the output's folder, so the final rename stays on one
    // file system and replaces OUTPUT in one step.
    struct stat st{};
    if (stat(o.output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fail("cannot write " + o.output + ": is a folder");
    const size_t slash = o.output.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : o.output.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? o.output : o.output.substr(slash + 1);
    const std::string temp = dir + "/." + base + ".XXXXXX";
    if (temp.size() >= sizeof g_temp_path) fail("cannot write " + o.output + ": path too long");
    std::memcpy(g_temp_path, temp.c_str(), temp.size() + 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, on_signal);
    const int fd = mkstemp(g_temp_path);
    if (fd < 0) fail("cannot write " + o.output + ": " + std::strerror(errno));
    g_temp_live = 1;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    SNDFILE *out = sf_open_fd(fd, SFM_WRITE, &out_info, SF_TRUE);
    if (out == nullptr) {
        close(fd);
        fail("cannot write " + o.output + ": " + sf_strerror(nullptr));
    }

    const int channels = in_info.channels;
    const sf_count_t chunk = 8192;
    std::vector<int32_t> ints;
    std::vector<double> reals;
    if (reading == Reading::real) reals.resize(static_cast<size_t>(chunk * channels));
    else ints.resize(static_cast<size_t>(chunk * channels));
    std::vector<uint8_t> lib_in;
    std::vector<uint8_t> lib_out;
    std::vector<int32_t> scratch;
    const bool long_input = in_info.frames != SF_COUNT_MAX && in_info.frames > 10 * int64_t{in_info.samplerate};
    Progress progress(o.progress && long_input && isatty(STDERR_FILENO), in_info.frames);
    int64_t read_frames = 0;
    for (;;) {
        const sf_count_t got = reading == Reading::real ? sf_readf_double(in, reals.data(), chunk)
                                                        : sf_readf_int(in, ints.data(), chunk);
        if (got <= 0) break;
        to_library(reading, ints, reals, static_cast<size_t>(got * channels), lib_in);
        if (const int32_t rc = stream.process(lib_in.data(), got, lib_out); rc != SRC_OK) {
            progress.clear();
            fail("conversion failed: " + std::string(srcstream::message(rc)) + " (code " + std::to_string(rc) + ")");
        }
        write_out(out, out_bits, lib_out, channels, scratch);
        read_frames += got;
        progress.update(read_frames);
    }
    progress.clear();
    if (sf_error(in) != SF_ERR_NO_ERROR) fail("cannot read " + o.input + ": " + sf_strerror(in));
    if (in_info.frames > 0 && in_info.frames != SF_COUNT_MAX && read_frames < in_info.frames) {
        fail("cannot read " + o.input + ": the file ends after " + std::to_string(read_frames) + " of " +
             std::to_string(in_info.frames) + " frames");
    }
    sf_close(in);
    if (const int32_t rc = stream.flush(lib_out); rc != SRC_OK) {
        fail("conversion failed: " + std::string(srcstream::message(rc)) + " (code " + std::to_string(rc) + ")");
    }
    write_out(out, out_bits, lib_out, channels, scratch);
    const int64_t written = stream.frames_out();
    sf_write_sync(out);
    if (sf_close(out) != 0) fail("cannot write " + o.output + ": closing failed");
    if (rename(g_temp_path, o.output.c_str()) != 0) fail("cannot write " + o.output + ": " + std::strerror(errno));
    g_temp_live = 0;

    if (!o.quiet) {
        const std::vector<srcstream::StageInfo> stages = stream.stages();
        std::string mode = o.fast ? "fast mode" : "standard mode, path " + std::to_string(stream.path());
        if (stages.size() == 2) {
            mode = "alias-safe cascade via " + std::to_string(stages[0].out_rate) + " Hz, paths " +
                   std::to_string(stages[0].path) + " and " + std::to_string(stages[1].path);
        }
        char latency[96];
        const long long lat = static_cast<long long>(stream.latency_frames());
        std::snprintf(latency, sizeof latency, "latency of %lld frame%s %s", lat, lat == 1 ? "" : "s",
                      o.keep_latency ? "kept" : "removed");
        std::printf("%s: %s (%s %s, %d ch, %d Hz, %lld frames) -> %s (%s %d-bit%s, %ld Hz, %lld frames); %s, %s\n",
                    g_prog, o.input.c_str(), major_name(in_info.format).c_str(), reading_text(reading, in_info.format),
                    channels, in_info.samplerate, static_cast<long long>(read_frames), o.output.c_str(),
                    major_name(major).c_str(), out_bits, o.word32 ? " in 32-bit words" : "", o.rate,
                    static_cast<long long>(written), mode.c_str(), latency);
    }
    return 0;
}
