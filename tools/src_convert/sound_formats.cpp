/*
 * Turns libsndfile format codes into the decisions a conversion needs: how to read the input's
 * samples, what container and sample type to write, and whether either side can go through a pipe.
 * choose_output settles the container first, then the sample type, and finally asks libsndfile
 * whether that pair exists at the given rate and channel count; sample_bytes then works from the
 * OutputFormat it filled. The functions that take an SNDFILE query or fill an already open file
 * through libsndfile calls. Nothing here keeps state between calls.
 */
#include "sound_formats.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstddef>
#include <cmath>
#include <sstream>
#include <vector>

namespace convert {

namespace {

// A dot before the last slash belongs to a folder name, so "a.b/c" gives "" while "x/Song.WAV"
// gives "wav". A name that ends in a dot also gives "", which choose_output treats as having no
// extension.
std::string extension_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold for the non-ASCII
    // bytes of a name; hence the cast.
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool is_lossy_sub(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return true;
    default:
        return false;
    }
}

// The default covers all three MPEG layers, so pass only codes that is_lossy_sub accepts: a PCM
// code would come out as "MP3" too.
std::string lossy_text(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS: return "Vorbis";
    case SF_FORMAT_OPUS: return "Opus";
    default: return "MP3";
    }
}

}  // namespace

// Looks at the sample encoding alone; the container plays no part.
Reading reading_for(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_DPCM_8:
        return Reading::bits8;
    case SF_FORMAT_PCM_16:
    // Mu-law, A-law and the ADPCM codes store fewer bits per sample but decode to 16-bit values,
    // and it is the decoded width that counts here.
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
    case SF_FORMAT_DWVW_12:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_DPCM_16:
    case SF_FORMAT_ALAC_16:
        return Reading::bits16;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return Reading::real;
    default:
        // What is left is either a lossy code, whose decoder yields real numbers, or integer PCM
        // wider than 16 bits. 32-bit PCM lands in bits24 as well, which is why reading_text has to
        // look at the format again.
        return is_lossy_sub(format) ? Reading::real : Reading::bits24;
    }
}

srcstream::Format stream_format(Reading r)
{
    switch (r) {
    // 8-bit samples share the 16-bit stream format, which holds them without loss.
    case Reading::bits8:
    case Reading::bits16: return srcstream::Format::s16;
    case Reading::bits24: return srcstream::Format::s32;
    case Reading::real: break;
    }
    return srcstream::Format::f64;
}

std::string reading_text(Reading r, int format)
{
    switch (r) {
    case Reading::bits8: return "8-bit";
    case Reading::bits16: return "16-bit";
    case Reading::bits24: return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_32 ? "32-bit (as 24-bit)" : "24-bit";
    case Reading::real:
        if (is_lossy_sub(format)) return lossy_text(format) + " (as 24-bit)";
        return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE ? "double (as 24-bit)" : "float (as 24-bit)";
    }
    return "";
}

std::string major_name(int format)
{
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) return "MPEG";
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    // With this command libsndfile looks up the code already in info.format and fills in the name;
    // no open file is needed, hence the null handle. A name such as "WAV (Microsoft)" is then cut
    // to "WAV".
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "unknown";
    const std::string name = info.name;
    const size_t paren = name.find(" (");
    return paren == std::string::npos ? name : name.substr(0, paren);
}

// From libsndfile's own list, plus the spellings it does not list.
int container_for_name(const std::string &ext)
{
    // 0 means "no such container", and no libsndfile type code is 0. The comparisons are
    // case-sensitive, so `ext` must be in lower case, as extension_of delivers it.
    if (ext.empty()) return 0;
    if (ext == "aif" || ext == "aifc") return SF_FORMAT_AIFF;
    if (ext == "snd") return SF_FORMAT_AU;
    if (ext == "wave") return SF_FORMAT_WAV;
    // These names settle the encoding as well as the container, so the code carries a subtype,
    // which choose_output keeps. Ogg alone could mean Vorbis or Opus.
    if (ext == "ogg" || ext == "oga") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    if (ext == "opus") return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    if (ext == "mp3" || ext == "m1a" || ext == "mpeg") return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // info.format is the list index on the way in and the container's code on the way out.
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.extension != nullptr && ext == info.extension) return info.format;
    }
    return 0;
}

// The container comes from the first of these that applies: --type, WAV for standard output, the
// extension of the output name, the input's own container. An error in choosing it leaves `out`
// untouched; a failure of the last check leaves `out` filled in, so use it only when the result is
// true.
bool choose_output(const Options &o, int in_format, const std::string &output, int channels, int rate,
                   bool channel_map, OutputFormat &out, std::string &error)
{
    int container;
    if (!o.type.empty()) {
        container = container_for_name(o.type);
        if (container == 0) {
            error = "unknown output type '" + o.type + "'";
            return false;
        }
    } else if (output == "-") {
        container = SF_FORMAT_WAV;
    } else if (const std::string ext = extension_of(output); !ext.empty()) {
        container = container_for_name(ext);
        if (container == 0) {
            error = "cannot write " + output + ": libsndfile writes no container called '." + ext +
                    "'; give one with --type (wav, flac, aiff, caf, w64, rf64, au, ogg, opus, mp3 ...)";
            return false;
        }
    } else {
        // A lossy input passes on its encoding too, so Ogg Opus stays Opus instead of becoming the
        // Vorbis default below. Otherwise only the container is kept: WAV with 24-bit PCM,
        // 0x010003, becomes 0x010000, and the width is decided afresh from the options.
        container = in_format & (is_lossy_sub(in_format) ? (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK) : SF_FORMAT_TYPEMASK);
        if ((container & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) container = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    const int major = container & SF_FORMAT_TYPEMASK;
    // Whether libsndfile writes `format` at this rate and channel count.
    const auto holds = [&](int format) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        return sf_format_check(&info) != 0;
    };

    if (major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG) {
        // Encoders take the stream's 24-bit output and choose their own precision.
        out.samples = Samples::lossy;
        out.stream_format = srcstream::Format::s32;
        // An Ogg input whose encoding is not lossy arrives here without a subtype and gets Vorbis.
        // The bit depth options have no effect in this branch.
        out.format = (container & SF_FORMAT_SUBMASK) != 0 ? container : (major | SF_FORMAT_VORBIS);
        out.text = lossy_text(out.format);
    } else {
        Bits bits = o.bits;
        if (bits == Bits::by_input) {
            // Float input keeps what lies beyond full scale, where the container holds float.
            const int in_sub = in_format & SF_FORMAT_SUBMASK;
            // A float file bound for FLAC fails this test, since FLAC holds integers only;
            // reading_for then gives Reading::real and the output becomes 24-bit.
            if ((in_sub == SF_FORMAT_FLOAT || in_sub == SF_FORMAT_DOUBLE) && holds(major | SF_FORMAT_FLOAT)) {
                bits = Bits::float32;
            } else {
                // The file's own width (a mix-down reads doubles from any file).
                const Reading native = reading_for(in_format);
                // 8-bit and mu-law inputs are written as 16-bit; 8-bit output comes only from an
                // explicit request.
                bits = native == Reading::bits8 || native == Reading::bits16 ? Bits::pcm16 : Bits::pcm24;
            }
        }
        int sub;
        switch (bits) {
        case Bits::pcm8: {
            out.samples = Samples::pcm8;
            out.stream_format = srcstream::Format::u8;
            // Unsigned where that is the container's own 8-bit form (WAV, W64, RF64), else
            // its signed one. AIFF's is signed: libsndfile's unsigned AIFF is an AIFF-C
            // file of the "raw " compression, which many readers refuse.
            sub = major != SF_FORMAT_AIFF && holds(major | SF_FORMAT_PCM_U8) ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
            out.text = "8-bit";
            break;
        }
        case Bits::pcm32:
            out.samples = Samples::word32;
            out.stream_format = srcstream::Format::s32;
            sub = SF_FORMAT_PCM_32;
            out.text = "32-bit";
            break;
        case Bits::pcm16:
            out.samples = Samples::pcm16;
            out.stream_format = srcstream::Format::s16;
            sub = SF_FORMAT_PCM_16;
            out.text = "16-bit";
            break;
        case Bits::float32:
            out.samples = Samples::float32;
            out.stream_format = srcstream::Format::f32;
            sub = SF_FORMAT_FLOAT;
            out.text = "float";
            break;
        default:
            // With o.word32 the three codes equal those of the pcm32 case; only the text tells the
            // user that 24 bits of each word carry the signal.
            out.samples = o.word32 ? Samples::word32 : Samples::pcm24;
            out.stream_format = srcstream::Format::s32;
            sub = o.word32 ? SF_FORMAT_PCM_32 : SF_FORMAT_PCM_24;
            out.text = o.word32 ? "24-bit in 32-bit words" : "24-bit";
            break;
        }
        // A WAV keeps a channel layout only in its extensible form.
        const int wav_major = major == SF_FORMAT_WAV && channel_map && channels > 2 ? SF_FORMAT_WAVEX : major;
        // Six channels with a map give WAVEX; mono and stereo stay plain WAV even with a map.
        out.format = wav_major | sub;
    }
    // The one check that every path passes through. An encoder is limited in rates and channel
    // counts, so its message names those; for PCM and float the sample type is the likelier
    // obstacle, so the message suggests changing that.
    if (!holds(out.format)) {
        std::ostringstream why;
        why << "the " << major_name(out.format) << " container cannot hold ";
        if (out.samples == Samples::lossy) {
            why << out.text << " with " << channels << " channels at " << rate << " Hz";
        } else {
            why << out.text << (out.samples == Samples::float32 ? " samples" : " PCM")
                << "; choose another --bits, --type or extension";
        }
        error = why.str();
        return false;
    }
    return true;
}

// 0 means no limit, so test for it before comparing sizes. A container not listed gets the 32-bit
// limit: for 24-bit stereo at 48 kHz, 288000 bytes a second, that is a little over four hours.
int64_t container_byte_limit(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_CAF:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
    case SF_FORMAT_RAW:
        return 0;
    default:
        // Chunk and header sizes of 32 bits.
        return int64_t{0xFFFFFFFF};
    }
}

int sample_bytes(const OutputFormat &f)
{
    switch (f.samples) {
    case Samples::pcm8: return 1;
    case Samples::pcm16: return 2;
    case Samples::pcm24: return 3;
    // Covers word32 and float32, and also lossy, where 4 is the size of a sample handed to the
    // encoder and says nothing about the size of the file.
    default: return 4;
    }
}

// Not the mirror of writable_to_pipe: FLAC can be written to a pipe but is refused here as an
// input.
bool readable_from_pipe(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_MPEG:
    case SF_FORMAT_OGG:
        return true;
    default:
        return false;
    }
}

bool has_channel_map(SNDFILE *in, int channels)
{
    std::vector<int> map(static_cast<size_t>(channels));
    // libsndfile expects a buffer of exactly one int per channel. The map itself is dropped; only
    // its presence matters.
    return sf_command(in, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(sizeof(int) * map.size())) == SF_TRUE;
}

// Call it before any audio is written to `out`, because libsndfile refuses a new broadcast record
// after that. The results of the setters are ignored: an output that cannot hold a field simply
// goes without it.
void copy_metadata(SNDFILE *in, SNDFILE *out, int channels, int in_rate, int out_rate)
{
    for (int tag = SF_STR_FIRST; tag <= SF_STR_LAST; ++tag) {
        if (const char *text = sf_get_string(in, tag)) sf_set_string(out, tag, text);
    }
    // Leaves room for 16384 bytes of coding history, far more than the plain SF_BROADCAST_INFO
    // has.
    SF_BROADCAST_INFO_VAR(16384) bext{};
    if (sf_command(in, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) {
        // The time reference counts samples since midnight at the file's own rate.
        const uint64_t t = (uint64_t{bext.time_reference_high} << 32) | bext.time_reference_low;
        // One hour at 44100 Hz, 158760000 samples, becomes 172800000 at 48000 Hz, so the moment
        // stays the same. The double is exact for counts up to 2^53. in_rate must not be 0.
        const uint64_t moved = static_cast<uint64_t>(std::llround(static_cast<double>(t) * out_rate / in_rate));
        bext.time_reference_low = static_cast<uint32_t>(moved);
        bext.time_reference_high = static_cast<uint32_t>(moved >> 32);
        // libsndfile takes the record only with its size cut to the history it holds.
        const size_t size = offsetof(SF_BROADCAST_INFO, coding_history) +
                            std::max<size_t>(sizeof(SF_BROADCAST_INFO::coding_history), bext.coding_history_size);
        // The minimum keeps libsndfile inside `bext` even when the record states a longer history
        // than the buffer holds.
        sf_command(out, SFC_SET_BROADCAST_INFO, &bext, static_cast<int>(std::min(size, sizeof bext)));
    }
    std::vector<int> map(static_cast<size_t>(channels));
    const int map_bytes = static_cast<int>(sizeof(int) * map.size());
    // A count of 0 skips the map. The same count sizes the request to both files.
    if (channels > 0 && sf_command(in, SFC_GET_CHANNEL_MAP_INFO, map.data(), map_bytes) == SF_TRUE) {
        sf_command(out, SFC_SET_CHANNEL_MAP_INFO, map.data(), map_bytes);
    }
}

bool header_claims_more_than_file(SNDFILE *in)
{
    // libsndfile checks every container's sizes against the file and logs a size it finds
    // too large as "<size> (should be <what is there>)" ("data", "SSND", "Data Size",
    // "riff", "Riff size" ...); a size smaller than the file, with data after it, is no
    // loss.
    std::vector<char> log(65536);
    sf_command(in, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    // The buffer starts zeroed, so an empty log reads as an empty string and the answer is false.
    std::istringstream lines(std::string(log.data()));
    for (std::string line; std::getline(lines, line);) {
        const size_t should = line.find(" (should be ");
        // Searching back from the bracket finds the colon right before the stated size, even if
        // the label has one of its own. In "data : 2147479552 (should be 88200)" the two numbers
        // are 2147479552 and 88200, so the header claims too much.
        const size_t colon = line.rfind(':', should);
        if (should == std::string::npos || colon == std::string::npos) continue;
        const long long stated = std::atoll(line.c_str() + colon + 1);
        // 12 is the length of " (should be ".
        const long long there = std::atoll(line.c_str() + should + 12);
        if (stated > there) return true;
    }
    return false;
}

// Returns -1 when the length is unknown or cannot be relied on.
int64_t stated_frames(const SF_INFO &info, bool seekable)
{
    const int major = info.format & SF_FORMAT_TYPEMASK;
    // MP3's frame count is libsndfile's estimate.
    if (major == SF_FORMAT_MPEG || info.frames <= 0 || info.frames == SF_COUNT_MAX) return -1;
    if (seekable) return info.frames;
    // From a pipe the count is the header's, and a writer that could not know the length
    // put a placeholder there: sizes of 2^31 - 2^24 bytes and more (0x7FFFF000,
    // 0xFFFFFFFF ...), which no stream of that length sends through a pipe in practice.
    int bytes;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: bytes = 1; break;
    case SF_FORMAT_PCM_24: bytes = 3; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: bytes = 4; break;
    case SF_FORMAT_DOUBLE: bytes = 8; break;
    // Right for 16-bit PCM; a compressed encoding is counted by the same two bytes, as a rough
    // measure.
    default: bytes = 2; break;
    }
    const int64_t placeholder = int64_t{0x7F000000};
    // For 16-bit stereo the threshold is 2130706432 / 4 = 532676608 frames: that many or more give
    // -1, one fewer is returned as stated. frames is a 64-bit count and comes first, so the
    // product is computed in 64 bits.
    return info.frames * info.channels * bytes >= placeholder ? -1 : info.frames;
}

// `length_known` matters for AIFF alone. When the length is unknown, PipeWriter::write_sizes can
// mark it so in a WAV or AU header, and raw output has no header to fill.
bool writable_to_pipe(int format, bool length_known)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AU:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
    case SF_FORMAT_RAW:
        return true;
    case SF_FORMAT_AIFF:
        // No size in an AIFF header means "unknown": it needs the real ones from the start.
        return length_known;
    default:
        return false;
    }
}

}  // namespace convert
