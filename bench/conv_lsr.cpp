// libsamplerate behind the converter interface. It converts floats only, so both sample
// forms go through its own conversion helpers (16-bit) or ours (24-bit), and that cost is
// part of what the comparison measures.
#include <samplerate.h>

#include "conv_common.h"
#include "converters.h"

namespace peers {
namespace {

// Keeps one libsamplerate state for the life of the object, so consecutive calls continue one
// stream. open() has to succeed before any processing; both sample forms then go through run(),
// which reads fin_ and fills fout_.
class Lsr final : public Converter {
public:
    ~Lsr() override
    {
        if (s_ != nullptr) src_delete(s_);
    }

    bool open(const Config &cfg, int type, std::string *why)
    {
        channels_ = cfg.channels;
        ratio_ = static_cast<double>(cfg.out_rate) / cfg.in_rate;
        int err = 0;
        s_ = src_new(type, cfg.channels, &err);
        if (s_ == nullptr) {
            *why = src_strerror(err);
            return false;
        }
        return true;
    }

    long process16(const int16_t *in, long frames, int16_t *out, long cap) override
    {
        const long n = frames * channels_;
        grow(fin_, n);
        // Sized for all the room the caller has left. That room shrinks as a pass fills its
        // output, so the first call of a pass is the largest and the later ones reuse the array.
        grow(fout_, cap * channels_);
        src_short_to_float_array(in, fin_.data(), static_cast<int>(n));
        const long got = run(frames, cap);
        if (got > 0) src_float_to_short_array(fout_.data(), out, static_cast<int>(got * channels_));
        return got;
    }

    long process24(const int32_t *in, long frames, int32_t *out, long cap) override
    {
        const long n = frames * channels_;
        grow(fin_, n);
        grow(fout_, cap * channels_);
        to_float24(in, n, fin_.data());
        const long got = run(frames, cap);
        if (got > 0) from_float24(fout_.data(), got * channels_, out);
        return got;
    }

private:
    long run(long frames, long cap)
    {
        long used = 0, written = 0;
        while (used < frames) {
            // Zeroing the struct leaves end_of_input at 0, so the library expects more input and
            // keeps its filter tail for the next call.
            SRC_DATA d{};
            d.data_in = fin_.data() + used * channels_;
            d.input_frames = frames - used;
            d.data_out = fout_.data() + written * channels_;
            d.output_frames = cap - written;
            d.src_ratio = ratio_;
            const int err = src_process(s_, &d);
            // A call that takes nothing and gives nothing would repeat forever, so it ends the
            // loop as an error.
            if (err != 0 || (d.input_frames_used == 0 && d.output_frames_gen == 0)) {
                error_ = err != 0 ? src_strerror(err) : "no progress";
                return -1;
            }
            used += d.input_frames_used;
            written += d.output_frames_gen;
        }
        return written;
    }

    int channels_ = 0;
    double ratio_ = 1.0;
    SRC_STATE *s_ = nullptr;
    std::vector<float> fin_, fout_;
};

}  // namespace

std::unique_ptr<Converter> make_lsr(const Config &cfg, int type, std::string *why)
{
    std::unique_ptr<Lsr> c;
    {
        // The mute ends with this scope: the wrapper object is not counted, but what src_new
        // allocates in open() is.
        ProbeMute mute;
        c = std::make_unique<Lsr>();
    }
    if (!c->open(cfg, type, why)) return nullptr;
    return c;
}

}  // namespace peers
