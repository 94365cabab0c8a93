/* Converts raw interleaved frames from standard input to standard output through the
 * streaming C interface, in one call and a flush, for the Python module's tests:
 *   c_api_convert IN_RATE OUT_RATE CHANNELS IN_FORMAT OUT_FORMAT MODE */
#include <stdio.h>
#include <stdlib.h>

#include "src_zel_stream.h"

int main(int argc, char **argv)
{
    src_zel_stream_config cfg;
    src_zel_stream *s;
    unsigned char *in = NULL, *out;
    size_t size = 0, cap = 0, got;
    int64_t frames, room, written = 0, tail = 0, in_bytes, out_bytes;
    int32_t rc;
    if (argc != 7) return 2;
    src_zel_stream_config_init(&cfg);
    cfg.in_rate = atoi(argv[1]);
    cfg.out_rate = atoi(argv[2]);
    cfg.channels = atoi(argv[3]);
    cfg.in_format = atoi(argv[4]);
    cfg.out_format = atoi(argv[5]);
    cfg.mode = atoi(argv[6]);
    rc = src_zel_stream_open(&cfg, &s);
    if (rc != SRC_ZEL_STREAM_OK) {
        fprintf(stderr, "c_api_convert: %s\n", src_zel_stream_message(rc));
        return 1;
    }
    do {
        if (size == cap) in = realloc(in, cap = cap * 2 + 65536);
        got = fread(in + size, 1, cap - size, stdin);
        size += got;
    } while (got > 0);
    in_bytes = (int64_t)cfg.channels * src_zel_stream_bytes_per_sample(cfg.in_format);
    out_bytes = (int64_t)cfg.channels * src_zel_stream_bytes_per_sample(cfg.out_format);
    frames = (int64_t)size / in_bytes;
    room = src_zel_stream_output_room(s, frames);
    out = malloc((size_t)((room + frames * cfg.out_rate / cfg.in_rate + 8192) * out_bytes));
    rc = src_zel_stream_process(s, in, frames, out, room, &written);
    if (rc == SRC_ZEL_STREAM_OK)
        rc = src_zel_stream_flush(s, out + written * out_bytes, src_zel_stream_flush_room(s), &tail);
    if (rc != SRC_ZEL_STREAM_OK) {
        fprintf(stderr, "c_api_convert: %s\n", src_zel_stream_message(rc));
        return 1;
    }
    fwrite(out, (size_t)out_bytes, (size_t)(written + tail), stdout);
    src_zel_stream_close(s);
    free(in);
    free(out);
    return 0;
}
