// libsoxr behind the converter interface: its own int16 interface for 16-bit samples (no
// dither, so that it converts rather than dithers), float32 for 24-bit values, one thread.
#include <soxr.h>

#include "conv_common.h"
#include "converters.h"

namespace peers {
namespace {

// Holds one soxr stream, in s16_ or s24_ according to the width given to open(); the other handle
// stays null. The state carries over from call to call, so blocks have to arrive in stream order.
class Soxr final : public Converter {
public:
    ~Soxr() override
    {
        if (s16_ != nullptr) soxr_delete(s16_);
        if (s24_ != nullptr) soxr_delete(s24_);
    }

    bool open(const Config &cfg, int recipe, std::string *why)
    {
        channels_ = cfg.channels;
        width_ = cfg.width;
        // The recipe is one of the SOXR_ quality constants that make_converter passes in; the
        // flags stay 0, so the recipe alone sets the quality.
        const soxr_quality_spec_t q = soxr_quality_spec(static_cast<unsigned long>(recipe), 0);
        const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
        soxr_io_spec_t io = cfg.width == 16 ? soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I)
                                            : soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        // Added with an OR so that flags already set by soxr_io_spec survive.
        io.flags |= SOXR_NO_DITHER;
        soxr_error_t err = nullptr;
        soxr_t s = soxr_create(cfg.in_rate, cfg.out_rate, static_cast<unsigned>(cfg.channels), &err, &io, &q, &rt);
        if (err != nullptr) {
            *why = err;
            return false;
        }
        (cfg.width == 16 ? s16_ : s24_) = s;
        return true;
    }

    long process16(const int16_t *in, long frames, int16_t *out, long cap) override
    {
        return run(s16_, in, frames, out, cap);
    }

    long process24(const int32_t *in, long frames, int32_t *out, long cap) override
    {
        const long n = frames * channels_;
        grow(fin_, n);
        grow(fout_, cap * channels_);
        to_float24(in, n, fin_.data());
        // The float arrays are interleaved like the integer ones, so run() needs no knowledge of
        // the conversion on either side.
        const long got = run(s24_, fin_.data(), frames, fout_.data(), cap);
        if (got > 0) from_float24(fout_.data(), got * channels_, out);
        return got;
    }

private:
    // soxr may hold input back while its output fills up; the driver gives room for the
    // whole block, so a call that neither consumes nor produces is a failure.
    long run(soxr_t s, const void *in, long frames, void *out, long cap)
    {
        // Reached when the caller uses the process method of the other width, whose handle open()
        // left null.
        if (s == nullptr) {
            error_ = "wrong sample width";
            return -1;
        }
        // Bytes per interleaved frame in the format soxr sees: 2 × 2 = 4 for 16-bit stereo, 4 × 2
        // = 8 for 24-bit stereo, which travels as float32. The void pointers are advanced in these
        // units.
        const size_t frame_bytes = soxr_datatype_size(width_ == 16 ? SOXR_INT16_I : SOXR_FLOAT32_I) *
                                   static_cast<size_t>(channels_);
        const char *src = static_cast<const char *>(in);
        char *dst = static_cast<char *>(out);
        long used = 0, written = 0;
        while (used < frames) {
            size_t idone = 0, odone = 0;
            const soxr_error_t err = soxr_process(s, src + used * frame_bytes, static_cast<size_t>(frames - used),
                                                  &idone, dst + written * frame_bytes,
                                                  static_cast<size_t>(cap - written), &odone);
            if (err != nullptr || (idone == 0 && odone == 0)) {
                error_ = err != nullptr ? err : "no progress";
                return -1;
            }
            // soxr counts frames per channel, not samples, so the counts add up directly and are
            // scaled by frame_bytes only for addressing.
            used += static_cast<long>(idone);
            written += static_cast<long>(odone);
        }
        return written;
    }

    int channels_ = 0;
    int width_ = 16;
    soxr_t s16_ = nullptr;
    soxr_t s24_ = nullptr;
    std::vector<float> fin_, fout_;
};

}  // namespace

std::unique_ptr<Converter> make_soxr(const Config &cfg, int recipe, std::string *why)
{
    std::unique_ptr<Soxr> c;
    {
        // Mutes the wrapper object alone; soxr_create runs in open(), after the mute has ended,
        // and is counted.
        ProbeMute mute;
        c = std::make_unique<Soxr>();
    }
    if (!c->open(cfg, recipe, why)) return nullptr;
    return c;
}

}  // namespace peers
