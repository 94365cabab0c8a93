// The streaming layer on the pairs where its alias-safe mode cascades two instances: the
// library's single chain against the cascade, stereo 16-bit, 4096 frames per call; and,
// for comparison, the other cascade that stays in range, as two streams in a row.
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

// Converts through one stream per step of `rates` (24-bit words between two streams), in
// the mode `alias_safe` names; the label says how many library instances ran.
void convert(benchmark::State &state, std::vector<int32_t> rates, bool alias_safe)
{
    std::vector<srcstream::Stream> streams(rates.size() - 1);
    size_t instances = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        srcstream::Config cfg;
        cfg.in_rate = rates[i];
        cfg.out_rate = rates[i + 1];
        cfg.in_width = i == 0 ? 16 : 24;
        cfg.out_width = i + 1 == streams.size() ? 16 : 24;
        cfg.alias_safe = alias_safe;
        if (const int32_t rc = streams[i].open(cfg); rc != SRC_OK) {
            state.SkipWithError(("open returned " + std::to_string(rc)).c_str());
            return;
        }
        instances += streams[i].stages().size();
    }
    std::vector<int16_t> in(static_cast<size_t>(2 * kFrames));
    uint32_t seed = 12345;
    for (int16_t &s : in) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<int16_t>(static_cast<int32_t>(seed >> 17) - 16384);
    }
    std::vector<std::vector<uint8_t>> out(streams.size());
    for (auto &o : out) o.reserve(static_cast<size_t>(8 * 8 * kFrames));
    int64_t produced = 0;
    for (auto _ : state) {
        const void *from = in.data();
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

void single_48000_44100(benchmark::State &s) { convert(s, {48000, 44100}, false); }
void cascade_48000_44100(benchmark::State &s) { convert(s, {48000, 44100}, true); }
void single_48000_32000(benchmark::State &s) { convert(s, {48000, 32000}, false); }
void cascade_48000_32000(benchmark::State &s) { convert(s, {48000, 32000}, true); }
// The cascade that the mode does not run for these pairs, for comparison: in -> 2 * out
// through path 1, then the /2 output-side filter alone (path 14).
void via_2out_48000_44100(benchmark::State &s) { convert(s, {48000, 88200, 44100}, false); }
void via_2out_48000_32000(benchmark::State &s) { convert(s, {48000, 64000, 32000}, false); }

BENCHMARK(single_48000_44100);
BENCHMARK(cascade_48000_44100);
BENCHMARK(via_2out_48000_44100);
BENCHMARK(single_48000_32000);
BENCHMARK(cascade_48000_32000);
BENCHMARK(via_2out_48000_32000);

}  // namespace

BENCHMARK_MAIN();
