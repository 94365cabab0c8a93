/* Uses the installed streaming C interface: one second of a tone, 44100 -> 48000 Hz. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "src_zel_stream.h"

int main(void)
{
    enum { kFrames = 44100 };
    static int16_t in[kFrames * 2], out[50000 * 2];
    src_zel_stream_config cfg;
    src_zel_stream *s;
    int64_t written = 0, tail = 0;
    int32_t rc;
    int i;
    for (i = 0; i < kFrames * 2; ++i) in[i] = (int16_t)(10000.0 * sin(0.06 * (double)(i / 2)));
    src_zel_stream_config_init(&cfg);
    rc = src_zel_stream_open(&cfg, &s);
    if (rc != SRC_ZEL_STREAM_OK) {
        fprintf(stderr, "consumer_stream_c: %s\n", src_zel_stream_message(rc));
        return 1;
    }
    rc = src_zel_stream_process(s, in, kFrames, out, src_zel_stream_output_room(s, kFrames), &written);
    if (rc == SRC_ZEL_STREAM_OK)
        rc = src_zel_stream_flush(s, out + written * 2, src_zel_stream_flush_room(s), &tail);
    printf("consumer_stream_c: %lld frames in, %lld out, delay %.1f frames removed\n", (long long)kFrames,
           (long long)(written + tail), src_zel_stream_delay(s));
    src_zel_stream_close(s);
    return rc == SRC_ZEL_STREAM_OK && written + tail == 48000 ? 0 : 1;
}
