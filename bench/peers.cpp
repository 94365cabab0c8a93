// Peer comparison: converts the same stereo 16-bit signal, in one process and one run,
// through this library (standard and fast mode) and through libsoxr, libsamplerate and
// speexdsp, for a fixed set of rate pairs. Reports output samples per second, the ratio
// of this library's speed to each peer's, the targets, and the memory each one uses.
//
//   peers [--seconds S] [--repeat R] [--pairs 44100:48000,...] [--only NAME,...] [--markdown]
//       speed and memory (default); each converter converts S seconds of input R times
//       (passes interleaved across converters), the fastest pass counts
//   peers --versus NAME [--repeat R] [--channels C] [--ir FILE] ...
//       this library against one peer only: per pass pair the ratio of the two speeds, and
//       the median and range of those ratios over the R interleaved passes; FILE (lines of
//       converter, pair IN:OUT and instructions per output sample, tab-separated, as
//       bench/peers_callgrind.sh writes them with CALLGRIND_TSV=1) adds the counts beside
//       (bench/peers_versus.sh runs both)
//   peers --callgrind ...      under valgrind --tool=callgrind --collect-atstart=no: one
//       collected pass per converter, each dumped with a label (bench/peers_callgrind.sh)
//   peers dump --converter NAME --in-rate A --out-rate B --width 16|24 --channels C
//              --input IN --output OUT
//       converts a raw file of little-endian int32 samples (interleaved; 16-bit values for
//       width 16, 24-bit values for width 24) into the same form (tools/quality_report.py)
//   peers list                 converter names, one a line
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_ZERO_STATS
// Without valgrind's header the macros do nothing, so --callgrind still runs its passes and prints
// its labels, but no counts are collected. The argument is still evaluated, which keeps the label
// in use.
#define CALLGRIND_DUMP_STATS_AT(x) ((void)(x))
#endif

#include "alloc_probe.h"
#include "converters.h"

namespace {

using peers::Config;
using peers::Converter;

// Frame counts in measure_pair and dump are rounded to this size, because pass() leaves out a
// partial block at the end.
constexpr long kBlock = 128;   // input frames per call, for every converter

struct Pair {
    int in, out;
};

const std::vector<Pair> kDefaultPairs = {
    {44100, 48000}, {48000, 44100}, {8000, 48000}, {96000, 48000}, {48000, 16000}, {48000, 32000},
};

// Filled by main() from the command line and read-only afterwards.
struct Options {
    double seconds = 4.0;
    int repeat = 7;
    std::vector<Pair> pairs = kDefaultPairs;
    // Empty selects every converter; --versus replaces whatever --only put here.
    std::vector<std::string> only;
    bool markdown = false;
    bool callgrind = false;
    // Turns failed conversions into exit status 1. A missed speed target does not count as a
    // failure.
    bool strict = false;
    int channels = 2;
    std::string versus;
    std::string ir_file;
};

// Ends the process with status 2, so callers need no return path after it. Status 1 is left for
// failed conversions.
[[noreturn]] void usage(const char *msg)
{
    std::fprintf(stderr, "peers: %s (see the comment at the top of bench/peers.cpp)\n", msg);
    std::exit(2);
}

// Keeps empty fields: "a,,b" gives three items and an empty string gives one empty item.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The bound includes s.size(), so that a trailing separator still yields its empty last field.
    while (start <= s.size()) {
        const size_t end = s.find(sep, start);
        out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::vector<Pair> parse_pairs(const std::string &s)
{
    std::vector<Pair> pairs;
    for (const std::string &item : split(s, ',')) {
        const auto rates = split(item, ':');
        // An item without exactly one colon ends the program, and so does the empty item that a
        // trailing comma leaves.
        if (rates.size() != 2) usage("a pair is IN:OUT");
        pairs.push_back(Pair{std::atoi(rates[0].c_str()), std::atoi(rates[1].c_str())});
    }
    return pairs;
}

// Test signal at about -6 dBFS: a few tones and a little noise, different per channel. The
// content does not change any converter's amount of work.
std::vector<int16_t> make_signal(int rate, long frames, int channels)
{
    std::vector<int16_t> s(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    // A fixed seed gives the same samples for the same rate, length and channel count, so runs can
    // be compared.
    uint32_t lcg = 12345;
    const double pi = 3.14159265358979323846;
    for (long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int ch = 0; ch < channels; ++ch) {
            // The generator relies on unsigned wraparound modulo 2^32. Its upper 24 bits, divided
            // by 2^24, lie in [0, 1), which makes the noise run from -0.01 to just under 0.01.
            lcg = lcg * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(lcg >> 8) / 16777216.0 - 0.5) * 0.02;
            // The amplitudes add up to at most 0.2 + 0.15 + 0.1 + 0.01 = 0.46, about 15073 after
            // scaling, so the conversion to int16 cannot overflow. The last tone follows the rate:
            // at 44100 it lies at 13230 Hz, below half the rate.
            const double v = 0.2 * std::sin(2 * pi * (440.0 + 110 * ch) * t) +
                             0.15 * std::sin(2 * pi * 3150.0 * t + ch) + 0.1 * std::sin(2 * pi * 0.3 * rate * t) + noise;
            s[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(ch)] = static_cast<int16_t>(std::lrint(v * 32767));
        }
    }
    return s;
}

// One converter on one pair of rates. A null conv marks a failure, with the reason in error, and
// the reports rely on that test. The converter lives on from the first pass through the timed
// ones, so its stream is not restarted between passes.
struct Run {
    std::string name;
    std::unique_ptr<Converter> conv;
    std::string error;
    // Stays 0 until a timed pass has succeeded; rate_of() takes 0 as no result.
    double best_seconds = 0;
    std::vector<double> pass_seconds;   // every timed pass, in order
    long out_frames = 0;   // per pass
    int channels = 2;
    peers::AllocStats alloc;
};

// One pass over the whole input in blocks of kBlock frames. Returns output frames, or -1.
long pass(Converter &c, const std::vector<int16_t> &in, std::vector<int16_t> &out, int channels, std::string *err)
{
    // Sizes are in samples and the counts in frames, hence the division by the channel count.
    const long frames = static_cast<long>(in.size()) / channels;
    const long cap = static_cast<long>(out.size()) / channels;
    long written = 0;
    // A last block shorter than kBlock would be skipped; measure_pair makes the input a whole
    // number of blocks, so none is lost there.
    for (long f = 0; f + kBlock <= frames; f += kBlock) {
        // The output is packed: each call writes behind the frames already written and is told
        // only the room that is left.
        const long got =
            c.process16(in.data() + f * channels, kBlock, out.data() + written * channels, cap - written);
        if (got < 0) {
            *err = c.error();
            return -1;
        }
        written += got;
    }
    return written;
}

// Seconds from a monotonic clock, so that changes of the system time cannot distort a pass. The
// origin has no meaning; only differences are used.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Every pair is measured with the same selection of names, so the runs of all pairs have the same
// names in the same order. report() depends on this.
struct PairResult {
    Pair pair;
    std::vector<Run> runs;
};

// Works in two stages: each selected converter is created and runs one untimed pass under the heap
// probe, then the survivors run either one collected pass for callgrind or the timed repetitions.
PairResult measure_pair(const Pair &p, const Options &opt)
{
    PairResult r{p, {}};
    // Rounds down to whole blocks but keeps at least one. Four seconds at 44100 are 176400 frames,
    // which become 1378 blocks or 176384 frames.
    const long frames = std::max<long>(kBlock, static_cast<long>(opt.seconds * p.in) / kBlock * kBlock);
    const int channels = opt.channels;
    const std::vector<int16_t> in = make_signal(p.in, frames, channels);
    // Room for the output at the exact ratio plus 8192 frames. For 176384 stereo frames from 44100
    // to 48000 that is about 191982 + 8192 frames. All converters write into this one array, since
    // its content is not examined.
    std::vector<int16_t> out(static_cast<size_t>((frames * static_cast<double>(p.out) / p.in + 8192) * channels));
    const Config cfg{p.in, p.out, channels, 16};

    for (const std::string &name : peers::converter_names()) {
        if (!opt.only.empty() && std::find(opt.only.begin(), opt.only.end(), name) == opt.only.end()) continue;
        Run run;
        run.name = name;
        run.channels = channels;
        // Creation and the first pass under the heap probe: some peers allocate lazily.
        peers::probe_start();
        run.conv = peers::make_converter(name, cfg, &run.error);
        if (run.conv) run.out_frames = pass(*run.conv, in, out, channels, &run.error);
        // Stopped before the run is stored, so that the growth of the result list is not charged
        // to the converter.
        run.alloc = peers::probe_stop();
        // A failed first pass drops the converter but keeps the run, so that the report can still
        // show its error.
        if (run.out_frames < 0) run.conv.reset();
        r.runs.push_back(std::move(run));
    }

    if (opt.callgrind) {
        for (Run &run : r.runs) {
            if (!run.conv) continue;
            // Collection starts switched off, so the first toggle turns it on and the second turns
            // it off again. Clearing the counters first and dumping them afterwards gives each
            // converter a profile of its own; a toggle left out would invert all that follow.
            CALLGRIND_ZERO_STATS;
            CALLGRIND_TOGGLE_COLLECT;
            const long got = pass(*run.conv, in, out, channels, &run.error);
            CALLGRIND_TOGGLE_COLLECT;
            // The label carries the number of output samples over all channels, by which the
            // instruction count can be divided.
            const std::string label = "conv=" + run.name + " pair=" + std::to_string(p.in) + ":" +
                                      std::to_string(p.out) + " samples=" + std::to_string(got * channels);
            CALLGRIND_DUMP_STATS_AT(label.c_str());
            std::printf("%s\n", label.c_str());
        }
        return r;
    }

    // Passes interleaved across converters, so that a change of machine load falls on all.
    for (int rep = 0; rep < opt.repeat; ++rep) {
        for (Run &run : r.runs) {
            if (!run.conv) continue;
            const double t0 = now();
            const long got = pass(*run.conv, in, out, channels, &run.error);
            const double dt = now() - t0;
            // A converter that fails here is left out of the remaining repetitions and shown as
            // failed, even if earlier passes succeeded.
            if (got < 0) {
                run.conv.reset();
                continue;
            }
            // Taken anew from each pass, because the stream runs on and the number of frames can
            // differ from the first pass, where the filter was still filling.
            run.out_frames = got;
            run.pass_seconds.push_back(dt);
            // The first repetition has to set the value unconditionally, because it starts at 0
            // and no time would be below that.
            if (rep == 0 || dt < run.best_seconds) run.best_seconds = dt;
        }
    }
    return r;
}

double rate_of(const Run *run)
{
    return run != nullptr && run->conv && run->best_seconds > 0 ? run->out_frames * static_cast<double>(run->channels) / run->best_seconds : 0.0;
}

// Takes a copy because it sorts, and the caller's order by repetition must survive. An even count
// averages the middle two, so 1, 2, 3, 4 gives 2.5; an empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// The pointer refers into r.runs and holds only while that vector is unchanged. Null means that
// the name was not selected, not that it failed.
const Run *find(const PairResult &r, const std::string &name)
{
    for (const Run &run : r.runs)
        if (run.name == name) return &run;
    return nullptr;
}

std::string pair_label(const Pair &p)
{
    return std::to_string(p.in) + "→" + std::to_string(p.out);
}

// The format must contain exactly one conversion for a double. Text beyond 63 characters is cut
// off.
std::string fmt(const char *f, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Measures all cells first and prints afterwards. A row may have fewer cells than the header but
// not more, since the widths are indexed by column.
void print_table(const std::vector<std::string> &header, const std::vector<std::vector<std::string>> &rows,
                 bool markdown)
{
    std::vector<size_t> w(header.size());
    auto width = [](const std::string &s) {
        size_t n = 0;   // columns, counting each UTF-8 sequence once
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the three bytes
        // of an arrow take one column.
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    };
    for (size_t i = 0; i < header.size(); ++i) w[i] = width(header[i]);
    for (const auto &row : rows)
        for (size_t i = 0; i < row.size(); ++i) w[i] = std::max(w[i], width(row[i]));
    auto line = [&](const std::vector<std::string> &cells) {
        std::string s = markdown ? "|" : "";
        for (size_t i = 0; i < cells.size(); ++i) {
            // Padding is added by hand because a printf field width counts bytes and would
            // misalign cells with arrows or dashes.
            s += " " + cells[i] + std::string(w[i] - width(cells[i]), ' ') + (markdown ? " |" : " ");
        }
        std::printf("%s\n", s.c_str());
    };
    line(header);
    std::vector<std::string> rule;
    // In markdown this row of dashes is what makes the lines a table; in plain text it underlines
    // the header.
    for (size_t i = 0; i < header.size(); ++i) rule.push_back(std::string(w[i], '-'));
    line(rule);
    for (const auto &row : rows) line(row);
    std::printf("\n");
}

std::string sizes_text(const std::vector<size_t> &sizes)
{
    // Identical sizes in a row are folded (n×size); long lists end in an ellipsis.
    std::string s;
    size_t shown = 0;
    // No increment here: i jumps to the end of each group. Sizes 64, 64, 64, 32, 64 become "3×64,
    // 32, 64", as equal sizes that are not adjacent stay apart to preserve the order.
    for (size_t i = 0; i < sizes.size();) {
        size_t j = i;
        while (j < sizes.size() && sizes[j] == sizes[i]) ++j;
        // Tested when a ninth group is about to be added, so a list of exactly eight groups ends
        // without an ellipsis.
        if (shown == 8) {
            s += ", …";
            break;
        }
        if (!s.empty()) s += ", ";
        s += (j - i > 1 ? std::to_string(j - i) + "×" : "") + std::to_string(sizes[i]);
        ++shown;
        i = j;
    }
    return s.empty() ? "none" : s;
}

// Prints all tables of the default mode and returns the number of failed cells in the first one.
// The results and the runs of the first pair must not be empty, which main() checks.
int report(const std::vector<PairResult> &results, const Options &opt)
{
    const bool md = opt.markdown;
    int failures = 0;
    std::vector<std::string> header = {"converter"};
    for (const PairResult &r : results) header.push_back(pair_label(r.pair));

    std::printf("%sOutput samples per second (millions; %s 16-bit, blocks of %ld frames, best of %d passes of %.1f s)\n\n",
                md ? "### " : "", opt.channels == 2 ? "stereo" : (std::to_string(opt.channels) + "-channel").c_str(),
                kBlock, opt.repeat, opt.seconds);
    std::vector<std::vector<std::string>> rows;
    // The first pair supplies the row names for all pairs.
    for (const Run &proto : results.front().runs) {
        std::vector<std::string> row = {proto.name};
        for (const PairResult &r : results) {
            // Not null, because every pair was measured with the same selection.
            const Run *run = find(r, proto.name);
            if (run->conv) {
                row.push_back(fmt("%.1f", rate_of(run) / 1e6));
            } else {
                row.push_back("failed: " + run->error);
                ++failures;
            }
        }
        rows.push_back(row);
    }
    print_table(header, rows, md);

    for (const char *ours : {"src_zel", "src_zel-fast"}) {
        // Absent when --only left this mode out; its table is then skipped.
        if (find(results.front(), ours) == nullptr) continue;
        std::printf("%sSpeed of %s divided by each peer's (above 1: %s is faster)\n\n", md ? "### " : "", ours, ours);
        rows.clear();
        for (const Run &proto : results.front().runs) {
            // A test for the prefix, so it drops both of this library's own modes from the rows of
            // peers.
            if (proto.name.rfind("src_zel", 0) == 0) continue;
            std::vector<std::string> row = {proto.name};
            for (const PairResult &r : results) {
                const double a = rate_of(find(r, ours)), b = rate_of(find(r, proto.name));
                // A rate of 0 means a failure on one side, which is shown as a dash instead of a
                // division by zero.
                row.push_back(a > 0 && b > 0 ? fmt("%.2f", a / b) : "–");
            }
            rows.push_back(row);
        }
        print_table(header, rows, md);
    }

    // The targets: 44100→48000 standard mode against soxr LQ, every other pair against
    // speexdsp quality 3, fast mode against libsamplerate's linear converter.
    std::printf("%sTargets\n\n", md ? "### " : "");
    rows.clear();
    for (const PairResult &r : results) {
        const bool main_pair = r.pair.in == 44100 && r.pair.out == 48000;
        const char *peer = main_pair ? "soxr-LQ" : "speex-3";
        const Run *a = find(r, "src_zel"), *b = find(r, peer);
        if (a != nullptr && b != nullptr) {
            // If either side failed the ratio becomes 0 and the target reads as not met, without
            // adding to the failures returned.
            const double ratio = rate_of(a) > 0 && rate_of(b) > 0 ? rate_of(a) / rate_of(b) : 0;
            rows.push_back({pair_label(r.pair), std::string("src_zel ≥ ") + peer, fmt("%.2f", ratio),
                            ratio >= 1 ? "met" : "not met"});
        }
        const Run *f = find(r, "src_zel-fast"), *l = find(r, "lsr-linear");
        if (f != nullptr && l != nullptr) {
            const double ratio = rate_of(f) > 0 && rate_of(l) > 0 ? rate_of(f) / rate_of(l) : 0;
            rows.push_back({pair_label(r.pair), "src_zel-fast ≥ lsr-linear", fmt("%.2f", ratio),
                            ratio >= 1 ? "met" : "not met"});
        }
    }
    print_table({"pair", "target", "ratio", "result"}, rows, md);

    std::printf("%sMemory (bytes)\n\n", md ? "### " : "");
    std::printf("src_zel: the blocks its memory query lists (caller-owned, no heap use); peers: the heap\n"
                "blocks they allocate while created and during a first pass%s (allocated: sum of all\n"
                "requests; peak live: most bytes held at once).\n\n",
                results.front().runs.empty() || results.front().runs.front().alloc.available
                    ? ""
                    : " (not measured: this build's allocator cannot be interposed)");
    rows.clear();
    for (const PairResult &r : results) {
        for (bool fast : {false, true}) {
            std::string why;
            // Asks the library directly, so these rows appear even if --only left its converters
            // out.
            const auto sizes = peers::ours_block_sizes(Config{r.pair.in, r.pair.out, 2, 16}, fast, &why);
            size_t total = 0;
            std::vector<size_t> s;
            for (int32_t v : sizes) {
                total += static_cast<size_t>(v);
                s.push_back(static_cast<size_t>(v));
            }
            // The total fills both the allocated and the peak column, because all blocks are held
            // together for the converter's whole life. If the query failed, the reason takes the
            // place of the sizes.
            rows.push_back({pair_label(r.pair), fast ? "src_zel-fast" : "src_zel", std::to_string(total),
                            std::to_string(total), std::to_string(sizes.size()), sizes.empty() ? why : sizes_text(s)});
        }
        for (const Run &run : r.runs) {
            // Already covered by the rows from the query; the probe is muted while this library's
            // blocks are allocated.
            if (run.name.rfind("src_zel", 0) == 0) continue;
            rows.push_back({pair_label(r.pair), run.name, std::to_string(run.alloc.total),
                            std::to_string(run.alloc.peak_live), std::to_string(run.alloc.sizes.size()),
                            sizes_text(run.alloc.sizes)});
        }
    }
    print_table({"pair", "converter", "allocated", "peak live", "blocks", "block sizes, in order"}, rows, md);

    // Every path's block list, for one pair of rates that selects it (stereo, 16-bit).
    std::printf("%sBlocks the memory query lists on every path (stereo 16-bit, bytes)\n\n", md ? "### " : "");
    struct PathPair {
        const char *path;
        Pair pair;
        bool fast;
    };
    // The path labels are plain text and are not checked against the path the library picks. If
    // its selection rules change, the pairs and labels here have to be adjusted by hand.
    const PathPair paths[] = {
        {"0 (x2, polyphase, x2)", {8000, 48000}, false},    {"1 (x2, polyphase)", {44100, 48000}, false},
        {"5 (x1, polyphase)", {192000, 176400}, false},     {"6 (x1, polyphase, /2)", {48000, 16000}, false},
        {"10 (/2, polyphase, /2)", {192000, 44100}, false}, {"12 (x2 only)", {24000, 48000}, false},
        {"13 (copy)", {48000, 48000}, false},               {"14 (/2 only)", {96000, 48000}, false},
        {"fast mode", {44100, 48000}, true},
    };
    rows.clear();
    for (const PathPair &pp : paths) {
        std::string why;
        const auto sizes = peers::ours_block_sizes(Config{pp.pair.in, pp.pair.out, 2, 16}, pp.fast, &why);
        size_t total = 0;
        std::vector<size_t> s;
        for (int32_t v : sizes) {
            total += static_cast<size_t>(v);
            s.push_back(static_cast<size_t>(v));
        }
        rows.push_back({pp.path, pair_label(pp.pair), std::to_string(total), std::to_string(sizes.size()),
                        sizes.empty() ? why : sizes_text(s)});
    }
    print_table({"path", "pair", "total", "blocks", "block sizes, in order"}, rows, md);
    return failures;
}

// --versus: this library against one peer ------------------------------------------------

// Instructions per output sample by converter and pair ("IN:OUT"), from a tab-separated file.
std::map<std::string, std::string> read_ir(const std::string &path)
{
    // Keys join converter and pair with a space, as in "soxr-LQ 44100:48000". The counts stay text
    // and are printed as they were read; a repeated key takes the later value.
    std::map<std::string, std::string> ir;
    // Without a file the map stays empty and the instruction columns show dashes.
    if (path.empty()) return ir;
    FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr) usage(("cannot read " + path).c_str());
    // Each array is one byte larger than the width in its scan format, which leaves room for the
    // terminator.
    char conv[128], pair[64], count[64];
    while (std::fscanf(f, "%127s %63s %63s", conv, pair, count) == 3) ir[std::string(conv) + " " + pair] = count;
    std::fclose(f);
    return ir;
}

// Expects runs measured with the selection that main() sets for --versus: src_zel and the named
// peer. Returns the number of pairs that could not be compared.
int report_versus(const std::vector<PairResult> &results, const Options &opt)
{
    const auto ir = read_ir(opt.ir_file);
    auto ir_of = [&](const std::string &conv, const Pair &p) {
        const auto it = ir.find(conv + " " + std::to_string(p.in) + ":" + std::to_string(p.out));
        return it == ir.end() ? std::string("–") : it->second;
    };
    std::printf("%ssrc_zel against %s (%d channel%s, 16-bit, blocks of %ld frames, %d interleaved passes of %.1f s; "
                "ratio above 1: src_zel is faster)\n\n",
                opt.markdown ? "### " : "", opt.versus.c_str(), opt.channels, opt.channels == 1 ? "" : "s", kBlock,
                opt.repeat, opt.seconds);
    std::vector<std::vector<std::string>> rows;
    int failures = 0;
    for (const PairResult &r : results) {
        const Run *a = find(r, "src_zel"), *b = find(r, opt.versus);
        // ours_path() creates a separate converter just to read its path code, so this number
        // appears even for a failed pair, or -1 if creation fails.
        std::vector<std::string> row = {pair_label(r.pair), std::to_string(peers::ours_path(Config{r.pair.in, r.pair.out, opt.channels, 16}))};
        // Equal lengths guarantee that index i means the same repetition on both sides. A
        // converter still present has completed every repetition, and there is at least one, so
        // the minimum and maximum below exist.
        if (a == nullptr || b == nullptr || !a->conv || !b->conv || a->pass_seconds.size() != b->pass_seconds.size()) {
            // Five cells, to fill the row up to the seven columns of the header.
            row.insert(row.end(), {"failed", "", "", "", ""});
            ++failures;
        } else {
            // Output samples per pass over the seconds of that pass, both converters' passes of
            // one repetition side by side.
            std::vector<double> ratios, ours, theirs;
            for (size_t i = 0; i < a->pass_seconds.size(); ++i) {
                const double ra = a->out_frames * opt.channels / a->pass_seconds[i];
                const double rb = b->out_frames * opt.channels / b->pass_seconds[i];
                ours.push_back(ra);
                theirs.push_back(rb);
                // Divided per repetition, before the median: if a busy machine halves both speeds,
                // from 40 and 20 to 20 and 10, the ratio is still 2.
                ratios.push_back(ra / rb);
            }
            // These are iterators into ratios; median() sorts its own copy, so they stay valid
            // below.
            const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
            row.push_back(fmt("%.1f", median(ours) / 1e6));
            row.push_back(fmt("%.1f", median(theirs) / 1e6));
            row.push_back(fmt("%.2f", median(ratios)) + " (" + fmt("%.2f", *lo) + "–" + fmt("%.2f", *hi) + ")");
            row.push_back(ir_of("src_zel", r.pair));
            row.push_back(ir_of(opt.versus, r.pair));
        }
        rows.push_back(row);
    }
    print_table({"pair", "path", "src_zel Msamples/s", opt.versus + " Msamples/s", "ratio median (range)",
                 "src_zel Ir/sample", opt.versus + " Ir/sample"},
                rows, opt.markdown);
    return failures;
}

// dump mode ------------------------------------------------------------------------------

std::vector<int32_t> read_raw(const std::string &path)
{
    std::vector<int32_t> v;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) usage(("cannot read " + path).c_str());
    int32_t buf[4096];
    // Counts whole 32-bit elements, so stray bytes at the end of the file are dropped.
    size_t n;
    while ((n = std::fread(buf, sizeof(int32_t), 4096, f)) > 0) v.insert(v.end(), buf, buf + n);
    std::fclose(f);
    return v;
}

int dump(int argc, char **argv)
{
    std::map<std::string, std::string> a;
    // Reads name and value in pairs, starting behind the word dump; a repeated option keeps its
    // last value.
    for (int i = 2; i + 1 < argc; i += 2) a[argv[i]] = argv[i + 1];
    // Has to come before the lookups with a[], which would silently insert empty values for
    // missing options.
    for (const char *k : {"--converter", "--in-rate", "--out-rate", "--width", "--channels", "--input", "--output"})
        if (a.find(k) == a.end()) usage((std::string("dump needs ") + k).c_str());
    const Config cfg{std::atoi(a["--in-rate"].c_str()), std::atoi(a["--out-rate"].c_str()),
                     std::atoi(a["--channels"].c_str()), std::atoi(a["--width"].c_str())};
    if (cfg.width != 16 && cfg.width != 24) usage("width is 16 or 24");
    std::string why;
    auto conv = peers::make_converter(a["--converter"], cfg, &why);
    if (!conv) {
        std::fprintf(stderr, "peers: %s\n", why.c_str());
        return 1;
    }
    std::vector<int32_t> in = read_raw(a["--input"]);
    const long ch = cfg.channels;
    // Drops an incomplete last frame, then rounds up to whole blocks: 1000 frames become (1000 +
    // 127) / 128 = 8 blocks or 1024 frames, and the resize fills the last 24 with silence.
    const long frames = (static_cast<long>(in.size()) / ch + kBlock - 1) / kBlock * kBlock;
    in.resize(static_cast<size_t>(frames * ch), 0);
    // The exact ratio plus 65536 frames to spare; process calls get what is left of it as their
    // limit.
    const long cap = static_cast<long>(frames * static_cast<double>(cfg.out_rate) / cfg.in_rate) + 65536;
    std::vector<int32_t> out(static_cast<size_t>(cap * ch));
    std::vector<int16_t> in16, out16;
    if (cfg.width == 16) {
        // Narrows each 32-bit word to int16, so the file's values have to lie in the 16-bit range.
        in16.assign(in.begin(), in.end());
        out16.resize(out.size());
    }
    long written = 0;
    for (long f = 0; f < frames; f += kBlock) {
        const long got = cfg.width == 16
                             ? conv->process16(in16.data() + f * ch, kBlock, out16.data() + written * ch, cap - written)
                             : conv->process24(in.data() + f * ch, kBlock, out.data() + written * ch, cap - written);
        if (got < 0) {
            std::fprintf(stderr, "peers: %s: %s\n", a["--converter"].c_str(), conv->error().c_str());
            return 1;
        }
        written += got;
    }
    // Widens the samples again so that the file has 32-bit words for either width. Both arrays
    // have the same size, so the copy fits.
    if (cfg.width == 16) std::copy(out16.begin(), out16.begin() + written * ch, out.begin());
    FILE *f = std::fopen(a["--output"].c_str(), "wb");
    // The null test comes first, so nothing is written through a failed open; a short write counts
    // as a failure too.
    if (f == nullptr || std::fwrite(out.data(), sizeof(int32_t), static_cast<size_t>(written * ch), f) !=
                            static_cast<size_t>(written * ch)) {
        usage("cannot write the output");
    }
    std::fclose(f);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // The two subcommands are recognised only as the first argument and handled before the option
    // loop, which would reject them as unknown.
    if (argc >= 2 && std::strcmp(argv[1], "dump") == 0) return dump(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "list") == 0) {
        for (const std::string &n : peers::converter_names()) std::printf("%s\n", n.c_str());
        return 0;
    }
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own index through the capture, so the value is not parsed as an
        // option afterwards.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--seconds") opt.seconds = std::atof(value().c_str());
        else if (arg == "--repeat") opt.repeat = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--pairs") opt.pairs = parse_pairs(value());
        else if (arg == "--only") opt.only = split(value(), ',');
        else if (arg == "--markdown") opt.markdown = true;
        else if (arg == "--callgrind") opt.callgrind = true;
        else if (arg == "--strict") opt.strict = true;
        else if (arg == "--channels") opt.channels = std::atoi(value().c_str());
        else if (arg == "--versus") opt.versus = value();
        else if (arg == "--ir") opt.ir_file = value();
        else usage(("unknown argument " + arg).c_str());
    }
    if (opt.channels < 1 || opt.channels > 8) usage("--channels is 1 to 8");
    // Applied after all arguments are read, so --versus wins over --only in whatever order they
    // were given.
    if (!opt.versus.empty()) opt.only = {"src_zel", opt.versus};
    std::vector<PairResult> results;
    // The results keep their converters alive until the end, because the reports test conv to tell
    // success from failure.
    for (const Pair &p : opt.pairs) results.push_back(measure_pair(p, opt));
    if (opt.callgrind) return 0;
    // Guards the reports, which read the first result without checking. A misspelt name in --only
    // ends here if nothing else was selected.
    if (results.empty() || results.front().runs.empty()) usage("nothing selected");
    const int failures = opt.versus.empty() ? report(results, opt) : report_versus(results, opt);
    return opt.strict && failures > 0 ? 1 : 0;
}
