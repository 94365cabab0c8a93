// The streaming C interface (src_zel_stream.h) over srcstream::Stream.
//
// The C++ layer appends its output to a vector; here that vector is the handle's own,
// reserved at open for the most one slice of input can give, and its bytes are copied into
// the caller's buffer. Input is handed to the layer in slices of at most kSlice frames, so
// no call after open allocates. Nothing thrown inside reaches the caller.
#include "src_zel_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "src_stream.h"

using srcstream::Format;
using srcstream::Stream;

namespace {

// Input frames per call of the layer: bounds the output vector's reservation.
constexpr int64_t kSlice = 1024;

static_assert(static_cast<int32_t>(Format::u8) == SRC_ZEL_STREAM_U8 &&
              static_cast<int32_t>(Format::s16) == SRC_ZEL_STREAM_S16 &&
              static_cast<int32_t>(Format::s24_3) == SRC_ZEL_STREAM_S24_3 &&
              static_cast<int32_t>(Format::s24_32) == SRC_ZEL_STREAM_S24_32 &&
              static_cast<int32_t>(Format::s32) == SRC_ZEL_STREAM_S32 &&
              static_cast<int32_t>(Format::f32) == SRC_ZEL_STREAM_F32 &&
              static_cast<int32_t>(Format::f64) == SRC_ZEL_STREAM_F64,
              "the C formats are the layer's");
static_assert(srcstream::kErrGain == SRC_ZEL_STREAM_ERR_GAIN, "one code for a refused gain");
static_assert(srcstream::kErrRatio == SRC_ZEL_STREAM_ERR_RATIO, "one code for a refused ratio");

srcstream::Config to_config(const src_zel_stream_config &c)
{
    srcstream::Config cfg;
    cfg.in_rate = c.in_rate;
    cfg.out_rate = c.out_rate;
    cfg.channels = c.channels;
    cfg.in_format = static_cast<Format>(c.in_format);
    cfg.out_format = static_cast<Format>(c.out_format);
    cfg.fast = c.mode == SRC_ZEL_STREAM_FAST;
    cfg.device = c.mode == SRC_ZEL_STREAM_DEVICE;
    cfg.fast_frame_len = c.fast_frame_len;
    cfg.align = c.align != 0;
    cfg.alias_safe = c.alias_safe != 0;
    cfg.exact_rate = c.exact_rate != 0;
    cfg.dither = c.dither != 0;
    cfg.dither_seed = c.dither_seed;
    cfg.gain_db = c.gain_db;
    return cfg;
}

}  // namespace

struct src_zel_stream {
    Stream stream;
    std::vector<uint8_t> slice_out;   // the layer's output of one slice, before the copy
    bool finished = false;            // flushed: the counters still tell the old stream
    // Raw output (alignment off) can run ahead of out / in by the delay and a block per
    // instance: the margin that room adds for it, in output frames.
    int64_t raw_margin = 0;

    // Output frames at most that in_frames more input frames bring, counted from the
    // stream's start: aligned, the whole stream's length so far caps it; raw, the
    // instants that the input reaches plus the margin. Both at the ratio set_ratio_ppm set.
    int64_t output_bound(int64_t in_frames) const
    {
        const srcstream::Config &cfg = stream.config();
        if (cfg.align) return stream.expected_frames_out(in_frames);
        return stream.expected_frames_out(in_frames) + 1 + raw_margin;
    }
    int64_t frames_in_now() const { return finished ? 0 : stream.frames_in(); }
    int64_t frames_out_now() const { return finished ? 0 : stream.frames_out(); }
};

namespace {

// Runs `step` (a call of the layer that appends to slice_out), then copies its output to
// the caller's buffer at *written frames.
template <class Step>
int32_t run_into(src_zel_stream *s, uint8_t *out, int64_t capacity, int64_t *written, Step step)
{
    s->slice_out.clear();
    int32_t rc;
    try {
        rc = step();
    } catch (const std::bad_alloc &) {
        return SRC_ZEL_STREAM_ERR_MEMORY;
    }
    const int64_t frame_bytes = s->stream.out_frame_bytes();
    const int64_t frames = frame_bytes > 0 ? static_cast<int64_t>(s->slice_out.size()) / frame_bytes : 0;
    // The room promised no more than this; a layer that gave more would be a fault here,
    // never a write past the caller's buffer.
    const int64_t kept = std::min(frames, capacity - *written);
    if (kept > 0) std::memcpy(out + *written * frame_bytes, s->slice_out.data(), static_cast<size_t>(kept * frame_bytes));
    *written += kept;
    if (kept < frames) return SRC_ZEL_STREAM_ERR_ROOM;
    return rc;
}

}  // namespace

extern "C" {

void src_zel_stream_config_init(src_zel_stream_config *config)
{
    if (config == nullptr) return;
    const srcstream::Config d;
    config->in_rate = d.in_rate;
    config->out_rate = d.out_rate;
    config->channels = d.channels;
    config->in_format = static_cast<int32_t>(d.in_format);
    config->out_format = static_cast<int32_t>(d.out_format);
    config->mode = SRC_ZEL_STREAM_STANDARD;
    config->fast_frame_len = d.fast_frame_len;
    config->align = d.align;
    config->alias_safe = d.alias_safe;
    config->exact_rate = d.exact_rate;
    config->dither = d.dither;
    config->dither_seed = d.dither_seed;
    config->gain_db = d.gain_db;
}

int32_t src_zel_stream_open(const src_zel_stream_config *config, src_zel_stream **stream)
{
    if (stream == nullptr) return SRC_ZEL_STREAM_ERR_ARG;
    *stream = nullptr;
    if (config == nullptr) return SRC_ZEL_STREAM_ERR_ARG;
    if (config->mode < SRC_ZEL_STREAM_STANDARD || config->mode > SRC_ZEL_STREAM_DEVICE)
        return SRC_ZEL_STREAM_ERR_MODE;
    src_zel_stream *s = new (std::nothrow) src_zel_stream;
    if (s == nullptr) return SRC_ZEL_STREAM_ERR_MEMORY;
    int32_t rc;
    try {
        rc = s->stream.open(to_config(*config));
        if (rc == SRC_OK) {
            const srcstream::Config &cfg = s->stream.config();
            const int64_t per_block = (SRC_BLOCK_LEN * static_cast<int64_t>(cfg.out_rate) + cfg.in_rate - 1) /
                                      cfg.in_rate;
            const int64_t instances = static_cast<int64_t>(s->stream.stages().size());
            s->raw_margin = static_cast<int64_t>(std::ceil(s->stream.latency())) + instances * (per_block + 2) + 2;
            // One slice gives at most its own frames' output plus what waited before it:
            // a block per instance and, raw, the margin; a thousandth more for a ratio that
            // set_ratio_ppm moves.
            const int64_t nominal = (kSlice + instances * SRC_BLOCK_LEN) * cfg.out_rate / cfg.in_rate;
            const int64_t slice_frames = nominal + nominal / 1000 + 2 + s->raw_margin;
            s->slice_out.reserve(static_cast<size_t>(slice_frames * s->stream.out_frame_bytes()));
            s->stream.reserve(kSlice);
        }
    } catch (const std::bad_alloc &) {
        rc = SRC_ZEL_STREAM_ERR_MEMORY;
    }
    if (rc != SRC_OK) {
        delete s;
        return rc == SRC_ERR_NULL ? SRC_ZEL_STREAM_ERR_MEMORY : rc;
    }
    *stream = s;
    return SRC_ZEL_STREAM_OK;
}

void src_zel_stream_close(src_zel_stream *stream)
{
    delete stream;
}

int64_t src_zel_stream_output_room(const src_zel_stream *stream, int64_t in_frames)
{
    if (stream == nullptr || in_frames < 0) return -1;
    return stream->output_bound(stream->frames_in_now() + in_frames) - stream->frames_out_now();
}

int64_t src_zel_stream_flush_room(const src_zel_stream *stream)
{
    if (stream == nullptr) return -1;
    if (stream->finished) return 0;
    // Aligned, flush completes the stream's length; raw, it converts the last short block
    // of each instance, which the margin holds.
    return stream->output_bound(stream->frames_in_now()) - stream->frames_out_now();
}

int32_t src_zel_stream_process(src_zel_stream *stream, const void *input, int64_t in_frames, void *output,
                               int64_t out_capacity, int64_t *out_frames)
{
    if (stream == nullptr || output == nullptr || out_frames == nullptr) return SRC_ZEL_STREAM_ERR_ARG;
    *out_frames = 0;
    if (in_frames < 0) return SRC_ERR_IN_COUNT;
    if (in_frames > 0 && input == nullptr) return SRC_ZEL_STREAM_ERR_ARG;
    if (out_capacity < src_zel_stream_output_room(stream, in_frames)) return SRC_ZEL_STREAM_ERR_ROOM;
    const uint8_t *in = static_cast<const uint8_t *>(input);
    const int64_t in_bytes = stream->stream.in_frame_bytes();
    for (int64_t done = 0; done < in_frames;) {
        const int64_t n = std::min(kSlice, in_frames - done);
        const int32_t rc = run_into(stream, static_cast<uint8_t *>(output), out_capacity, out_frames,
                                    [&] { return stream->stream.process(in + done * in_bytes, n, stream->slice_out); });
        stream->finished = false;
        if (rc != SRC_OK) return rc;
        done += n;
    }
    return SRC_ZEL_STREAM_OK;
}

int32_t src_zel_stream_flush(src_zel_stream *stream, void *output, int64_t out_capacity, int64_t *out_frames)
{
    if (stream == nullptr || output == nullptr || out_frames == nullptr) return SRC_ZEL_STREAM_ERR_ARG;
    *out_frames = 0;
    if (out_capacity < src_zel_stream_flush_room(stream)) return SRC_ZEL_STREAM_ERR_ROOM;
    const int32_t rc = run_into(stream, static_cast<uint8_t *>(output), out_capacity, out_frames,
                                [&] { return stream->stream.flush(stream->slice_out); });
    if (rc == SRC_OK) stream->finished = true;
    return rc;
}

int32_t src_zel_stream_reset(src_zel_stream *stream)
{
    if (stream == nullptr) return SRC_ZEL_STREAM_ERR_ARG;
    // A new stream of the same configuration; open allocates again only what the
    // configuration needs, which a stream of the same configuration already has.
    try {
        const srcstream::Config config = stream->stream.config();   // open replaces it
        const int32_t rc = stream->stream.open(config);
        if (rc == SRC_OK) stream->stream.reserve(kSlice);
        stream->finished = false;
        return rc;
    } catch (const std::bad_alloc &) {
        return SRC_ZEL_STREAM_ERR_MEMORY;
    }
}

int32_t src_zel_stream_set_ratio_ppm(src_zel_stream *stream, double ppm)
{
    if (stream == nullptr) return SRC_ZEL_STREAM_ERR_ARG;
    return stream->stream.set_ratio_ppm(ppm);
}

double src_zel_stream_delay(const src_zel_stream *stream)
{
    return stream == nullptr ? 0.0 : stream->stream.latency();
}

double src_zel_stream_max_wait(const src_zel_stream *stream)
{
    return stream == nullptr ? 0.0 : Stream::max_wait(stream->stream.config());
}

int64_t src_zel_stream_frames_in(const src_zel_stream *stream)
{
    return stream == nullptr ? -1 : stream->stream.frames_in();
}

int64_t src_zel_stream_frames_out(const src_zel_stream *stream)
{
    return stream == nullptr ? -1 : stream->stream.frames_out();
}

int64_t src_zel_stream_clipped_samples(const src_zel_stream *stream)
{
    return stream == nullptr ? -1 : stream->stream.clipped_samples();
}

int32_t src_zel_stream_bytes_per_sample(int32_t format)
{
    return srcstream::bytes_per_sample(static_cast<Format>(format));
}

const char *src_zel_stream_message(int32_t code)
{
    switch (code) {
    case SRC_ZEL_STREAM_ERR_ARG: return "a null pointer where an object is needed";
    case SRC_ZEL_STREAM_ERR_ROOM: return "the output buffer is smaller than the room the call needs";
    case SRC_ZEL_STREAM_ERR_MEMORY: return "out of memory";
    case SRC_ZEL_STREAM_ERR_MODE: return "the mode is none of standard, fast and device";
    case SRC_ZEL_STREAM_ERR_RATIO: return "the stream cannot take that ratio change";
    default: return srcstream::message(code);
    }
}

}  // extern "C"
