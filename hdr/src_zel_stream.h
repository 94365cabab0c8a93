/* Streaming C interface over lib_src_zel_arm11_elinux: any number of frames per call.
 *
 * The library itself (src_zel.h) converts fixed blocks of 128 frames in memory the caller
 * carves, with output counts that vary by a frame. A src_zel_stream owns an instance and
 * its memory, accepts any number of frames per call in any of the sample formats below,
 * and writes its output into the caller's buffer. By default it removes the conversion's
 * delay and pads the end through the filters' tails, so a whole stream of n input frames
 * gives exactly round(n * out_rate / in_rate) output frames, aligned with the input, and
 * the bytes never depend on how the input was split into calls.
 *
 *   src_zel_stream_config cfg;
 *   src_zel_stream *s;
 *   src_zel_stream_config_init(&cfg);            defaults: 44100 -> 48000 Hz, stereo S16
 *   cfg.in_rate = 32000;
 *   if (src_zel_stream_open(&cfg, &s) != SRC_ZEL_STREAM_OK) ...
 *   room = src_zel_stream_output_room(s, n);     output frames that n input frames may give
 *   src_zel_stream_process(s, in, n, out, room, &written);
 *   ...
 *   src_zel_stream_flush(s, out, src_zel_stream_flush_room(s), &written);
 *   src_zel_stream_close(s);
 *
 * Memory is allocated by open (and by reset, which opens the stream anew) and freed by
 * close; process and flush allocate nothing. A handle is used by one thread at a time; distinct handles are independent.
 * Every function returns a result code (0 on success) or a value; nothing is thrown. The
 * codes are the library's (src_zel.h) and those below; src_zel_stream_message() names any.
 * Compiles as C99 and C++. */
#ifndef SRC_ZEL_STREAM_H
#define SRC_ZEL_STREAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sample formats, little-endian and interleaved (channel 0 first). Float and double have
 * full scale +-1.0; U8's silence is 128. Every format is accepted for input and output. */
typedef enum src_zel_stream_format {
    SRC_ZEL_STREAM_U8 = 0,     /* unsigned 8-bit */
    SRC_ZEL_STREAM_S16 = 1,    /* signed 16-bit */
    SRC_ZEL_STREAM_S24_3 = 2,  /* signed 24-bit in three bytes */
    SRC_ZEL_STREAM_S24_32 = 3, /* signed 24-bit in the low three bytes of 32 */
    SRC_ZEL_STREAM_S32 = 4,    /* signed 32-bit (24 significant bits) */
    SRC_ZEL_STREAM_F32 = 5,    /* IEEE 754 single */
    SRC_ZEL_STREAM_F64 = 6     /* IEEE 754 double */
} src_zel_stream_format;

/* How the conversion runs. */
typedef enum src_zel_stream_mode {
    SRC_ZEL_STREAM_STANDARD = 0, /* the filtered chain, with exact rate, alias safety, dither
                                    and passband correction as configured */
    SRC_ZEL_STREAM_FAST = 1,     /* linear interpolation (the library's fast mode) */
    SRC_ZEL_STREAM_DEVICE = 2    /* exactly the library as it runs on a device: its own
                                    schedule and rounding, no correction */
} src_zel_stream_mode;

typedef struct src_zel_stream_config {
    int32_t in_rate;         /* Hz, 8000..192000 */
    int32_t out_rate;        /* Hz, 8000..192000 */
    int32_t channels;        /* 1..8 */
    int32_t in_format;       /* a src_zel_stream_format */
    int32_t out_format;      /* a src_zel_stream_format */
    int32_t mode;            /* a src_zel_stream_mode */
    int32_t fast_frame_len;  /* fast mode: frames per library call, 32..128 */
    int32_t align;           /* nonzero: remove the delay, give round(n * out / in) frames */
    int32_t alias_safe;      /* nonzero: filter at the output's Nyquist frequency where the
                                single chain would alias (standard mode) */
    int32_t exact_rate;      /* nonzero: output rate exactly out_rate / in_rate (standard) */
    int32_t dither;          /* nonzero: TPDF dither where the output has fewer bits */
    uint32_t dither_seed;    /* the dither generator's start, at every open, flush, reset */
    double gain_db;          /* the user's gain in dB, -120..120 */
} src_zel_stream_config;

typedef struct src_zel_stream src_zel_stream;

/* Result codes of this interface, beside the library's. */
enum {
    SRC_ZEL_STREAM_OK = 0,
    SRC_ZEL_STREAM_ERR_GAIN = 60,     /* gain_db not finite or beyond +-120 dB */
    SRC_ZEL_STREAM_ERR_ARG = 61,      /* a null pointer where an object is needed */
    SRC_ZEL_STREAM_ERR_ROOM = 62,     /* the output buffer is smaller than the room asked */
    SRC_ZEL_STREAM_ERR_MEMORY = 63,   /* open could not allocate */
    SRC_ZEL_STREAM_ERR_MODE = 64,     /* a mode that is none of the three */
    SRC_ZEL_STREAM_ERR_RATIO = 65     /* a ratio change the stream cannot take */
};

/* The defaults: 44100 -> 48000 Hz, 2 channels, S16 in and out, standard mode with
 * alignment, alias safety, exact rate and dither on, fast_frame_len 128, gain 0. */
void src_zel_stream_config_init(src_zel_stream_config *config);

/* Opens a stream for config into *stream (NULL on failure). Refusals, in order: ERR_ARG;
 * ERR_MODE; the library's query codes (channels 31, input rate 32, output rate 33); a
 * format that is none (34); fast mode's frame length (36); ERR_GAIN; ERR_MEMORY. */
int32_t src_zel_stream_open(const src_zel_stream_config *config, src_zel_stream **stream);
/* Frees the stream; NULL is allowed. */
void src_zel_stream_close(src_zel_stream *stream);

/* Output frames that a process call of in_frames input frames may write at most, from the
 * stream's state now (-1 for a null stream or a negative count). */
int64_t src_zel_stream_output_room(const src_zel_stream *stream, int64_t in_frames);
/* Output frames that flush may write at most, from the stream's state now. */
int64_t src_zel_stream_flush_room(const src_zel_stream *stream);

/* Converts in_frames interleaved frames at input (in the input format) and writes the
 * output that is ready to output, out_capacity frames at most, its count into
 * *out_frames. An out_capacity below src_zel_stream_output_room(stream, in_frames) is
 * refused with ERR_ROOM before anything is read or written. A negative count gives 47; a
 * null input with frames, or a null output or count, ERR_ARG. After a library failure the
 * stream stays failed, returning that code, until reset. */
int32_t src_zel_stream_process(src_zel_stream *stream, const void *input, int64_t in_frames, void *output,
                               int64_t out_capacity, int64_t *out_frames);
/* Ends the stream: converts what waits and the filters' tails, writes the rest of the
 * output (at most src_zel_stream_flush_room() frames; a smaller capacity is refused with
 * ERR_ROOM), and starts a new stream with the same configuration. */
int32_t src_zel_stream_flush(src_zel_stream *stream, void *output, int64_t out_capacity, int64_t *out_frames);
/* Drops the stream in progress and any failure, and starts a new one with the same
 * configuration (the ratio back at nominal, the dither reseeded). */
int32_t src_zel_stream_reset(src_zel_stream *stream);

/* Follows a drifting clock: from now on the stream gives out_rate / in_rate * (1 + ppm *
 * 1e-6) output frames per input frame, |ppm| up to 1000, the change reaching the output
 * smoothly from the next output frame on (no gap, repeat or jump); the rooms follow the
 * new ratio. Refused with ERR_RATIO, changing nothing: ppm not finite or beyond +-1000,
 * fast and device mode, exact_rate off, chains without the exact rate's schedule (equal
 * rates, the pure x2 and /2 conversions) and a change the library's blocks cannot hold.
 * Flush and reset return to the nominal ratio. ERR_ARG for a null stream. */
int32_t src_zel_stream_set_ratio_ppm(src_zel_stream *stream, double ppm);

/* The conversion's delay in output frames (what alignment removes), and the longest any
 * output frame waits for its input, in input frames, when input arrives a frame at a time
 * (a caller handing over b frames at a time adds b - 1). 0 for a null stream. */
double src_zel_stream_delay(const src_zel_stream *stream);
double src_zel_stream_max_wait(const src_zel_stream *stream);

/* Frames of the stream so far (after flush, of the stream it finished, until new input),
 * and output samples clipped at full scale. -1 for a null stream. */
int64_t src_zel_stream_frames_in(const src_zel_stream *stream);
int64_t src_zel_stream_frames_out(const src_zel_stream *stream);
int64_t src_zel_stream_clipped_samples(const src_zel_stream *stream);

/* Bytes of one sample of a format (0 for a value that is none). */
int32_t src_zel_stream_bytes_per_sample(int32_t format);

/* A short text for any result code of the library or of this interface. */
const char *src_zel_stream_message(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* SRC_ZEL_STREAM_H */
