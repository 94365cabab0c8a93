// libasound_module_rate_zel.so: the converter modules "zel" (standard mode) and
// "zel_fast" (fast mode) of alsa-lib's rate PCM. alsa-lib loads
// libasound_module_rate_<name>.so for `converter "<name>"` and calls
// _snd_pcm_rate_<name>_open; the zel_fast file is a link to this one.
//
// Everything between alsa-lib and the period converter: the protocol's versions, its
// formats, and channel areas that may not be plain interleaved memory. alsa-lib calls
// back from C, so no exception may leave a callback.
#include <alsa/asoundlib.h>
#include <alsa/pcm_plugin.h>
#include <alsa/pcm_rate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "period_converter.h"

// alsa-lib's built-in linear converter: exported by libasound, declared in no header.
extern "C" int SND_PCM_RATE_PLUGIN_ENTRY(linear)(unsigned int version, void **objp, snd_pcm_rate_ops_t *ops);

namespace {

using zelalsa::Mode;
using srcstream::Format;

constexpr unsigned kProtocol = 0x010003;     // get_supported_formats and convert
constexpr unsigned kProtocolV2 = 0x010002;   // get_supported_rates and dump
// The formats the module takes and gives, in alsa-lib's names and the streaming layer's,
// which converts them.
constexpr struct {
    snd_pcm_format_t alsa;
    Format stream;
} kFormatNames[] = {{SND_PCM_FORMAT_S16_LE, Format::s16},
                    {SND_PCM_FORMAT_S24_LE, Format::s24_32},
                    {SND_PCM_FORMAT_S24_3LE, Format::s24_3},
                    {SND_PCM_FORMAT_S32_LE, Format::s32}};

constexpr uint64_t format_mask()
{
    uint64_t mask = 0;
    for (const auto &f : kFormatNames) mask |= 1ULL << f.alsa;
    return mask;
}

// The converter runs while it is open: from a successful init to the next free or
// refused init. Closed, the callbacks read and write nothing, as the channel count and
// formats the buffers were made for are not known.
//
// Rates the library does not run (outside 8000..192000 Hz, or periods whose ratio no pair
// of rates in that range has) go to alsa-lib's own linear interpolation, which takes
// 4000..768000 Hz like the rate PCM itself: `plug` over this module then plays every
// rate that it plays over `linear`, these at `linear`'s quality. The dump says so.
struct Plugin {
    Mode mode = Mode::standard;
    zelalsa::PeriodConverter conv;
    std::vector<uint8_t> in_frames;    // gathered input when the areas are not interleaved
    std::vector<uint8_t> out_frames;   // output to scatter likewise
    void *linear = nullptr;            // alsa-lib's linear converter, once needed
    snd_pcm_rate_ops_t linear_ops{};
    bool fallback = false;             // the current init runs `linear`
    unsigned s16_channels = 0;         // of a fallback init in S16, for convert_s16's areas
    std::vector<snd_pcm_channel_area_t> areas;   // interleaved S16 of `s16_channels`, twice
};

Plugin &plugin(void *obj) { return *static_cast<Plugin *>(obj); }

// `raw` is the format field's value, read as an integer: a value outside the enumeration
// must not be loaded as one.
bool sample_format(int raw, Format &out)
{
    for (const auto &f : kFormatNames) {
        if (raw == static_cast<int>(f.alsa)) {
            out = f.stream;
            return true;
        }
    }
    return false;
}

snd_pcm_format_t alsa_format(Format f)
{
    for (const auto &name : kFormatNames) {
        if (name.stream == f) return name.alsa;
    }
    return SND_PCM_FORMAT_UNKNOWN;
}

int raw_format(const snd_pcm_format_t &f)
{
    int raw;
    static_assert(sizeof raw == sizeof f);
    std::memcpy(&raw, &f, sizeof raw);
    return raw;
}

std::string format_name(int raw)
{
    if (raw >= 0 && raw <= SND_PCM_FORMAT_LAST) return snd_pcm_format_name(static_cast<snd_pcm_format_t>(raw));
    return "format " + std::to_string(raw);
}

const char *mode_name(Mode m) { return m == Mode::fast ? "fast" : "standard"; }

int init_fallback(Plugin &p, const snd_pcm_rate_info_t *info)
{
    if (p.linear == nullptr) {
        void *obj = nullptr;
        snd_pcm_rate_ops_t ops{};
        const int rc = SND_PCM_RATE_PLUGIN_ENTRY(linear)(SND_PCM_RATE_PLUGIN_VERSION, &obj, &ops);
        if (rc < 0) return rc;
        p.linear = obj;
        p.linear_ops = ops;
    }
    p.areas.resize(2 * info->channels);
    snd_pcm_rate_info_t copy = *info;
    const int rc = p.linear_ops.init(p.linear, &copy);
    if (rc < 0) return rc;
    // Its init leaves the last frame's samples unset until a reset; convert may come first.
    if (p.linear_ops.reset) p.linear_ops.reset(p.linear);
    p.fallback = true;
    const bool s16 = raw_format(info->in.format) == SND_PCM_FORMAT_S16_LE &&
                     raw_format(info->out.format) == SND_PCM_FORMAT_S16_LE;
    p.s16_channels = s16 ? info->channels : 0;
    return 0;
}

// Ends the current init, whichever converter it ran.
void end_init(Plugin &p)
{
    p.conv.close();
    if (p.fallback && p.linear_ops.free) p.linear_ops.free(p.linear);
    p.fallback = false;
    p.s16_channels = 0;
}

int init_converter(Plugin &p, const snd_pcm_rate_info_t *info)
{
    if (info == nullptr) return -EINVAL;
    zelalsa::Setup s;
    s.in_rate = info->in.rate;
    s.out_rate = info->out.rate;
    s.channels = info->channels;
    if (info->in.period_size > zelalsa::kMaxPeriodFrames || info->out.period_size > zelalsa::kMaxPeriodFrames) {
        SNDERR("zel: period size %lu -> %lu frames longer than %u", info->in.period_size, info->out.period_size,
               zelalsa::kMaxPeriodFrames);
        return -EINVAL;
    }
    s.in_period = static_cast<uint32_t>(info->in.period_size);
    s.out_period = static_cast<uint32_t>(info->out.period_size);
    s.mode = p.mode;
    const int in_format = raw_format(info->in.format), out_format = raw_format(info->out.format);
    if (!sample_format(in_format, s.in_format) || !sample_format(out_format, s.out_format)) {
        SNDERR("zel: sample format %s -> %s not supported (S16_LE, S24_LE, S24_3LE or S32_LE)", format_name(in_format).c_str(),
               format_name(out_format).c_str());
        return -EINVAL;
    }
    int32_t stream_in = 0, stream_out = 0;
    const bool in_library_range = s.in_rate >= SRC_MIN_RATE && s.in_rate <= SRC_MAX_RATE &&
                                  s.out_rate >= SRC_MIN_RATE && s.out_rate <= SRC_MAX_RATE &&
                                  zelalsa::stream_rates(s, stream_in, stream_out);
    if (!in_library_range && s.in_rate >= SND_PCM_PLUGIN_RATE_MIN && s.in_rate <= SND_PCM_PLUGIN_RATE_MAX &&
        s.out_rate >= SND_PCM_PLUGIN_RATE_MIN && s.out_rate <= SND_PCM_PLUGIN_RATE_MAX && s.channels >= 1 &&
        s.channels <= SRC_MAX_CHANNELS && s.in_period > 0 && s.out_period > 0) {
        return init_fallback(p, info);
    }
    std::string why;
    const int rc = p.conv.open(s, why);
    if (rc < 0) {
        SNDERR("zel: cannot convert %u -> %u Hz, %u channels, periods %u -> %u: %s", s.in_rate, s.out_rate, s.channels,
               s.in_period, s.out_period, why.c_str());
        return rc;
    }
    const size_t most = static_cast<size_t>(std::max(s.in_period, s.out_period)) * s.channels * 4;
    p.in_frames.reserve(most);
    p.out_frames.reserve(most);
    return 0;
}

int zel_init(void *obj, snd_pcm_rate_info_t *info)
{
    Plugin &p = plugin(obj);
    end_init(p);
    int rc;
    try {
        rc = init_converter(p, info);
    } catch (const std::bad_alloc &) {
        SNDERR("zel: out of memory");
        rc = -ENOMEM;
    }
    if (rc < 0) end_init(p);
    return rc;
}

int zel_adjust_pitch(void *obj, snd_pcm_rate_info_t *info)
{
    Plugin &p = plugin(obj);
    return p.fallback && p.linear_ops.adjust_pitch ? p.linear_ops.adjust_pitch(p.linear, info) : 0;
}

void zel_free(void *obj)
{
    end_init(plugin(obj));
}

void zel_close(void *obj)
{
    Plugin *p = static_cast<Plugin *>(obj);
    end_init(*p);
    if (p->linear != nullptr && p->linear_ops.close) p->linear_ops.close(p->linear);
    delete p;
}

void zel_reset(void *obj)
{
    Plugin &p = plugin(obj);
    if (p.fallback) {
        if (p.linear_ops.reset) p.linear_ops.reset(p.linear);
        return;
    }
    p.conv.reset();
}

// The first byte of frame `offset` when `areas` are channels 0..n-1 of one interleaved
// buffer, else null.
uint8_t *interleaved(const snd_pcm_channel_area_t *areas, snd_pcm_uframes_t offset, unsigned channels,
                     unsigned sample_bits)
{
    // ALSA gives `first` and `step` in bits. Interleaved 16-bit stereo has one address, `first` 0
    // and 16, and `step` 32 on both channels; a different base, gap or order in any channel sends
    // the caller to the copying path.
    for (unsigned c = 0; c < channels; ++c) {
        if (areas[c].addr != areas[0].addr || areas[c].first != areas[0].first + c * sample_bits ||
            areas[c].step != channels * sample_bits || areas[c].first % 8 != 0) {
            return nullptr;
        }
    }
    // Frame 10 of 16-bit stereo starting at bit 0 lies at (0 + 10 * 32) / 8 = byte 40.
    return static_cast<uint8_t *>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
}

// Address of one sample in any area layout, for samples that start on a byte boundary. With
// `first` 16 and `step` 32, frame 3 is at (16 + 96) / 8 = byte 14.
uint8_t *sample_at(const snd_pcm_channel_area_t &a, snd_pcm_uframes_t frame)
{
    return static_cast<uint8_t *>(a.addr) + (a.first + frame * a.step) / 8;
}

void zel_convert(void *obj, const snd_pcm_channel_area_t *dst_areas, snd_pcm_uframes_t dst_offset,
                 unsigned int dst_frames, const snd_pcm_channel_area_t *src_areas, snd_pcm_uframes_t src_offset,
                 unsigned int src_frames)
{
    Plugin &p = plugin(obj);
    if (p.fallback) {
        p.linear_ops.convert(p.linear, dst_areas, dst_offset, dst_frames, src_areas, src_offset, src_frames);
        return;
    }
    if (!p.conv.is_open()) return;
    const zelalsa::Setup &s = p.conv.setup();
    const unsigned channels = s.channels;
    const unsigned in_bytes = static_cast<unsigned>(srcstream::bytes_per_sample(s.in_format));
    const unsigned out_bytes = static_cast<unsigned>(srcstream::bytes_per_sample(s.out_format));
    try {
        const uint8_t *in = interleaved(src_areas, src_offset, channels, in_bytes * 8);
        if (in == nullptr) {
            p.in_frames.resize(static_cast<size_t>(src_frames) * channels * in_bytes);
            for (unsigned f = 0; f < src_frames; ++f) {
                for (unsigned c = 0; c < channels; ++c) {
                    std::memcpy(&p.in_frames[(f * channels + c) * in_bytes], sample_at(src_areas[c], src_offset + f),
                                in_bytes);
                }
            }
            in = p.in_frames.data();
        }
        uint8_t *out = interleaved(dst_areas, dst_offset, channels, out_bytes * 8);
        const bool scatter = out == nullptr;
        if (scatter) {
            p.out_frames.resize(static_cast<size_t>(dst_frames) * channels * out_bytes);
            out = p.out_frames.data();
        }
        p.conv.convert(in, src_frames, out, dst_frames);
        if (scatter) {
            for (unsigned f = 0; f < dst_frames; ++f) {
                for (unsigned c = 0; c < channels; ++c) {
                    std::memcpy(sample_at(dst_areas[c], dst_offset + f), &p.out_frames[(f * channels + c) * out_bytes],
                                out_bytes);
                }
            }
        }
    } catch (const std::bad_alloc &) {
        // No room to gather or scatter: this period is silence, and so is every later one.
        p.conv.fail();
        snd_pcm_areas_silence(dst_areas, dst_offset, channels, dst_frames, alsa_format(s.out_format));
    }
}

void zel_convert_s16(void *obj, int16_t *dst, unsigned int dst_frames, const int16_t *src, unsigned int src_frames)
{
    Plugin &p = plugin(obj);
    zelalsa::PeriodConverter &c = p.conv;
    if (p.fallback) {
        // `linear` takes areas: those of interleaved int16 frames, when the init was S16.
        const unsigned n = p.s16_channels, step = 16 * n;
        if (n == 0) return;
        for (unsigned ch = 0; ch < n; ++ch) {
            p.areas[ch] = {const_cast<int16_t *>(src), 16 * ch, step};
            p.areas[n + ch] = {dst, 16 * ch, step};
        }
        p.linear_ops.convert(p.linear, &p.areas[n], 0, dst_frames, p.areas.data(), 0, src_frames);
        return;
    }
    // Buffers of int16 samples: a converter set up for other formats would misread them.
    if (!c.is_open() || c.setup().in_format != Format::s16 || c.setup().out_format != Format::s16) return;
    c.convert(src, src_frames, dst, dst_frames);
}

snd_pcm_uframes_t zel_input_frames(void *obj, snd_pcm_uframes_t frames)
{
    const Plugin &p = plugin(obj);
    if (p.fallback) return p.linear_ops.input_frames(p.linear, frames);
    return p.conv.is_open() ? p.conv.input_frames(frames) : frames;
}

snd_pcm_uframes_t zel_output_frames(void *obj, snd_pcm_uframes_t frames)
{
    const Plugin &p = plugin(obj);
    if (p.fallback) return p.linear_ops.output_frames(p.linear, frames);
    return p.conv.is_open() ? p.conv.output_frames(frames) : frames;
}

int zel_get_supported_rates(void *, unsigned int *rate_min, unsigned int *rate_max)
{
    // The library's 8000..192000 Hz, and beyond it the fallback's.
    *rate_min = SND_PCM_PLUGIN_RATE_MIN;
    *rate_max = SND_PCM_PLUGIN_RATE_MAX;
    return 0;
}

int zel_get_supported_formats(void *, uint64_t *in_formats, uint64_t *out_formats, unsigned int *flags)
{
    *in_formats = format_mask();
    *out_formats = format_mask();
    *flags = SND_PCM_RATE_FLAG_INTERLEAVED;
    return 0;
}

void zel_dump(void *obj, snd_output_t *out)
{
    const Plugin &p = plugin(obj);
    snd_output_printf(out, "Converter: zel, %s mode\n", mode_name(p.mode));
    if (p.fallback) {
        snd_output_printf(out, "  rates outside what the library runs: alsa-lib's linear interpolation instead\n  ");
        if (p.linear_ops.dump) p.linear_ops.dump(p.linear, out);
        return;
    }
    if (!p.conv.is_open()) return;
    const zelalsa::PeriodConverter &c = p.conv;
    const zelalsa::Setup &s = c.setup();
    if (c.pass_through()) {
        snd_output_printf(out, "  equal periods: copied, no conversion");
    } else {
        snd_output_printf(out, "  stream: %d -> %d Hz", c.stream_in_rate(), c.stream_out_rate());
        if (static_cast<uint32_t>(c.stream_in_rate()) != s.in_rate ||
            static_cast<uint32_t>(c.stream_out_rate()) != s.out_rate) {
            snd_output_printf(out, " (the ratio of the periods, %u : %u)", s.in_period, s.out_period);
        }
        snd_output_printf(out, ", path");
        for (const srcstream::StageInfo &st : c.stages()) {
            if (st.path == srcstream::kFastPath) {
                snd_output_printf(out, " fast (%d frames a call)", c.block_frames());
            } else {
                snd_output_printf(out, " %d (%d -> %d Hz)", st.path, st.in_rate, st.out_rate);
            }
        }
    }
    // The latency this converter adds to the periods': the filters' delay and the frames
    // that the input period leaves waiting for a block at a period's end.
    snd_output_printf(out, "\n  FIFO latency: %lld frames (%.2f ms), periods %u -> %u frames\n",
                      static_cast<long long>(c.priming()), 1000.0 * c.priming() / s.out_rate, s.in_period,
                      s.out_period);
    snd_output_printf(out, "  of which filter delay %lld frames, block waiting and rounding %lld\n",
                      static_cast<long long>(c.filter_delay()), static_cast<long long>(c.priming() - c.filter_delay()));
}

void fill_ops(unsigned version, snd_pcm_rate_ops_t *ops)
{
    // alsa-lib hands over a table of the version it asked for: older ones are shorter.
    auto *old = reinterpret_cast<snd_pcm_rate_old_ops_t *>(ops);
    old->close = zel_close;
    old->init = zel_init;
    old->free = zel_free;
    old->reset = zel_reset;
    old->adjust_pitch = zel_adjust_pitch;
    // Before format negotiation alsa-lib brings every format to S16 for convert_s16.
    old->convert = nullptr;
    old->convert_s16 = zel_convert_s16;
    old->input_frames = zel_input_frames;
    old->output_frames = zel_output_frames;
    if (version < kProtocolV2) return;
    auto *v2 = reinterpret_cast<snd_pcm_rate_v2_ops_t *>(ops);
    v2->version = version < kProtocol ? kProtocolV2 : kProtocol;
    v2->get_supported_rates = zel_get_supported_rates;
    v2->dump = zel_dump;
    if (version < kProtocol) return;
    ops->convert = zel_convert;
    ops->convert_s16 = nullptr;
    ops->get_supported_formats = zel_get_supported_formats;
}

// Allocates before writing anything, so on -ENOMEM neither `ops` nor `*objp` has been changed. On
// success the caller owns the object and gives it back through the close callback.
int open_converter(Mode mode, unsigned version, void **objp, snd_pcm_rate_ops_t *ops)
{
    Plugin *p = nullptr;
    try {
        p = new Plugin;
    } catch (const std::bad_alloc &) {
        return -ENOMEM;
    }
    p->mode = mode;
    fill_ops(version, ops);
    *objp = p;
    return 0;
}

}  // namespace

extern "C" {

// C linkage keeps the symbol name unmangled and the attribute keeps it exported under hidden
// default visibility; alsa-lib's lookup by name needs both.
__attribute__((visibility("default"))) int SND_PCM_RATE_PLUGIN_ENTRY(zel)(unsigned int version, void **objp,
                                                                         snd_pcm_rate_ops_t *ops)
{
    return open_converter(Mode::standard, version, objp, ops);
}

__attribute__((visibility("default"))) int SND_PCM_RATE_PLUGIN_ENTRY(zel_fast)(unsigned int version, void **objp,
                                                                              snd_pcm_rate_ops_t *ops)
{
    return open_converter(Mode::fast, version, objp, ops);
}

}  // extern "C"
