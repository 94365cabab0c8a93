/*
 * libsoxr at its low quality (SOXR_LQ, single-precision float, on the VFP) under the
 * instruction counter and the cycle model, driven as insn_driver drives ours: stereo 16-bit
 * random input in blocks of 128 frames, one soxr_process call per block, 16-bit interleaved
 * in and out, insn_mark() after each.
 *
 *   soxr_driver IN OUT BLOCKS
 *
 * Prints "blocks B output_samples N checksum C". Built by soxr.sh, outside the tree's CMake
 * build, from Debian's source package.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <soxr.h>

#define FRAMES 128
#define CHANNELS 2
#define INPUT_BLOCKS 8

static int16_t input[INPUT_BLOCKS][FRAMES * CHANNELS];
static int16_t output[FRAMES * 32 * CHANNELS];

__attribute__((noinline)) void insn_mark(void)
{
    __asm__ volatile("" ::: "memory");
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: soxr_driver IN OUT BLOCKS\n");
        return 2;
    }
    const double in_rate = strtod(argv[1], NULL);
    const double out_rate = strtod(argv[2], NULL);
    const long blocks = strtol(argv[3], NULL, 10);
    uint32_t s = 0x12345678u;
    for (int b = 0; b < INPUT_BLOCKS; ++b)
        for (int i = 0; i < FRAMES * CHANNELS; ++i) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            input[b][i] = (int16_t)(s >> 16);
        }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
    soxr_error_t err = NULL;
    soxr_t resampler = soxr_create(in_rate, out_rate, CHANNELS, &err, &io, &quality, NULL);
    if (resampler == NULL || err != NULL) {
        fprintf(stderr, "soxr_create: %s\n", err ? err : "failed");
        return 1;
    }
    long samples = 0;
    uint32_t sum = 0;
    for (long b = 0; b < blocks; ++b) {
        size_t used = 0, done = 0;
        err = soxr_process(resampler, input[b % INPUT_BLOCKS], FRAMES, &used, output,
                           sizeof output / sizeof output[0] / CHANNELS, &done);
        if (err != NULL || used != FRAMES) {
            fprintf(stderr, "soxr_process: %s, took %u frames\n", err ? err : "ok", (unsigned)used);
            return 1;
        }
        samples += (long)done * CHANNELS;
        if (done > 0)
            sum = sum * 31u + (uint16_t)output[0] + (uint16_t)output[done * CHANNELS - 1];
        insn_mark();
    }
    printf("blocks %ld output_samples %ld checksum %08x\n", blocks, samples, (unsigned)sum);
    soxr_delete(resampler);
    return 0;
}
