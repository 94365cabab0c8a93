/* The streaming C interface as a C99 program uses it: over a table of rate pairs, modes,
 * formats, channel counts and alignment, random splits of the input give the bytes of one
 * whole call, no call after open allocates, and no call writes beyond the room it asked
 * for; every refusal leaves the caller's buffer and the stream as they were; a handle
 * reused after flush and after reset gives a fresh handle's bytes. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "src_zel_stream.h"

/* The allocation counters of tests/alloc, where the build has them (not under the
 * sanitizers, whose allocators are their own): there every count stays 0. */
#ifdef COUNT_ALLOCATIONS
#include "alloc_hooks.h"
#else
static volatile int alloc_hooks_counting;
static volatile long alloc_hooks_calls;
#endif

static int failures = 0;

#define CHECK(cond, ...)                                                  \
    do {                                                                  \
        if (!(cond)) {                                                    \
            ++failures;                                                   \
            fprintf(stderr, "%s:%d: %s: ", __FILE__, __LINE__, #cond);    \
            fprintf(stderr, __VA_ARGS__);                                 \
            fputc('\n', stderr);                                          \
        }                                                                 \
    } while (0)

static uint64_t rng_state;

static uint32_t next_random(void)
{
    rng_state = rng_state * 6364136223846793005u + 1442695040888963407u;
    return (uint32_t)(rng_state >> 33);
}

/* n frames of a two-tone signal with some noise, in `format`, at about -3 dBFS. */
static unsigned char *make_input(int32_t format, int32_t channels, int64_t frames)
{
    const int32_t bytes = src_zel_stream_bytes_per_sample(format);
    unsigned char *buf = malloc((size_t)(frames * channels * bytes));
    int64_t i;
    int32_t ch;
    for (i = 0; i < frames; ++i) {
        for (ch = 0; ch < channels; ++ch) {
            const double x = 0.5 * sin(0.031 * (double)i * (ch + 1)) + 0.2 * sin(0.47 * (double)i) +
                             0.01 * ((double)(next_random() % 2001) / 1000.0 - 1.0);
            unsigned char *p = buf + (i * channels + ch) * bytes;
            const int32_t v24 = (int32_t)lrint(x * 8388607.0);
            switch (format) {
            case SRC_ZEL_STREAM_U8: p[0] = (unsigned char)(128 + (v24 >> 16)); break;
            case SRC_ZEL_STREAM_S16: { const int16_t v = (int16_t)(v24 >> 8); memcpy(p, &v, 2); } break;
            case SRC_ZEL_STREAM_S24_3: p[0] = (unsigned char)v24; p[1] = (unsigned char)(v24 >> 8);
                                       p[2] = (unsigned char)(v24 >> 16); break;
            case SRC_ZEL_STREAM_S24_32: memcpy(p, &v24, 4); break;
            case SRC_ZEL_STREAM_S32: { const int32_t v = (int32_t)((uint32_t)v24 << 8); memcpy(p, &v, 4); } break;
            case SRC_ZEL_STREAM_F32: { const float v = (float)x; memcpy(p, &v, 4); } break;
            default: memcpy(p, &x, 8); break;
            }
        }
    }
    return buf;
}

typedef struct {
    unsigned char *bytes;
    int64_t frames;
} output;

/* Converts input through `s` in calls of the sizes `next_size` gives (0: one call), then
 * flushes; checks room and allocation on the way. */
static output convert(src_zel_stream *s, const src_zel_stream_config *cfg, const unsigned char *in,
                      int64_t frames, int split)
{
    const int64_t in_bytes = (int64_t)cfg->channels * src_zel_stream_bytes_per_sample(cfg->in_format);
    const int64_t out_bytes = (int64_t)cfg->channels * src_zel_stream_bytes_per_sample(cfg->out_format);
    const int64_t capacity = frames * cfg->out_rate / cfg->in_rate + 4096;
    output out;
    int64_t done = 0, room, written;
    int32_t rc;
    out.bytes = calloc((size_t)(capacity * out_bytes), 1);
    out.frames = 0;
    while (done < frames) {
        int64_t n = split ? (int64_t)(next_random() % 700) : frames;
        if (n > frames - done) n = frames - done;
        room = src_zel_stream_output_room(s, n);
        CHECK(room >= 0 && out.frames + room <= capacity, "room %lld", (long long)room);
        alloc_hooks_calls = 0;
        alloc_hooks_counting = 1;
        rc = src_zel_stream_process(s, in + done * in_bytes, n, out.bytes + out.frames * out_bytes, room, &written);
        alloc_hooks_counting = 0;
        CHECK(rc == SRC_ZEL_STREAM_OK, "process: %s", src_zel_stream_message(rc));
        CHECK(alloc_hooks_calls == 0, "process allocated %ld times", alloc_hooks_calls);
        CHECK(written >= 0 && written <= room, "wrote %lld of a room of %lld", (long long)written, (long long)room);
        out.frames += written;
        done += n;
    }
    room = src_zel_stream_flush_room(s);
    alloc_hooks_calls = 0;
    alloc_hooks_counting = 1;
    rc = src_zel_stream_flush(s, out.bytes + out.frames * out_bytes, room, &written);
    alloc_hooks_counting = 0;
    CHECK(rc == SRC_ZEL_STREAM_OK, "flush: %s", src_zel_stream_message(rc));
    CHECK(alloc_hooks_calls == 0, "flush allocated %ld times", alloc_hooks_calls);
    CHECK(written >= 0 && written <= room, "flush wrote %lld of a room of %lld", (long long)written, (long long)room);
    out.frames += written;
    return out;
}

static int same(output a, output b, int64_t frame_bytes)
{
    return a.frames == b.frames && memcmp(a.bytes, b.bytes, (size_t)(a.frames * frame_bytes)) == 0;
}

struct split_case {
    int32_t in_rate, out_rate, channels, in_format, out_format, mode, align, fast_frame_len;
};

static void splits_give_one_calls_bytes(void)
{
    static const struct split_case cases[] = {
        {44100, 48000, 2, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_STANDARD, 1, 128},
        {48000, 44100, 2, SRC_ZEL_STREAM_S24_3, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_STANDARD, 1, 128},
        {8000, 48000, 1, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_F32, SRC_ZEL_STREAM_STANDARD, 1, 128},
        {48000, 32000, 2, SRC_ZEL_STREAM_F32, SRC_ZEL_STREAM_F32, SRC_ZEL_STREAM_STANDARD, 1, 128},
        {48000, 16000, 3, SRC_ZEL_STREAM_S32, SRC_ZEL_STREAM_S24_32, SRC_ZEL_STREAM_STANDARD, 1, 128},
        {32000, 48000, 8, SRC_ZEL_STREAM_U8, SRC_ZEL_STREAM_U8, SRC_ZEL_STREAM_STANDARD, 1, 128},
        {96000, 44100, 2, SRC_ZEL_STREAM_F64, SRC_ZEL_STREAM_S24_3, SRC_ZEL_STREAM_STANDARD, 1, 128},
        {44100, 48000, 2, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_STANDARD, 0, 128},
        {8000, 192000, 2, SRC_ZEL_STREAM_S24_3, SRC_ZEL_STREAM_S24_3, SRC_ZEL_STREAM_STANDARD, 0, 128},
        {48000, 32000, 2, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_STANDARD, 0, 128},
        {44100, 48000, 2, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_DEVICE, 1, 128},
        {48000, 8000, 1, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_DEVICE, 0, 128},
        {44100, 48000, 2, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_FAST, 1, 32},
        {16000, 44100, 6, SRC_ZEL_STREAM_S24_32, SRC_ZEL_STREAM_S16, SRC_ZEL_STREAM_FAST, 0, 100},
    };
    const int64_t frames = 9000;
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const struct split_case *c = &cases[i];
        src_zel_stream_config cfg;
        src_zel_stream *whole = NULL, *split = NULL;
        unsigned char *in;
        output a, b;
        int32_t rc;
        int round;
        src_zel_stream_config_init(&cfg);
        cfg.in_rate = c->in_rate;
        cfg.out_rate = c->out_rate;
        cfg.channels = c->channels;
        cfg.in_format = c->in_format;
        cfg.out_format = c->out_format;
        cfg.mode = c->mode;
        cfg.align = c->align;
        cfg.fast_frame_len = c->fast_frame_len;
        rc = src_zel_stream_open(&cfg, &whole);
        CHECK(rc == SRC_ZEL_STREAM_OK, "case %u: open: %s", (unsigned)i, src_zel_stream_message(rc));
        rc = src_zel_stream_open(&cfg, &split);
        if (rc != SRC_ZEL_STREAM_OK || whole == NULL) continue;
        in = make_input(c->in_format, c->channels, frames);
        a = convert(whole, &cfg, in, frames, 0);
        if (c->align)
            CHECK(a.frames == (frames * c->out_rate * 2 + c->in_rate) / (2 * c->in_rate),
                  "case %u: %lld frames", (unsigned)i, (long long)a.frames);
        /* Three streams through the same handle: after flush it starts afresh. */
        for (round = 0; round < 3; ++round) {
            b = convert(split, &cfg, in, frames, 1);
            CHECK(same(a, b, (int64_t)c->channels * src_zel_stream_bytes_per_sample(c->out_format)),
                  "case %u round %d: split gives other bytes (%lld against %lld frames)", (unsigned)i, round,
                  (long long)b.frames, (long long)a.frames);
            free(b.bytes);
        }
        free(a.bytes);
        free(in);
        src_zel_stream_close(whole);
        src_zel_stream_close(split);
    }
}

/* Dither on (24-bit in, 16-bit out) so a generator that kept running would show. */
static void reset_and_flush_start_afresh(void)
{
    src_zel_stream_config cfg;
    src_zel_stream *fresh = NULL, *used = NULL;
    const int64_t frames = 6000;
    unsigned char *in, *scratch;
    output a, b;
    int64_t written;
    int32_t rc;
    src_zel_stream_config_init(&cfg);
    cfg.in_format = SRC_ZEL_STREAM_S24_3;
    cfg.out_format = SRC_ZEL_STREAM_S16;
    CHECK(src_zel_stream_open(&cfg, &fresh) == SRC_ZEL_STREAM_OK, "open");
    CHECK(src_zel_stream_open(&cfg, &used) == SRC_ZEL_STREAM_OK, "open");
    if (fresh == NULL || used == NULL) return;
    in = make_input(cfg.in_format, cfg.channels, frames);
    a = convert(fresh, &cfg, in, frames, 0);
    /* Half a stream, then reset. */
    scratch = malloc((size_t)(src_zel_stream_output_room(used, 2500) * 4 + 4));
    rc = src_zel_stream_process(used, in, 2500, scratch, src_zel_stream_output_room(used, 2500), &written);
    CHECK(rc == SRC_ZEL_STREAM_OK && written > 0, "half stream: %s", src_zel_stream_message(rc));
    CHECK(src_zel_stream_reset(used) == SRC_ZEL_STREAM_OK, "reset");
    CHECK(src_zel_stream_frames_in(used) == 0 && src_zel_stream_frames_out(used) == 0, "counters after reset");
    b = convert(used, &cfg, in, frames, 1);
    CHECK(same(a, b, 4), "after reset: other bytes");
    free(b.bytes);
    b = convert(used, &cfg, in, frames, 1);
    CHECK(same(a, b, 4), "after flush: other bytes");
    CHECK(src_zel_stream_frames_in(used) == frames && src_zel_stream_frames_out(used) == a.frames, "counters");
    free(a.bytes);
    free(b.bytes);
    free(scratch);
    free(in);
    src_zel_stream_close(fresh);
    src_zel_stream_close(used);
}

static int32_t open_code(void (*change)(src_zel_stream_config *))
{
    src_zel_stream_config cfg;
    src_zel_stream *s = (src_zel_stream *)&cfg; /* must come back NULL */
    int32_t rc;
    src_zel_stream_config_init(&cfg);
    change(&cfg);
    rc = src_zel_stream_open(&cfg, &s);
    CHECK(s == NULL, "a refused open gave a handle");
    src_zel_stream_close(s);
    return rc;
}

static void bad_mode(src_zel_stream_config *c) { c->mode = 3; }
static void bad_channels(src_zel_stream_config *c) { c->channels = 9; }
static void no_channels(src_zel_stream_config *c) { c->channels = 0; }
static void bad_in_rate(src_zel_stream_config *c) { c->in_rate = 7999; }
static void bad_out_rate(src_zel_stream_config *c) { c->out_rate = 192001; }
static void bad_in_format(src_zel_stream_config *c) { c->in_format = 7; }
static void bad_out_format(src_zel_stream_config *c) { c->out_format = -1; }
static void bad_frame_len(src_zel_stream_config *c) { c->mode = SRC_ZEL_STREAM_FAST; c->fast_frame_len = 31; }
static void nan_gain(src_zel_stream_config *c) { c->gain_db = NAN; }
static void huge_gain(src_zel_stream_config *c) { c->gain_db = 121.0; }

static void every_refusal(void)
{
    static const struct {
        void (*change)(src_zel_stream_config *);
        int32_t code;
        const char *name;
    } opens[] = {
        {bad_mode, SRC_ZEL_STREAM_ERR_MODE, "mode"},   {bad_channels, 31, "channels 9"},
        {no_channels, 31, "channels 0"},              {bad_in_rate, 32, "input rate"},
        {bad_out_rate, 33, "output rate"},            {bad_in_format, 34, "input format"},
        {bad_out_format, 34, "output format"},        {bad_frame_len, 36, "frame length"},
        {nan_gain, SRC_ZEL_STREAM_ERR_GAIN, "gain"},  {huge_gain, SRC_ZEL_STREAM_ERR_GAIN, "gain"},
    };
    src_zel_stream_config cfg;
    src_zel_stream *s = NULL, *twin = NULL;
    unsigned char out[4096], untouched[4096], *in;
    int64_t written = 7, room;
    size_t i;
    int32_t rc;
    for (i = 0; i < sizeof opens / sizeof opens[0]; ++i) {
        rc = open_code(opens[i].change);
        CHECK(rc == opens[i].code, "open with a bad %s gave %d", opens[i].name, (int)rc);
        CHECK(strlen(src_zel_stream_message(rc)) > 0, "no message for %d", (int)rc);
    }
    src_zel_stream_config_init(&cfg);
    CHECK(src_zel_stream_open(NULL, &s) == SRC_ZEL_STREAM_ERR_ARG && s == NULL, "null config");
    CHECK(src_zel_stream_open(&cfg, NULL) == SRC_ZEL_STREAM_ERR_ARG, "null handle pointer");
    CHECK(src_zel_stream_open(&cfg, &s) == SRC_ZEL_STREAM_OK, "open");
    CHECK(src_zel_stream_open(&cfg, &twin) == SRC_ZEL_STREAM_OK, "open");
    if (s == NULL || twin == NULL) return;
    in = make_input(cfg.in_format, cfg.channels, 1000);
    memset(out, 0xA5, sizeof out);
    memcpy(untouched, out, sizeof out);

    CHECK(src_zel_stream_process(s, in, -1, out, 1000, &written) == 47 && written == 0, "negative count");
    CHECK(src_zel_stream_process(s, NULL, 10, out, 1000, &written) == SRC_ZEL_STREAM_ERR_ARG, "null input");
    CHECK(src_zel_stream_process(s, in, 10, NULL, 1000, &written) == SRC_ZEL_STREAM_ERR_ARG, "null output");
    CHECK(src_zel_stream_process(s, in, 10, out, 1000, NULL) == SRC_ZEL_STREAM_ERR_ARG, "null count");
    CHECK(src_zel_stream_process(NULL, in, 10, out, 1000, &written) == SRC_ZEL_STREAM_ERR_ARG, "null stream");
    room = src_zel_stream_output_room(s, 1000);
    CHECK(room > 0 && room <= 1100, "room %lld", (long long)room);
    CHECK(src_zel_stream_process(s, in, 1000, out, room - 1, &written) == SRC_ZEL_STREAM_ERR_ROOM && written == 0,
          "short room");
    CHECK(src_zel_stream_flush(s, out, -1, &written) == SRC_ZEL_STREAM_ERR_ROOM || src_zel_stream_flush_room(s) == 0,
          "short flush room");
    CHECK(memcmp(out, untouched, sizeof out) == 0, "a refused call wrote");
    CHECK(src_zel_stream_frames_in(s) == 0, "a refused call consumed input");
    CHECK(src_zel_stream_output_room(NULL, 1) == -1 && src_zel_stream_output_room(s, -1) == -1, "room refusals");
    CHECK(src_zel_stream_reset(NULL) == SRC_ZEL_STREAM_ERR_ARG, "reset null");
    /* The refusals changed nothing: the stream still converts as its twin does. */
    {
        output a = convert(s, &cfg, in, 1000, 1), b = convert(twin, &cfg, in, 1000, 0);
        CHECK(same(a, b, 4), "the refusals changed the stream");
        free(a.bytes);
        free(b.bytes);
    }
    CHECK(strcmp(src_zel_stream_message(SRC_ZEL_STREAM_ERR_ROOM), src_zel_stream_message(SRC_ZEL_STREAM_ERR_ARG)) != 0,
          "messages");
    free(in);
    src_zel_stream_close(s);
    src_zel_stream_close(twin);
    src_zel_stream_close(NULL);
}

int main(void)
{
    rng_state = 0x9E3779B97F4A7C15u;
    splits_give_one_calls_bytes();
    reset_and_flush_start_afresh();
    every_refusal();
    if (failures) {
        fprintf(stderr, "test_c_api: %d checks failed\n", failures);
        return 1;
    }
    printf("test_c_api: all checks passed\n");
    return 0;
}
