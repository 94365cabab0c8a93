/*
 * speexdsp's fixed-point resampler under the instruction counter and the cycle model, one
 * speex_resampler_process_interleaved_int call per block (peer_driver.h).
 *
 *   speex_driver IN OUT QUALITY BLOCKS
 *
 * Built by speexdsp.sh, outside the tree's CMake build, from Debian's source package.
 */
#include <stdlib.h>

#include <speex/speex_resampler.h>

#include "peer_driver.h"

static long process(void *resampler, const int16_t *in, int16_t *out)
{
    spx_uint32_t in_len = PEER_FRAMES;
    spx_uint32_t out_len = PEER_OUTPUT_FRAMES;
    speex_resampler_process_interleaved_int(resampler, in, &in_len, out, &out_len);
    if (in_len != PEER_FRAMES) {
        fprintf(stderr, "speex_resampler_process_interleaved_int took %u frames\n", (unsigned)in_len);
        return -1;
    }
    return (long)out_len;
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: speex_driver IN OUT QUALITY BLOCKS\n");
        return 2;
    }
    pad_heap();
    int err = 0;
    SpeexResamplerState *st = speex_resampler_init(PEER_CHANNELS, (spx_uint32_t)strtoul(argv[1], NULL, 10),
                                                   (spx_uint32_t)strtoul(argv[2], NULL, 10), atoi(argv[3]), &err);
    if (st == NULL || err != 0) {
        fprintf(stderr, "speex_resampler_init: %d\n", err);
        return 1;
    }
    const int rc = run_peer(process, st, strtol(argv[4], NULL, 10));
    speex_resampler_destroy(st);
    return rc;
}
