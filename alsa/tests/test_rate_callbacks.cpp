// The module's callbacks called directly, in orders and with values alsa-lib never uses:
// before any init, after a refused one, after reset or free, after a second init with
// fewer channels; rates, channel counts, formats, periods and frame counts out of every
// range. Whatever comes, a callback writes only within the buffers its arguments
// describe, and nothing at all while no init has succeeded (it cannot know then how many
// channels or bytes the buffers hold). Run under the sanitizers, the areas' arrays are
// exactly as long as their channel count, so a read past them is reported too.
#include <alsa/asoundlib.h>
#include <alsa/pcm_rate.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "canary_buffer.h"

namespace {

using testsupport::CanaryBuffer;

constexpr int kS16 = SND_PCM_FORMAT_S16_LE;
constexpr int kS32 = SND_PCM_FORMAT_S32_LE;

// An init's values; the formats as plain integers, so that values outside the
// enumeration can be stored without loading them as it.
struct Info {
    int in_format = kS16, out_format = kS16;
    unsigned in_rate = 44100, out_rate = 48000;
    uint64_t in_period = 441, out_period = 480;
    unsigned channels = 2;
};

snd_pcm_rate_info_t to_info(const Info &i)
{
    snd_pcm_rate_info_t info{};
    std::memcpy(&info.in.format, &i.in_format, sizeof i.in_format);
    std::memcpy(&info.out.format, &i.out_format, sizeof i.out_format);
    info.in.rate = i.in_rate;
    info.out.rate = i.out_rate;
    info.in.period_size = i.in_period;
    info.out.period_size = i.out_period;
    info.in.buffer_size = 4 * i.in_period;
    info.out.buffer_size = 4 * i.out_period;
    info.channels = i.channels;
    return info;
}

struct Call {
    enum Kind { init, reset, free } kind;
    Info info{};
    int rc = 0;   // of an init
};

Call init(Info i, int rc = 0) { return {Call::init, i, rc}; }
Info with(Info i, void (*change)(Info &))
{
    change(i);
    return i;
}

const Info kGood{};

// The last call: a conversion with buffers of `channels` channels of `bytes`-byte samples,
// `alloc` frames long, told that they hold `dst_frames` and `src_frames` frames.
struct Convert {
    unsigned channels = 2, bytes = 2;
    unsigned dst_frames = 480, src_frames = 441;
    unsigned dst_alloc = 480, src_alloc = 441;
};

struct HostileCase {
    const char *name;
    std::vector<Call> calls;
    Convert convert;
    bool writes;       // through convert: the whole output, as silence (the input is silent)
    bool writes_s16;   // likewise through convert_s16 (buffers of int16)
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

constexpr unsigned kHuge = 0xFFFFFFFFu;

const HostileCase kHostile[] = {
    {"before_any_init", {}, {}, false, false},
    {"after_a_refused_init_of_nine_channels", {init(kGood), init(with(kGood, [](Info &i) { i.channels = 9; }), -EINVAL)}, {}, false, false},
    {"after_a_refused_init_of_no_channels", {init(with(kGood, [](Info &i) { i.channels = 0; }), -EINVAL)}, {}, false, false},
    {"after_a_refused_init_of_1000_channels", {init(with(kGood, [](Info &i) { i.channels = 1000; }), -EINVAL)}, {}, false, false},
    {"after_a_refused_init_of_70000_channels", {init(with(kGood, [](Info &i) { i.channels = 70000; }), -EINVAL)}, {}, false, false},
    {"input_rate_0", {init(with(kGood, [](Info &i) { i.in_rate = 0; }), -EINVAL)}, {}, false, false},
    {"input_rate_1", {init(with(kGood, [](Info &i) { i.in_rate = 1; }), -EINVAL)}, {}, false, false},
    {"input_rate_huge", {init(with(kGood, [](Info &i) { i.in_rate = kHuge; }), -EINVAL)}, {}, false, false},
    {"output_rate_0", {init(with(kGood, [](Info &i) { i.out_rate = 0; }), -EINVAL)}, {}, false, false},
    {"output_rate_1", {init(with(kGood, [](Info &i) { i.out_rate = 1; }), -EINVAL)}, {}, false, false},
    {"output_rate_huge", {init(with(kGood, [](Info &i) { i.out_rate = kHuge; }), -EINVAL)}, {}, false, false},
    {"input_format_1000", {init(with(kGood, [](Info &i) { i.in_format = 1000; }), -EINVAL)}, {}, false, false},
    {"output_format_1000", {init(with(kGood, [](Info &i) { i.out_format = 1000; }), -EINVAL)}, {}, false, false},
    {"input_format_negative", {init(with(kGood, [](Info &i) { i.in_format = -7; }), -EINVAL)}, {}, false, false},
    {"float_formats", {init(with(kGood, [](Info &i) { i.in_format = i.out_format = SND_PCM_FORMAT_FLOAT_LE; }), -EINVAL)}, {}, false, false},
    {"empty_input_period", {init(with(kGood, [](Info &i) { i.in_period = 0; }), -EINVAL)}, {}, false, false},
    {"periods_of_2_to_32_minus_1", {init(with(kGood, [](Info &i) { i.in_period = i.out_period = kHuge; }), -EINVAL)}, {}, false, false},
    {"periods_of_2_to_40", {init(with(kGood, [](Info &i) { i.in_period = i.out_period = uint64_t{1} << 40; }), -EINVAL)}, {}, false, false},
    {"periods_just_over_the_bound", {init(with(kGood, [](Info &i) { i.in_period = i.out_period = (1u << 20) + 1; }), -EINVAL)}, {}, false, false},
    {"reset_before_any_init", {{Call::reset}}, {}, false, false},
    {"reset_after_a_refused_init", {init(kGood), init(with(kGood, [](Info &i) { i.channels = 9; }), -EINVAL), {Call::reset}}, {}, false, false},
    {"after_free", {init(kGood), {Call::free}}, {}, false, false},
    {"reset_after_free", {init(kGood), {Call::free}, {Call::reset}}, {}, false, false},
    {"huge_frames_before_any_init", {}, {2, 2, kHuge, kHuge, 8, 8}, false, false},
    {"huge_frames_after_a_refused_init", {init(kGood), init(with(kGood, [](Info &i) { i.in_rate = 1; }), -EINVAL)}, {2, 2, kHuge, kHuge, 8, 8}, false, false},
    {"second_init_with_fewer_channels", {init(with(kGood, [](Info &i) { i.channels = 8; })), init(with(kGood, [](Info &i) { i.channels = 1; }))}, {1, 2, 480, 441, 480, 441}, true, true},
    {"second_init_with_fewer_channels_after_reset", {init(with(kGood, [](Info &i) { i.channels = 8; })), {Call::reset}, init(with(kGood, [](Info &i) { i.channels = 1; })), {Call::reset}}, {1, 2, 480, 441, 480, 441}, true, true},
    {"no_frames", {init(kGood)}, {2, 2, 0, 0, 0, 0}, false, false},
    {"no_input_a_whole_period_out", {init(kGood)}, {2, 2, 480, 0, 480, 0}, true, true},
    {"twice_the_output_period", {init(kGood), {Call::reset}}, {2, 2, 960, 441, 960, 441}, true, true},
    // Rates beyond the library run alsa-lib's linear interpolation: the same rules hold.
    {"fallback_4000_to_48000", {init(with(kGood, [](Info &i) { i.in_rate = 4000; i.in_period = 40; }))}, {2, 2, 480, 40, 480, 40}, true, true},
    {"fallback_then_a_refused_init", {init(with(kGood, [](Info &i) { i.in_rate = 4000; i.in_period = 40; })), init(with(kGood, [](Info &i) { i.channels = 9; }), -EINVAL)}, {}, false, false},
    {"fallback_then_free", {init(with(kGood, [](Info &i) { i.out_rate = 384000; i.out_period = 3840; })), {Call::free}}, {}, false, false},
    {"fallback_of_1000_channels", {init(with(kGood, [](Info &i) { i.in_rate = 4000; i.in_period = 40; i.channels = 1000; }), -EINVAL)}, {}, false, false},
    {"fallback_in_s32_through_the_s16_callback", {init(with(kGood, [](Info &i) { i.in_rate = 4000; i.in_period = 40; i.in_format = i.out_format = kS32; }))}, {2, 4, 480, 40, 480, 40}, true, false},
    {"s32_formats_through_the_s16_callback", {init(with(kGood, [](Info &i) { i.in_format = i.out_format = kS32; }))}, {2, 4, 480, 441, 480, 441}, true, false},
};

// The refusals' messages are expected; they need not fill the test's output.
void quiet(const char *, int, const char *, int, const char *, ...) {}

class HostileCalls : public testing::TestWithParam<HostileCase> {
protected:
    static void SetUpTestSuite()
    {
        module_ = dlopen(ZEL_ALSA_MODULE_DIR "/libasound_module_rate_zel.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        open_ = reinterpret_cast<snd_pcm_rate_open_func_t>(dlsym(module_, "_snd_pcm_rate_zel_open"));
        ASSERT_NE(open_, nullptr);
        snd_lib_error_set_handler(quiet);
    }
    static void TearDownTestSuite()
    {
        snd_lib_error_set_handler(nullptr);
        dlclose(module_);
    }
    static void *module_;
    static snd_pcm_rate_open_func_t open_;
};

void *HostileCalls::module_ = nullptr;
snd_pcm_rate_open_func_t HostileCalls::open_ = nullptr;

TEST_P(HostileCalls, WriteOnlyWithinTheBuffersOrNothing)
{
    const HostileCase &c = GetParam();
    // The table of the current protocol (convert, any format) and of 0x010002 (convert_s16).
    for (const unsigned version : {0x010003u, 0x010002u}) {
        SCOPED_TRACE(testing::Message() << "protocol " << std::hex << version);
        const bool s16_callback = version < 0x010003u;
        const Convert &k = c.convert;
        snd_pcm_rate_ops_t ops{};
        void *obj = nullptr;
        ASSERT_EQ(open_(version, &obj, &ops), 0);
        for (const Call &call : c.calls) {
            if (call.kind == Call::init) {
                snd_pcm_rate_info_t info = to_info(call.info);
                EXPECT_EQ(ops.init(obj, &info), call.rc);
            } else if (call.kind == Call::reset) {
                ops.reset(obj);
            } else {
                ops.free(obj);
            }
        }
        // Silent input, so that whatever is written is zero.
        CanaryBuffer<uint8_t> src(size_t{k.src_alloc} * k.channels * k.bytes, 0);
        CanaryBuffer<uint8_t> dst(size_t{k.dst_alloc} * k.channels * k.bytes);
        const std::vector<uint8_t> before = dst.raw();
        if (s16_callback) {
            ops.convert_s16(obj, reinterpret_cast<int16_t *>(dst.data()), k.dst_frames,
                            reinterpret_cast<const int16_t *>(src.data()), k.src_frames);
        } else {
            // Interleaved, in arrays of exactly one entry per channel.
            std::vector<snd_pcm_channel_area_t> src_areas(k.channels), dst_areas(k.channels);
            for (unsigned ch = 0; ch < k.channels; ++ch) {
                src_areas[ch] = {src.data(), ch * k.bytes * 8, k.channels * k.bytes * 8};
                dst_areas[ch] = {dst.data(), ch * k.bytes * 8, k.channels * k.bytes * 8};
            }
            ops.convert(obj, dst_areas.data(), 0, k.dst_frames, src_areas.data(), 0, k.src_frames);
        }
        EXPECT_TRUE(dst.guards_intact());
        if (s16_callback ? c.writes_s16 : c.writes) {
            for (size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0) << "output byte " << i;
        } else {
            EXPECT_EQ(dst.raw(), before) << "wrote while it had nothing to write";
        }
        // The rest of the table stays harmless too.
        // (the counts' ratio at most the rate PCM's range of rates, 4000..768000 Hz)
        EXPECT_LE(ops.input_frames(obj, 480), 480u * 192);
        EXPECT_LE(ops.output_frames(obj, 441), 441u * 192);
        snd_output_t *out = nullptr;
        ASSERT_EQ(snd_output_buffer_open(&out), 0);
        ops.dump(obj, out);
        snd_output_close(out);
        ops.reset(obj);
        ops.free(obj);
        ops.close(obj);
    }
}

INSTANTIATE_TEST_SUITE_P(Module, HostileCalls, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<HostileCase> &i) { return std::string(i.param.name); });

}  // namespace
