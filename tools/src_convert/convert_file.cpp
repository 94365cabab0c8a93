/*
 * Converts one sound file to another sample rate, with libsndfile at both ends and
 * srcstream::Stream in between, and reports the outcome as text. A Conversion runs a fixed chain
 * of steps; each leaves what it finds in members that later steps read, and the first failure
 * stores its message and ends the chain. Samples move in chunks: read_chunk fills in_buf_,
 * on_every_stream passes it through one or more streams and appends the result to lib_out_, and
 * write_out empties that into the output. With --guard the whole input is read once beforehand to
 * measure the peak, then rewound. Conversions running at the same time take turns at g_open_lock
 * while they open their files.
 */
#include "convert_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "output_file.h"
#include "sound_formats.h"
#include "src_stream.h"

namespace convert {

namespace {

// Frames asked for in one read. A stereo chunk of doubles takes 8192 * 2 * 8 = 131072 bytes.
constexpr sf_count_t kChunkFrames = 8192;
// At 8 channels a stream, 256 channels make 32 streams: stream_ and 31 more in groups_.
constexpr int kMaxChannels = 256;   // of a file: in streams of 8 side by side

// libsndfile reports a failed open in one process-wide text; opens in a batch take turns so
// that each reads its own.
std::mutex g_open_lock;

// With nullptr this reads the process-wide text of the last failed open, so callers that pass
// nullptr still hold g_open_lock. With a handle it reads that file's own error.
std::string sf_text(SNDFILE *sf)
{
    std::string text = sf_strerror(sf);
    // libsndfile's "System error : No space left on device." reads as its cause.
    for (const char *prefix : {"System error : ", "Error : "}) {
        if (text.rfind(prefix, 0) == 0) text = text.substr(std::strlen(prefix));
    }
    while (!text.empty() && (text.back() == '.' || text.back() == '\n')) text.pop_back();
    return text;
}

// "1 frame", "2 frames".
std::string count_text(int64_t n, const char *unit)
{
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

// The peak is linear with full scale at 1.0, so 2.0 gives "+6.0 dBFS".
std::string db_text(double peak)
{
    if (std::isinf(peak)) return "infinite";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.1f dBFS", 20 * std::log10(peak));
    return buf;
}

// Serves for one run() only: counters, pick_ and warnings_ are added to and not reset. It keeps
// references to the options and the progress function, so both must outlive it.
class Conversion {
public:
    Conversion(const Options &o, const std::string &input, const std::string &output, const ProgressFn &progress)
        : o_(o), input_(input), output_name_(output), progress_(progress)
    {
    }
    // Closes what a failed step left open; close_output() sets out_ to null, so a finished output
    // is not closed twice. Members are destroyed after this body, so pipe_ still exists while
    // sf_close() may call back into it.
    ~Conversion()
    {
        if (out_ != nullptr) sf_close(out_);
        if (in_ != nullptr) sf_close(in_);
    }

    FileResult run()
    {
        FileResult r;
        // The order matters: choose_format needs channels_ and route_ from check_rates, the guard
        // needs the output's sample type for its limit, open_stream needs the gain the guard
        // settled on, and open_output may ask the open stream for its latency. Opening the output
        // this late also means that a refused input, rate or format leaves the output untouched.
        r.ok = open_input() && check_rates() && choose_format() && find_guard_gain() && open_stream() && open_output() && convert_all() &&
               finish_stream() && close_output();
        // Reached also when a step before open_output() failed, with output_ not opened yet.
        if (!r.ok) output_.discard();
        r.message = r.ok ? summary() : error_;
        r.warning = warnings();
        // A failed open can leave the sample rate at 0; dividing by at least 1 then gives 0
        // seconds.
        r.seconds = static_cast<double>(read_frames_) / std::max(1, in_info_.samplerate);
        return r;
    }

private:
    // Returns false so that a step can store its message and stop the chain in one statement.
    bool failed(const std::string &why)
    {
        error_ = why;
        return false;
    }

    // ---- the steps, in order ----

    bool open_input()
    {
        // Held until the function returns, so that the sf_text(nullptr) below reads this open's
        // error and not that of another thread's.
        std::lock_guard<std::mutex> hold(g_open_lock);
        struct stat st{};
        if (input_ == "-") {
            in_name_ = "standard input";
            in_ = sf_open_fd(STDIN_FILENO, SFM_READ, &in_info_, SF_FALSE);
            // lseek() fails on a pipe but succeeds on a file redirected to standard input, which
            // therefore counts as seekable. SF_FALSE above keeps sf_close() from closing the
            // descriptor.
            from_pipe_ = lseek(STDIN_FILENO, 0, SEEK_CUR) < 0;
            in_seekable_ = !from_pipe_;
        } else {
            in_name_ = input_;
            if (stat(input_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return failed("cannot read " + in_name_ + ": it is a folder");
            // The size counts for regular files only, since a FIFO also reports 0 bytes before
            // anything is read from it.
            if (stat(input_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
                return failed("cannot read " + in_name_ + ": the file is empty");
            }
            from_pipe_ = stat(input_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
            in_seekable_ = !from_pipe_;
            in_ = sf_open(input_.c_str(), SFM_READ, &in_info_);
        }
        const std::string pipe_note = "; from a pipe the converter reads WAV, AIFF, AU, MP3 and Ogg only";
        if (in_ == nullptr) {
            std::string why = sf_text(nullptr);
            if (why.find("SF_INFO struct incomplete") != std::string::npos) {
                why = "its header gives a sample rate of 0 Hz or no sample format";
            }
            return failed("cannot read " + in_name_ + ": " + why + (from_pipe_ ? pipe_note : ""));
        }
        // The open can succeed on a pipe for a format that is still refused here; the destructor
        // then closes the handle.
        if (from_pipe_ && !readable_from_pipe(in_info_.format)) {
            return failed("cannot read " + in_name_ + ": a " + major_name(in_info_.format) +
                          " file cannot be read from a pipe" + pipe_note);
        }
        // The sample form that read_chunk() asks libsndfile for. plan_channels() replaces it with
        // doubles when channels are mixed.
        reading_ = reading_for(in_info_.format);
        return true;
    }

    bool check_rates()
    {
        // Goes first because the limit below applies to the channels that reach the stream, not to
        // those in the file: a file of 300 channels with two of them picked passes.
        if (!plan_channels()) return false;
        if (channels_ < 1 || channels_ > kMaxChannels) {
            return failed(in_name_ + ": " + std::to_string(channels_) + " channels; the converter handles 1 to " +
                          std::to_string(kMaxChannels));
        }
        if (in_info_.samplerate < SRC_MIN_RATE || in_info_.samplerate > SRC_MAX_RATE) {
            return failed(in_name_ + ": input rate " + std::to_string(in_info_.samplerate) + " Hz is outside " +
                          std::to_string(SRC_MIN_RATE) + ".." + std::to_string(SRC_MAX_RATE) + " Hz");
        }
        return true;
    }

    bool choose_format()
    {
        // choose_output() fills format_ and error_ itself, so failed() is not needed. The input's
        // channel map is asked about only while its channels go through unchanged.
        return choose_output(o_, in_info_.format, output_name_, channels_, static_cast<int>(o_.rate),
                             route_.empty() && has_channel_map(in_, in_info_.channels), format_, error_);
    }

    // More channels than one library instance takes go through several streams side by
    // side, of up to 8 channels each, all of one configuration, so that their frames stay
    // aligned; their outputs are interleaved again frame by frame.
    bool open_stream()
    {
        srcstream::Config cfg = stream_config();
        cfg.gain_db = gain_db_;
        groups_.clear();
        // Adds one stream for each further block of up to 8 channels: 20 channels give first = 8
        // and 16, so two groups beside stream_, while 8 channels give none. All are created before
        // any is opened, so growth of the vector does not move an open stream.
        for (int first = SRC_MAX_CHANNELS; first < channels_; first += SRC_MAX_CHANNELS) groups_.emplace_back();
        // Index 0 belongs to stream_ and index g to groups_[g - 1], hence one entry more than
        // groups_ has.
        group_out_.assign(groups_.size() + 1, {});
        for (size_t g = 0; g <= groups_.size(); ++g) {
            cfg.channels = group_channels(g);
            if (const int32_t rc = (g == 0 ? stream_ : groups_[g - 1]).open(cfg); rc != SRC_OK) {
                return failed("cannot set up the conversion: " + std::string(srcstream::message(rc)) + " (code " +
                              std::to_string(rc) + ")");
            }
        }
        return true;
    }

    int group_channels(size_t g) const
    {
        // The last stream takes the remainder: of 20 channels, streams 0 and 1 get 8 each and
        // stream 2 gets min(8, 20 - 16) = 4.
        return std::min<int>(SRC_MAX_CHANNELS, channels_ - static_cast<int>(g) * SRC_MAX_CHANNELS);
    }

    // Runs `step` (process, silence or flush) on every stream, the input of `frames` frames
    // split among them, and appends their interleaved output to lib_out_.
    template <typename Step>
    int32_t on_every_stream(const uint8_t *input, int64_t frames, Step step)
    {
        // With 8 channels or fewer nothing needs splitting, and the stream appends straight to
        // lib_out_.
        if (groups_.empty()) return step(stream_, input, frames, lib_out_);
        const size_t in_bytes = static_cast<size_t>(bytes_per_sample(stream_config().in_format));
        const size_t out_bytes = static_cast<size_t>(bytes_per_sample(format_.stream_format));
        std::vector<uint8_t> slice;
        for (size_t g = 0; g <= groups_.size(); ++g) {
            const size_t width = static_cast<size_t>(group_channels(g)) * in_bytes;
            if (input != nullptr) {
                slice.resize(static_cast<size_t>(frames) * width);
                for (size_t f = 0; f < static_cast<size_t>(frames); ++f) {
                    // Copies this stream's run of adjacent channels out of each interleaved frame.
                    // With 20 channels, stream 1 finds its part of frame 3 at sample 3 * 20 + 8 =
                    // 68.
                    std::memcpy(&slice[f * width], input + (f * static_cast<size_t>(channels_) + g * SRC_MAX_CHANNELS) * in_bytes,
                                width);
                }
            }
            // Silence and flush come with a null input, which is passed on as null; the frame
            // count still goes with it.
            if (const int32_t rc = step(g == 0 ? stream_ : groups_[g - 1], input != nullptr ? slice.data() : nullptr,
                                        frames, group_out_[g]);
                rc != SRC_OK) {
                return rc;
            }
        }
        // Only frames that every stream has delivered can be interleaved, so the shortest output
        // decides. Anything beyond that stays in group_out_ for the next call.
        size_t ready = SIZE_MAX;
        for (size_t g = 0; g <= groups_.size(); ++g) {
            ready = std::min(ready, group_out_[g].size() / (static_cast<size_t>(group_channels(g)) * out_bytes));
        }
        // Output is appended after whatever lib_out_ already holds, starting at byte `at`.
        const size_t frame = static_cast<size_t>(channels_) * out_bytes, at = lib_out_.size();
        lib_out_.resize(at + ready * frame);
        for (size_t g = 0; g <= groups_.size(); ++g) {
            const size_t width = static_cast<size_t>(group_channels(g)) * out_bytes;
            for (size_t f = 0; f < ready; ++f) {
                std::memcpy(&lib_out_[at + f * frame + g * SRC_MAX_CHANNELS * out_bytes], &group_out_[g][f * width], width);
            }
            // Drops just the frames that were interleaved. Without this they would be written
            // again on the next call.
            group_out_[g].erase(group_out_[g].begin(), group_out_[g].begin() + static_cast<std::ptrdiff_t>(ready * width));
        }
        return SRC_OK;
    }

    // A counter of the streams, summed.
    template <typename Count>
    int64_t total(Count count) const
    {
        int64_t sum = count(stream_);
        for (const srcstream::Stream &g : groups_) sum += count(g);
        return sum;
    }

    // Builds the configuration from the current members, so reading_, channels_ and format_ must
    // be settled first. The gain is left for the caller to set, and the channel count is that of
    // the whole output, which open_stream() replaces with each stream's share.
    srcstream::Config stream_config() const
    {
        srcstream::Config cfg;
        cfg.in_rate = in_info_.samplerate;
        cfg.out_rate = static_cast<int32_t>(o_.rate);
        cfg.channels = channels_;
        cfg.in_format = stream_format(reading_);
        cfg.out_format = format_.stream_format;
        cfg.fast = o_.fast;
        cfg.fast_frame_len = static_cast<int32_t>(o_.frame_len);
        cfg.align = !o_.keep_latency;
        cfg.alias_safe = o_.alias_safe;
        cfg.dither = o_.dither;
        cfg.device = o_.device;
        return cfg;
    }

    // Frames of the output as far as the input's header tells for certain (-1 when it
    // cannot: an MP3's estimate, a pipe): what decides RF64, the refusal of a container
    // that cannot hold it, and the sizes written into a header that goes down a pipe.
    int64_t expected_frames() const
    {
        if (!in_seekable_) return -1;
        const int64_t in_frames = stated_frames(in_info_, true);
        if (in_frames < 0) return -1;
        int64_t frames = srcstream::Stream::aligned_length(in_frames, in_info_.samplerate, static_cast<int32_t>(o_.rate));
        // Needs stream_ to be open already. It adds the same delay that finish_stream() puts into
        // frame_cap_, so the announced length agrees with where the output is cut.
        if (o_.keep_latency) frames += stream_.latency_frames();
        return frames;
    }

    std::optional<int64_t> expected_bytes() const
    {
        const int64_t frames = expected_frames();
        if (frames < 0) return std::nullopt;
        // One million stereo frames at 2 bytes a sample give 4000000 + 1048576 = 5048576 bytes.
        return frames * channels_ * sample_bytes(format_) + (int64_t{1} << 20);   // headers and tags
    }

    bool open_output()
    {
        if (!output_.open(output_name_, o_.force, error_)) return false;
        const int64_t limit = container_byte_limit(format_.format);
        const int major = format_.format & SF_FORMAT_TYPEMASK;
        const bool wav = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
        const std::optional<int64_t> bytes = expected_bytes();
        // An unknown length is treated like one that is too long, because the container cannot be
        // changed once writing has begun. The file must be seekable, as the header is rewritten at
        // the close.
        if (wav && output_.seekable() && (!bytes || *bytes > limit)) {
            // RF64 while it grows; libsndfile writes a plain RIFF header at the close if it
            // stayed small enough.
            format_.format = SF_FORMAT_RF64 | (format_.format & SF_FORMAT_SUBMASK);
            rf64_downgrade_ = true;
        } else if (limit != 0 && bytes && *bytes > limit && !(wav && !output_.seekable())) {
            // Refuses before any conversion work when the length is known and too large. A limit
            // of 0 means that the container has none, and a WAV going down a pipe is let through.
            char size[32];
            std::snprintf(size, sizeof size, "%.1f GiB", static_cast<double>(*bytes) / (1 << 30));
            return failed("cannot write " + output_.name() + ": about " + size + " of output do not fit in the " +
                          major_name(format_.format) + " container (4 GiB at most); write WAV (as RF64), W64 or CAF");
        }
        // Arms the running check in write_out() for containers with a limit, stopping 1 MiB short
        // of it to leave room for headers. It matters when the length was unknown or the header
        // understated it. Otherwise byte_limit_ stays 0, which turns the check off.
        if (limit != 0 && !rf64_downgrade_ && !(wav && !output_.seekable())) byte_limit_ = limit - (1 << 20);

        out_info_.samplerate = static_cast<int>(o_.rate);
        out_info_.channels = channels_;
        out_info_.format = format_.format;
        const int64_t frames = expected_frames();
        // This can be asked only now, since output_ knows whether it can seek after it has been
        // opened.
        if (!output_.seekable() && !writable_to_pipe(format_.format, frames >= 0)) {
            return failed("cannot write " + output_.name() + ": " + major_name(format_.format) +
                          " cannot be written to a pipe" +
                          (major == SF_FORMAT_AIFF ? " when the input's length is not known" : "") +
                          "; to a pipe the converter writes " + kPipeOutputs);
        }
        std::lock_guard<std::mutex> hold(g_open_lock);
        if (!output_.seekable()) {
            const bool lossy = format_.samples == Samples::lossy;
            // The byte count is passed as -1 when the length is unknown and for lossy formats,
            // whose encoded size does not follow from the frame count.
            pipe_.emplace(output_.fd(), frames < 0 || lossy ? -1 : frames * channels_ * sample_bytes(format_),
                          frames);
            // libsndfile keeps this pointer and hands it back to the callbacks, so the PipeWriter
            // must stay in place until out_ is closed.
            out_ = sf_open_virtual(pipe_->io(), SFM_WRITE, &out_info_, &*pipe_);
        } else {
            // The descriptor stays open after sf_close for put_aiff_sizes().
            out_ = sf_open_fd(output_.fd(), SFM_WRITE, &out_info_, SF_FALSE);
        }
        if (out_ == nullptr) return failed("cannot write " + output_.name() + ": " + sf_text(nullptr));
        // libsndfile expects this command before the first audio data is written.
        if (rf64_downgrade_) sf_command(out_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        if (format_.samples == Samples::lossy && o_.quality >= 0) {
            // libsndfile's encoders take a quality of 0..1 (Vorbis, MP3 in VBR) or a
            // compression level of 0..1, the reverse (Opus).
            double q = o_.quality / 10;
            // The quality command is tried first; an encoder that refuses it gets the compression
            // level instead, turned round, so that 0.7 becomes 0.3. A negative quality option
            // skips this and leaves the encoder's default.
            if (sf_command(out_, SFC_SET_VBR_ENCODING_QUALITY, &q, sizeof q) != SF_TRUE) {
                q = 1 - q;
                sf_command(out_, SFC_SET_COMPRESSION_LEVEL, &q, sizeof q);
            }
        }
        // Done before the first audio write, because libsndfile accepts several kinds of metadata
        // only until then.
        copy_metadata(in_, out_, route_.empty() ? in_info_.channels : 0, in_info_.samplerate, static_cast<int>(o_.rate));
        return true;
    }

    bool convert_all()
    {
        for (;;) {
            // The end of the input and a decoding error both come back as 0 frames or fewer;
            // sf_error() after the loop tells them apart.
            const sf_count_t got = read_chunk();
            if (got <= 0) break;
            if (!process(in_buf_.data(), got)) return false;
            read_frames_ += got;
            // Reports the seconds of input in this chunk, not a running total: a full chunk at
            // 44100 Hz counts as about 0.186 s.
            if (progress_) progress_(static_cast<double>(got) / in_info_.samplerate);
        }
        // Whatever decodes is converted: a decoder that stops early (a cut FLAC loses its
        // sync) ends the input as a short header does, with the same warning.
        const bool decode_error = sf_error(in_) != SF_ERR_NO_ERROR;
        // An error before the first frame fails the conversion, while one after some audio only
        // leads to the warning below.
        if (decode_error && read_frames_ == 0) return failed("cannot read " + in_name_ + ": " + sf_text(in_));
        const int64_t stated = stated_frames(in_info_, in_seekable_);
        // Any one of three signs marks a short input: the decoder stopped with an error, fewer
        // frames came than the header states, or the container claims more data than the file has.
        // A negative stated length means unknown and is not compared.
        if (decode_error || (stated >= 0 && read_frames_ < stated) || header_claims_more_than_file(in_)) {
            std::string why = "the file ends early (cut short?): ";
            why += stated > read_frames_ ? "its header gives " + count_text(stated, "frame")
                                         : std::string("its header promises more audio than the file holds");
            if (decode_error) why += ", and its decoder stopped (" + sf_text(in_) + ")";
            warnings_.push_back(in_name_ + ": " + why + "; converted the " + count_text(read_frames_, "frame") + " there");
        }
        return true;
    }

    // --channels: which input channels make each channel of the stream, and with what
    // weight. A plain pick copies samples as they are; a mix reads doubles and sums them.
    bool plan_channels()
    {
        const int in = in_info_.channels;
        channels_ = in;
        if (o_.mix_channels == 0 && o_.pick_channels.empty()) return true;
        std::vector<std::vector<double>> route;
        if (!o_.pick_channels.empty()) {
            for (const int c : o_.pick_channels) {
                if (c > in) {
                    return failed(in_name_ + " has " + count_text(in, "channel") + "; --channels names channel " +
                                  std::to_string(c));
                }
                route.emplace_back(static_cast<size_t>(in), 0.0);
                route.back()[static_cast<size_t>(c - 1)] = 1.0;
                // Channel numbers count from 1 and indices from 0. Picking 2,1 from a stereo file
                // gives pick_ = {1, 0}, which swaps the sides.
                pick_.push_back(static_cast<size_t>(c - 1));
            }
        } else {
            // Down to mono: the mean of all; to stereo: the odd-numbered channels' mean on
            // the left, the even-numbered ones' on the right (a mono input on both).
            for (int out = 0; out < o_.mix_channels; ++out) {
                // The weights of a row sum to 1, so a mix cannot exceed its loudest source. Six
                // channels to stereo give 1/3 each to channels 1, 3 and 5 on the left and to 2, 4
                // and 6 on the right.
                route.emplace_back(static_cast<size_t>(in), 0.0);
                int sources = 0;
                // out % in sends a mono input to both sides: with in = 1 it is 0 for either
                // output, which matches channel 0.
                for (int c = 0; c < in; ++c) sources += o_.mix_channels == 1 || c % 2 == out % in;
                for (int c = 0; c < in; ++c) {
                    if (o_.mix_channels == 1 || c % 2 == out % in) route.back()[static_cast<size_t>(c)] = 1.0 / sources;
                }
            }
            // The mixing branch of read_chunk() sums 8-byte doubles, so the input must be read as
            // such whatever the file holds.
            reading_ = Reading::real;
        }
        route_ = route;
        channels_ = static_cast<int>(route_.size());
        return true;
    }

    // Reads the next chunk into in_buf_, in the stream's input format and channels; its
    // frames.
    sf_count_t read_chunk()
    {
        const int32_t bytes = bytes_per_sample(stream_format(reading_));
        // Without --channels libsndfile reads straight into in_buf_; otherwise it reads into
        // raw_buf_ and in_buf_ is assembled from that.
        std::vector<uint8_t> &raw = route_.empty() ? in_buf_ : raw_buf_;
        // Sized for a full chunk even when fewer frames arrive, so callers must go by the returned
        // count and not by the buffer's size.
        raw.resize(static_cast<size_t>(kChunkFrames * in_info_.channels * bytes));
        sf_count_t got;
        switch (reading_) {
        case Reading::bits8:
        // 8-bit files are read as shorts as well; libsndfile scales their samples up to 16 bits.
        case Reading::bits16: got = sf_readf_short(in_, reinterpret_cast<short *>(raw.data()), kChunkFrames); break;
        case Reading::bits24: got = sf_readf_int(in_, reinterpret_cast<int *>(raw.data()), kChunkFrames); break;
        default: got = sf_readf_double(in_, reinterpret_cast<double *>(raw.data()), kChunkFrames); break;
        }
        if (route_.empty() || got <= 0) return got;
        in_buf_.resize(static_cast<size_t>(got * channels_ * bytes));
        const size_t in = static_cast<size_t>(in_info_.channels), out = static_cast<size_t>(channels_);
        for (size_t f = 0; f < static_cast<size_t>(got); ++f) {
            for (size_t o = 0; o < out; ++o) {
                if (!pick_.empty()) {
                    std::memcpy(&in_buf_[(f * out + o) * bytes], &raw[(f * in + pick_[o]) * bytes],
                                static_cast<size_t>(bytes));
                    continue;
                }
                const std::vector<double> &weights = route_[o];
                double sum = 0;
                for (size_t c = 0; c < in; ++c) {
                    double x;
                    std::memcpy(&x, &raw[(f * in + c) * 8], 8);
                    sum += weights[c] * x;
                }
                std::memcpy(&in_buf_[(f * out + o) * 8], &sum, 8);
            }
        }
        return got;
    }

    // --guard: a first pass through the whole input, with the gain asked for, finds the
    // output's peak (the filters' overshoot included) in a stream of doubles that cannot
    // clip; the gain then goes down by just what brings that peak to the largest value
    // the output holds (two steps below it for dither), and not at all where it fits.
    bool find_guard_gain()
    {
        // Set even without --guard, because open_stream() takes the gain from gain_db_ and not
        // from the options.
        gain_db_ = o_.gain_db;
        if (!o_.guard) return true;
        if (!in_seekable_) return failed("--guard reads " + in_name_ + " twice to find its peak; it cannot read a pipe");
        // No amplification in the probe: its float output's headroom holds the filters'
        // overshoot.
        srcstream::Config cfg = stream_config();
        cfg.out_format = srcstream::Format::f64;
        // A gain of +6 dB is probed at 0 dB and its factor of about 1.995 applied to the peak
        // afterwards; a gain of -3 dB is probed as it is.
        cfg.gain_db = std::min(0.0, gain_db_);
        cfg.dither = false;
        srcstream::Stream probe;
        if (const int32_t rc = probe.open(cfg); rc != SRC_OK) {
            return failed("cannot set up the conversion: " + std::string(srcstream::message(rc)));
        }
        double peak = 0;
        auto scan = [&] {
            // Collects the peak and then empties lib_out_. The real conversion uses the same
            // buffer, so samples left here would end up in the output.
            for (size_t i = 0; i + 8 <= lib_out_.size(); i += 8) {
                double y;
                std::memcpy(&y, &lib_out_[i], 8);
                peak = std::max(peak, std::fabs(y));
            }
            lib_out_.clear();
        };
        for (sf_count_t got; (got = read_chunk()) > 0;) {
            if (probe.process(in_buf_.data(), got, lib_out_) != SRC_OK) return failed("conversion failed");
            scan();
        }
        if (probe.flush(lib_out_) != SRC_OK) return failed("conversion failed");
        scan();
        // Back to the first frame, since the probe has used up the input and convert_all() would
        // otherwise find nothing to read.
        if (sf_seek(in_, 0, SEEK_SET) != 0) return failed("cannot read " + in_name_ + " again: " + sf_text(in_));
        peak *= std::pow(10.0, (gain_db_ - cfg.gain_db) / 20);
        const double limit = guard_limit();
        // With 16-bit output and a peak of 1.25 this is 20 * log10(0.99991 / 1.25), about -1.94
        // dB. A peak within the limit gives 0, so the guard does not raise the gain.
        guard_db_ = peak > limit ? 20 * std::log10(limit / peak) : 0.0;
        gain_db_ += guard_db_;
        return true;
    }

    // The largest output value --guard allows, full scale 1.0: a few steps below the
    // largest sample, for dither and for the rounding that differs between the probe and
    // the conversion.
    double guard_limit() const
    {
        // The largest samples are 127, 32767 and 8388607: 8-bit and 16-bit stop two steps below
        // theirs, the default case 15 steps below. For float output no finite peak exceeds
        // infinity, so the gain stays as asked.
        switch (format_.samples) {
        case Samples::float32: return std::numeric_limits<double>::infinity();
        case Samples::pcm8: return 125.0 / 128;
        case Samples::pcm16: return 32765.0 / 32768;
        default: return (8388608.0 - 16) / 8388608;
        }
    }

    bool finish_stream()
    {
        if (o_.keep_latency) {
            // The raw stream would end with the last input block; silence brings the
            // filters' tail out, up to the delay plus the aligned length.
            frame_cap_ = srcstream::Stream::aligned_length(read_frames_, in_info_.samplerate,
                                                           static_cast<int32_t>(o_.rate)) +
                         stream_.latency_frames();
            // Turns the delay from output frames into input frames, with some to spare. A latency
            // of 100 frames from 44100 to 48000 Hz gives 102 * 0.91875 = 93.7, rounded up to 94,
            // plus 2 = 96 frames of silence. The surplus is cut off by frame_cap_.
            const int64_t pad = static_cast<int64_t>(std::ceil((stream_.latency() + 2) * in_info_.samplerate / o_.rate)) + 2;
            const auto silence = [](srcstream::Stream &st, const uint8_t *, int64_t n, std::vector<uint8_t> &out) {
                return st.process_silence(n, out);
            };
            if (const int32_t rc = on_every_stream(nullptr, pad, silence); rc != SRC_OK) {
                return failed("conversion failed: " + std::string(srcstream::message(rc)) + " (code " + std::to_string(rc) + ")");
            }
            if (!write_out()) return false;
        }
        const auto flush = [](srcstream::Stream &st, const uint8_t *, int64_t, std::vector<uint8_t> &out) {
            return st.flush(out);
        };
        // The flush follows any silence, and its output passes through write_out() too, so
        // frame_cap_ covers both.
        if (const int32_t rc = on_every_stream(nullptr, 0, flush); rc != SRC_OK) {
            return failed("conversion failed: " + std::string(srcstream::message(rc)) + " (code " + std::to_string(rc) + ")");
        }
        return write_out();
    }

    bool close_output()
    {
        // Pushes the data to disk before the file is committed below; pipes and standard output
        // are left out.
        if (output_.seekable() && !output_.is_stdout()) sf_write_sync(out_);
        const int rc = sf_close(out_);
        // Cleared before the result is looked at, since the handle is gone even when sf_close()
        // reports an error and the destructor must not close it again.
        out_ = nullptr;
        if (rc != 0) return failed("cannot write " + output_.name() + ": " + sf_error_number(rc));
        if (pipe_ && !pipe_->finish(written_frames_)) {
            return failed("cannot write " + output_.name() + ": " + std::strerror(pipe_->error()));
        }
        // Runs after sf_close(), which writes its own header last, and uses the descriptor that
        // was kept open for this purpose.
        if (!pipe_ && (format_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF &&
            !put_aiff_sizes(output_.fd(), written_frames_)) {
            return failed("cannot write " + output_.name() + ": " + std::strerror(errno));
        }
        // Comes last, so that an output is committed only when every write, the close and the
        // header sizes have succeeded.
        return output_.commit(error_);
    }

    // ---- helpers ----

    bool process(const uint8_t *input, int64_t frames)
    {
        const auto convert = [](srcstream::Stream &st, const uint8_t *in, int64_t n, std::vector<uint8_t> &out) {
            return st.process(in, n, out);
        };
        if (const int32_t rc = on_every_stream(input, frames, convert); rc != SRC_OK) {
            return failed("conversion failed: " + std::string(srcstream::message(rc)) + " (code " + std::to_string(rc) + ")");
        }
        return write_out();
    }

    // Writes the stream's output so far, in the form libsndfile takes: int16, left-justified
    // int32 or float samples.
    bool write_out()
    {
        const int channels = channels_;
        int64_t frames = static_cast<int64_t>(lib_out_.size()) / (channels_ * bytes_per_sample(format_.stream_format));
        // Once finish_stream() has set the cap, only the frames still missing from it are written.
        // If 1000 are allowed and 990 written, a batch of 50 shrinks to 10 and the rest is dropped
        // with the clear below.
        if (frame_cap_ >= 0) frames = std::max<int64_t>(0, std::min(frames, frame_cap_ - written_frames_));
        if (frames == 0) {
            lib_out_.clear();
            return true;
        }
        sf_count_t written;
        if (format_.stream_format == srcstream::Format::u8) {
            // Offset bytes to libsndfile's shorts, which it narrows to the container's
            // 8-bit form exactly.
            shorts_.resize(static_cast<size_t>(frames * channels));
            // Byte 0 becomes -32768, 128 becomes 0 and 255 becomes 32512, which leaves the low
            // eight bits zero.
            for (size_t i = 0; i < shorts_.size(); ++i) shorts_[i] = static_cast<short>((lib_out_[i] - 128) * 256);
            written = sf_writef_short(out_, shorts_.data(), frames);
        } else if (format_.stream_format == srcstream::Format::s16) {
            written = sf_writef_short(out_, reinterpret_cast<const short *>(lib_out_.data()), frames);
        } else if (format_.stream_format == srcstream::Format::f32) {
            written = sf_writef_float(out_, reinterpret_cast<const float *>(lib_out_.data()), frames);
        } else {
            written = sf_writef_int(out_, reinterpret_cast<const int *>(lib_out_.data()), frames);
        }
        lib_out_.clear();
        // A short count is how a failed write, such as one to a full disk, shows itself.
        if (written != frames) return failed("cannot write " + output_.name() + ": " + sf_text(out_));
        written_frames_ += frames;
        // Checked after each batch, on the total written so far; the margin in byte_limit_ leaves
        // room for the headers.
        if (byte_limit_ > 0 && written_frames_ * channels * sample_bytes(format_) > byte_limit_) {
            return failed("cannot write " + output_.name() + ": the output outgrew what the " +
                          major_name(format_.format) + " container holds (4 GiB); write WAV (as RF64), W64 or CAF");
        }
        return true;
    }

    std::string mode_text() const
    {
        // All streams share one configuration, so stream_ speaks for the groups too. Two stages
        // mean a cascade, whose intermediate rate is the output rate of the first.
        const std::vector<srcstream::StageInfo> stages = stream_.stages();
        if (o_.device) {
            return o_.fast ? "device mode, fast, " + std::to_string(o_.frame_len) + "-frame blocks"
                           : "device mode, path " + std::to_string(stream_.path());
        }
        std::string mode;
        if (o_.fast) {
            mode = "fast mode";
        } else if (stages.size() == 2) {
            mode = "exact rate, alias-safe cascade via " + std::to_string(stages[0].out_rate) + " Hz, paths " +
                   std::to_string(stages[0].path) + " and " + std::to_string(stages[1].path);
        } else {
            mode = "exact rate, path " + std::to_string(stream_.path());
        }
        if (stream_.dithering()) mode += ", TPDF dither";
        return mode;
    }

    std::string summary() const
    {
        std::string out_container = major_name(format_.format);
        // Names the container as WAV when the data stayed below 4294967295 - 1048576 = 4293918719
        // bytes, as libsndfile then turns the RF64 header into a plain one at the close.
        if (rf64_downgrade_ && written_frames_ * channels_ * sample_bytes(format_) < (int64_t{0xFFFFFFFF} - (1 << 20))) {
            out_container = "WAV";
        }
        std::string latency = "latency of " + count_text(stream_.latency_frames(), "frame") +
                              (o_.keep_latency ? " kept" : " removed");
        char gain[96] = "";
        if (o_.guard) {
            // With nothing taken off, -guard_db_ is negative zero; std::max returns its first
            // argument then, so the text reads 0.00 and not -0.00.
            std::snprintf(gain, sizeof gain, ", gain %+.2f dB (--guard took off %.2f dB)", gain_db_, std::max(0.0, -guard_db_));
        } else if (gain_db_ != 0) {
            std::snprintf(gain, sizeof gain, ", gain %+.2f dB", gain_db_);
        }
        latency += gain;
        char line[2048];
        // reading_for() is asked again because reading_ may have been changed to doubles for a
        // mix, while this text describes the file itself. snprintf cuts a line that exceeds the
        // buffer.
        std::snprintf(line, sizeof line, "%s: %s (%s %s, %d ch, %d Hz, %s) -> %s (%s %s, %ld Hz, %s); %s, %s", kProgram,
                      in_name_.c_str(), major_name(in_info_.format).c_str(),
                      reading_text(reading_for(in_info_.format), in_info_.format).c_str(),
                      in_info_.channels, in_info_.samplerate, count_text(read_frames_, "frame").c_str(),
                      output_.name().c_str(), out_container.c_str(),
                      (format_.text + (route_.empty() ? "" : ", " + std::to_string(channels_) + " ch")).c_str(), o_.rate,
                      count_text(written_frames_, "frame").c_str(), mode_text().c_str(), latency.c_str());
        return line;
    }

    std::string warnings() const
    {
        std::string text;
        for (const std::string &w : warnings_) text += std::string(kProgram) + ": warning: " + w + "\n";
        // Input beyond full scale, and output samples at full scale (the filters' overshoot).
        const int64_t in_clipped = total([](const srcstream::Stream &st) { return st.clipped_input_samples(); });
        // Input and output clipping are counted apart because they call for different wording: one
        // lies in the source, the other comes from the conversion.
        const int64_t out_clipped = total([](const srcstream::Stream &st) { return st.clipped_samples(); });
        const int64_t clipped = in_clipped + out_clipped, nans = total([](const srcstream::Stream &st) { return st.nan_samples(); });
        if (clipped > 0 || nans > 0) {
            std::string line = std::string(kProgram) + ": warning: " + in_name_ + ": ";
            if (clipped > 0) {
                line += std::to_string(clipped) + " sample" + (clipped == 1 ? "" : "s") + " clipped at full scale";
                // Each stream sees only its own channels, so the file's input peak is the largest
                // among them. It is shown only when above full scale.
                double input_peak = stream_.input_peak();
                for (const srcstream::Stream &g : groups_) input_peak = std::max(input_peak, g.input_peak());
                const std::string peak = input_peak > 1.0 ? ", peak " + db_text(input_peak) : "";
                if (out_clipped == 0) {
                    line += " (input" + peak + ")";
                } else if (in_clipped == 0) {
                    line += " (in the output: the filters' overshoot)";
                } else {
                    line += " (" + std::to_string(in_clipped) + " in the input" + peak + ", " +
                            std::to_string(out_clipped) + " in the output)";
                }
                // The advice is left out when the output is already float.
                if (format_.samples != Samples::float32) line += "; -b 32f keeps them";
            }
            if (nans > 0) {
                line += std::string(clipped > 0 ? "; " : "") + std::to_string(nans) + " NaN sample" +
                        (nans == 1 ? "" : "s") + " taken as 0";
            }
            text += line + "\n";
        }
        return text;
    }

    const Options &o_;
    const std::string input_;
    const std::string output_name_;
    const ProgressFn &progress_;
    std::string error_;
    std::vector<std::string> warnings_;

    std::string in_name_;
    SNDFILE *in_ = nullptr;
    SF_INFO in_info_{};
    bool from_pipe_ = false;
    bool in_seekable_ = false;
    Reading reading_ = Reading::bits16;

    OutputFormat format_;
    srcstream::Stream stream_;

    OutputFile output_;
    // Set only for an output that cannot seek; close_output() takes its presence as the sign that
    // a pipe was written.
    std::optional<PipeWriter> pipe_;
    SNDFILE *out_ = nullptr;
    SF_INFO out_info_{};
    bool rf64_downgrade_ = false;
    // 0 means that write_out() does not check the size.
    int64_t byte_limit_ = 0;

    std::vector<uint8_t> in_buf_;    // a chunk as libsndfile reads it, in the stream's input format
    // Output not yet written, in the stream's output format. The guard's probe borrows it for
    // doubles.
    std::vector<uint8_t> lib_out_;
    std::vector<short> shorts_;
    std::vector<uint8_t> raw_buf_;                // a chunk as read, before --channels
    std::vector<size_t> pick_;                    // --channels picking: each stream channel's input channel
    std::vector<std::vector<double>> route_;      // --channels: [stream channel][input channel]
    std::vector<srcstream::Stream> groups_;       // beyond the first 8 channels, 8 each
    std::vector<std::vector<uint8_t>> group_out_; // each stream's output not yet interleaved
    int channels_ = 0;                            // of the stream and the output
    double gain_db_ = 0;    // the stream's: the user's, lowered by --guard
    double guard_db_ = 0;   // what --guard took off
    int64_t read_frames_ = 0;
    int64_t written_frames_ = 0;
    // Most frames the output may hold, or -1 for no cap. Set in finish_stream() when the latency
    // is kept.
    int64_t frame_cap_ = -1;
};

}  // namespace

double input_seconds(const std::string &input)
{
    // 0 means that the length is unknown. Standard input is not opened here, since reading its
    // header could use up data the conversion needs.
    if (input == "-") return 0;
    SF_INFO info{};
    SNDFILE *sf = sf_open(input.c_str(), SFM_READ, &info);
    if (sf == nullptr) return 0;
    sf_close(sf);
    // libsndfile gives SF_COUNT_MAX frames when it cannot tell the length; dividing that would
    // yield an absurd duration.
    if (info.frames <= 0 || info.frames == SF_COUNT_MAX || info.samplerate <= 0) return 0;
    return static_cast<double>(info.frames) / info.samplerate;
}

FileResult convert_file(const Options &o, const std::string &input, const std::string &output, const ProgressFn &progress)
{
    // The temporary lives until run() has returned its result by value; its destructor then closes
    // the input.
    return Conversion(o, input, output, progress).run();
}

}  // namespace convert
