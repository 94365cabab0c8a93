// Period-by-period rate conversion for the ALSA rate plug-in, over the streaming layer.
//
// alsa-lib's rate PCM calls its converter once per period with a fixed number of input
// frames and asks for a fixed number of output frames: the two period sizes. A Stream
// gives its output in blocks, late by its filters, so a FIFO of converted frames stands
// between the two: it is primed with silence at open and reset, enough that no period
// ever finds it short. It stays bounded because the conversion runs at exactly the ratio
// of the two periods and the stream's exact-rate schedule produces exactly that ratio,
// within the rounding of its aligned length: after every period the FIFO holds its
// priming, give or take a frame.
//
// That ratio is the rate plug-in's clock: it advances the application by one input
// period for every output period the slave consumes. When the periods are in the ratio
// of the nominal rates (441 frames to 480 for 44100 -> 48000 Hz, or any multiple) the
// stream runs at the nominal rates; otherwise (941 frames to 1024) it runs at the pair of
// rates in 8000..192000 Hz closest to the nominal input rate that has exactly the
// periods' ratio (44227 -> 48128 Hz for 941 : 1024), as the application is in fact
// consumed at that ratio.
//
// This part knows nothing of alsa-lib: it takes and gives contiguous interleaved samples
// in the streaming layer's formats, which the layer converts, so it can be tested on its
// own.
#ifndef ZEL_ALSA_PERIOD_CONVERTER_H
#define ZEL_ALSA_PERIOD_CONVERTER_H

#include <cstdint>
#include <string>
#include <vector>

#include "src_stream.h"

namespace zelalsa {

enum class Mode {
    standard,   // the streaming layer's default chain
    fast,       // the library's fast mode (linear interpolation)
};

struct Setup {
    uint32_t in_rate = 44100;
    uint32_t out_rate = 48000;
    uint32_t channels = 2;
    uint32_t in_period = 441;    // frames per convert call, input side
    uint32_t out_period = 480;   // frames per convert call, output side
    srcstream::Format in_format = srcstream::Format::s16;
    srcstream::Format out_format = srcstream::Format::s16;
    Mode mode = Mode::standard;
};

// Frames per library call in fast mode for an input period: one that divides the period
// where one in 32..128 does, so that no frames wait at a period's end.
uint32_t fast_frame_length(uint32_t in_period);

// The rates a stream runs at for `setup`: the nominal ones when the periods are in their
// ratio, else the closest pair of exactly the periods' ratio. False when no pair in
// 8000..192000 Hz has that ratio.
bool stream_rates(const Setup &setup, int32_t &in_rate, int32_t &out_rate);

// The longest period either side may have, in frames: the FIFO reserves about two
// output periods, so a million frames of eight 32-bit channels stay within 64 MiB.
inline constexpr uint32_t kMaxPeriodFrames = 1u << 20;

class PeriodConverter {
public:
    // Checks `setup` whole, then sets up the stream and primes the FIFO. Returns 0, or a
    // negative errno with a short reason in `why`: -EINVAL for rates, channels, periods or
    // formats the library cannot run, -ENOMEM when memory runs out. On failure the
    // converter is closed, whatever it ran before.
    int open(const Setup &setup, std::string &why);
    // Back to the state before the first open: no setup, nothing converted or written.
    void close() noexcept;
    bool is_open() const { return open_; }
    // Back to the state right after open: a new stream, the FIFO primed again. Does
    // nothing on a closed converter.
    void reset();

    // Converts `in_frames` interleaved input frames and writes exactly `out_frames`
    // output frames. Should the FIFO ever run short, the missing frames are silence and
    // are counted in short_frames(). A closed converter reads and writes nothing.
    void convert(const void *in, uint32_t in_frames, void *out, uint32_t out_frames);

    // The frame counts of one side for the other, at the periods' ratio, rounded to the
    // nearest frame: output_frames(in_period) == out_period and back (0 when closed).
    uint64_t input_frames(uint64_t out_frames) const;
    uint64_t output_frames(uint64_t in_frames) const;

    const Setup &setup() const { return setup_; }
    int32_t stream_in_rate() const { return stream_in_rate_; }
    int32_t stream_out_rate() const { return stream_out_rate_; }
    int16_t path() const { return stream_.path(); }
    std::vector<srcstream::StageInfo> stages() const { return stream_.stages(); }
    // Silence frames at the head of the FIFO after open/reset: the delay the converter
    // adds, in output frames (the stream itself removes its filters' delay, so the
    // priming holds it): the filters' delay, plus what the input period leaves waiting
    // in an unfinished block at a period's end. 0 for equal periods in one format, which
    // are copied.
    int64_t priming() const { return priming_; }
    int64_t filter_delay() const { return filter_delay_; }   // of the stream, output frames
    bool pass_through() const { return pass_through_; }
    int32_t block_frames() const { return block_; }   // input frames of a library call
    int64_t fifo_frames() const;
    int64_t max_fifo_frames() const { return max_fifo_; }   // before a period's frames leave
    uint64_t short_frames() const { return short_frames_; }
    // Fewest frames left in the FIFO after a period's frames left it: how much of the
    // priming the stream has needed at worst (priming() - spare_frames()).
    int64_t spare_frames() const { return spare_; }
    // Stops converting, as after a failure of the stream: the FIFO drains, then silence.
    void fail() { failure_ = SRC_ERR_NULL; }
    bool failed() const { return failure_ != 0; }
    int32_t failure() const { return failure_; }

private:
    int open_checked(const Setup &setup, std::string &why);
    size_t out_frame_bytes() const;
    void emit(void *out, uint32_t frames);
    void copy(const void *in, uint32_t in_frames, void *out, uint32_t out_frames);

    bool open_ = false;
    Setup setup_{};                // of the last successful open; meaningless when closed
    srcstream::Stream stream_;
    int32_t stream_in_rate_ = 0;
    int32_t stream_out_rate_ = 0;
    std::vector<uint8_t> fifo_;    // converted frames in the output format
    bool pass_through_ = false;    // equal periods, one format: copied, no stream, no FIFO
    int64_t priming_ = 0;
    int64_t filter_delay_ = 0;
    int32_t block_ = 0;
    int64_t max_fifo_ = 0;
    uint64_t short_frames_ = 0;
    int64_t spare_ = 0;
    int32_t failure_ = 0;          // a library result code once the stream failed
};

}  // namespace zelalsa

#endif  // ZEL_ALSA_PERIOD_CONVERTER_H
