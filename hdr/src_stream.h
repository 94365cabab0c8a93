// Streaming layer over lib_src_zel_arm11_elinux: any number of frames per call.
//
// The library converts fixed blocks (128 frames in standard mode, the instance's frame
// length in fast mode) in memory that the caller provides, its output count varies by a
// frame from call to call, and its filters delay the signal. A Stream owns the instance
// and its blocks, keeps the frames of an unfinished block for the next call, and at
// flush converts the short final block. With alignment on (the default) it also removes
// the path's latency and pads the end with silence through the filters' tails, so that a
// whole stream of n input frames gives exactly round(n * out_rate / in_rate) output
// frames, each at the instant of the input it stands for.
//
// The layer allocates (the instance's blocks, its scratch buffers and the growth of the
// caller's output vector); the library below it still allocates nothing. Errors are the
// library's result codes (src_zel.h); message() turns any of them into a short text.
// Output is appended to a std::vector<uint8_t>; its growth may throw std::bad_alloc.
//
// Output bytes do not depend on how the input is split into calls: one call with the
// whole stream and a million calls of one frame give the same bytes.
//
// By default a Stream gives the best the library can do for a file: exact rate, no
// aliasing, dither where it reduces the width. Config::device turns all three off and
// runs exactly what the library runs on a device.
//
// Exact rate: the library's schedule rounds its step between output instants down, so on
// its own its output runs fast by up to a few parts in 10^5 (3.3 ppm at 44100 -> 48000 Hz,
// 15 ppm at 8000 -> 48000, 24 ppm at 48000 -> 176400; with an x2 output-side filter and an
// odd output rate it also truncates the halved rate, and runs slow: -13 ppm at 8000 ->
// 44101). With exact_rate the layer writes the exact instants of every block into the
// schedule before the block (its step table, and its carry at the low end of the range
// the library keeps it in), each rounded to the grain the polyphase stage reads, so that
// the output rate is out_rate / in_rate exactly and every instant stays within a grain
// (under 10^-5 of a frame) of its ideal time.
//
// Alias safety: on a down-conversion by a ratio below 2 with an input rate of at most
// 100000 Hz the single chain has no filter at the output's Nyquist frequency (its x2
// input-side filter and its polyphase stage cut relative to the input rate), so input
// above out_rate / 2 folds back into the output: at 48000 -> 32000 Hz tones of 16 to
// 18 kHz come back at about -1 dBFS. Config::alias_safe cascades two instances there
// instead, the second of which filters at the output's Nyquist frequency:
//   in <= 96000:  in -> 2 * out (path 1), then the exact /2 (path 14): about 38 output
//                 frames of delay, 2.1 to 2.3 times the single chain's cost;
//   in >  96000:  in -> 192000 (path 1), then 192000 -> out (path 6 below 96000 Hz,
//                 14 at 96000 Hz, 5 above, where the x1 input-side filter at 192000 Hz
//                 cuts below the output's Nyquist frequency).
// stages() tells which ran. Every other pair of rates, and fast mode, run the single
// chain whatever the flag says.
//
// Dither: 16-bit output from 24-bit input would otherwise be the library's rounding,
// whose error follows the signal (a -90 dBFS sine comes out as three sample values with
// harmonics). With dither the layer asks the library for 24-bit output and reduces it to
// 16 bits (or 8) itself, adding triangular noise of +-1 output step from a generator
// seeded by dither_seed at every open and flush, so runs repeat.
//
// Passband level: the library's filters lose 0.08 to 0.35 dB at 1 kHz (chain_gain_db():
// -0.08 dB at 44100 -> 48000 Hz, -0.25 dB at 8000 -> 48000). Outside device mode the layer
// asks the library for 24-bit words and scales them by the inverse of that gain, so a
// 1 kHz tone comes out at the level it went in (within 0.001 dB); what the output then
// cannot hold clips and is counted. Config::gain_db, the user's gain, joins the same
// scaling (an attenuation at the input instead, before the filters can overshoot).
//
// Formats, delay and wait: the layer converts every Format at its edges (see Format), and
// says from the configuration alone, before any stream runs, what it delays the signal
// by (filter_delay()) and how long an output frame can wait for its input (max_wait()).
#ifndef SRC_STREAM_H
#define SRC_STREAM_H

#include <cstdint>
#include <memory>
#include <vector>

#include "src_zel.h"

namespace srcstream {

// Sample formats of the stream's input and output, every one little-endian and
// interleaved (channel 0 first). Every front end names its formats with these and leaves
// the conversion to the layer, which converts at its edges:
//   input:  integers become the library's 24-bit words (u8 and s16 go to the library as
//           they are unless an attenuation applies); float and double are scaled by
//           2^23, a NaN is taken as 0 (nan_samples()) and a value beyond full scale
//           clips there (clipped_input_samples()), +1.0 itself giving the largest word
//           uncounted.
//   output: integers from the library's 16-bit or 24-bit output (u8, and s16 with dither
//           or a gain, reduced from its 24-bit words by the layer); float and double keep
//           headroom above +-1.0: the layer scales the input down by 6 dB (integer input)
//           or 12 dB (float input) before the conversion and back up after it, so nothing
//           clips below +6 dB or +12 dB.
// Silence is 0x80 bytes in u8 and zero bytes in every other format (silence_byte()).
enum class Format : int32_t {
    u8,       // unsigned 8-bit; 128 is zero
    s16,      // signed 16-bit
    s24_3,    // signed 24-bit packed in three bytes
    s24_32,   // signed 24-bit in the low three bytes of a 32-bit word: input ignores the top
              // byte, output sign-extends into it
    s32,      // signed 32-bit; input rounded to the library's 24 bits, output 24 bits << 8
    f32,      // IEEE 754 single, full scale +-1.0
    f64,      // IEEE 754 double, full scale +-1.0
};

// Every format, in the order of the enum (for tables of formats and capability lists).
constexpr Format kFormats[] = {Format::u8,  Format::s16, Format::s24_3, Format::s24_32,
                               Format::s32, Format::f32, Format::f64};

// Bytes of one sample of `f` (1, 2, 3, 4, 4, 4, 8); 0 for a value that is no format.
int32_t bytes_per_sample(Format f);
// Its name, "U8", "S16LE", "S24_3LE", "S24_32LE", "S32LE", "F32LE", "F64LE"; "unknown"
// for a value that is no format.
const char *format_name(Format f);
// The byte that silence repeats in `f`: 0x80 for u8, 0 for every other format.
uint8_t silence_byte(Format f);

struct Config {
    int32_t in_rate = 44100;     // Hz, 8000..192000
    int32_t out_rate = 48000;    // Hz, 8000..192000
    int32_t channels = 2;        // 1..8, interleaved, channel 0 first
    Format in_format = Format::s16;
    Format out_format = Format::s16;
    double gain_db = 0.0;        // the user's gain, dB, -120..120, joined with the
                                 // passband correction of the default mode: a net
                                 // attenuation scales the input before the conversion (so
                                 // the filters' overshoot has room), a net amplification
                                 // the library's 24-bit output (so only what the output
                                 // cannot hold clips, counted in clipped_samples()).
                                 // src_convert's --gain sets it. Device mode applies it too
                                 // (0, the default, leaves the library's bytes as they are)
    bool fast = false;           // linear interpolation (the library's fast mode) instead
                                 // of the filtered chain
    int32_t fast_frame_len = SRC_MAX_FRAME_LEN;   // fast mode: frames per library call,
                                                  // 32..128; standard mode always uses 128
    bool align = true;           // remove the latency and give round(n * out / in) frames;
                                 // off: the library's raw output, its short final block
                                 // reported the library's way
    bool alias_safe = true;      // where the single chain aliases (chain_aliases()), cascade
                                 // two instances that filter at the output's Nyquist
                                 // frequency; elsewhere no effect
    bool exact_rate = true;      // correct the library's schedule before every block so
                                 // that the output rate is out_rate / in_rate exactly;
                                 // standard mode only (fast mode's rate is exact already)
    bool dither = true;          // output of fewer bits than the input (s16 output from
                                 // 24-bit, 32-bit or float input; u8 output from any
                                 // wider input): TPDF dither of +-1 output step, added by
                                 // the layer to the library's 24-bit output
    uint32_t dither_seed = 0x2545F491u;   // start of the dither generator, at every open and
                                          // flush; the same seed gives the same bytes
    bool device = false;         // exactly the library as it runs on a device: the single
                                 // chain, the library's own schedule, its own rounding to
                                 // 16 bits, no passband correction; alias_safe, exact_rate
                                 // and dither are ignored
};

// One library instance of a stream: its rates and its path code (kFastPath in fast mode).
struct StageInfo {
    int32_t in_rate;
    int32_t out_rate;
    int16_t path;
};

// Path code of the standard chain, or this for a fast-mode stream.
constexpr int16_t kFastPath = -1;

// Result code of this layer beside the library's: Config::gain_db not finite or beyond
// +-kMaxGainDb (dB).
constexpr int32_t kErrGain = 60;
constexpr double kMaxGainDb = 120.0;

// Result code of Stream::set_ratio_ppm: a change the stream cannot follow (see there), and
// the largest change it takes, in parts per million.
constexpr int32_t kErrRatio = 65;
constexpr double kMaxRatioPpm = 1000.0;

class Stream {
public:
    Stream();
    ~Stream();
    Stream(Stream &&) noexcept;
    Stream &operator=(Stream &&) noexcept;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // Sets up a new instance (or cascade) for config, dropping any stream in progress.
    // Checks, in order, on the whole conversion: the library's query (channels 31, input
    // rate 32, output rate 33), then the formats (34: a value that is no Format), then in
    // fast mode the frame length (36), then the gain (kErrGain: not finite, or beyond
    // +-kMaxGainDb); then each instance's initialisation. A block that cannot be allocated
    // is reported as the library reports a missing one, 37.
    int32_t open(const Config &config);

    // Converts `frames` interleaved input frames (in_frame_bytes() each) and appends the
    // output that is ready to `output`. Frames of an unfinished block wait for the next
    // call or for flush. A negative count gives 47, a null input with frames 1 or more 37,
    // a stream that was never opened 52. After a library failure the stream stays failed
    // and every call returns that code until the next open.
    int32_t process(const void *input, int64_t frames, std::vector<uint8_t> &output);
    // process() on `frames` frames of silence (a gap in the input), without a buffer.
    int32_t process_silence(int64_t frames, std::vector<uint8_t> &output);

    // Finishes the stream: converts the waiting frames and, with alignment, the silence
    // that brings the filters' tails out, and appends the rest of the output. The
    // instance then starts again from silence with the same configuration, ready for a
    // new stream. A second flush without new input does nothing.
    int32_t flush(std::vector<uint8_t> &output);

    // Reserves the working buffers for calls of up to frames_per_call input frames, so
    // that such calls (and flush) allocate nothing but the growth of the caller's output
    // vector. Without it they grow as the calls need; either way the bytes are the same.
    void reserve(int64_t frames_per_call);

    // Follows a drifting clock: from now on the stream gives out_rate / in_rate * (1 + ppm
    // * 1e-6) output frames per input frame, for |ppm| up to kMaxRatioPpm (any resolution;
    // the schedule's step is exact to about 10^-7 ppm). It rewrites the step of the exact
    // rate's schedule, which the layer writes into the library before every block: the
    // instants already written (the next output frame's among them) stay, those after it lie
    // the new step apart, so the signal keeps going with no gap, repeat or jump; the change
    // reaches the output as the blocks still waiting for input are converted. In a cascade
    // the first instance's schedule carries it, which scales the whole conversion's ratio.
    // The one instant a block may add at its end is the library's own step beyond the last
    // one written, so while the ratio is off nominal that instant lies up to |ppm| * 1e-6 of
    // an output period off its exact place (at 500 ppm and 44100 -> 48000 Hz the side bands
    // stay below -100 dBFS beside a -6 dBFS tone).
    // Alignment follows the changed ratio: the output of a whole stream of n input frames
    // is the rounded sum, over the spans of input between changes, of each span's frames
    // times its ratio (round(n * out_rate / in_rate) while the ratio never moved), and flush
    // pads through the filters' tails as before. The delay stays latency_frames() (the
    // filters' delay in output frames changes by the same few ppm, under a frame).
    // Refused with kErrRatio, changing nothing: ppm not finite or beyond +-kMaxRatioPpm,
    // device mode, fast mode (its phase step is fixed by the rates), exact_rate off, and
    // every chain without the exact rate's schedule (equal rates, the pure x2 and /2 paths,
    // the pairs that exact_rate leaves to the library's own schedule), and a change that
    // the library's blocks cannot hold: its schedule makes a fixed number of instants per
    // block or one more (and keeps all of them behind an output-side filter), so where
    // every block already holds that number (8000 -> 40000 and 8000 -> 48000 Hz) the ratio
    // can only go up, and where one more only just fits (100000 -> 64000 Hz through the
    // cascade) it goes up by 976 ppm at most. A stream not opened: 52; a
    // failed stream: its failure. open() and flush() return to the nominal ratio; a ratio
    // set after flush applies to the next stream. The same changes at the same input frames
    // give the same bytes however the input is split into calls.
    int32_t set_ratio_ppm(double ppm);
    // Output frames of the aligned stream for its first in_frames input frames, at the ratios
    // set so far (further frames at the current one): aligned_length(in_frames, in_rate,
    // out_rate) while the ratio never moved. What an output buffer must hold.
    int64_t expected_frames_out(int64_t in_frames) const;

    const Config &config() const;
    int32_t in_frame_bytes() const;      // bytes of one input frame (0 when not opened)
    int32_t out_frame_bytes() const;     // bytes of one output frame (0 when not opened)
    int16_t path() const;                // path code of the chain, kFastPath in fast mode;
                                         // of a cascade, its first stage's
    std::vector<StageInfo> stages() const;   // the instances in order: one, or two in a
                                             // cascade (empty when not opened)
    bool dithering() const;                  // the output edge adds TPDF dither (Config::dither)
    // Delay of the conversion in output frames, exact (derived from the filter delays):
    // the output frame m of the raw stream stands for the input instant
    // (m - latency()) * in_rate / out_rate. With the exact rate a whole number: the first
    // instance's instants are moved by the fraction of a frame (at most half), so that the
    // aligned output falls exactly on the input's instants.
    double latency() const;
    int64_t latency_frames() const;      // latency() rounded: what alignment removes
    // Frames of the stream so far; after flush, of the stream it finished, until the
    // next stream's first frames arrive.
    int64_t frames_in() const;
    int64_t frames_out() const;
    // Output samples (not frames) of the stream so far that lie at full scale, the most
    // negative or the most positive value of the output format (float output: of the
    // headroom's range): the input or the filters' overshoot clipped there. Counted like
    // frames_out().
    int64_t clipped_samples() const;
    // Input samples of the stream so far that lay beyond full scale (float input beyond
    // +-1.0, or beyond the headroom of float output) and were clipped before the
    // conversion; NaN input samples, taken as 0; the largest magnitude of the float input
    // (full scale 1.0, infinite for an infinity; 0 for integer formats). Counted like
    // frames_in().
    int64_t clipped_input_samples() const;
    int64_t nan_samples() const;
    double input_peak() const;

    // Output frames of a whole aligned stream of in_frames input frames:
    // round(in_frames * out_rate / in_rate), halves upward.
    static int64_t aligned_length(int64_t in_frames, int32_t in_rate, int32_t out_rate);

    // Delay of the conversion `config` describes, in output frames: what latency() gives
    // once a stream is opened with it (and what alignment removes, rounded). 0 for a
    // configuration that open() refuses.
    static double filter_delay(const Config &config);

    // The longest any output frame waits, in input frames (multiply by out_rate / in_rate
    // for output frames, divide by in_rate for seconds), when the input arrives a frame at
    // a time: from the input instant that the output frame stands for (its aligned
    // instant, frame m at input frame m * in_rate / out_rate) to the arrival of the input
    // that brings it out of process(), counted as the number of input frames received.
    // It is the filter delay plus the filling of the library's blocks at every instance
    // (128 frames, fast_frame_len in fast mode), as the rates' pattern of block outputs
    // falls; a caller that hands the input over in buffers of b frames adds b - 1. The
    // same with alignment off (the raw frame m then stands for m - latency()). It is the
    // sum of each instance's block and reach, which the longest wait meets or comes within
    // 2.5 output frames of, except where the pattern of block boundaries never reaches the
    // worst phase (an alias-safe cascade at 48000 -> 32000 Hz stays 22 frames below it).
    // Device mode: against the library's own instants, which drift from the exact ones by
    // its schedule's few ppm. 0 for a configuration that open() refuses.
    static double max_wait(const Config &config);

    // Gain at 1 kHz, in dB, of the chain `config` runs (every instance's filters, from
    // the library's coefficient tables), before any correction: what the default mode
    // corrects (at 44100 -> 48000 Hz about -0.12 dB); device mode leaves it. 0 for fast
    // mode, whose linear interpolation is not corrected, and for refused configurations.
    static double chain_gain_db(const Config &config);

    // True for the pairs of rates on which the library's single chain has no filter at the
    // output's Nyquist frequency: the down-conversions that the library's path selection
    // sends through path 1 (out_rate < in_rate < 2 * out_rate, in_rate at most 100000 Hz).
    // These are the pairs alias_safe cascades. False for rates out of range.
    static bool chain_aliases(int32_t in_rate, int32_t out_rate);

private:
    int32_t process_silence_or(const uint8_t *input, int64_t frames, std::vector<uint8_t> &output);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A short text for any result code of the library or of this layer ("unknown result
// code" for a number that is none of them).
const char *message(int32_t code);

}  // namespace srcstream

#endif  // SRC_STREAM_H
