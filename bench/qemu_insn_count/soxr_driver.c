/*
 * libsoxr at its low quality (SOXR_LQ, single-precision float, on the VFP) under the
 * instruction counter and the cycle model, 16-bit interleaved in and out, one soxr_process
 * call per block (peer_driver.h).
 *
 *   soxr_driver IN OUT BLOCKS
 *
 * Built by soxr.sh, outside the tree's CMake build, from Debian's source package.
 */
#include <stdlib.h>

#include <soxr.h>

#include "peer_driver.h"

static long process(void *resampler, const int16_t *in, int16_t *out)
{
    size_t used = 0, done = 0;
    const soxr_error_t err = soxr_process(resampler, in, PEER_FRAMES, &used, out, PEER_OUTPUT_FRAMES, &done);
    if (err != NULL || used != PEER_FRAMES) {
        fprintf(stderr, "soxr_process: %s, took %u frames\n", err ? err : "ok", (unsigned)used);
        return -1;
    }
    return (long)done;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: soxr_driver IN OUT BLOCKS\n");
        return 2;
    }
    pad_heap();
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
    soxr_error_t err = NULL;
    soxr_t resampler = soxr_create(strtod(argv[1], NULL), strtod(argv[2], NULL), PEER_CHANNELS, &err, &io,
                                   &quality, NULL);
    if (resampler == NULL || err != NULL) {
        fprintf(stderr, "soxr_create: %s\n", err ? err : "failed");
        return 1;
    }
    const int rc = run_peer(process, resampler, strtol(argv[3], NULL, 10));
    soxr_delete(resampler);
    return rc;
}
