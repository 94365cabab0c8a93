#include "period_converter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

namespace zelalsa {

uint32_t fast_frame_length(uint32_t in_period)
{
    // At a period's end the stream holds in_period mod f frames, at most f - gcd: none
    // when f divides the period. The longest of the best lengths costs least.
    uint32_t best = SRC_MAX_FRAME_LEN;
    for (uint32_t f = SRC_MAX_FRAME_LEN; f >= SRC_MIN_FRAME_LEN; --f) {
        if (f - std::gcd(in_period, f) < best - std::gcd(in_period, best)) best = f;
    }
    return best;
}

// Reduces the periods to a : b and scales both by one integer k, which keeps the ratio exact. For
// 941 : 1024 at 44100 Hz, k is (44100 + 470) / 941 = 47, giving 44227 and 48128.
bool stream_rates(const Setup &s, int32_t &in_rate, int32_t &out_rate)
{
    if (s.in_period == 0 || s.out_period == 0) return false;
    // Cross-multiplying compares the ratios without division, and 64 bits hold any product of two
    // 32-bit values. Here 441 * 48000 and 480 * 44100 are both 21168000.
    if (uint64_t{s.in_period} * s.out_rate == uint64_t{s.out_period} * s.in_rate) {
        in_rate = static_cast<int32_t>(std::min<uint32_t>(s.in_rate, INT32_MAX));
        out_rate = static_cast<int32_t>(std::min<uint32_t>(s.out_rate, INT32_MAX));
        return true;
    }
    const uint64_t g = std::gcd(s.in_period, s.out_period);
    const uint64_t a = s.in_period / g;
    const uint64_t b = s.out_period / g;
    // k_min rounds up so the smaller rate reaches the minimum; k_max rounds down so the larger
    // stays within the maximum. For 1 : 25 they are 8000 and 7680, so no pair exists. std::clamp
    // also needs them in order, hence the test before it.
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
    stream_in_rate_ = stream_out_rate_ = 0;
    fifo_.clear();
    pass_through_ = false;
    priming_ = filter_delay_ = max_fifo_ = spare_ = 0;
    block_ = 0;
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
    cfg.in_format = setup.in_format;
    cfg.out_format = setup.out_format;
    cfg.fast = setup.mode == Mode::fast;
    if (cfg.fast) cfg.fast_frame_len = static_cast<int32_t>(fast_frame_length(setup.in_period));
    const int32_t rc = stream_.open(cfg);
    if (rc != SRC_OK) {
        why = srcstream::message(rc);
        return rc == SRC_ERR_NULL ? -ENOMEM : -EINVAL;
    }
    // Equal periods in one format are a copy, which the stream would only delay by a block.
    pass_through_ = setup.in_period == setup.out_period && setup.in_format == setup.out_format;

    // The stream hands a frame on at most max_wait() input frames after its instant when
    // the input arrives a frame at a time, the first instance's block filling included.
    // The periods' frames arrive together: at a period's end the first instance lacks a
    // multiple of gcd(in_period, block) frames of its block, so its frames wait that much
    // less. Carried to the output rate (max_wait() already holds each instance's rounding
    // of its blocks' output counts and the alignment's), that bounds how far the output
    // lags what the periods ask for: the priming.
    block_ = cfg.fast ? cfg.fast_frame_len : SRC_BLOCK_LEN;
    const uint32_t relief = std::gcd(setup.in_period, static_cast<uint32_t>(block_));
    const double ratio = static_cast<double>(stream_out_rate_) / stream_in_rate_;
    filter_delay_ = pass_through_ ? 0 : std::llround(srcstream::Stream::filter_delay(cfg));
    priming_ = pass_through_ ? 0
                             : static_cast<int64_t>(std::ceil((srcstream::Stream::max_wait(cfg) - relief) * ratio - 1e-9));
    try {
        const size_t frame = static_cast<size_t>(srcstream::bytes_per_sample(setup.out_format)) * setup.channels;
        const size_t most = static_cast<size_t>(priming_) + setup.out_period +
                            static_cast<size_t>(std::ceil(setup.in_period * ratio)) + 2 * SRC_BLOCK_LEN;
        fifo_.reserve(most * frame);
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
    fifo_.assign(static_cast<size_t>(priming_) * out_frame_bytes(), srcstream::silence_byte(setup_.out_format));
    max_fifo_ = priming_;
    spare_ = priming_;
    short_frames_ = 0;
}

size_t PeriodConverter::out_frame_bytes() const
{
    return static_cast<size_t>(srcstream::bytes_per_sample(setup_.out_format)) * setup_.channels;
}

int64_t PeriodConverter::fifo_frames() const
{
    const size_t frame = out_frame_bytes();
    return frame == 0 ? 0 : static_cast<int64_t>(fifo_.size() / frame);
}

void PeriodConverter::emit(void *out, uint32_t frames)
{
    const size_t frame = out_frame_bytes();
    const size_t have = std::min<size_t>(frames, static_cast<size_t>(fifo_frames()));
    uint8_t *dst = static_cast<uint8_t *>(out);
    std::memcpy(dst, fifo_.data(), have * frame);
    std::memset(dst + have * frame, srcstream::silence_byte(setup_.out_format), (frames - have) * frame);
    short_frames_ += frames - have;
    fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(have * frame));
}

// Equal periods in one format: each input frame is the output frame, bytes as they are.
void PeriodConverter::copy(const void *in, uint32_t in_frames, void *out, uint32_t out_frames)
{
    const size_t frame = out_frame_bytes();
    const size_t have = failure_ == 0 ? std::min(in_frames, out_frames) : 0;
    uint8_t *dst = static_cast<uint8_t *>(out);
    std::memcpy(dst, in, have * frame);
    std::memset(dst + have * frame, srcstream::silence_byte(setup_.out_format), (out_frames - have) * frame);
    short_frames_ += out_frames - have;
    spare_ = std::min(spare_, static_cast<int64_t>(have) - static_cast<int64_t>(out_frames));
}

void PeriodConverter::convert(const void *in, uint32_t in_frames, void *out, uint32_t out_frames)
{
    if (!open_) return;
    if (pass_through_) {
        copy(in, in_frames, out, out_frames);
        return;
    }
    if (failure_ == 0 && in_frames > 0) {
        try {
            const int32_t rc = stream_.process(in, in_frames, fifo_);
            if (rc != SRC_OK) failure_ = rc;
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
