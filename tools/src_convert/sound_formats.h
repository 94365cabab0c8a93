// What libsndfile's formats mean to the converter: how a file's samples reach the stream,
// which container and sample format the output gets, the containers' size limits, and the
// metadata that goes across.
#ifndef SRC_CONVERT_SOUND_FORMATS_H
#define SRC_CONVERT_SOUND_FORMATS_H

#include <sndfile.h>

#include <cstdint>
#include <string>

#include "options.h"
#include "src_stream.h"

namespace convert {

// How the samples of a file are read: 8- and 16-bit files as 16-bit integers, wider ones as
// 32-bit integers, float, double and lossy-coded files as doubles; the stream converts them.
enum class Reading { bits8, bits16, bits24, real };

Reading reading_for(int format);
srcstream::Format stream_format(Reading r);        // s16, s32 or f64
std::string reading_text(Reading r, int format);   // "16-bit", "float (as 24-bit)" ...

// The output's samples as written: the stream's 16-bit or 24-bit output as PCM, 24-bit
// samples in 32-bit words, float, or handed to a lossy encoder.
enum class Samples { pcm8, pcm16, pcm24, word32, float32, lossy };

struct OutputFormat {
    int format = 0;          // libsndfile major | subtype
    Samples samples = Samples::pcm16;
    // What the stream gives: s16, s32 (24-bit samples left-justified, as libsndfile takes
    // integers) or f32 (with the stream's headroom above full scale).
    srcstream::Format stream_format = srcstream::Format::s16;
    std::string text;        // "16-bit", "float", "Vorbis" ...
};

// Chooses the output's container and samples for an input of `in_format` read as `r`:
// --type, else OUTPUT's extension (an empty `output` name or one without an extension
// takes the input's container), checked with libsndfile for `channels` at `rate`.
// Returns the reason in `error` when no file can be written that way.
bool choose_output(const Options &o, int in_format, const std::string &output, int channels, int rate,
                   bool has_channel_map, OutputFormat &out, std::string &error);

// The container (and for lossy ones the codec) that an extension name stands for; 0 when
// libsndfile writes none of that name.
int container_for_name(const std::string &ext);

// The container's name, "WAV", "FLAC" ... (from libsndfile's list).
std::string major_name(int format);

// The largest file a container can describe, in bytes; 0 when it has no such limit.
int64_t container_byte_limit(int format);

// Bytes of one output sample in the file (an estimate for lossy and compressed formats,
// which are never limited).
int sample_bytes(const OutputFormat &f);

// The containers libsndfile can read from a pipe (others need a seekable file).
bool readable_from_pipe(int format);

// Copies the string tags, the broadcast extension (its time reference moved to the new
// rate) and the channel map from `in` to `out`, as far as the output's container holds
// them (the map only when `channels` is not 0). Called before the first sample is written.
void copy_metadata(SNDFILE *in, SNDFILE *out, int channels, int in_rate, int out_rate);

// Whether the input has a channel map (a WAVEX channel mask, a CAF layout ...).
bool has_channel_map(SNDFILE *in, int channels);

// libsndfile's own report says that the header promised more audio than the file holds
// (a truncated WAV, AIFF, AU, W64, RF64 ..., whose frame count libsndfile has already cut
// to what is there).
bool header_claims_more_than_file(SNDFILE *in);

// The frame count that a file's header really states: -1 when there is none (an MP3's
// estimate; from a pipe, the placeholder of a writer that did not know the length).
int64_t stated_frames(const SF_INFO &info, bool seekable);

// The containers the converter writes to a pipe: those whose header needs no rewrite
// at the end, or says "unknown length" (WAV, AU); AIFF only when the length is known
// before the first byte goes out.
bool writable_to_pipe(int format, bool length_known);

// The list that goes with writable_to_pipe(), for messages.
constexpr const char *kPipeOutputs = "WAV, AU, FLAC, Ogg Vorbis, Opus, MP3 and raw, and AIFF when the input's length is known";

}  // namespace convert

#endif  // SRC_CONVERT_SOUND_FORMATS_H
