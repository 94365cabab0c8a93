/*
 * speexdsp's fixed-point resampler under the instruction counter, driven as insn_driver
 * drives ours: stereo 16-bit random input in blocks of 128 frames, one
 * speex_resampler_process_interleaved_int call per block, insn_mark() after each.
 *
 *   speex_driver IN OUT QUALITY BLOCKS
 *
 * Prints "blocks B output_samples N checksum C". Built by speexdsp.sh, outside the tree's
 * CMake build, from Debian's source package.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <speex/speex_resampler.h>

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
    if (argc != 5) {
        fprintf(stderr, "usage: speex_driver IN OUT QUALITY BLOCKS\n");
        return 2;
    }
    const unsigned in_rate = (unsigned)strtoul(argv[1], NULL, 10);
    const unsigned out_rate = (unsigned)strtoul(argv[2], NULL, 10);
    const int quality = atoi(argv[3]);
    const long blocks = strtol(argv[4], NULL, 10);
    uint32_t s = 0x12345678u;
    for (int b = 0; b < INPUT_BLOCKS; ++b)
        for (int i = 0; i < FRAMES * CHANNELS; ++i) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            input[b][i] = (int16_t)(s >> 16);
        }
    int err = 0;
    SpeexResamplerState *st = speex_resampler_init(CHANNELS, in_rate, out_rate, quality, &err);
    if (st == NULL || err != 0) {
        fprintf(stderr, "speex_resampler_init: %d\n", err);
        return 1;
    }
    long samples = 0;
    uint32_t sum = 0;
    for (long b = 0; b < blocks; ++b) {
        spx_uint32_t in_len = FRAMES;
        spx_uint32_t out_len = sizeof output / sizeof output[0] / CHANNELS;
        speex_resampler_process_interleaved_int(st, input[b % INPUT_BLOCKS], &in_len, output, &out_len);
        if (in_len != FRAMES) {
            fprintf(stderr, "speex_resampler_process_interleaved_int took %u frames\n", (unsigned)in_len);
            return 1;
        }
        samples += (long)out_len * CHANNELS;
        if (out_len > 0)
            sum = sum * 31u + (uint16_t)output[0] + (uint16_t)output[out_len * CHANNELS - 1];
        insn_mark();
    }
    printf("blocks %ld output_samples %ld checksum %08x\n", blocks, samples, (unsigned)sum);
    speex_resampler_destroy(st);
    return 0;
}
