// Workloads whose executed instructions run.sh counts under qemu-arm -cpu arm1176:
//
//   insn_driver up2_ref BLOCKS   the x2 input-side filter's portable definition
//   insn_driver up2_asm BLOCKS   src_up2_prefilter_proc (the assembly under PRE_UP2_OPT_ASM)
//   insn_driver chain BLOCKS     44100 -> 48000 Hz, stereo, 16-bit in and out, through
//                                src_zel_process
//   insn_driver fast BLOCKS      the same conversion in fast mode (SRC_MODE_FAST, frame
//                                length 128)
//
// Each runs BLOCKS calls of 128 stereo 16-bit frames of random input and prints what it
// produced. Set-up costs the same whatever BLOCKS is, so the difference of two runs divided
// by the difference of their BLOCKS is the cost of one call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src_prefilter_ref.h"
#include "src_zel_internal.h"

namespace {

constexpr int kChannels = 2;
constexpr int kFrames = SRC_BLOCK_LEN;
constexpr int kInputBlocks = 8;  // distinct input blocks, used in turn

int16_t g_input[kInputBlocks][kFrames * kChannels];

void make_input()
{
    uint32_t s = 0x12345678u;
    for (auto &block : g_input)
        for (auto &v : block) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            v = static_cast<int16_t>(s >> 16);
        }
}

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
    }
    std::printf("blocks %ld output_samples %ld checksum %08x\n", blocks,
                blocks * kChannels * 2 * kFrames, static_cast<unsigned>(sum));
    return 0;
}

int run_chain(long blocks, int32_t mode)
{
    src_mem_table table{};
    table.frame_len = SRC_BLOCK_LEN;
    if (src_query_zel_mem(&table, 44100, 48000, kChannels, 16, 16, 0, mode) != SRC_OK)
        return 1;
    for (int i = 0; i < table.num_blocks; ++i)
        table.blocks[i].base = std::malloc(static_cast<size_t>(table.blocks[i].size));
    int32_t rc = src_zel_init(&table, 44100, 48000, kChannels, 16, 16, 0, mode);
    if (rc != SRC_OK) {
        std::fprintf(stderr, "src_zel_init: %d\n", static_cast<int>(rc));
        return 1;
    }
    auto *output = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(table.out_buf_size)));
    long bytes = 0;
    uint32_t sum = 0;
    for (long b = 0; b < blocks; ++b) {
        rc = src_zel_process(&table, g_input[b % kInputBlocks], output);
        if (rc != SRC_OK) {
            std::fprintf(stderr, "src_zel_process: %d\n", static_cast<int>(rc));
            return 1;
        }
        bytes += table.out_bytes;
        sum = sum * 31u + output[0] + output[table.out_bytes - 1];
    }
    std::printf("blocks %ld output_samples %ld checksum %08x\n", blocks, bytes / 2, static_cast<unsigned>(sum));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: insn_driver up2_ref|up2_asm|chain|fast BLOCKS\n");
        return 2;
    }
    const long blocks = std::strtol(argv[2], nullptr, 10);
    make_input();
    if (std::strcmp(argv[1], "up2_ref") == 0)
        return run_up2(srcfx::up2_prefilter_reference, blocks);
    if (std::strcmp(argv[1], "up2_asm") == 0)
        return run_up2(src_up2_prefilter_proc, blocks);
    if (std::strcmp(argv[1], "chain") == 0)
        return run_chain(blocks, 0);
    if (std::strcmp(argv[1], "fast") == 0)
        return run_chain(blocks, SRC_MODE_FAST);
    std::fprintf(stderr, "unknown workload %s\n", argv[1]);
    return 2;
}
