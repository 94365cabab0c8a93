// Microbenchmarks of every stage and of the whole process call on every path.
//
// Each benchmark sets up a real instance in heap blocks (query, init), so the stages run on
// the contexts and buffers that initialisation carves, and calls one stage, or the process
// call, per iteration on the same pseudo-random block. The counter out_samples_per_s
// counts output samples (frames times channels) per second of wall time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src_zel_internal.h"

namespace {

constexpr int kN = SRC_BLOCK_LEN;

// A ready-to-run converter on the heap. The table's base pointers lead into the vectors held by
// blocks_, so the object has to outlive every use of them, and a copy would still point into the
// original's blocks.
class Instance {
public:
    Instance(int32_t in_rate, int32_t out_rate, int32_t channels, int32_t in_width, int32_t out_width,
             int32_t pack24, int32_t mode)
    {
        table.frame_len = kN;
        rc = src_query_zel_mem(&table, in_rate, out_rate, channels, in_width, out_width, pack24, mode);
        if (rc != SRC_OK) return;
        for (int i = 0; i < table.num_blocks; ++i) {
            // Sizes are rounded up to whole 8-byte words: 20 bytes give 20 / 8 + 1 = 3 words, and
            // 16 bytes also give 3. The extra word keeps a zero-sized block from having a null
            // base. Growing blocks_ moves the inner vectors but not their storage, so bases set
            // earlier stay valid.
            blocks_.emplace_back(static_cast<size_t>(table.blocks[i].size) / 8 + 1);
            table.blocks[i].base = blocks_.back().data();
        }
        rc = src_zel_init(&table, in_rate, out_rate, channels, in_width, out_width, pack24, mode);
        st = table.state;
    }

    // To be called before st is used, which is still null after a failed query. On failure the
    // benchmark is marked as skipped with the return code, and the caller has to return.
    bool ok(benchmark::State &state) const
    {
        if (rc == SRC_OK) return true;
        state.SkipWithError(("instance set-up returned " + std::to_string(rc)).c_str());
        return false;
    }

    src_mem_table table{};
    src_state *st = nullptr;
    int32_t rc = SRC_OK;

private:
    std::vector<std::vector<uint64_t>> blocks_;
};

// Linear congruential step that wraps modulo 2^32. The low bits of such a sequence repeat after
// short periods, so callers shift them out and use the high ones. Fixed seeds give the same signal
// in every run.
uint32_t next(uint32_t &seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed;
}

// Interleaved input of `frames` frames: int16 samples (width 16) or 24-bit values in
// int32 words (width 24), uniformly spread over half of full scale.
std::vector<int32_t> make_input(int width, int channels, int frames = kN)
{
    const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    uint32_t seed = 1;
    if (width == 16) {
        std::vector<int32_t> packed((n + 1) / 2);   // int16 samples, two to a word
        auto *s = reinterpret_cast<int16_t *>(packed.data());
        // The top 16 bits, 0 to 65535, are halved and shifted down to -16384 to 16383. From seed 1
        // the first step gives 1015568748, whose top half is 15496, so the first sample is 15496 /
        // 2 - 16384 = -8636.
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(static_cast<int32_t>(next(seed) >> 16) / 2 - 16384);
        return packed;
    }
    std::vector<int32_t> words(n);
    // Keeps 23 bits, so values run from -4194304 to 4194303, sign-extended in the 32-bit word; the
    // first is 1983532 - 4194304 = -2210772.
    for (size_t i = 0; i < n; ++i) words[i] = static_cast<int32_t>(next(seed) >> 9) - (1 << 22);
    return words;
}

// Stage samples below 2^bits in magnitude, count per channel, into the given buffers.
void fill_stage(int32_t *const *bufs, int channels, int count, int bits)
{
    // One sequence runs on through the channels, so they carry different data. The top bits are
    // centred on zero: 24 bits give -8388608 to 8388607 and 26 give -33554432 to 33554431.
    uint32_t seed = 7;
    for (int ch = 0; ch < channels; ++ch)
        for (int k = 0; k < count; ++k)
            bufs[ch][k] = static_cast<int32_t>(next(seed) >> (32 - bits)) - (1 << (bits - 1));
}

// Called after the loop, when iterations() holds the number of calls made; kIsRate then divides
// the total by the measured time. A stereo x2 filter fed 128 samples per channel counts 2 * 128 *
// 2 = 512 per call.
void count_output(benchmark::State &state, int64_t samples_per_call)
{
    state.counters["out_samples_per_s"] =
        benchmark::Counter(static_cast<double>(samples_per_call) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// Turns a failing return code into a skipped benchmark. The loops break on false, since the
// benchmark library requires the loop to be left after SkipWithError.
bool check(benchmark::State &state, int32_t rc, const char *what)
{
    if (rc == SRC_OK) return true;
    state.SkipWithError((std::string(what) + " returned " + std::to_string(rc)).c_str());
    return false;
}

// ---- input-side filters -------------------------------------------------------------

using PreFn = int32_t (*)(src_prefilter_ctx *, int32_t, int32_t, int32_t, const void *, int32_t *const *);

// rates select a path whose input stage is the filter under test.
void bm_input_filter(benchmark::State &state, PreFn fn, int32_t in_rate, int32_t out_rate, int outputs,
                     int width, int channels)
{
    Instance inst(in_rate, out_rate, channels, width, 16, 0, 0);
    if (!inst.ok(state)) return;
    const std::vector<int32_t> in = make_input(width, channels);
    for (auto _ : state) {
        // Only the filter call is timed: the instance and the input are built before the loop,
        // where the library starts its clock.
        if (!check(state, fn(&inst.st->pre, kN, width, channels, in.data(), inst.st->pre_out), "filter")) break;
        // Makes the compiler assume the output buffers are read, so the filter's stores cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    count_output(state, static_cast<int64_t>(outputs) * channels);
}

// ---- polyphase stage ------------------------------------------------------------------

// One block: the schedule step and the polyphase stage on a block of pre-filtered samples
// at the input-side filters' scale (about 2^26 at full scale).
void bm_polyphase(benchmark::State &state, int32_t in_rate, int32_t out_rate, int width, int channels)
{
    Instance inst(in_rate, out_rate, channels, width, 16, 0, 0);
    if (!inst.ok(state)) return;
    src_state *st = inst.st;
    // The quotient path / 4 tells how many samples the input side leaves per block: with kN at
    // 128, path 1 gives 256, path 5 gives 128 and path 10 gives 64.
    const int stage_len = st->path / 4 == 0 ? 2 * kN : (st->path / 4 == 1 ? kN : kN / 2);
    fill_stage(st->pre_out, channels, stage_len + SRC_PRE_OUT_HISTORY, 26);
    // On paths with remainder 2 a /2 filter follows, so the polyphase stage has to run at twice
    // the output rate: 192000 to 44100 is path 10, and its schedule is made for 88200.
    const int32_t poly_rate = st->path % 4 == 2 ? 2 * out_rate : out_rate;
    int64_t produced = 0;
    for (auto _ : state) {
        // The schedule comes first: it sets the block length, which the polyphase call takes
        // together with the positions and read index held in dsl.
        if (!check(state, src_dsl_proc(&st->dsl, in_rate, poly_rate, &st->blk_len), "schedule")) break;
        if (!check(state,
                   src_polyphase_proc(&st->poly, st->blk_len, st->path, channels, &st->dsl.read_idx,
                                      st->dsl.list_size, st->dsl.pos_list, st->pre_out, st->poly_out),
                   "polyphase"))
            break;
        // Summed per call because the length can vary: 128 frames at 44100 Hz make about 139.3 at
        // 48000 Hz, which no single whole count matches. The channels are multiplied in
        // afterwards.
        produced += st->blk_len;
        benchmark::ClobberMemory();
    }
    state.counters["out_samples_per_s"] =
        benchmark::Counter(static_cast<double>(produced * channels), benchmark::Counter::kIsRate);
}

// ---- output-side filters ----------------------------------------------------------------

// The x2 and /2 filters fed from the polyphase stage (post) or straight from the input
// (pre); 128 input samples per channel and call.
void bm_up2_post(benchmark::State &state, int width, int channels)
{
    Instance inst(8000, 48000, channels, width, 16, 0, 0);   // path 0
    if (!inst.ok(state)) return;
    src_state *st = inst.st;
    fill_stage(st->poly_out, channels, kN, 24);
    for (auto _ : state) {
        // count goes in by address, so it is set again for each call; otherwise a value changed by
        // the filter would alter the next call's work.
        int16_t count = kN;
        if (!check(state, src_up2_postfilter_post_proc(&st->post, &count, width, static_cast<int16_t>(channels),
                                                       st->poly_out, st->final_out),
                   "x2 output filter"))
            break;
        benchmark::ClobberMemory();
    }
    count_output(state, 2 * kN * channels);
}

void bm_up2_pre(benchmark::State &state, int width, int channels)
{
    Instance inst(24000, 48000, channels, width, 16, 0, 0);   // path 12
    if (!inst.ok(state)) return;
    src_state *st = inst.st;
    const std::vector<int32_t> in = make_input(width, channels);
    for (auto _ : state) {
        int16_t count = kN;
        if (!check(state, src_up2_postfilter_pre_proc(&st->post, &count, width, static_cast<int16_t>(channels),
                                                      in.data(), st->final_out),
                   "x2 output filter"))
            break;
        benchmark::ClobberMemory();
    }
    count_output(state, 2 * kN * channels);
}

void bm_down2_post(benchmark::State &state, int width, int channels)
{
    Instance inst(48000, 16000, channels, width, 16, 0, 0);   // path 6, in place as in the chain
    if (!inst.ok(state)) return;
    src_state *st = inst.st;
    fill_stage(st->poly_out, channels, kN, 24);
    for (auto _ : state) {
        int16_t count = kN;
        if (!check(state, src_down2_postfilter_post_proc(&st->post, &count, width, static_cast<int16_t>(channels),
                                                         st->poly_out, st->poly_out),
                   "/2 output filter"))
            break;
        benchmark::ClobberMemory();
    }
    count_output(state, kN / 2 * channels);
}

void bm_down2_pre(benchmark::State &state, int width, int channels)
{
    Instance inst(96000, 48000, channels, width, 16, 0, 0);   // path 14
    if (!inst.ok(state)) return;
    src_state *st = inst.st;
    const std::vector<int32_t> in = make_input(width, channels);
    for (auto _ : state) {
        int16_t count = kN;
        if (!check(state, src_down2_postfilter_pre_proc(&st->post, &count, width, static_cast<int16_t>(channels),
                                                        in.data(), st->final_out),
                   "/2 output filter"))
            break;
        benchmark::ClobberMemory();
    }
    count_output(state, kN / 2 * channels);
}

// ---- pass-through, packing, fast path -----------------------------------------------------

void bm_passthrough(benchmark::State &state, int width, int channels)
{
    Instance inst(48000, 48000, channels, width, 16, 0, 0);   // path 13
    if (!inst.ok(state)) return;
    const std::vector<int32_t> in = make_input(width, channels);
    for (auto _ : state) {
        if (!check(state, src_passthrough_proc(kN, width, channels, in.data(), inst.st->final_out), "pass-through"))
            break;
        benchmark::ClobberMemory();
    }
    count_output(state, kN * channels);
}

// width is the output width here. The input stays 16-bit at equal rates, since the packing step
// starts from final_out, which is filled directly.
void bm_packing(benchmark::State &state, int width, int pack24, int channels)
{
    Instance inst(48000, 48000, channels, 16, width, pack24, 0);
    if (!inst.ok(state)) return;
    src_state *st = inst.st;
    fill_stage(st->final_out, channels, kN, 25);   // some samples beyond full scale, to clamp
    // One 32-bit word per sample fits the widest format. For 8 channels of 128 frames that is 4096
    // bytes, of which packed 24-bit output uses 3072 and 16-bit output 2048.
    std::vector<int32_t> out(static_cast<size_t>(kN * channels));
    for (auto _ : state) {
        int32_t bytes = 0;
        if (!check(state, src_output_proc(st->final_out, kN, &bytes, width, static_cast<int16_t>(channels), pack24,
                                          out.data()),
                   "packing"))
            break;
        benchmark::ClobberMemory();
    }
    count_output(state, kN * channels);
}

void bm_fast_path(benchmark::State &state, int32_t in_rate, int32_t out_rate, int width, int channels)
{
    Instance inst(in_rate, out_rate, channels, width, width, 0, SRC_MODE_FAST);
    if (!inst.ok(state)) return;
    const std::vector<int32_t> in = make_input(width, channels);
    std::vector<unsigned char> out(static_cast<size_t>(inst.table.out_buf_size));
    // src_zel_fast_process has no input argument, so the pointer is placed in the state by hand;
    // in must stay alive and unresized through the loop.
    inst.st->in_ptr = in.data();
    const int bytes_per_sample = width == 16 ? 2 : 4;
    int64_t produced = 0;
    for (auto _ : state) {
        if (!check(state, src_zel_fast_process(&inst.table, out.data()), "fast path")) break;
        // out_bytes covers the channels already, so they are not multiplied in: 140 stereo frames
        // of 16 bits are 560 bytes, or 280 samples.
        produced += inst.table.out_bytes / bytes_per_sample;
        benchmark::ClobberMemory();
    }
    state.counters["out_samples_per_s"] = benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate);
}

// ---- whole process call ----------------------------------------------------------------

struct PathCase {
    const char *name;
    int32_t in_rate, out_rate;
};

// One pair per path, and fast mode on the commonest pair.
const PathCase kPaths[] = {
    {"path0_up2_poly_up2/8000-48000", 8000, 48000},
    {"path1_up2_poly/44100-48000", 44100, 48000},
    {"path1_up2_poly/48000-44100", 48000, 44100},
    {"path5_pre_poly/192000-176400", 192000, 176400},
    {"path6_pre_poly_down2/48000-16000", 48000, 16000},
    {"path10_down2_poly_down2/192000-44100", 192000, 44100},
    {"path12_up2_only/24000-48000", 24000, 48000},
    {"path13_copy/48000-48000", 48000, 48000},
    {"path14_down2_only/96000-48000", 96000, 48000},
};

struct Format {
    const char *name;
    int channels, in_width, out_width, pack24;
};

const Format kFormats[] = {
    {"stereo_16bit", 2, 16, 16, 0},
    {"8ch_24bit_packed", 8, 24, 24, 1},
};

void bm_process(benchmark::State &state, int32_t in_rate, int32_t out_rate, Format f, int32_t mode)
{
    Instance inst(in_rate, out_rate, f.channels, f.in_width, f.out_width, f.pack24, mode);
    if (!inst.ok(state)) return;
    const std::vector<int32_t> in = make_input(f.in_width, f.channels);
    std::vector<unsigned char> out(static_cast<size_t>(inst.table.out_buf_size));
    // Must match the output layout, as it turns out_bytes into samples: 8 channels of 128 frames
    // packed to 24 bits are 3072 bytes, or 1024 samples.
    const int bytes_per_sample = f.out_width == 16 ? 2 : (f.pack24 == 1 ? 3 : 4);
    int64_t produced = 0;
    for (auto _ : state) {
        if (!check(state, src_zel_process(&inst.table, in.data(), out.data()), "process")) break;
        produced += inst.table.out_bytes / bytes_per_sample;
        benchmark::ClobberMemory();
    }
    state.counters["out_samples_per_s"] = benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate);
}

// The state check that every process call makes (the check word), on its own: its cost
// against process/... of the same conversion is the price of refusing a changed state.
void bm_state_check(benchmark::State &state, int32_t in_rate, int32_t out_rate, Format f, int32_t mode)
{
    Instance inst(in_rate, out_rate, f.channels, f.in_width, f.out_width, f.pack24, mode);
    if (!inst.ok(state)) return;
    for (auto _ : state) {
        // Makes the compiler treat the state as possibly changed, so the check word is computed
        // anew each time instead of once before the loop. No counter is set; the result is the
        // time per check.
        benchmark::DoNotOptimize(inst.st);
        benchmark::DoNotOptimize(srcfx::state_check_word(*inst.st));
    }
}

// Registers 68 benchmarks: 12 for each of three shapes, 3 packing layouts for each of two channel
// counts, and 13 for each of two formats. The names form paths that the command-line filter can
// select by, such as stage/input_x2/w24_ch8.
void register_all()
{
    struct WC {
        int width, channels;
    };
    const WC shapes[] = {{16, 2}, {24, 2}, {24, 8}};
    for (const WC s : shapes) {
        const std::string tag = "/w" + std::to_string(s.width) + "_ch" + std::to_string(s.channels);
        // The rates are picked for the path whose input stage is this filter: 44100 to 48000
        // doubles on path 1, and the two below reach paths 5 and 10, each with its own output
        // count per channel.
        benchmark::RegisterBenchmark(("stage/input_x2" + tag).c_str(), bm_input_filter, src_up2_prefilter_proc,
                                     44100, 48000, 2 * kN, s.width, s.channels);
        benchmark::RegisterBenchmark(("stage/input_x1" + tag).c_str(), bm_input_filter, src_prefilter_proc,
                                     192000, 176400, kN, s.width, s.channels);
        benchmark::RegisterBenchmark(("stage/input_down2" + tag).c_str(), bm_input_filter, src_down2_prefilter_proc,
                                     192000, 44100, kN / 2, s.width, s.channels);
        benchmark::RegisterBenchmark(("stage/polyphase_x2_stage/44100-48000" + tag).c_str(), bm_polyphase, 44100,
                                     48000, s.width, s.channels);
        benchmark::RegisterBenchmark(("stage/polyphase_x1_stage/192000-176400" + tag).c_str(), bm_polyphase, 192000,
                                     176400, s.width, s.channels);
        benchmark::RegisterBenchmark(("stage/polyphase_down2_stage/192000-44100" + tag).c_str(), bm_polyphase,
                                     192000, 44100, s.width, s.channels);
        benchmark::RegisterBenchmark(("stage/output_x2_post" + tag).c_str(), bm_up2_post, s.width, s.channels);
        benchmark::RegisterBenchmark(("stage/output_x2_pre" + tag).c_str(), bm_up2_pre, s.width, s.channels);
        benchmark::RegisterBenchmark(("stage/output_down2_post" + tag).c_str(), bm_down2_post, s.width, s.channels);
        benchmark::RegisterBenchmark(("stage/output_down2_pre" + tag).c_str(), bm_down2_pre, s.width, s.channels);
        benchmark::RegisterBenchmark(("stage/passthrough" + tag).c_str(), bm_passthrough, s.width, s.channels);
        benchmark::RegisterBenchmark(("stage/fast_path/44100-48000" + tag).c_str(), bm_fast_path, 44100, 48000,
                                     s.width, s.channels);
    }
    for (int channels : {2, 8}) {
        const std::string tag = "_ch" + std::to_string(channels);
        benchmark::RegisterBenchmark(("stage/packing/out16" + tag).c_str(), bm_packing, 16, 0, channels);
        benchmark::RegisterBenchmark(("stage/packing/out24_packed" + tag).c_str(), bm_packing, 24, 1, channels);
        benchmark::RegisterBenchmark(("stage/packing/out24_word" + tag).c_str(), bm_packing, 24, 0, channels);
    }
    for (const Format &f : kFormats) {
        for (const PathCase &p : kPaths) {
            benchmark::RegisterBenchmark((std::string("process/") + f.name + "/" + p.name).c_str(), bm_process,
                                         p.in_rate, p.out_rate, f, 0);
        }
        benchmark::RegisterBenchmark((std::string("process/") + f.name + "/fast/44100-48000").c_str(), bm_process,
                                     44100, 48000, f, SRC_MODE_FAST);
        benchmark::RegisterBenchmark((std::string("process/") + f.name + "/fast/48000-16000").c_str(), bm_process,
                                     48000, 16000, f, SRC_MODE_FAST);
        // Uses the same rates, format and mode as the process benchmark of the same name ending,
        // so the two times can be set against each other.
        benchmark::RegisterBenchmark((std::string("state_check/") + f.name + "/path1_up2_poly/44100-48000").c_str(),
                                     bm_state_check, 44100, 48000, f, 0);
        benchmark::RegisterBenchmark((std::string("state_check/") + f.name + "/fast/44100-48000").c_str(),
                                     bm_state_check, 44100, 48000, f, SRC_MODE_FAST);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Benchmarks are registered at run time, so this has to precede RunSpecifiedBenchmarks.
    // Initialize removes the flags it knows from argv; whatever is left counts as unrecognised and
    // ends the program with 1.
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
