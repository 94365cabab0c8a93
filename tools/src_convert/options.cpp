/*
 * Turns the command line into one Options value, or ends the process with a message and an exit
 * status. parse_options drives getopt_long over the words, checks each value as it is met, and
 * leaves the checks on combinations until the loop is done, because options may come in any order.
 * The number parsers report failure by returning false and write their result just on success; the
 * caller then words the error and hands it to usage_error, which does not return. The helpers that
 * name a refused option read getopt's globals optind and optopt, so they must run before getopt is
 * called again.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>

#include "src_stream.h"
#include "src_zel.h"

#ifndef SRC_CONVERT_VERSION
// Fallback for a build that does not define the macro; -V then prints this word where the version
// would stand.
#define SRC_CONVERT_VERSION "unknown"
#endif

namespace convert {

// The extern declaration in options.h gives this constant external linkage. Without that header a
// const pointer at namespace scope would be private to its translation unit, and other users would
// fail to link.
const char *const kProgram = "src_convert";

namespace {

// Prints to standard output, since help that was asked for is a normal result; usage errors go to
// stderr instead. The ranges and defaults in the text are typed out by hand, so a change to a
// check in parse_options or to a library limit has to be repeated here.
void print_help()
{
    // The whole text is a printf format: its three %s take the three kProgram arguments in order,
    // and a literal percent sign added to it would have to be doubled.
    std::printf(
        "usage: %s [options] -r HZ INPUT OUTPUT\n"
        "       %s [options] -r HZ -o FOLDER INPUT...\n"
        "\n"
        "Converts INPUT to the sample rate HZ and writes OUTPUT. INPUT is any file that\n"
        "libsndfile reads (WAV, FLAC, AIFF, CAF, W64, RF64, AU, Ogg, MP3 ...), 1 to 256 channels\n"
        "(more than 8 in streams of 8 side by side, aligned)\n"
        "at 8000..192000 Hz. 8-bit, 16-bit and 24-bit samples are converted as they are; 32-bit\n"
        "integer samples keep their top 24 bits; float, double and lossy-coded files are\n"
        "converted to 24-bit samples first (full scale 1.0: NaN becomes 0, values beyond\n"
        "+-1.0 are clipped and counted).\n"
        "\n"
        "By default the conversion is the best the library can give a file: the output rate\n"
        "is exact (the library's schedule is corrected between blocks, so the output never\n"
        "drifts against the input), down-conversions by less than 2 run an alias-safe\n"
        "cascade of two library instances that filters at the output's Nyquist frequency,\n"
        "and 16-bit output from 24-bit or float input gets TPDF dither of +-1 LSB from a\n"
        "seeded generator (the same input gives the same bytes). --device instead runs\n"
        "exactly what the library runs on a device. The summary line says which mode ran.\n"
        "The converter's delay is removed and the output holds round(input frames * HZ /\n"
        "input rate) frames, aligned with the input. Samples clipped at full scale (float\n"
        "input beyond +-1.0, or the filters' overshoot) are counted in one warning line.\n"
        "\n"
        "OUTPUT is written to a temporary file beside it (beside the target of a symbolic\n"
        "link) and renamed over it when complete, so a failure or an interrupt leaves no\n"
        "partial file; an existing OUTPUT is replaced and keeps its mode (and, as root, its\n"
        "owner), unless it is write-protected (no write permission: refused as a shell\n"
        "redirect refuses it, unless --force); a file with several hard links is rewritten in\n"
        "place once the conversion is complete and the disk has room for it (else it stays\n"
        "as it was). Character devices and FIFOs are written directly. '-' as INPUT reads\n"
        "standard input to its end (from a pipe: WAV, AIFF, AU, MP3 and Ogg only; a header's\n"
        "placeholder length is no promise); '-' as OUTPUT writes standard output (WAV, or the\n"
        "container --type names: to a pipe WAV, AU, FLAC, Ogg, Opus, MP3 and raw, and AIFF\n"
        "when the input's length is known; the header then has the real sizes, else\n"
        "\"unknown\"), and the summary goes to stderr. An input that ends before its header\n"
        "says (a cut file) converts what decodes, with a warning. The output's container is the one its extension names when\n"
        "libsndfile can write it (WAV, FLAC, AIFF, CAF, W64, RF64, AU, Ogg Vorbis (.ogg),\n"
        "Ogg Opus (.opus), MP3 ...), the input's when OUTPUT has no extension; any other\n"
        "extension is refused. WAV outputs too large for a RIFF header are written as RF64;\n"
        "other containers with a 4 GiB limit refuse a larger output before writing.\n"
        "\n"
        "options:\n"
        "  -r, --rate HZ        output sample rate, 8000..192000, also as 48k or 44.1k (required)\n"
        "  -b, --bits 8|16|24|32|32f\n"
        "                       output samples: 8-bit (unsigned in WAV, W64 and RF64,\n"
        "                       signed elsewhere), 16-bit, 24-bit or 32-bit integer PCM\n"
        "                       (32: the converter's 24 bits in 32-bit words), or 32f for\n"
        "                       32-bit float, which never clips (the conversion keeps 12 dB of\n"
        "                       headroom for float input, 6 dB for integer input) where the\n"
        "                       container holds float (WAV, W64, RF64, CAF, AIFF, AU).\n"
        "                       Default: float for float input where the container holds it\n"
        "                       (else 24), 16 for inputs of 16 bits or fewer, else 24. So\n"
        "                       clipping depends on -b: integer output clips float input\n"
        "                       beyond +-1.0 and the filters' overshoot (counted in a\n"
        "                       warning), float output keeps them. Lossy containers (Ogg,\n"
        "                       Opus, MP3) take the converter's 24-bit output whatever -b says\n"
        "      --gain DB        gain in dB (-120..120), applied before the conversion\n"
        "      --guard          lower the gain just enough that the output does not clip: a\n"
        "                       first pass finds the output's peak (the input is read twice,\n"
        "                       so not from a pipe); the summary says what it took off\n"
        "      --channels LIST  the input channels to convert, from 1, in the output's order\n"
        "                       (2,1 swaps a pair; up to 8, also from inputs of more), or\n"
        "                       mono / stereo: a mix-down (the mean of all channels; of the\n"
        "                       odd-numbered ones on the left, the even-numbered on the right)\n"
        "      --quality Q      lossy outputs (Vorbis, Opus, MP3): 0 (smallest) to 10 (best),\n"
        "                       passed to libsndfile's encoder; other outputs ignore it\n"
        "  -w, --word32         with 24-bit output: write each sample in a 32-bit word (32-bit\n"
        "                       PCM, low byte zero) where the container allows it; default\n"
        "                       packs 24-bit samples in three bytes\n"
        "  -t, --type TYPE      output container by extension name (wav, flac, aiff, caf, w64,\n"
        "                       rf64, au, ogg, opus, mp3 ...), whatever OUTPUT's extension\n"
        "  -o, --output-dir DIR batch mode: convert every INPUT into DIR under its own name\n"
        "                       (with --type's extension when given), in parallel\n"
        "  -j, --jobs N         batch mode: files converted at once (default: one per core)\n"
        "      --device         device mode: exactly what the library does on a device, byte\n"
        "                       for byte: its single chain, its own schedule (the output runs\n"
        "                       fast by a few parts per million), its own rounding to 16 bits,\n"
        "                       no dither, no cascade\n"
        "      --no-dither      16-bit output from 24-bit or float input without dither (the\n"
        "                       library's rounding)\n"
        "      --alias-safe     the alias-safe cascade where the single chain aliases (default)\n"
        "      --no-alias-safe  the library's single chain everywhere: on down-conversions by\n"
        "                       less than 2 input above HZ / 2 folds back into the output\n"
        "  -f, --fast           fast mode: linear interpolation between input frames, no\n"
        "                       filtering (quicker, with aliasing)\n"
        "      --frame-len N    with --fast: frames per library call, 32..128 (default 128)\n"
        "      --keep-latency   keep the converter's delay: the output starts with it and\n"
        "                       runs on through the filters' tail (delay + round(input frames\n"
        "                       * HZ / input rate) frames)\n"
        "      --force          replace an OUTPUT that is write-protected (under its own name:\n"
        "                       its other hard links keep the old file)\n"
        "  -q, --quiet          do not print the summary lines\n"
        "      --no-progress    no progress bar (shown on stderr when it is a terminal, for\n"
        "                       inputs over 10 s)\n"
        "  -V, --version        print the converter's version and the library's version text\n"
        "  -h, --help           print this help and exit\n"
        "\n"
        "A file whose name starts with '-' goes after '--' (%s -r 48000 -- -in.wav out.wav)\n"
        "or is named with its folder (./-in.wav).\n"
        "\n"
        "Exit status: 0 on success (also with a warning), 1 when a conversion fails\n"
        "(unreadable input, input rate or channel count outside the ranges, unwritable\n"
        "output; in batch mode the other files are still converted), 2 for a usage error\n"
        "(nothing is converted). A signal ends the converter after it has removed its\n"
        "temporary files, and a shell reports 128 + the signal: 129 (SIGHUP), 130 (SIGINT,\n"
        "Ctrl-C), 141 (SIGPIPE: the reader of standard output went away), 143 (SIGTERM).\n",
        kProgram, kProgram, kProgram);
}

// Accepts text that strtol consumes to its end as a decimal number within min..max, both included.
// On failure value keeps what it had, so a caller's default survives. Leading blanks and a sign
// pass, as strtol allows them; parse_rate reads its digits itself to be stricter.
bool parse_long(const char *text, long min, long max, long &value)
{
    char *end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would make a good number look bad.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // Each test catches a different failure: errno a number too large for long, end == text an
    // empty or non-numeric text, *end a tail such as the x in "12x", and the last two the caller's
    // range.
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
    value = v;
    return true;
}

// The counterpart of parse_long for fractions, with the same promise that value is untouched on
// failure. It takes the forms strtod knows, so "1e1" is 10.
bool parse_double(const char *text, double min, double max, double &value)
{
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // The range test is written as a negated "inside" on purpose: strtod accepts "nan", and every
    // comparison with NaN is false, so v < min || v > max would let it through.
    if (errno != 0 || end == text || *end != '\0' || !(v >= min && v <= max)) return false;
    value = v;
    return true;
}

std::string lower(std::string s)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The option getopt just refused: "-x" for a short one (optopt), else the word itself
// ("--speed").
std::string option_named(int argc, char **argv)
{
    // Values from 1 to 255 are short option letters; the long-only codes start at 256 and fall
    // through to the word itself. A long option that shares a letter is named by that letter, so
    // --rate without its value is reported as -r.
    if (optopt > 0 && optopt < 256) return std::string("-") + static_cast<char>(optopt);
    // getopt has already stepped past a refused long option, so it is the word before optind. The
    // bounds keep the index inside argv and off the program name.
    return optind - 1 < argc && optind >= 1 ? argv[optind - 1] : "";
}

// The word of the command line in which getopt met the short option `c`: getopt has moved
// past that word when `c` ended it, and not yet otherwise.
std::string word_holding(int argc, char **argv, int c)
{
    // With "-qx" the refused x ends the word, so optind has moved on and the word is at optind -
    // 1. With "-qxf" letters are left, so optind still points at it.
    for (const int at : {optind - 1, optind}) {
        if (at < 1 || at >= argc) continue;
        const std::string word = argv[at];
        // A candidate must be a bundle of short options: one dash, at least one more character,
        // and the refused letter somewhere after the dash. This skips long options, a lone "-" and
        // plain values such as the 48000 before it.
        if (word.size() > 1 && word[0] == '-' && word[1] != '-' && word.find(static_cast<char>(c), 1) != std::string::npos) {
            return word;
        }
    }
    return std::string("-") + static_cast<char>(c);
}

}  // namespace

// Callers rely on this not returning: they carry on after the call as if the value were good, with
// no else branch. Status 2 is the one the help text gives for usage errors, apart from 1 for a
// failed conversion.
[[noreturn]] void usage_error(const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n(try '%s --help')\n", kProgram, what.c_str(), kProgram);
    std::exit(2);
}

// Reads whole digits, then an optional fraction, then k or K; a fraction without k is refused. hz
// is written just on success. The range is not judged here: "0" and "5" parse, and parse_options
// applies the library's limits.
bool parse_rate(const std::string &text, long &hz)
{
    // Digits only (no sign, no spaces, no exponent), so that the value is exactly what
    // was typed: "44.1k" is 44100 Hz, "44.1" without k is not a rate.
    size_t i = 0;
    long whole = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && whole < 1000000000) {
        whole = whole * 10 + (text[i++] - '0');
    }
    // No leading digit refuses an empty text and ".5k" alike; the other half refuses a number that
    // reached ten significant digits, where the loop stopped.
    if (i == 0 || whole >= 1000000000) return false;
    if (i == text.size()) {
        hz = whole;
        return true;
    }
    // Thousandths of a kilohertz are whole hertz, so the fraction can stay an integer and no
    // floating-point rounding enters the rate.
    long thousandths = 0;
    int digits = 0;
    if (text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            // A fourth digit would stand for less than one hertz. The count decides, not the
            // value, so "44.1000k" is refused too.
            if (++digits > 3) return false;
            thousandths = thousandths * 10 + (text[i++] - '0');
        }
        // A point must be followed by a digit: "44.k" is refused.
        if (digits == 0) return false;
        // Scales the digits to thousandths by their count: "44.1k" has 1 after one digit and
        // becomes 100, "22.05k" has 5 after two digits and becomes 50.
        for (int d = digits; d < 3; ++d) thousandths *= 10;
    }
    // Exactly one character may be left, and it must be the k; this is where "44.1" and "48kHz"
    // fail. The cap on whole keeps the product below at 1000000999 or less, which fits a 32-bit
    // long.
    if (i + 1 != text.size() || (text[i] != 'k' && text[i] != 'K') || whole > 1000000) return false;
    hz = whole * 1000 + thousandths;
    return true;
}

// The order is: read options, split the remaining words into inputs and output, then check
// combinations and fill the last default. When an option is repeated, the later value replaces the
// earlier one.
Options parse_options(int argc, char **argv)
{
    // Codes for options without a short letter. Starting at 256 keeps them clear of all character
    // values, which both the switch and option_named depend on.
    enum { kFrameLen = 256, kKeepLatency, kNoProgress, kAliasSafe, kNoAliasSafe, kDevice, kNoDither, kForce, kGain, kGuard, kQuality, kChannels };
    // Rows that end in a letter share the case of the short option. The row of nulls ends the
    // table and must stay last. getopt_long also accepts unambiguous shortened names, so a new
    // name with a shared prefix can make such a short form ambiguous.
    static const option long_opts[] = {
        {"rate", required_argument, nullptr, 'r'},
        {"bits", required_argument, nullptr, 'b'},
        {"word32", no_argument, nullptr, 'w'},
        {"type", required_argument, nullptr, 't'},
        {"output-dir", required_argument, nullptr, 'o'},
        {"jobs", required_argument, nullptr, 'j'},
        {"device", no_argument, nullptr, kDevice},
        {"no-dither", no_argument, nullptr, kNoDither},
        {"fast", no_argument, nullptr, 'f'},
        {"frame-len", required_argument, nullptr, kFrameLen},
        {"keep-latency", no_argument, nullptr, kKeepLatency},
        {"alias-safe", no_argument, nullptr, kAliasSafe},
        {"no-alias-safe", no_argument, nullptr, kNoAliasSafe},
        {"quiet", no_argument, nullptr, 'q'},
        {"no-progress", no_argument, nullptr, kNoProgress},
        {"force", no_argument, nullptr, kForce},
        {"gain", required_argument, nullptr, kGain},
        {"guard", no_argument, nullptr, kGuard},
        {"quality", required_argument, nullptr, kQuality},
        {"channels", required_argument, nullptr, kChannels},
        {"version", no_argument, nullptr, 'V'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    // Silences getopt's own messages, so that a mistake is reported once, in usage_error's form.
    opterr = 0;
    int c;
    // The leading colon makes getopt return ':' for a missing value instead of '?', which gives
    // the two mistakes separate cases below. A colon after a letter means that it takes a value.
    while ((c = getopt_long(argc, argv, ":r:b:wt:o:j:fqVh", long_opts, nullptr)) != -1) {
        // optarg is null for options without a value, and a std::string must not be built from
        // null.
        const std::string arg = optarg != nullptr ? optarg : "";
        switch (c) {
        case 'r':
            // Zero is refused here because a rate of 0 means "not given" in the check after the
            // loop.
            if (!parse_rate(arg, o.rate) || o.rate == 0) usage_error("bad rate '" + arg + "'");
            if (o.rate < SRC_MIN_RATE || o.rate > SRC_MAX_RATE) {
                usage_error("output rate " + std::to_string(o.rate) + " Hz is outside " + std::to_string(SRC_MIN_RATE) +
                            ".." + std::to_string(SRC_MAX_RATE) + " Hz");
            }
            break;
        case 'b':
            if (arg == "8") o.bits = Bits::pcm8;
            else if (arg == "16") o.bits = Bits::pcm16;
            else if (arg == "24") o.bits = Bits::pcm24;
            else if (arg == "32") o.bits = Bits::pcm32;
            else if (arg == "32f") o.bits = Bits::float32;
            else usage_error("--bits takes 8, 16, 24, 32 or 32f, not '" + arg + "'");
            break;
        case 'w': o.word32 = true; break;
        // Lower case is what options.h promises for this field, so "WAV" and "wav" name the same
        // container.
        case 't': o.type = lower(arg); break;
        case 'o': o.out_dir = arg; break;
        case 'j':
            // The lower bound of 1 keeps 0 free to mean that no count was given, which the check
            // for batch mode relies on.
            if (!parse_long(optarg, 1, 1024, o.jobs)) usage_error("--jobs takes 1..1024, not '" + arg + "'");
            break;
        case kDevice: o.device = true; break;
        case kNoDither: o.dither = false; break;
        case 'f': o.fast = true; break;
        case kFrameLen:
            // As with --jobs, a value that passes is not 0, so 0 still means "not given" after the
            // loop. The range in the message is typed out and must follow the library's constants.
            if (!parse_long(optarg, SRC_MIN_FRAME_LEN, SRC_MAX_FRAME_LEN, o.frame_len)) {
                usage_error("--frame-len takes 32..128, not '" + arg + "'");
            }
            break;
        case kKeepLatency: o.keep_latency = true; break;
        case kAliasSafe:
        case kNoAliasSafe:
            // The last of the two wins, so a wrapper's default can be overridden.
            o.alias_safe = c == kAliasSafe;
            // alias_safe is true by default, so its value alone cannot tell a request from the
            // default. This flag lets --fast or --device pass by itself and be refused when the
            // cascade was asked for.
            o.alias_chosen = true;
            break;
        case 'q': o.quiet = true; break;
        case kNoProgress: o.progress = false; break;
        case kForce: o.force = true; break;
        case kGain:
            if (!parse_double(optarg, -srcstream::kMaxGainDb, srcstream::kMaxGainDb, o.gain_db)) {
                usage_error("--gain takes dB from -120 to 120, not '" + arg + "'");
            }
            break;
        case kGuard: o.guard = true; break;
        case kChannels: {
            // Both channel fields are set afresh, so a later --channels fully replaces an earlier
            // one, whether that was a list or a mix-down.
            o.pick_channels.clear();
            o.mix_channels = arg == "mono" ? 1 : (arg == "stereo" ? 2 : 0);
            if (o.mix_channels != 0) break;
            std::string item;
            // The loop runs one step past the end, and that step acts as a closing comma. For
            // "2,1": item "2" is stored at the comma, at index 1, and item "1" at index 3, the end
            // of the text.
            for (size_t at = 0; at <= arg.size(); ++at) {
                if (at < arg.size() && arg[at] != ',') {
                    item += arg[at];
                    continue;
                }
                // This c hides the option code of the outer loop within the block, so reading a
                // number does not disturb it.
                long c = 0;
                // An empty item fails parse_long, which refuses "", "2," and "2,,1". The size is
                // tested before the push, so the list cannot grow past the library's limit.
                // Repeated numbers are allowed, and whether the input has such a channel cannot be
                // known yet, since no file is open.
                if (!parse_long(item.c_str(), 1, 1024, c) || o.pick_channels.size() >= SRC_MAX_CHANNELS) {
                    usage_error("--channels takes up to 8 channel numbers from 1 (2,1), mono or stereo, not '" + arg + "'");
                }
                o.pick_channels.push_back(static_cast<int>(c));
                item.clear();
            }
            break;
        }
        case kQuality:
            // The accepted range leaves out -1, the default that stands for the encoder's own
            // choice.
            if (!parse_double(optarg, 0, 10, o.quality)) usage_error("--quality takes 0..10, not '" + arg + "'");
            break;
        case 'V':
            // Acts as soon as it is met: later words are not looked at, and no input or rate is
            // needed. A mistake earlier on the line is reported first.
            std::printf("%s %s\n%s\n", kProgram, SRC_CONVERT_VERSION, src_zel_versionInfo());
            std::exit(0);
        case 'h': print_help(); std::exit(0);
        case ':': usage_error("option '" + option_named(argc, argv) + "' needs a value");
        default: {
            const std::string option = option_named(argc, argv);
            // optopt is 0 for an unknown long name, which is already the whole word. For a short
            // letter the word around it is looked up, because the letter alone can be hard to find
            // in a bundle.
            const std::string word = optopt != 0 ? word_holding(argc, argv, optopt) : option;
            std::string what = "unknown option '" + option + "'";
            // For "-r 48000 -in.wav" the refused letter is i, so the message reads: unknown option
            // '-i' (in '-in.wav'), followed by the hint on file names.
            if (word != option) what += " (in '" + word + "')";
            // A word that looks like a file's name probably is one.
            if (word.find_first_of("./") != std::string::npos) {
                what += "; a file whose name starts with '-' goes after '--' or as './" + word + "'";
            }
            usage_error(what);
        }
        }
    }
    // When getopt_long is done, optind is the index of the first word that is not an option, so
    // the rest of argv holds the file names.
    const int positional = argc - optind;
    // An out_dir that is not empty selects batch mode, where all remaining words are inputs and
    // output stays empty. Otherwise there must be exactly two words, the input first.
    if (o.out_dir.empty()) {
        if (positional != 2) usage_error("needs an INPUT and an OUTPUT file (or -o FOLDER and the inputs)");
        o.inputs = {argv[optind]};
        o.output = argv[optind + 1];
        if (o.jobs != 0) usage_error("--jobs needs batch mode (-o FOLDER)");
    } else {
        if (positional < 1) usage_error("-o FOLDER needs at least one INPUT");
        o.inputs.assign(argv + optind, argv + argc);
        for (const std::string &in : o.inputs) {
            if (in == "-") usage_error("standard input has no name to write under in -o FOLDER");
        }
    }
    if (o.rate == 0) usage_error("needs the output rate (-r HZ)");
    // This must come before the default is filled in on the next line: afterwards frame_len is
    // never 0, and each run without --fast would be refused.
    if (o.frame_len != 0 && !o.fast) usage_error("--frame-len sets fast mode's block; it needs --fast");
    if (o.frame_len == 0) o.frame_len = SRC_MAX_FRAME_LEN;
    // Just an explicit --alias-safe conflicts. With --fast or --device alone, alias_safe stays
    // true in the returned Options, so code that reads it has to look at those two flags as well.
    if (o.fast && o.alias_safe && o.alias_chosen) {
        usage_error("--alias-safe needs the filtered chain; it cannot be used with --fast");
    }
    if (o.device && o.alias_safe && o.alias_chosen) {
        usage_error("--device runs the library's single chain; it cannot be used with --alias-safe");
    }
    // Needs -b 24 spelled out: without -b the field is by_input, and whether the output will have
    // 24 bits depends on a file that has not been opened.
    if (o.word32 && o.bits != Bits::pcm24) usage_error("--word32 writes 24-bit samples in 32-bit words; it needs -b 24");
    return o;
}

}  // namespace convert
