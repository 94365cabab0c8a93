// Workloads whose executed instructions run.sh counts under qemu-arm -cpu arm1176:
//
//   insn_driver up2_ref BLOCKS   the x2 input-side filter's portable definition
//   insn_driver up2_asm BLOCKS   src_up2_prefilter_proc (its assembly kernel under PRE_UP2_OPT_ASM)
//   insn_driver chain BLOCKS     44100 -> 48000 Hz, stereo, 16-bit in and out, through
//                                src_zel_process
//   insn_driver fast BLOCKS      the same conversion in fast mode (SRC_MODE_FAST, frame
//                                length 128)
//   insn_driver conv IN OUT CHANNELS IN_WIDTH OUT_WIDTH PACK24 MODE BLOCKS
//                                any conversion, 128 frames per call (16-bit input: random
//                                samples; 24-bit input: random 24-bit words)
//
//   insn_driver blocks IN OUT CHANNELS IN_WIDTH OUT_WIDTH PACK24 MODE
//                                prints the block sizes the query asks for (no counting)
//
// The conversions first take HEAP_PAD bytes (if set) from the heap, which moves the blocks,
// and run STACK_PAD bytes (if set) deeper in the stack, which moves the stages' frames.
//
// Every workload calls insn_mark() after each call it measures, so the plugin's mark option
// can report the most instructions spent between two marks: the worst single call.
//
// Each runs BLOCKS calls of 128 stereo 16-bit frames of random input and prints what it
// produced. Set-up costs the same whatever BLOCKS is, so the difference of two runs divided
// by the difference of their BLOCKS is the cost of one call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src_reference.h"
#include "src_zel_internal.h"

namespace {

constexpr int kChannels = 2;
constexpr int kFrames = SRC_BLOCK_LEN;
constexpr int kInputBlocks = 8;  // distinct input blocks, used in turn

int16_t g_input[kInputBlocks][kFrames * kChannels];
int32_t g_input_words[kInputBlocks][kFrames * SRC_MAX_CHANNELS];  // 24-bit words, up to 8 channels
int16_t g_input_wide[kInputBlocks][kFrames * SRC_MAX_CHANNELS];   // 16-bit, up to 8 channels

uint32_t next_random(uint32_t &s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

void make_input()
{
    uint32_t s = 0x12345678u;
    for (auto &block : g_input)
        for (auto &v : block)
            v = static_cast<int16_t>(next_random(s) >> 16);
    for (int b = 0; b < kInputBlocks; ++b)
        for (int i = 0; i < kFrames * SRC_MAX_CHANNELS; ++i) {
            g_input_words[b][i] = static_cast<int32_t>(next_random(s)) >> 8;
            g_input_wide[b][i] = static_cast<int16_t>(next_random(s) >> 16);
        }
}

}  // namespace

// Where the plugin's mark option points: one instruction, its own translated block.
extern "C" __attribute__((noinline)) void insn_mark()
{
    __asm__ volatile("" ::: "memory");
}

namespace {

using Up2Fn = int32_t (*)(src_prefilter_ctx *, int32_t, int32_t, int32_t, const void *, int32_t *const *);

int run_up2(Up2Fn fn, long blocks)
{
    static int32_t rings[kChannels][128];
    static int32_t outs[kChannels][SRC_PRE_OUT_HISTORY + 2 * kFrames];
    src_prefilter_ctx ctx{};
    ctx.taps = SRC_PREFILTER_TAPS;
    ctx.coef = src_up2_prefilter_coef_39;
    int32_t *out[SRC_MAX_CHANNELS] = {};
    for (int ch = 0; ch < kChannels; ++ch) {
        ctx.hist[ch] = rings[ch];
        out[ch] = outs[ch];
    }
    uint32_t sum = 0;
    for (long b = 0; b < blocks; ++b) {
        if (fn(&ctx, kFrames, 16, kChannels, g_input[b % kInputBlocks], out) != SRC_OK)
            return 1;
        sum += static_cast<uint32_t>(outs[0][SRC_PRE_OUT_HISTORY]) + static_cast<uint32_t>(outs[1][265]);
        insn_mark();
    }
    std::printf("blocks %ld output_samples %ld checksum %08x\n", blocks,
                blocks * kChannels * 2 * kFrames, static_cast<unsigned>(sum));
    return 0;
}

struct Conversion {
    int32_t in_rate = 44100;
    int32_t out_rate = 48000;
    int32_t channels = kChannels;
    int32_t in_width = 16;
    int32_t out_width = 16;
    int32_t pack24 = 0;
    int32_t mode = 0;
};

int run_chain(long blocks, const Conversion &cv)
{
    // HEAP_PAD bytes taken from the heap first move the blocks, so that a cache model can be
    // run over several caller layouts.
    if (const char *pad = std::getenv("HEAP_PAD")) {
        void *unused = std::malloc(static_cast<size_t>(std::strtol(pad, nullptr, 10)));
        (void)unused;
    }
    src_mem_table table{};
    table.frame_len = SRC_BLOCK_LEN;
    if (src_query_zel_mem(&table, cv.in_rate, cv.out_rate, cv.channels, cv.in_width, cv.out_width, cv.pack24,
                          cv.mode) != SRC_OK)
        return 1;
    for (int i = 0; i < table.num_blocks; ++i)
        table.blocks[i].base = std::malloc(static_cast<size_t>(table.blocks[i].size));
    int32_t rc = src_zel_init(&table, cv.in_rate, cv.out_rate, cv.channels, cv.in_width, cv.out_width, cv.pack24,
                              cv.mode);
    if (rc != SRC_OK) {
        std::fprintf(stderr, "src_zel_init: %d\n", static_cast<int>(rc));
        return 1;
    }
    auto *output = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(table.out_buf_size)));
    long bytes = 0;
    uint32_t sum = 0;
    const int bytes_per_sample = cv.out_width == 16 ? 2 : (cv.pack24 == 1 ? 3 : 4);
    for (long b = 0; b < blocks; ++b) {
        const void *in = g_input[b % kInputBlocks];
        if (cv.in_width == 24)
            in = g_input_words[b % kInputBlocks];
        else if (cv.channels != kChannels)
            in = g_input_wide[b % kInputBlocks];
        rc = src_zel_process(&table, in, output);
        if (rc != SRC_OK) {
            std::fprintf(stderr, "src_zel_process: %d\n", static_cast<int>(rc));
            return 1;
        }
        bytes += table.out_bytes;
        if (table.out_bytes > 0)
            sum = sum * 31u + output[0] + output[table.out_bytes - 1];
        insn_mark();
    }
    std::printf("blocks %ld output_samples %ld checksum %08x\n", blocks, bytes / bytes_per_sample,
                static_cast<unsigned>(sum));
    return 0;
}

// run_chain from STACK_PAD bytes (if set) deeper in the stack, which moves every stack frame
// of the conversion.
int run_chain_deeper(long blocks, const Conversion &cv)
{
    const char *pad = std::getenv("STACK_PAD");
    const size_t bytes = pad ? static_cast<size_t>(std::strtol(pad, nullptr, 10)) : 0;
    volatile unsigned char *area = static_cast<unsigned char *>(__builtin_alloca(bytes + 1));
    area[0] = 0;
    return run_chain(blocks, cv);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 9 && std::strcmp(argv[1], "blocks") == 0) {
        int32_t a[7];
        for (int i = 0; i < 7; ++i)
            a[i] = static_cast<int32_t>(std::strtol(argv[2 + i], nullptr, 10));
        src_mem_table table{};
        table.frame_len = SRC_BLOCK_LEN;
        if (src_query_zel_mem(&table, a[0], a[1], a[2], a[3], a[4], a[5], a[6]) != SRC_OK)
            return 1;
        int16_t path = 0;
        src_proctypedef(a[0], a[1], &path);
        std::printf("path %d blocks", path);
        for (int i = 0; i < table.num_blocks; ++i)
            std::printf(" %d", static_cast<int>(table.blocks[i].size));
        std::printf("\n");
        return 0;
    }
    if (argc == 10 && std::strcmp(argv[1], "conv") == 0) {
        Conversion cv;
        int32_t *fields[] = {&cv.in_rate, &cv.out_rate, &cv.channels, &cv.in_width, &cv.out_width, &cv.pack24,
                             &cv.mode};
        for (int i = 0; i < 7; ++i)
            *fields[i] = static_cast<int32_t>(std::strtol(argv[2 + i], nullptr, 10));
        make_input();
        return run_chain_deeper(std::strtol(argv[9], nullptr, 10), cv);
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: insn_driver up2_ref|up2_asm|chain|fast BLOCKS\n"
                             "       insn_driver conv IN OUT CHANNELS IN_WIDTH OUT_WIDTH PACK24 MODE BLOCKS\n");
        return 2;
    }
    const long blocks = std::strtol(argv[2], nullptr, 10);
    make_input();
    if (std::strcmp(argv[1], "up2_ref") == 0)
        return run_up2(srcfx::up2_prefilter_reference, blocks);
    if (std::strcmp(argv[1], "up2_asm") == 0)
        return run_up2(src_up2_prefilter_proc, blocks);
    if (std::strcmp(argv[1], "chain") == 0)
        return run_chain(blocks, Conversion{});
    if (std::strcmp(argv[1], "fast") == 0)
        return run_chain(blocks, Conversion{.mode = SRC_MODE_FAST});
    std::fprintf(stderr, "unknown workload %s\n", argv[1]);
    return 2;
}
