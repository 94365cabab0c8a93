#include "period_converter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

namespace zelalsa {

int32_t sample_bytes(SampleFormat f)
{
    return f == SampleFormat::s16 ? 2 : 4;
}

bool stream_rates(const Setup &s, int32_t &in_rate, int32_t &out_rate)
{
    if (s.in_period == 0 || s.out_period == 0) return false;
    if (uint64_t{s.in_period} * s.out_rate == uint64_t{s.out_period} * s.in_rate) {
        in_rate = static_cast<int32_t>(std::min<uint32_t>(s.in_rate, INT32_MAX));
        out_rate = static_cast<int32_t>(std::min<uint32_t>(s.out_rate, INT32_MAX));
        return true;
    }
    const uint64_t g = std::gcd(s.in_period, s.out_period);
    const uint64_t a = s.in_period / g;
    const uint64_t b = s.out_period / g;
    const uint64_t k_min = (SRC_MIN_RATE + std::min(a, b) - 1) / std::min(a, b);
    const uint64_t k_max = SRC_MAX_RATE / std::max(a, b);
    if (k_min > k_max) return false;
    const uint64_t k = std::clamp<uint64_t>((s.in_rate + a / 2) / a, k_min, k_max);
    in_rate = static_cast<int32_t>(a * k);
    out_rate = static_cast<int32_t>(b * k);
    return true;
}

int PeriodConverter::open(const Setup &setup, std::string &why)
{
    close();
    const int rc = open_checked(setup, why);
    if (rc != 0) close();
    return rc;
}

void PeriodConverter::close() noexcept
{
    open_ = false;
    setup_ = Setup{};
    setup_.channels = 0;
    in_word_bytes_ = out_word_bytes_ = 0;
    stream_in_rate_ = stream_out_rate_ = 0;
    fifo_.clear();
    words_.clear();
    priming_ = max_fifo_ = spare_ = 0;
    short_frames_ = 0;
    failure_ = 0;
}

int PeriodConverter::open_checked(const Setup &setup, std::string &why)
{
    if (setup.channels < 1 || setup.channels > SRC_MAX_CHANNELS) {
        why = "channel count outside 1..8";
        return -EINVAL;
    }
    if (setup.in_period > kMaxPeriodFrames || setup.out_period > kMaxPeriodFrames) {
        why = "period longer than 1048576 frames";
        return -EINVAL;
    }
    // The nominal rates first: the periods' ratio may have a pair in range when they do not.
    for (const auto &[rate, code] : {std::pair{setup.in_rate, SRC_ERR_IN_RATE}, std::pair{setup.out_rate, SRC_ERR_OUT_RATE}}) {
        if (rate < SRC_MIN_RATE || rate > SRC_MAX_RATE) {
            why = srcstream::message(code);
            return -EINVAL;
        }
    }
    if (!stream_rates(setup, stream_in_rate_, stream_out_rate_)) {
        why = "no pair of rates in 8000..192000 Hz has the ratio of the period sizes";
        return -EINVAL;
    }
    srcstream::Config cfg;   // the layer's defaults are the standard mode
    cfg.in_rate = stream_in_rate_;
    cfg.out_rate = stream_out_rate_;
    cfg.channels = static_cast<int32_t>(setup.channels);
    cfg.in_format = setup.in_format == SampleFormat::s16 ? srcstream::Format::s16 : srcstream::Format::s24_32;
    cfg.out_format = setup.out_format == SampleFormat::s16 ? srcstream::Format::s16 : srcstream::Format::s24_32;
    cfg.fast = setup.mode == Mode::fast;
    const int32_t rc = stream_.open(cfg);
    if (rc != SRC_OK) {
        why = srcstream::message(rc);
        return rc == SRC_ERR_NULL ? -ENOMEM : -EINVAL;
    }
    in_word_bytes_ = srcstream::bytes_per_sample(cfg.in_format);
    out_word_bytes_ = srcstream::bytes_per_sample(cfg.out_format);

    // The stream hands a frame on once the block that holds it is complete in every stage
    // and the filters' delay behind it has arrived. Each stage holds back fewer than a
    // block of its own input frames; counted in the stream's input frames and carried to
    // the output rate, with the (exact) delay and a frame per stage for the library's
    // rounding of each block's output count, plus one for the aligned length's rounding,
    // that bounds how far the output lags what the periods ask for.
    const std::vector<srcstream::StageInfo> stages = stream_.stages();
    const int32_t block = cfg.fast ? cfg.fast_frame_len : SRC_BLOCK_LEN;
    double held = 0.0;
    for (const srcstream::StageInfo &st : stages) {
        held += (block - 1) * static_cast<double>(stream_in_rate_) / st.in_rate;
    }
    const double ratio = static_cast<double>(stream_out_rate_) / stream_in_rate_;
    priming_ = static_cast<int64_t>(std::ceil(held * ratio + stream_.latency())) +
               static_cast<int64_t>(stages.size()) + 1;
    try {
        const size_t frame = static_cast<size_t>(out_word_bytes_) * setup.channels;
        const size_t most = static_cast<size_t>(priming_) + setup.out_period +
                            static_cast<size_t>(std::ceil(setup.in_period * ratio)) + 2 * SRC_BLOCK_LEN;
        fifo_.reserve(most * frame);
        if (in_word_bytes_ != sample_bytes(setup.in_format) || setup.in_format != SampleFormat::s16) {
            words_.reserve(static_cast<size_t>(setup.in_period) * setup.channels * 4);
        }
    } catch (const std::bad_alloc &) {
        why = "out of memory";
        return -ENOMEM;
    }
    setup_ = setup;
    open_ = true;
    reset();
    return 0;
}

void PeriodConverter::reset()
{
    if (!open_) return;
    // Reopening restarts the stream from silence; the configuration stays valid.
    const srcstream::Config cfg = stream_.config();
    failure_ = stream_.open(cfg);
    fifo_.assign(static_cast<size_t>(priming_) * out_word_bytes_ * setup_.channels, 0);
    max_fifo_ = priming_;
    spare_ = priming_;
    short_frames_ = 0;
}

int64_t PeriodConverter::fifo_frames() const
{
    const int64_t frame = static_cast<int64_t>(out_word_bytes_) * setup_.channels;
    return frame == 0 ? 0 : static_cast<int64_t>(fifo_.size()) / frame;
}

void PeriodConverter::append_input(const void *in, uint32_t frames)
{
    const size_t samples = static_cast<size_t>(frames) * setup_.channels;
    const void *words = in;
    if (setup_.in_format != SampleFormat::s16) {
        // The stream takes 24-bit values sign-extended in int32 words.
        words_.resize(samples * 4);
        const uint8_t *src = static_cast<const uint8_t *>(in);
        int32_t *dst = reinterpret_cast<int32_t *>(words_.data());
        const bool top = setup_.in_format == SampleFormat::s32;
        for (size_t i = 0; i < samples; ++i) {
            uint32_t w;
            std::memcpy(&w, src + 4 * i, 4);
            dst[i] = top ? static_cast<int32_t>(w) >> 8 : static_cast<int32_t>(w << 8) >> 8;
        }
        words = words_.data();
    }
    const int32_t rc = stream_.process(words, frames, fifo_);
    if (rc != SRC_OK) failure_ = rc;
}

void PeriodConverter::emit(void *out, uint32_t frames)
{
    const size_t channels = setup_.channels;
    const size_t have = std::min<size_t>(frames, static_cast<size_t>(fifo_frames()));
    const size_t samples = have * channels;
    uint8_t *dst = static_cast<uint8_t *>(out);
    const int32_t out_bytes = sample_bytes(setup_.out_format);
    if (setup_.out_format == SampleFormat::s16) {
        std::memcpy(dst, fifo_.data(), samples * 2);
    } else {
        const bool top = setup_.out_format == SampleFormat::s32;
        for (size_t i = 0; i < samples; ++i) {
            int32_t v;
            std::memcpy(&v, fifo_.data() + 4 * i, 4);
            const uint32_t w = top ? static_cast<uint32_t>(v) << 8 : static_cast<uint32_t>(v);
            std::memcpy(dst + 4 * i, &w, 4);
        }
    }
    std::memset(dst + samples * out_bytes, 0, (frames - have) * channels * out_bytes);
    short_frames_ += frames - have;
    fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(samples * out_word_bytes_));
}

void PeriodConverter::convert(const void *in, uint32_t in_frames, void *out, uint32_t out_frames)
{
    if (!open_) return;
    if (failure_ == 0 && in_frames > 0) {
        try {
            append_input(in, in_frames);
        } catch (const std::bad_alloc &) {
            failure_ = SRC_ERR_NULL;
        }
    }
    max_fifo_ = std::max(max_fifo_, fifo_frames());
    spare_ = std::min(spare_, fifo_frames() - static_cast<int64_t>(out_frames));
    emit(out, out_frames);
}

uint64_t PeriodConverter::input_frames(uint64_t out_frames) const
{
    if (!open_) return 0;
    return (out_frames * setup_.in_period + setup_.out_period / 2) / setup_.out_period;
}

uint64_t PeriodConverter::output_frames(uint64_t in_frames) const
{
    if (!open_) return 0;
    return (in_frames * setup_.out_period + setup_.in_period / 2) / setup_.in_period;
}

}  // namespace zelalsa
