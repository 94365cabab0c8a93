// speexdsp's resampler behind the converter interface: its int16 interface for 16-bit
// samples, its float interface for 24-bit values.
#include <speex/speex_resampler.h>

#include "conv_common.h"
#include "converters.h"

namespace peers {
namespace {

// Wraps one speexdsp resampler state that persists between calls. The 16-bit form works directly
// on the caller's arrays, while the 24-bit form goes through fin_ and fout_; both loop until the
// whole block is consumed.
class Speex final : public Converter {
public:
    ~Speex() override
    {
        if (s_ != nullptr) speex_resampler_destroy(s_);
    }

    bool open(const Config &cfg, int quality, std::string *why)
    {
        channels_ = cfg.channels;
        int err = 0;
        s_ = speex_resampler_init(static_cast<spx_uint32_t>(cfg.channels), static_cast<spx_uint32_t>(cfg.in_rate),
                                  static_cast<spx_uint32_t>(cfg.out_rate), quality, &err);
        // A null state is the failure signal; err then holds the code that gives the message.
        if (s_ == nullptr) {
            *why = speex_resampler_strerror(err);
            return false;
        }
        return true;
    }

    long process16(const int16_t *in, long frames, int16_t *out, long cap) override
    {
        long used = 0, written = 0;
        while (used < frames) {
            // Both lengths work in two directions: they go in as the frames available and the room
            // left, and come back as the frames consumed and produced. They are therefore set
            // afresh on each round, and count frames per channel, whereas the pointers advance by
            // frames times channels.
            spx_uint32_t in_len = static_cast<spx_uint32_t>(frames - used);
            spx_uint32_t out_len = static_cast<spx_uint32_t>(cap - written);
            const int err = speex_resampler_process_interleaved_int(s_, in + used * channels_, &in_len,
                                                                    out + written * channels_, &out_len);
            if (!progress(err, in_len, out_len)) return -1;
            used += in_len;
            written += out_len;
        }
        return written;
    }

    long process24(const int32_t *in, long frames, int32_t *out, long cap) override
    {
        const long n = frames * channels_;
        grow(fin_, n);
        grow(fout_, cap * channels_);
        to_float24(in, n, fin_.data());
        long used = 0, written = 0;
        while (used < frames) {
            spx_uint32_t in_len = static_cast<spx_uint32_t>(frames - used);
            spx_uint32_t out_len = static_cast<spx_uint32_t>(cap - written);
            const int err = speex_resampler_process_interleaved_float(s_, fin_.data() + used * channels_, &in_len,
                                                                      fout_.data() + written * channels_, &out_len);
            if (!progress(err, in_len, out_len)) return -1;
            used += in_len;
            written += out_len;
        }
        // Converted once after the loop, because every round appended to fout_ behind the previous
        // one's output.
        from_float24(fout_.data(), written * channels_, out);
        return written;
    }

private:
    // Decides whether a processing loop may go on. Success with at least one nonzero length
    // continues; an error code, or success with both lengths 0, stores a message and makes the
    // caller return -1, which also prevents an endless loop.
    bool progress(int err, spx_uint32_t in_len, spx_uint32_t out_len)
    {
        if (err == RESAMPLER_ERR_SUCCESS && (in_len != 0 || out_len != 0)) return true;
        error_ = err != RESAMPLER_ERR_SUCCESS ? speex_resampler_strerror(err) : "no progress";
        return false;
    }

    int channels_ = 0;
    SpeexResamplerState *s_ = nullptr;
    std::vector<float> fin_, fout_;
};

}  // namespace

std::unique_ptr<Converter> make_speex(const Config &cfg, int quality, std::string *why)
{
    std::unique_ptr<Speex> c;
    {
        // Covers the wrapper object only, so the resampler state made in open() still counts
        // towards the peer's memory.
        ProbeMute mute;
        c = std::make_unique<Speex>();
    }
    if (!c->open(cfg, quality, why)) return nullptr;
    return c;
}

}  // namespace peers
