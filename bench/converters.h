// One interface over this library and the peer resamplers, for the peer comparison and
// the quality report's dump mode.
//
// Every converter streams interleaved frames in blocks that the driver chooses; the
// 16-bit form uses each converter's own int16 interface where it has one, the 24-bit form
// carries 24-bit values in 32-bit words at both ends. Nothing is flushed at the end: the
// drivers append silence where they need the tail.
#ifndef BENCH_CONVERTERS_H
#define BENCH_CONVERTERS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peers {

struct Config {
    int in_rate = 44100;
    int out_rate = 48000;
    int channels = 2;
    int width = 16;   // 16: int16 samples in and out; 24: 24-bit values in int32 words
};

class Converter {
public:
    virtual ~Converter() = default;
    // Converts `frames` input frames; writes at most `cap` output frames and returns how
    // many it wrote, or -1 on a failure (error() then says why). Ours needs `frames` to be
    // a multiple of its block length; the drivers feed multiples of 128.
    virtual long process16(const int16_t *in, long frames, int16_t *out, long cap) = 0;
    virtual long process24(const int32_t *in, long frames, int32_t *out, long cap) = 0;
    const std::string &error() const { return error_; }

protected:
    std::string error_;
};

// Names, in the order the reports list them.
const std::vector<std::string> &converter_names();

// Creates a converter by name, or returns null and sets *why.
std::unique_ptr<Converter> make_converter(const std::string &name, const Config &cfg, std::string *why);

// The block sizes that this library's memory query lists for a configuration (standard
// mode unless fast), or an empty list with *why set.
std::vector<int32_t> ours_block_sizes(const Config &cfg, bool fast, std::string *why);

// The path code that this library's standard mode chooses for a configuration, or -1.
int ours_path(const Config &cfg);

// Factories of the individual back ends (one translation unit each, so that the headers of
// the peers, which share a prefix with this library's, never meet).
std::unique_ptr<Converter> make_ours(const Config &cfg, bool fast, std::string *why);
std::unique_ptr<Converter> make_soxr(const Config &cfg, int recipe, std::string *why);
std::unique_ptr<Converter> make_lsr(const Config &cfg, int type, std::string *why);
std::unique_ptr<Converter> make_speex(const Config &cfg, int quality, std::string *why);
// The streaming layer with its defaults; dump mode only, not one of converter_names().
std::unique_ptr<Converter> make_stream_defaults(const Config &cfg, std::string *why);

}  // namespace peers

#endif  // BENCH_CONVERTERS_H
