/*
 * What the peers' drivers (soxr_driver.c, speex_driver.c) share: they drive a peer as
 * insn_driver drives ours, stereo 16-bit random input in blocks of 128 frames, one process
 * call per block, insn_mark() after each, and print "blocks B output_samples N checksum C".
 * Included once per driver; its main calls pad_heap() before it creates the peer.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define PEER_FRAMES 128
#define PEER_CHANNELS 2
#define PEER_INPUT_BLOCKS 8
#define PEER_OUTPUT_FRAMES (PEER_FRAMES * 32)

/* Where the plugins' mark option points: one instruction, its own translated block. */
__attribute__((noinline)) void insn_mark(void)
{
    __asm__ volatile("" ::: "memory");
}

/* Takes HEAP_PAD bytes (if set) from the heap, so that the peer's own allocations after it
 * move; with run_peer's STACK_PAD a cache model can be run over several layouts, as
 * insn_driver's. */
static void pad_heap(void)
{
    const char *pad = getenv("HEAP_PAD");
    if (pad != NULL) {
        void *unused = malloc((size_t)strtol(pad, NULL, 10));
        (void)unused;
    }
}

/* One call of the peer: converts the PEER_FRAMES frames at in into at most
 * PEER_OUTPUT_FRAMES frames at out; returns the frames written, or -1 when it failed or did
 * not take every input frame. */
typedef long (*peer_process)(void *resampler, const int16_t *in, int16_t *out);

/* Runs BLOCKS calls of PROCESS on RESAMPLER and prints what they produced; 0, or 1 when a
 * call failed. */
static int run_peer(peer_process process, void *resampler, long blocks)
{
    /* STACK_PAD bytes (if set) move every frame below this one, the peer's included. */
    const char *pad = getenv("STACK_PAD");
    volatile unsigned char *area = __builtin_alloca((pad != NULL ? (size_t)strtol(pad, NULL, 10) : 0) + 1);
    area[0] = 0;
    static int16_t input[PEER_INPUT_BLOCKS][PEER_FRAMES * PEER_CHANNELS];
    static int16_t output[PEER_OUTPUT_FRAMES * PEER_CHANNELS];
    uint32_t s = 0x12345678u;
    for (int b = 0; b < PEER_INPUT_BLOCKS; ++b)
        for (int i = 0; i < PEER_FRAMES * PEER_CHANNELS; ++i) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            input[b][i] = (int16_t)(s >> 16);
        }
    long samples = 0;
    uint32_t sum = 0;
    for (long b = 0; b < blocks; ++b) {
        const long done = process(resampler, input[b % PEER_INPUT_BLOCKS], output);
        if (done < 0)
            return 1;
        samples += done * PEER_CHANNELS;
        if (done > 0)
            sum = sum * 31u + (uint16_t)output[0] + (uint16_t)output[done * PEER_CHANNELS - 1];
        insn_mark();
    }
    printf("blocks %ld output_samples %ld checksum %08x\n", blocks, samples, (unsigned)sum);
    return 0;
}
