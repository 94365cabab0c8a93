// The registry of converters that the peer comparison and the dump mode run.
#include "converters.h"

#include <samplerate.h>
#include <soxr.h>

namespace peers {

// Each name here needs a branch in make_converter, otherwise its rows read as failed. report() in
// peers.cpp also looks up several of these names literally and recognises this library's own modes
// by the prefix src_zel, so a rename has to be made there too.
const std::vector<std::string> &converter_names()
{
    static const std::vector<std::string> names = {
        "src_zel",  "src_zel-fast",     "soxr-QQ",         "soxr-LQ", "soxr-MQ", "soxr-HQ",
        "lsr-linear", "lsr-sinc-fastest", "lsr-sinc-medium", "speex-0", "speex-3", "speex-5",
    };
    return names;
}

// The match is exact and case-sensitive. On failure the result is null and the reason is in *why,
// set by the factory or, for an unknown name, below.
std::unique_ptr<Converter> make_converter(const std::string &name, const Config &cfg, std::string *why)
{
    if (name == "src_zel") return make_ours(cfg, false, why);
    if (name == "src_zel-fast") return make_ours(cfg, true, why);
    if (name == "src_zel-stream") return make_stream_defaults(cfg, why);
    if (name == "soxr-QQ") return make_soxr(cfg, SOXR_QQ, why);
    if (name == "soxr-LQ") return make_soxr(cfg, SOXR_LQ, why);
    if (name == "soxr-MQ") return make_soxr(cfg, SOXR_MQ, why);
    if (name == "soxr-HQ") return make_soxr(cfg, SOXR_HQ, why);
    if (name == "lsr-linear") return make_lsr(cfg, SRC_LINEAR, why);
    if (name == "lsr-sinc-fastest") return make_lsr(cfg, SRC_SINC_FASTEST, why);
    if (name == "lsr-sinc-medium") return make_lsr(cfg, SRC_SINC_MEDIUM_QUALITY, why);
    if (name == "speex-0") return make_speex(cfg, 0, why);
    if (name == "speex-3") return make_speex(cfg, 3, why);
    if (name == "speex-5") return make_speex(cfg, 5, why);
    *why = "unknown converter " + name;
    return nullptr;
}

}  // namespace peers
