// The streaming layer with its defaults (alias-safe cascade, exact rate; dither needs 24-bit
// input to 16-bit output, which these drivers never ask for) behind the converter
// interface, for the quality report's dump mode beside the library as it runs on a device.
// Alignment is off, so the output keeps its delay like every other converter's.
#include <algorithm>
#include <cstring>

#include "converters.h"
#include "src_stream.h"

namespace peers {
namespace {

class StreamDefaults final : public Converter {
public:
    bool open(const Config &cfg, std::string *why)
    {
        srcstream::Config c;
        c.in_rate = cfg.in_rate;
        c.out_rate = cfg.out_rate;
        c.channels = cfg.channels;
        c.in_format = cfg.width == 16 ? srcstream::Format::s16 : srcstream::Format::s24_32;
        c.out_format = c.in_format;
        c.align = false;
        const int32_t rc = stream_.open(c);
        if (rc != SRC_OK) {
            *why = std::string("open: ") + srcstream::message(rc);
            return false;
        }
        return true;
    }

    long process16(const int16_t *in, long frames, int16_t *out, long cap) override { return run(in, frames, out, cap); }
    long process24(const int32_t *in, long frames, int32_t *out, long cap) override { return run(in, frames, out, cap); }

private:
    // What does not fit into `cap` frames waits for the next call.
    long run(const void *in, long frames, void *out, long cap)
    {
        if (const int32_t rc = stream_.process(in, frames, waiting_); rc != SRC_OK) {
            error_ = srcstream::message(rc);
            return -1;
        }
        const size_t frame = static_cast<size_t>(stream_.out_frame_bytes());
        const size_t n = std::min(waiting_.size() / frame, static_cast<size_t>(std::max(cap, 0L)));
        std::memcpy(out, waiting_.data(), n * frame);
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n * frame));
        return static_cast<long>(n);
    }

    srcstream::Stream stream_;
    std::vector<uint8_t> waiting_;
};

}  // namespace

std::unique_ptr<Converter> make_stream_defaults(const Config &cfg, std::string *why)
{
    auto c = std::make_unique<StreamDefaults>();
    if (!c->open(cfg, why)) return nullptr;
    return c;
}

}  // namespace peers
