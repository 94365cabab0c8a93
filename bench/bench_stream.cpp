// The streaming layer, stereo, 4096 frames per call: on the pairs where its alias-safe mode
// cascades two instances, the library's single chain against the cascade (and, for
// comparison, the cascade through twice the input rate as two streams in a row); and the
// cost of its exact rate and of its dither per output frame.
//
// Each iteration converts the same pseudo-random 4096 frames into streams that are never
// flushed, so the figures are the steady cost of conversion. The counter out_frames_per_s
// counts output frames (both channels) per second of wall time; tools/alias_safe_report.py
// turns it into the time per output frame and divides the cascade's by the single chain's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src_stream.h"

namespace {

constexpr int64_t kFrames = 4096;

// What a benchmark sets in every stream's configuration beyond rates and widths.
struct Mode {
    bool device = false;
    bool alias_safe = true;
    bool exact_rate = true;
    bool dither = true;
};

// Converts through one stream per step of `rates` (24-bit words between two streams), in
// the mode given, from `in_width`-bit input to 16-bit output; the label says how many
// library instances ran.
void convert(benchmark::State &state, std::vector<int32_t> rates, Mode mode, int32_t in_width = 16)
{
    std::vector<srcstream::Stream> streams(rates.size() - 1);
    size_t instances = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        srcstream::Config cfg;
        cfg.in_rate = rates[i];
        cfg.out_rate = rates[i + 1];
        cfg.in_format = i == 0 && in_width == 16 ? srcstream::Format::s16 : srcstream::Format::s24_32;
        cfg.out_format = i + 1 == streams.size() ? srcstream::Format::s16 : srcstream::Format::s24_32;
        cfg.device = mode.device;
        cfg.alias_safe = mode.alias_safe;
        cfg.exact_rate = mode.exact_rate;
        cfg.dither = mode.dither;
        if (const int32_t rc = streams[i].open(cfg); rc != SRC_OK) {
            state.SkipWithError(("open returned " + std::to_string(rc)).c_str());
            return;
        }
        instances += streams[i].stages().size();
    }
    std::vector<int32_t> in(static_cast<size_t>(2 * kFrames));
    uint32_t seed = 12345;
    for (int32_t &s : in) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<int32_t>(seed >> 17) - 16384;
        if (in_width == 24) s *= 256;
    }
    std::vector<int16_t> in16(in.begin(), in.end());
    std::vector<std::vector<uint8_t>> out(streams.size());
    for (auto &o : out) o.reserve(static_cast<size_t>(8 * 8 * kFrames));
    int64_t produced = 0;
    for (auto _ : state) {
        const void *from = in_width == 24 ? static_cast<const void *>(in.data()) : in16.data();
        int64_t frames = kFrames;
        for (size_t i = 0; i < streams.size(); ++i) {
            out[i].clear();
            if (streams[i].process(from, frames, out[i]) != SRC_OK) {
                state.SkipWithError("process failed");
                return;
            }
            from = out[i].data();
            frames = static_cast<int64_t>(out[i].size()) / streams[i].out_frame_bytes();
        }
        benchmark::DoNotOptimize(out.back().data());
        produced += frames;
    }
    state.counters["out_frames_per_s"] = benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(instances) + (instances == 1 ? " instance" : " instances"));
}

constexpr Mode kDevice{true};
constexpr Mode kDefault{};

// The single chain against the alias-safe cascade, each in device mode against the defaults
// where it applies.
void single_48000_44100(benchmark::State &s) { convert(s, {48000, 44100}, kDevice); }
void cascade_48000_44100(benchmark::State &s) { convert(s, {48000, 44100}, kDefault); }
void single_48000_32000(benchmark::State &s) { convert(s, {48000, 32000}, kDevice); }
void cascade_48000_32000(benchmark::State &s) { convert(s, {48000, 32000}, kDefault); }
void single_96000_88200(benchmark::State &s) { convert(s, {96000, 88200}, kDevice); }
void cascade_96000_88200(benchmark::State &s) { convert(s, {96000, 88200}, kDefault); }
void single_100000_64000(benchmark::State &s) { convert(s, {100000, 64000}, kDevice); }
void cascade_100000_64000(benchmark::State &s) { convert(s, {100000, 64000}, kDefault); }
// The cascade through twice the input rate (path 12, then path 6), which the layer ran up
// to 96000 Hz before, as two streams in a row.
void via_2in_48000_44100(benchmark::State &s) { convert(s, {48000, 96000, 44100}, kDevice); }
void via_2in_48000_32000(benchmark::State &s) { convert(s, {48000, 96000, 32000}, kDevice); }
void via_2in_96000_88200(benchmark::State &s) { convert(s, {96000, 192000, 88200}, kDevice); }

// The cost of the exact rate (16-bit input) and of the dither (24-bit input to 16-bit
// output), each against the same stream without it.
void rate_device_44100_48000(benchmark::State &s) { convert(s, {44100, 48000}, kDevice); }
void rate_exact_44100_48000(benchmark::State &s) { convert(s, {44100, 48000}, Mode{false, true, true, false}); }
void rate_device_8000_48000(benchmark::State &s) { convert(s, {8000, 48000}, kDevice); }
void rate_exact_8000_48000(benchmark::State &s) { convert(s, {8000, 48000}, Mode{false, true, true, false}); }
void dither_off_44100_48000(benchmark::State &s) { convert(s, {44100, 48000}, Mode{false, true, true, false}, 24); }
void dither_on_44100_48000(benchmark::State &s) { convert(s, {44100, 48000}, kDefault, 24); }

BENCHMARK(single_48000_44100);
BENCHMARK(cascade_48000_44100);
BENCHMARK(via_2in_48000_44100);
BENCHMARK(single_48000_32000);
BENCHMARK(cascade_48000_32000);
BENCHMARK(via_2in_48000_32000);
BENCHMARK(single_96000_88200);
BENCHMARK(cascade_96000_88200);
BENCHMARK(via_2in_96000_88200);
BENCHMARK(single_100000_64000);
BENCHMARK(cascade_100000_64000);
BENCHMARK(rate_device_44100_48000);
BENCHMARK(rate_exact_44100_48000);
BENCHMARK(rate_device_8000_48000);
BENCHMARK(rate_exact_8000_48000);
BENCHMARK(dither_off_44100_48000);
BENCHMARK(dither_on_44100_48000);

}  // namespace

BENCHMARK_MAIN();
