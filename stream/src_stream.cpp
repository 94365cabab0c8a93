// Streaming layer: blocks of the library from input of any length, latency removal.
//
// A Stream is a chain of stages, each one library instance with the input it has not
// converted yet: one stage, or two for an alias-safe cascade. The output of stage i is
// the input of stage i + 1, and the last stage's output, reduced to 16 bits with dither
// where that applies, is the raw stream; it goes through the alignment, which drops the
// first latency_frames() frames and caps the total at the aligned length of the input
// seen so far. Everything that decides the output bytes (block boundaries, padding, the
// cap, the schedule corrections, the dither sequence) depends only on the frames received
// so far, never on how they were split into calls.
#include "src_stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "src_zel_internal.h"

namespace srcstream {

namespace {

int32_t in_sample_bytes(int32_t width)
{
    return width == 8 ? 1 : (width == 16 ? 2 : 4);
}

int32_t out_sample_bytes(int32_t width, bool pack24)
{
    return width == 16 ? 2 : (pack24 ? 3 : 4);
}

bool is_format(Format f)
{
    return static_cast<uint32_t>(f) <= static_cast<uint32_t>(Format::f64);
}

bool is_float(Format f) { return f == Format::f32 || f == Format::f64; }

// Bits of resolution a format carries (float: more than any integer output).
int32_t resolution_bits(Format f)
{
    switch (f) {
    case Format::u8:  return 8;
    case Format::s16: return 16;
    case Format::s32: return 32;
    case Format::f32:
    case Format::f64: return 53;
    default:          return 24;
    }
}

constexpr int64_t kBlockSpan = int64_t{1} << 24;   // one block in schedule positions

// The exact distance between the polyphase instants of `path`: num / den grains of `grain`
// positions, the smallest difference of positions that the polyphase stage reads.
struct ExactStep {
    int64_t num, den, grain;
};

ExactStep exact_step(int16_t path, int32_t in_rate, int32_t out_rate)
{
    const int64_t grain = int64_t{1} << srcfx::position_shift(path);
    // The polyphase rate R = out / 2 (x2 output-side filter), out, or 2 * out (/2 filter).
    const int32_t out_stage = srcfx::output_stage(path);
    return {(int64_t{in_rate} << 24) * (out_stage == srcfx::kOutputUp2 ? 2 : 1),
            int64_t{out_rate} * SRC_BLOCK_LEN * (out_stage == srcfx::kOutputDown2 ? 2 : 1) * grain, grain};
}

// Whether the schedule of a polyphase instance can follow the exact rate (see ExactSchedule):
// a block holds the library's step_count instants or one more, so step_count + 1 exact steps
// must reach a block's end, and, with an output-side filter, step_count must fit in a block.
// Whether every block can hold the instants of a step of `num` / den grains: the library
// makes `count` of them or one more, and with an output-side filter (`filled` false) all are
// kept.
bool block_holds_step(int64_t count, int64_t num, int64_t grain, int64_t den, bool filled)
{
    const int64_t block = kBlockSpan * den;
    return (count + 1) * num * grain >= block && (filled || count * num * grain <= block);
}

bool exact_rate_fits(int16_t path, int32_t in_rate, int32_t out_rate)
{
    int32_t table_size = 0, list_size = 0;
    if (!srcfx::runs_polyphase(path) ||
        src_dsl_buffersize_calc(SRC_BLOCK_LEN, in_rate, out_rate, path, &table_size, &list_size) != SRC_OK) {
        return false;
    }
    const int64_t count = table_size - 4;   // the sizes are step_count + 4
    const ExactStep e = exact_step(path, in_rate, out_rate);
    return block_holds_step(count, e.num, e.grain, e.den, srcfx::output_stage(path) == srcfx::kOutputNone);
}

// Delay of the standard chain of `path`, in output frames, from the delays of its filters.
// `exact_rate`: the polyphase stage runs at its exact rate (an odd output rate's half is
// not truncated).
// Every filter runs the 77-tap prototype, centred on its 39th tap: 38 samples at its own
// input rate, which for the x2 filters is 19 input samples. The polyphase stage adds 5
// stage-rate samples (its kernel spans the 10 carried samples plus the new ones), and its
// first output instant lies one step into the stream, so the output frame m of a
// polyphase path stands for the stage instant (m + 1) * step - 5. In input frames, with
// r = out_rate / in_rate and R the polyphase rate:
//   x2 in (19 + 5/2), x1 in (38 + 5), /2 in (38 + 2 * 5), minus one output period;
//   x2 out adds 18 polyphase periods (19 minus the period of the first instant), and
//   /2 out 18.5 output periods (its 38 polyphase periods of 1 / (2 * out_rate) minus
//   the first instant's one).
double chain_latency(int16_t path, int32_t in_rate, int32_t out_rate, bool exact_rate)
{
    const double r = static_cast<double>(out_rate) / in_rate;
    switch (path) {
    case SRC_PATH_UP2_POLY_UP2: {
        // The library's schedule truncates the halved rate.
        const double poly_rate = exact_rate ? out_rate / 2.0 : static_cast<double>(out_rate / 2);
        return 18.0 * out_rate / poly_rate + 21.5 * r;
    }
    case SRC_PATH_UP2_POLY:         return 21.5 * r - 1.0;
    case SRC_PATH_PRE_POLY:         return 43.0 * r - 1.0;
    case SRC_PATH_PRE_POLY_DOWN2:   return 43.0 * r + 18.5;
    case SRC_PATH_DOWN2_POLY_DOWN2: return 48.0 * r + 18.5;
    case SRC_PATH_UP2_ONLY:         return 38.0;   // 19 input frames at twice the rate
    case SRC_PATH_COPY:             return 0.0;
    case SRC_PATH_DOWN2_ONLY:       return 19.0;   // 38 input frames at half the rate
    default:                        return 0.0;
    }
}

// Highest input rate of the alias-safe cascade through twice the output rate.
constexpr int32_t kCheapCascadeMaxRate = 96000;

struct StageConfig {
    int32_t in_rate;
    int32_t out_rate;
    int32_t channels;
    int32_t in_width;
    int32_t out_width;
    bool pack24;
    bool fast;
    int32_t frame_len;   // fast mode; standard mode uses SRC_BLOCK_LEN
    bool exact_rate;     // standard mode: correct the schedule between blocks
};

// Keeps the output instants of one instance's schedule on the exact progression. The
// library steps by in * 2^24 / R / 128 rounded down (R the polyphase rate), so on its own
// its instants fall behind the exact ones (num / den of a position apart) by a fraction of
// a position per instant. Before each block this rewrites the schedule's step table with
// the exact instants of the block and sets the carry to -step, the lower end of the range
// [-step, 0) that the library keeps it in; the block's positions are then table + carry.
// Each instant is rounded to the grain the polyphase stage reads, up with the probability
// of its fraction (a seeded generator, so runs repeat): unbiased, within one grain of the
// exact instant, and the rounding error is a faint noise. Rounding to the nearest grain
// instead repeats its error with the ratio of the rates, side bands of -110 dB around a
// loud tone near 20 kHz; correcting the carry alone leaves the drift inside each block,
// a sawtooth of the timing at the block rate with side bands up to -95 dBFS. The library's
// own step still decides whether one more instant fits at the block's end; that one lies
// within about two grains of its exact instant.
// A block holds step_count or step_count + 1 instants, so its first exact instant must lie
// below one exact step: from further on, fewer than step_count exact instants fall into it.
// Where a block takes a whole number of exact steps (2:3, 4:3, 8:7 ...) the first instant of
// every block stays where the first block's was, so a first instant beyond one step would put
// one instant of every block in the wrong place for ever. The progression therefore starts
// whole steps early, and the stage drops the outputs of those steps (the filters' silence
// before the stream); the /2 output-side filter keeps every other polyphase output, so after
// an odd number of early steps it is set to keep the other parity. Where step_count exact
// steps pass a block's end (the library's step, rounded down, just fits step_count times), a
// block can hold fewer exact instants than the library makes: without an output-side filter
// the positions left over are written at the block's end and their outputs dropped; with one
// they would enter its history, so there (and where step_count + 1 exact steps fall short of
// a block) the library's own schedule runs, at its own rate (exact_rate_fits).
class ExactSchedule {
public:
    // `delay`: positions by which every instant comes later than one exact step per output,
    // to make the whole conversion's delay a whole number of output frames.
    void start(int16_t path, int32_t in_rate, int32_t out_rate, src_state *st, double delay)
    {
        dsl_ = nullptr;
        src_dsl_ctx *dsl = st != nullptr ? &st->dsl : nullptr;
        lead_frames_ = 0;
        if (!srcfx::runs_polyphase(path) || dsl == nullptr || dsl->step <= 0 || dsl->step_table == nullptr) return;
        dsl_ = dsl;
        // Positions are chosen in grains, so that the polyphase stage reads them as chosen.
        const ExactStep e = exact_step(path, in_rate, out_rate);
        const int64_t num = e.num;
        grain_ = e.grain;
        den_ = e.den;
        num_ = num;
        set_step(num);
        fill_ = srcfx::output_stage(path) == srcfx::kOutputNone;
        // The first instant: one exact step into the stream, plus the delay in whole grains
        // (so that a step of whole positions keeps every instant on one, with no rounding
        // at all), and never before the block's start; then below one step (see above).
        int64_t first = std::max<int64_t>(num + std::llround(delay / grain_) * den_, 0);
        int64_t early = 0;
        for (; first >= num; first -= num) ++early;
        if (srcfx::output_stage(path) == srcfx::kOutputUp2) {
            lead_frames_ = 2 * early;
        } else if (srcfx::output_stage(path) == srcfx::kOutputDown2) {
            // The /2 filter keeps the polyphase outputs of one parity, from init the even ones;
            // after an odd number of early steps the intended outputs are the odd ones.
            lead_frames_ = early / 2;
            st->post.parity = static_cast<int16_t>(early % 2);
        } else {
            lead_frames_ = early;
        }
        at_ = first / den_;
        rem_ = first % den_;
        noise_ = 0x9E3779B9u;
    }

    // Before a block: its exact instants into the step table.
    void before_block()
    {
        if (dsl_ == nullptr) return;
        write_idx_ = dsl_->write_idx;
        filled_ = 0;
        const int32_t step = dsl_->step;
        for (int32_t k = 0; k < dsl_->step_count; ++k) {
            if (fill_ && at_ * grain_ >= kBlockSpan) {
                // The next exact instant belongs to the next block. The block's last position
                // also keeps the library from adding one.
                dsl_->step_table[k] = static_cast<int32_t>(kBlockSpan - 1) + step;
                ++filled_;
                continue;
            }
            // Up with the probability of the fraction: unbiased, and the rounding error is noise
            // rather than a pattern that repeats with the ratio of the rates.
            noise_ ^= noise_ << 13;
            noise_ ^= noise_ >> 17;
            noise_ ^= noise_ << 5;
            const int64_t threshold = static_cast<int64_t>((uint64_t{noise_} * static_cast<uint32_t>(den_)) >> 32);
            const int64_t position = (at_ + (rem_ > threshold ? 1 : 0)) * grain_;
            dsl_->step_table[k] = static_cast<int32_t>(std::clamp<int64_t>(position, 0, kBlockSpan - 1)) + step;
            advance();
        }
        dsl_->carry = -step;
    }

    bool active() const { return dsl_ != nullptr; }
    // The nominal step, in 1 / den of a grain.
    int64_t nominal_step() const { return num_; }
    // Whether every block can hold the instants of a step of `num` / den grains.
    bool step_fits(int64_t num) const
    {
        return dsl_ != nullptr && num > 0 && block_holds_step(dsl_->step_count, num, grain_, den_, fill_);
    }
    // From the instant after the next one on, the instants lie `num` / den grains apart.
    void set_step(int64_t num)
    {
        whole_ = num / den_;
        part_ = num % den_;
    }
    // Leading output frames that stand for the steps the progression starts early.
    int64_t lead_frames() const { return lead_frames_; }
    // After a block: its output frames at the positions left over, the last ones it wrote.
    int32_t filled_frames() const { return filled_; }

    // After a block: the exact instant of the next output, relative to the next block.
    void after_block()
    {
        if (dsl_ == nullptr) return;
        const int32_t made = (dsl_->write_idx - write_idx_ + dsl_->list_size) % dsl_->list_size;
        if (made > dsl_->step_count) advance();
        at_ -= kBlockSpan / grain_;
    }

private:
    void advance()
    {
        at_ += whole_;
        rem_ += part_;
        if (rem_ >= den_) {
            rem_ -= den_;
            ++at_;
        }
    }

    src_dsl_ctx *dsl_ = nullptr;
    int64_t grain_ = 1;   // positions the polyphase stage tells apart
    int64_t den_ = 1;     // below 2^32: at most 192000 * 128 * 2 * 4
    int64_t num_ = 0;     // the exact step of the nominal ratio, in 1 / den of a grain
    int64_t whole_ = 0;   // the exact step num / den: whole grains
    int64_t part_ = 0;    // and the remainder, in 1 / den of a grain
    int64_t at_ = 0;      // the next exact instant relative to the block: whole grains
    int64_t rem_ = 0;     // and 1 / den of a grain, in [0, den)
    uint32_t noise_ = 0x9E3779B9u;   // xorshift state of the rounding
    int32_t write_idx_ = 0;
    int64_t lead_frames_ = 0;
    bool fill_ = false;   // no output-side filter: left-over positions filled and dropped
    int32_t filled_ = 0;
};

// One library instance: its table and blocks, and the input frames of the block that is
// not complete yet.
class Stage {
public:
    int32_t open(const StageConfig &c);
    int32_t restart();
    // With the exact rate: every instant `delay` positions later from the next restart on.
    // False where this instance has no schedule to move.
    bool delay_schedule(double delay)
    {
        delay_ = delay;
        return exact_.active();
    }

    // With the exact rate: the instants after the next one lie the nominal step divided by
    // `factor` apart, so that the output frames per input frame are the rates' ratio times
    // `factor`. False, changing nothing, where this instance has no schedule to rewrite or
    // its blocks cannot hold the instants of that step. The next restart returns to 1.
    bool scale_ratio(double factor)
    {
        if (!exact_.active()) return false;
        const int64_t num = std::llround(static_cast<double>(exact_.nominal_step()) / factor);
        if (!exact_.step_fits(num)) return false;
        exact_.set_step(num);
        return true;
    }

    // Converts every block that `frames` more input frames complete; appends the output.
    int32_t push(const uint8_t *in, int64_t frames, std::vector<uint8_t> &out);
    // Completes the waiting block with silence (or converts a whole block of silence when
    // none is waiting) and appends its whole output.
    int32_t push_silence(std::vector<uint8_t> &out);
    // Ends the stream the library's way: the waiting frames, padded with silence, as one
    // short block whose output is cut to the frames that the real input accounts for.
    int32_t finish(std::vector<uint8_t> &out);

    int32_t in_frame_bytes() const { return in_bytes_; }
    int32_t out_frame_bytes() const { return out_bytes_; }
    int16_t path() const { return path_; }
    const StageConfig &config() const { return cfg_; }
    double latency() const
    {
        return cfg_.fast ? static_cast<double>(cfg_.out_rate) / cfg_.in_rate
                         : chain_latency(path_, cfg_.in_rate, cfg_.out_rate, cfg_.exact_rate);
    }

private:
    int32_t mode() const { return cfg_.fast ? SRC_MODE_FAST : 0; }
    int64_t waiting() const { return static_cast<int64_t>(pending_.size()) / in_bytes_; }
    // One library call on block_frames_ frames at `block`; the result lies in result_.
    int32_t run(const uint8_t *block, int32_t &bytes);
    // run(), then the whole output appended to `out`.
    int32_t run_and_append(const uint8_t *block, std::vector<uint8_t> &out);
    void pad_pending();
    // Appends the first `frames` frames of result_, less those still to drop.
    void append_result(int64_t frames, std::vector<uint8_t> &out);

    StageConfig cfg_{};
    src_mem_table table_{};
    std::unique_ptr<uint8_t[]> blocks_[SRC_MAX_BLOCKS];
    std::vector<uint8_t> pending_;   // fewer than block_frames_ frames
    std::vector<uint8_t> result_;    // out_buf_size bytes
    int32_t block_frames_ = 0;
    int32_t in_bytes_ = 0;
    int32_t out_bytes_ = 0;
    int16_t path_ = kFastPath;
    ExactSchedule exact_;
    double delay_ = 0.0;             // of the exact schedule, in positions
    int64_t real_frames_ = 0;        // input frames received (padding excluded)
    int64_t made_frames_ = 0;        // output frames handed on
    int64_t drop_left_ = 0;          // leading output frames still to drop
};

// The checks of Stream::open on one conversion, in their order; on success `table`
// holds the block list of an instance for c.
int32_t check(const StageConfig &c, src_mem_table &table)
{
    table = src_mem_table{};
    table.frame_len = c.fast ? c.frame_len : SRC_BLOCK_LEN;
    const int32_t rc = src_query_zel_mem(&table, c.in_rate, c.out_rate, c.channels, c.in_width, c.out_width,
                                         c.pack24 ? 1 : 0, c.fast ? SRC_MODE_FAST : 0);
    if (rc != SRC_OK) return rc;
    // The library stores the input width unchecked and reports a bad one only when the
    // first block is converted, and a bad output width only after clearing the blocks.
    if (c.in_width != 8 && c.in_width != 16 && c.in_width != 24) return SRC_ERR_WIDTH;
    if (c.out_width != 16 && c.out_width != 24) return SRC_ERR_WIDTH;
    if (c.fast && !(c.frame_len >= SRC_MIN_FRAME_LEN && c.frame_len <= SRC_MAX_FRAME_LEN)) {
        return SRC_ERR_FRAME_LEN;
    }
    return SRC_OK;
}

// ---- the plan of a configuration: instances, edges, gain, delay -----------------------

constexpr double kPi = 3.14159265358979323846;

// Response at f Hz of the 77-tap prototype run at `rate`, as every input-side and
// output-side filter runs it (its Q31 taps summed at twice their value): 0.98752 at DC.
double prototype_gain(double f, double rate)
{
    double re = 0, im = 0;
    for (int k = 0; k < 77; ++k) {
        const double c = src_up2_prefilter_coef_39[k <= 38 ? k : 76 - k] / 4294967296.0;
        re += c * std::cos(2 * kPi * f * k / rate);
        im -= c * std::sin(2 * kPi * f * k / rate);
    }
    return 2 * std::hypot(re, im);
}

// Mean response of the polyphase stage reading at `rate`: the transform of its prototype,
// 256 points per sample at that rate, scaled as the stage scales (8 / 2^32 per product):
// 0.99152 at DC.
double polyphase_gain(double f, double rate)
{
    double sum = 0;
    for (int n = -1280; n <= 1280; ++n) {
        sum += src_polyphase_coef[n < 0 ? -n : n] * std::cos(2 * kPi * f / rate * n / 256.0);
    }
    return 8 * sum / (256 * 4294967296.0);
}

// Gain at f Hz of one instance's filters, each at the rate it runs at.
double instance_gain(int16_t path, double in, double out, double f)
{
    switch (path) {
    case SRC_PATH_UP2_POLY_UP2:
        return prototype_gain(f, 2 * in) * polyphase_gain(f, 2 * in) * prototype_gain(f, out);
    case SRC_PATH_UP2_POLY:         return prototype_gain(f, 2 * in) * polyphase_gain(f, 2 * in);
    case SRC_PATH_PRE_POLY:         return prototype_gain(f, in) * polyphase_gain(f, in);
    case SRC_PATH_PRE_POLY_DOWN2:   return prototype_gain(f, in) * polyphase_gain(f, in) * prototype_gain(f, 2 * out);
    case SRC_PATH_DOWN2_POLY_DOWN2:
        return prototype_gain(f, in) * polyphase_gain(f, in / 2) * prototype_gain(f, 2 * out);
    case SRC_PATH_UP2_ONLY:         return prototype_gain(f, out);
    case SRC_PATH_DOWN2_ONLY:       return prototype_gain(f, in);
    default:                        return 1.0;   // copy
    }
}

// The frequency at which the default mode makes the chain's gain unity.
constexpr double kLevelHz = 1000.0;

// How a configuration runs: its instances, what its edges convert, and its scaling.
struct Plan {
    std::vector<StageConfig> stages;
    std::vector<int16_t> paths;   // of each instance, kFastPath in fast mode
    bool native_in = false;       // the input goes to the library as it is (u8, s16, no gain)
    // The gain (the user's, and outside device mode the inverse of the chain's at kLevelHz)
    // is split so that nothing clips that need not: an attenuation scales the input (so
    // the filters' overshoot fits), an amplification scales the library's 24-bit output
    // words (so only what the output cannot hold clips, and counts as output clipping).
    double in_scale = 1.0;        // input value * in_scale = 24-bit word (before rounding)
    double out_scale = 1.0;       // on the library's output words (float output: before
                                  // the 2^(headroom_bits - 23) of its conversion)
    int32_t reduce_shift = 0;     // the last instance's 24-bit words reduced by this many bits
                                  // (8: to s16, 16: to u8), 0: taken as they are
    bool dither = false;          // that reduction dithered
    bool pack_words = false;      // s24_3 output packed here from scaled words
    Format raw = Format::s16;     // what the last instance (and the output edge) gives
    int32_t headroom_bits = 0;    // float output: the input scaled down by 2^-bits, undone after
    double chain_gain = 1.0;      // of every instance's filters at kLevelHz (1 in fast mode)
};

// Library width of a format at the input edge (8 and 16 only where the input goes as it is).
int32_t library_in_width(Format f, bool native)
{
    if (!is_format(f)) return 0;
    if (native) return f == Format::u8 ? 8 : 16;
    return 24;
}

// The checks of Stream::open on the whole conversion, then its plan.
int32_t make_plan(const Config &config, Plan &plan)
{
    plan = Plan{};
    const bool exact = !config.device && config.exact_rate;
    const Format in = config.in_format, out = config.out_format;
    const bool valid = is_format(in) && is_format(out);
    // The output edge: u8 always, and dithered s16, from the library's 24-bit words.
    plan.dither = valid && !config.device && config.dither && (out == Format::u8 || out == Format::s16) &&
                  resolution_bits(in) > resolution_bits(out);
    // The raw stream: u8 and s16 as they are output, every wider format as 24-bit words
    // (packed where the output is packed).
    plan.raw = out == Format::u8 || out == Format::s16 || out == Format::s24_3 ? out : Format::s24_32;
    // The library's own output where no scaling follows it; settled below once the gain is.
    const int32_t lib_out_width = valid ? (out == Format::s16 && !plan.dither ? 16 : 24) : 0;
    const bool lib_pack = out == Format::s24_3;
    plan.headroom_bits = is_float(out) ? (is_float(in) ? 2 : 1) : 0;
    // Width 24 for the first check; the real input width is known once the gain is.
    const StageConfig whole{config.in_rate, config.out_rate, config.channels, library_in_width(in, false), lib_out_width,
                            lib_pack,       config.fast,     config.fast_frame_len, exact};
    // The whole conversion is checked as one instance first, so that a cascade reports
    // every bad argument with the code and in the order of the single chain.
    src_mem_table probe;
    int32_t rc = check(whole, probe);
    if (rc != SRC_OK) return rc;
    if (!std::isfinite(config.gain_db) || std::fabs(config.gain_db) > kMaxGainDb) return kErrGain;
    if (!config.device && config.alias_safe && !config.fast && Stream::chain_aliases(config.in_rate, config.out_rate)) {
        // Two instances, with 24-bit words between them so that the intermediate rounding lies far
        // below a 16-bit output's (a peak that the filters lift beyond full scale is clamped there
        // already, where the single chain clamps only at its output); the second ends in the /2
        // output-side filter or, above 96000 Hz, in a filter tied to its own input rate of 192000 Hz.
        // Up to 96000 Hz: in -> 2 * out through path 1, then the /2 filter alone (path 14). Against
        // in -> 2 * in (path 12) -> out (path 6) it has the same worst alias, less droop, less delay
        // and a lower cost, for it does not repeat the x2 input-side filter in the second instance.
        // Above 96000 Hz: in -> 192000 (path 1), then path 6 (out below 96000 Hz), 14 (96000 Hz) or
        // 5 (above, where the x1 input-side filter at 192000 Hz cuts below 48000 Hz, so below the
        // output's Nyquist frequency); there in -> 2 * out -> out aliases more, and does not exist
        // for out above 96000 Hz. The measurements of every cascade: report/alias_safe.md.
        const int32_t mid = config.in_rate <= kCheapCascadeMaxRate ? 2 * config.out_rate : int32_t{SRC_MAX_RATE};
        plan.stages.push_back({config.in_rate, mid, config.channels, 24, 24, false, false, SRC_BLOCK_LEN, exact});
        plan.stages.push_back({mid, config.out_rate, config.channels, 24, lib_out_width, lib_pack, false,
                               SRC_BLOCK_LEN, exact});
    } else {
        plan.stages.push_back(whole);
    }
    for (StageConfig &st : plan.stages) {
        int16_t path = kFastPath;
        if (!st.fast) src_proctypedef(st.in_rate, st.out_rate, &path);
        plan.paths.push_back(path);
        st.exact_rate = st.exact_rate && exact_rate_fits(path, st.in_rate, st.out_rate);
        if (!st.fast) plan.chain_gain *= instance_gain(path, st.in_rate, st.out_rate, kLevelHz);
    }
    const double correction = config.device ? 1.0 : 1.0 / plan.chain_gain;
    const double gain = std::pow(10.0, config.gain_db / 20.0) * correction;
    plan.in_scale = std::min(gain, 1.0) * std::ldexp(1.0, -plan.headroom_bits);
    plan.out_scale = std::max(gain, 1.0);
    plan.native_in = (in == Format::u8 || in == Format::s16) && plan.in_scale == 1.0;
    plan.stages.front().in_width = library_in_width(in, plan.native_in);
    // Scaled integer output takes the library's 24-bit words and packs or reduces them here.
    if (plan.out_scale != 1.0 && !is_float(out)) {
        plan.stages.back().out_width = valid ? 24 : 0;
        plan.stages.back().pack24 = false;
        plan.pack_words = out == Format::s24_3;
    }
    plan.reduce_shift = out == Format::u8 ? 16 : (plan.dither || (out == Format::s16 && plan.out_scale != 1.0) ? 8 : 0);
    return SRC_OK;
}

// Delay of a plan in output frames: each instance's delay, in its own output frames,
// counts in the final output's frames scaled by the rates after it; with the exact rate
// on a polyphase first instance, rounded to whole frames (the first instance's instants
// move by the fraction, see Stream::open). `raw`: the delay before that rounding.
double plan_delay(const Plan &plan, double *raw = nullptr)
{
    double total = 0;
    const double final_rate = plan.stages.back().out_rate;
    for (size_t i = 0; i < plan.stages.size(); ++i) {
        const StageConfig &c = plan.stages[i];
        const double own = c.fast ? static_cast<double>(c.out_rate) / c.in_rate
                                  : chain_latency(plan.paths[i], c.in_rate, c.out_rate, c.exact_rate);
        total += own * final_rate / c.out_rate;
    }
    if (raw != nullptr) *raw = total;
    const StageConfig &first = plan.stages.front();
    return first.exact_rate && !first.fast && srcfx::runs_polyphase(plan.paths.front()) ? std::floor(total + 0.5) : total;
}

int32_t Stage::open(const StageConfig &c)
{
    cfg_ = c;
    block_frames_ = c.fast ? c.frame_len : SRC_BLOCK_LEN;
    const int32_t rc = check(c, table_);
    if (rc != SRC_OK) return rc;
    // The library aligns what it places in a block, so a block is just its queried size.
    for (int i = 0; i < table_.num_blocks; ++i) {
        const size_t size = static_cast<size_t>(table_.blocks[i].size);
        blocks_[i].reset(new (std::nothrow) uint8_t[size]);
        if (!blocks_[i]) return SRC_ERR_NULL;
        table_.blocks[i].base = blocks_[i].get();
    }
    in_bytes_ = in_sample_bytes(c.in_width) * c.channels;
    out_bytes_ = out_sample_bytes(c.out_width, c.pack24) * c.channels;
    path_ = kFastPath;
    if (!c.fast) src_proctypedef(c.in_rate, c.out_rate, &path_);
    return restart();
}

int32_t Stage::restart()
{
    pending_.clear();
    pending_.reserve(static_cast<size_t>(block_frames_) * in_bytes_);
    real_frames_ = 0;
    made_frames_ = 0;
    table_.frame_len = block_frames_;
    const int32_t rc = src_zel_init(&table_, cfg_.in_rate, cfg_.out_rate, cfg_.channels, cfg_.in_width,
                                    cfg_.out_width, cfg_.pack24 ? 1 : 0, mode());
    if (rc != SRC_OK) return rc;
    result_.assign(static_cast<size_t>(table_.out_buf_size), 0);
    src_state *st = cfg_.exact_rate && !cfg_.fast ? table_.state : nullptr;
    exact_.start(path_, cfg_.in_rate, cfg_.out_rate, st, delay_);
    drop_left_ = exact_.lead_frames();
    return SRC_OK;
}

int32_t Stage::run(const uint8_t *block, int32_t &bytes)
{
    exact_.before_block();
    const int32_t rc = src_zel_process(&table_, block, result_.data());
    if (rc != SRC_OK) return rc;
    exact_.after_block();
    // A count beyond the buffer, or not of whole frames, would mean the library broke
    // its own contract; nothing of it is handed on.
    bytes = table_.out_bytes;
    if (bytes < 0 || bytes > table_.out_buf_size) return SRC_ERR_STATE;
    // The filled positions' frames end the block; a short final block may lack them already.
    if (exact_.filled_frames() > 0) {
        bytes = std::min(bytes, (table_.state->blk_len - exact_.filled_frames()) * out_bytes_);
    }
    return SRC_OK;
}

int32_t Stage::run_and_append(const uint8_t *block, std::vector<uint8_t> &out)
{
    int32_t bytes = 0;
    const int32_t rc = run(block, bytes);
    pending_.clear();
    if (rc != SRC_OK) return rc;
    if (bytes % out_bytes_ != 0) return SRC_ERR_STATE;
    append_result(bytes / out_bytes_, out);
    return SRC_OK;
}

void Stage::append_result(int64_t frames, std::vector<uint8_t> &out)
{
    const int64_t drop = std::min(drop_left_, frames);
    drop_left_ -= drop;
    out.insert(out.end(), result_.begin() + drop * out_bytes_, result_.begin() + frames * out_bytes_);
    made_frames_ += frames - drop;
}

int32_t Stage::push(const uint8_t *in, int64_t frames, std::vector<uint8_t> &out)
{
    const size_t block_bytes = static_cast<size_t>(block_frames_) * in_bytes_;
    while (frames > 0) {
        const uint8_t *block;
        int64_t take;
        if (pending_.empty() && frames >= block_frames_) {
            // A whole block in the caller's input: convert it where it lies.
            block = in;
            take = block_frames_;
        } else {
            take = std::min<int64_t>(frames, block_frames_ - waiting());
            pending_.insert(pending_.end(), in, in + take * in_bytes_);
            block = pending_.size() == block_bytes ? pending_.data() : nullptr;
        }
        in += take * in_bytes_;
        frames -= take;
        real_frames_ += take;
        if (block == nullptr) break;
        const int32_t rc = run_and_append(block, out);
        if (rc != SRC_OK) return rc;
    }
    return SRC_OK;
}

void Stage::pad_pending()
{
    // Silence: the unsigned midpoint for 8-bit input, zero words otherwise.
    const uint8_t silence = cfg_.in_width == 8 ? 0x80 : 0x00;
    pending_.resize(static_cast<size_t>(block_frames_) * in_bytes_, silence);
}

int32_t Stage::push_silence(std::vector<uint8_t> &out)
{
    pad_pending();
    return run_and_append(pending_.data(), out);
}

int32_t Stage::finish(std::vector<uint8_t> &out)
{
    const int64_t real = waiting();
    if (real == 0) return SRC_OK;
    pad_pending();
    // Standard mode: the table's frame length, lowered to the real frames for this one
    // call, scales the byte count; the library truncates bytes, not frames.
    if (!cfg_.fast) table_.frame_len = static_cast<int32_t>(real);
    int32_t bytes = 0;
    const int32_t rc = run(pending_.data(), bytes);
    table_.frame_len = block_frames_;
    pending_.clear();
    if (rc != SRC_OK) return rc;
    int64_t frames = bytes / out_bytes_;
    if (cfg_.fast) {
        // The fast path writes every frame due up to the newest frame consumed: after n
        // input frames floor(n * out / in) + 1 in all. The padding's frames are not kept.
        const int64_t due = real_frames_ * cfg_.out_rate / cfg_.in_rate + 1;
        frames = std::clamp<int64_t>(due - made_frames_, 0, frames);
    }
    append_result(frames, out);
    return SRC_OK;
}

// Triangular noise of +-1 step of the reduced output in 24-bit units (a step of 2^shift,
// shift 8 or 16): the difference of two independent uniform values of `shift` bits, from a
// xorshift generator (one 32-bit draw per sample).
class Tpdf {
public:
    void seed(uint32_t s) { state_ = s != 0 ? s : 0x2545F491u; }
    int32_t next(int32_t shift)
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        const uint32_t mask = (uint32_t{1} << shift) - 1;
        return static_cast<int32_t>(state_ >> (32 - shift)) - static_cast<int32_t>((state_ >> (32 - 2 * shift)) & mask);
    }

private:
    uint32_t state_ = 0x2545F491u;
};

// v rounded to the nearest integer, halves away from zero: a truncating conversion, where
// nearbyint() is a library call on the baseline x86-64 and ARMv6 targets. |v| < 2^62.
inline double round_half_away(double v)
{
    return static_cast<double>(static_cast<int64_t>(v + (v < 0 ? -0.5 : 0.5)));
}

// One 24-bit word scaled, rounded and clipped to the 24-bit range.
inline int32_t scaled_word(int32_t w, double scale)
{
    return static_cast<int32_t>(round_half_away(std::clamp(w * scale, -8388608.0, 8388607.0)));
}

// The loop of reduce_words for one reduction, with or without dither and scaling.
template <int32_t kShift, bool kDither, bool kScaled>
void reduce_loop(const uint8_t *words, size_t n, double scale, Tpdf *tpdf, uint8_t *out)
{
    constexpr int32_t half = 1 << (kShift - 1), top = (1 << (23 - kShift)) - 1;
    for (size_t i = 0; i < n; ++i) {
        int32_t w;
        std::memcpy(&w, words + 4 * i, 4);
        if (kScaled) w = scaled_word(w, scale);
        if (kDither) w += tpdf->next(kShift);
        const int32_t v = std::clamp((w + half) >> kShift, -top - 1, top);
        if (kShift == 8) {
            const auto sample = static_cast<int16_t>(v);
            std::memcpy(out + 2 * i, &sample, 2);
        } else {
            out[i] = static_cast<uint8_t>(v + 128);
        }
    }
}

// Appends the 24-bit words of `words`, scaled by `scale` (clipped at the 24-bit range),
// reduced by `shift` bits (8: s16 samples, 16: u8 samples), rounded, with TPDF dither when
// `tpdf` is given.
void reduce_words(const std::vector<uint8_t> &words, int32_t shift, double scale, Tpdf *tpdf,
                  std::vector<uint8_t> &out)
{
    const size_t n = words.size() / 4;
    const size_t at = out.size();
    out.resize(at + (shift == 8 ? 2 : 1) * n);
    uint8_t *to = out.data() + at;
    const bool scaled = scale != 1.0;
    if (shift == 8) {
        if (tpdf != nullptr) {
            scaled ? reduce_loop<8, true, true>(words.data(), n, scale, tpdf, to)
                   : reduce_loop<8, true, false>(words.data(), n, scale, tpdf, to);
        } else {
            scaled ? reduce_loop<8, false, true>(words.data(), n, scale, tpdf, to)
                   : reduce_loop<8, false, false>(words.data(), n, scale, tpdf, to);
        }
    } else {
        if (tpdf != nullptr) {
            scaled ? reduce_loop<16, true, true>(words.data(), n, scale, tpdf, to)
                   : reduce_loop<16, true, false>(words.data(), n, scale, tpdf, to);
        } else {
            scaled ? reduce_loop<16, false, true>(words.data(), n, scale, tpdf, to)
                   : reduce_loop<16, false, false>(words.data(), n, scale, tpdf, to);
        }
    }
}

// Samples at the most negative or the most positive value of `raw` (s16, u8, s24_3 or
// 24-bit words, s24_32).
int64_t count_full_scale(const uint8_t *p, size_t bytes, Format raw)
{
    int64_t n = 0;
    switch (raw) {
    case Format::u8:
        for (size_t i = 0; i < bytes; ++i) n += p[i] == 0 || p[i] == 255;
        break;
    case Format::s16:
        for (size_t i = 0; i + 2 <= bytes; i += 2) {
            int16_t v;
            std::memcpy(&v, p + i, 2);
            n += v == INT16_MIN || v == INT16_MAX;
        }
        break;
    case Format::s24_3:
        for (size_t i = 0; i + 3 <= bytes; i += 3) {
            const uint32_t v = p[i] | uint32_t{p[i + 1]} << 8 | uint32_t{p[i + 2]} << 16;
            n += v == 0x800000u || v == 0x7FFFFFu;
        }
        break;
    default:
        for (size_t i = 0; i + 4 <= bytes; i += 4) {
            int32_t v;
            std::memcpy(&v, p + i, 4);
            n += v == -8388608 || v == 8388607;
        }
        break;
    }
    return n;
}

// Scales 24-bit words in place, rounded; what leaves the 24-bit range clips at its ends
// (and is then counted with the output's full-scale samples).
void scale_words(std::vector<uint8_t> &words, double scale)
{
    for (size_t i = 0; i + 4 <= words.size(); i += 4) {
        int32_t w;
        std::memcpy(&w, &words[i], 4);
        w = scaled_word(w, scale);
        std::memcpy(&words[i], &w, 4);
    }
}

// Appends 24-bit words in three bytes each.
void pack_words(const std::vector<uint8_t> &words, std::vector<uint8_t> &out)
{
    for (size_t i = 0; i + 4 <= words.size(); i += 4) out.insert(out.end(), &words[i], &words[i] + 3);
}

// Appends `bytes` of raw output (in the format `raw`) as `out_format`: as they are, or the
// 24-bit words as s32 (shifted up) or as float (times `float_scale`).
void convert_output(const uint8_t *p, size_t bytes, Format raw, Format out_format, double float_scale,
                    std::vector<uint8_t> &out)
{
    if (out_format == raw) {
        out.insert(out.end(), p, p + bytes);
        return;
    }
    const size_t n = bytes / 4;
    const size_t at = out.size();
    out.resize(at + n * static_cast<size_t>(bytes_per_sample(out_format)));
    const double scale = float_scale;
    for (size_t i = 0; i < n; ++i) {
        int32_t w;
        std::memcpy(&w, p + 4 * i, 4);
        if (out_format == Format::s32) {
            const uint32_t v = static_cast<uint32_t>(w) << 8;
            std::memcpy(&out[at + 4 * i], &v, 4);
        } else if (out_format == Format::f32) {
            const auto v = static_cast<float>(w * scale);
            std::memcpy(&out[at + 4 * i], &v, 4);
        } else {
            const double v = w * scale;
            std::memcpy(&out[at + 8 * i], &v, 8);
        }
    }
}

// What the input edge counts: samples clipped, NaNs, the float input's peak.
struct EdgeCounts {
    int64_t clipped = 0;
    int64_t nans = 0;
    double peak = 0;
};

// One rounded value to a 24-bit word: beyond full scale by more than the step above the
// largest word clips there and counts (+1.0 itself gives the largest word, uncounted).
inline int32_t to_word(double v, EdgeCounts &counts)
{
    // Halves to even, as an exact conversion of float samples (which land on halves often)
    // is expected to round.
    const double r = std::nearbyint(v);
    if (r > 8388608.0) {
        ++counts.clipped;
        return 8388607;
    }
    if (r < -8388608.0) {
        ++counts.clipped;
        return -8388608;
    }
    return static_cast<int32_t>(std::min(r, 8388607.0));
}

// Converts `samples` samples of `f` at `in` into the library's 24-bit words, scaled by
// `scale` (an integer sample counts as its value left-justified in 32 bits / 256, so that
// every integer format's full scale is the words' full scale).
void to_words(const uint8_t *in, size_t samples, Format f, double scale, int32_t *words, EdgeCounts &counts)
{
    const double k = scale / 256.0;
    for (size_t i = 0; i < samples; ++i) {
        int32_t x = 0;
        switch (f) {
        case Format::u8:
            x = static_cast<int32_t>(static_cast<uint32_t>(in[i] ^ 0x80) << 24);
            break;
        case Format::s16: {
            int16_t v;
            std::memcpy(&v, in + 2 * i, 2);
            x = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16);
            break;
        }
        case Format::s24_3: {
            const uint8_t *b = in + 3 * i;
            x = static_cast<int32_t>(uint32_t{b[0]} << 8 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 24);
            break;
        }
        case Format::s24_32: {
            uint32_t v;
            std::memcpy(&v, in + 4 * i, 4);
            x = static_cast<int32_t>(v << 8);
            break;
        }
        case Format::s32:
            std::memcpy(&x, in + 4 * i, 4);
            break;
        case Format::f32:
        case Format::f64: {
            double v;
            if (f == Format::f32) {
                float fv;
                std::memcpy(&fv, in + 4 * i, 4);
                v = fv;
            } else {
                std::memcpy(&v, in + 8 * i, 8);
            }
            if (std::isnan(v)) {
                ++counts.nans;
                words[i] = 0;
                continue;
            }
            counts.peak = std::max(counts.peak, std::fabs(v));
            words[i] = to_word(v * 8388608.0 * scale, counts);
            continue;
        }
        }
        // Unscaled 24-bit integers are their top 24 bits exactly; the rest round.
        words[i] = scale == 1.0 && f != Format::s32 ? x >> 8 : to_word(x * k, counts);
    }
}

}  // namespace

struct Stream::Impl {
    Config cfg{};
    Plan plan{};
    bool opened = false;
    int32_t failure = SRC_OK;         // sticky result of a failed library call
    std::vector<Stage> stages;
    std::vector<std::vector<uint8_t>> links;   // links[i]: output of stage i not yet passed on
    std::vector<uint8_t> raw;         // output of the last stage (plan.raw) not yet emitted
    std::vector<int32_t> words;       // the input edge's conversion of one piece of input
    int64_t in_frames = 0;
    int64_t out_frames = 0;
    int64_t raw_frames = 0;           // frames the last stage has produced in all
    int64_t skip_left = 0;            // leading raw frames still to drop
    int64_t skip_frames = 0;
    int64_t clipped = 0;              // full-scale samples emitted
    EdgeCounts edge;                  // of the input edge
    double latency = 0.0;             // of the plan, in output frames
    Tpdf tpdf;
    bool finished = false;            // flushed: the counters still describe that stream
    // The aligned length under a changed ratio (set_ratio_ppm): from each change on, the
    // output frames follow the input at out / in times that change's factor.
    bool ratio_moved = false;         // a factor other than 1 since open or flush
    double ratio_factor = 1.0;        // of the current span
    int64_t span_in = 0;              // input frame at which the current span began
    double span_out = 0.0;            // ideal output frames up to it

    // Output frames that the first `in` input frames stand for: the aligned length.
    double ideal_out(int64_t n) const
    {
        return span_out + static_cast<double>(n - span_in) * cfg.out_rate / cfg.in_rate * ratio_factor;
    }
    int64_t target(int64_t n) const
    {
        if (!ratio_moved) return aligned_length(n, cfg.in_rate, cfg.out_rate);
        return std::max<int64_t>(0, static_cast<int64_t>(std::floor(ideal_out(n) + 0.5)));
    }

    int32_t raw_bytes() const { return bytes_per_sample(plan.raw) * cfg.channels; }
    int32_t out_bytes() const { return bytes_per_sample(cfg.out_format) * cfg.channels; }
    int32_t in_bytes() const { return bytes_per_sample(cfg.in_format) * cfg.channels; }
    int32_t fail(int32_t rc)
    {
        if (rc != SRC_OK) failure = rc;
        return rc;
    }
    int32_t feed(const uint8_t *input, int64_t frames);
    int32_t pass_on(size_t i);
    void emit(std::vector<uint8_t> &output, int64_t limit);
    int32_t restart();
};

// Frames of input converted at the edge at a time.
constexpr int64_t kEdgeFrames = 16 * SRC_BLOCK_LEN;

// Hands `frames` caller's frames (null: silence) to the first stage, through the input
// edge, and on to the raw stream.
int32_t Stream::Impl::feed(const uint8_t *input, int64_t frames)
{
    Stage &first = stages.front();
    if (input != nullptr && plan.native_in) {
        const int32_t rc = first.push(input, frames, links.front());
        return rc != SRC_OK ? rc : pass_on(0);
    }
    while (frames > 0) {
        const int64_t n = std::min(frames, kEdgeFrames);
        const size_t samples = static_cast<size_t>(n * cfg.channels);
        const uint8_t *piece;
        if (input == nullptr) {
            // Silence in the library's input format, which is 24-bit words or the native one.
            words.assign(static_cast<size_t>(n * first.in_frame_bytes() + 3) / 4, 0);
            if (plan.native_in && cfg.in_format == Format::u8) {
                std::memset(words.data(), 0x80, static_cast<size_t>(n * first.in_frame_bytes()));
            }
            piece = reinterpret_cast<const uint8_t *>(words.data());
        } else {
            words.resize(samples);
            to_words(input, samples, cfg.in_format, plan.in_scale, words.data(), edge);
            piece = reinterpret_cast<const uint8_t *>(words.data());
            input += n * in_bytes();
        }
        int32_t rc = first.push(piece, n, links.front());
        if (rc == SRC_OK) rc = pass_on(0);
        if (rc != SRC_OK) return rc;
        frames -= n;
    }
    return SRC_OK;
}

// Hands the output waiting in links[i] to stage i + 1, and so on to the raw stream.
int32_t Stream::Impl::pass_on(size_t i)
{
    for (; i + 1 < stages.size(); ++i) {
        Stage &next = stages[i + 1];
        const int64_t frames = static_cast<int64_t>(links[i].size()) / next.in_frame_bytes();
        const int32_t rc = next.push(links[i].data(), frames, links[i + 1]);
        links[i].clear();
        if (rc != SRC_OK) return rc;
    }
    std::vector<uint8_t> &last = links.back();
    const size_t before = raw.size();
    if (plan.reduce_shift != 0) {
        reduce_words(last, plan.reduce_shift, plan.out_scale, plan.dither ? &tpdf : nullptr, raw);
    } else {
        if (plan.out_scale != 1.0 && !is_float(cfg.out_format)) scale_words(last, plan.out_scale);
        if (plan.pack_words) {
            pack_words(last, raw);
        } else {
            raw.insert(raw.end(), last.begin(), last.end());
        }
    }
    raw_frames += static_cast<int64_t>(raw.size() - before) / raw_bytes();
    last.clear();
    return SRC_OK;
}

// Appends the raw output after the frames still to drop, up to `limit` output frames in
// all (a negative limit: no cap), in the output format, and keeps the rest for later.
void Stream::Impl::emit(std::vector<uint8_t> &output, int64_t limit)
{
    const int64_t frame = raw_bytes();
    const int64_t avail = static_cast<int64_t>(raw.size()) / frame;
    const int64_t drop = std::min(skip_left, avail);
    skip_left -= drop;
    int64_t take = avail - drop;
    if (limit >= 0) take = std::clamp<int64_t>(limit - out_frames, 0, take);
    const uint8_t *first = raw.data() + drop * frame;
    const auto bytes = static_cast<size_t>(take * frame);
    const double float_scale = plan.out_scale * std::ldexp(1.0, plan.headroom_bits - 23);
    convert_output(first, bytes, plan.raw, cfg.out_format, float_scale, output);
    clipped += count_full_scale(first, bytes, plan.raw);
    raw.erase(raw.begin(), raw.begin() + (drop + take) * frame);
    out_frames += take;
}

int32_t Stream::Impl::restart()
{
    for (auto &l : links) l.clear();
    raw.clear();
    raw_frames = 0;
    skip_left = skip_frames;
    tpdf.seed(cfg.dither_seed);
    ratio_moved = false;
    ratio_factor = 1.0;
    span_in = 0;
    span_out = 0.0;
    for (Stage &s : stages) {
        const int32_t rc = s.restart();
        if (rc != SRC_OK) return rc;
    }
    return SRC_OK;
}

Stream::Stream() : impl_(std::make_unique<Impl>()) {}
Stream::~Stream() = default;
Stream::Stream(Stream &&) noexcept = default;
Stream &Stream::operator=(Stream &&) noexcept = default;

int32_t Stream::open(const Config &config)
{
    Impl &s = *impl_;
    s = Impl{};
    s.cfg = config;
    int32_t rc = make_plan(config, s.plan);
    if (rc != SRC_OK) return rc;
    s.tpdf.seed(config.dither_seed);
    s.stages.resize(s.plan.stages.size());
    for (size_t i = 0; i < s.plan.stages.size(); ++i) {
        rc = s.stages[i].open(s.plan.stages[i]);
        if (rc != SRC_OK) {
            s.stages.clear();
            return rc;
        }
    }
    s.links.resize(s.stages.size());
    // With the exact rate the first instance's instants move by the latency's fraction of a
    // frame (at most half an output frame either way), so that the delay is a whole number of
    // output frames and the aligned output falls exactly on the input's instants. One output
    // frame is in / out input frames, each 2^24 / 128 positions of the first instance.
    double raw_latency = 0;
    s.latency = plan_delay(s.plan, &raw_latency);
    const double positions = (raw_latency - s.latency) * config.in_rate / config.out_rate *
                             static_cast<double>(1 << 24) / SRC_BLOCK_LEN;
    if (s.latency != raw_latency && s.stages.front().delay_schedule(positions)) {
        rc = s.stages.front().restart();
        if (rc != SRC_OK) {
            s.stages.clear();
            return rc;
        }
    }
    s.skip_frames = config.align ? latency_frames() : 0;
    s.skip_left = s.skip_frames;
    s.opened = true;
    return SRC_OK;
}

int32_t Stream::process(const void *input, int64_t frames, std::vector<uint8_t> &output)
{
    Impl &s = *impl_;
    if (!s.opened) return SRC_ERR_STATE;
    if (s.failure != SRC_OK) return s.failure;
    if (frames < 0) return SRC_ERR_IN_COUNT;
    if (frames == 0) return SRC_OK;
    if (input == nullptr) return SRC_ERR_NULL;
    return process_silence_or(static_cast<const uint8_t *>(input), frames, output);
}

int32_t Stream::process_silence(int64_t frames, std::vector<uint8_t> &output)
{
    Impl &s = *impl_;
    if (!s.opened) return SRC_ERR_STATE;
    if (s.failure != SRC_OK) return s.failure;
    if (frames < 0) return SRC_ERR_IN_COUNT;
    if (frames == 0) return SRC_OK;
    return process_silence_or(nullptr, frames, output);
}

int32_t Stream::process_silence_or(const uint8_t *input, int64_t frames, std::vector<uint8_t> &output)
{
    Impl &s = *impl_;
    if (s.finished) {
        s.in_frames = s.out_frames = s.clipped = 0;
        s.edge = EdgeCounts{};
        s.finished = false;
    }
    const int32_t rc = s.feed(input, frames);
    if (rc != SRC_OK) return s.fail(rc);
    s.in_frames += frames;
    s.emit(output, s.cfg.align ? s.target(s.in_frames) : -1);
    return SRC_OK;
}

int32_t Stream::flush(std::vector<uint8_t> &output)
{
    Impl &s = *impl_;
    if (!s.opened) return SRC_ERR_STATE;
    if (s.failure != SRC_OK) return s.failure;
    if (s.finished) return SRC_OK;
    if (s.cfg.align) {
        // Silence through the filters until the raw stream holds the dropped frames and
        // the whole aligned length. Each block of silence yields about a block's worth of
        // output; the bound only guards against a library that stopped producing.
        const int64_t target = s.target(s.in_frames);
        const int64_t needed = s.skip_frames + target;
        for (int guard = 0; s.raw_frames < needed; ++guard) {
            if (guard > 64 + 4 * static_cast<int>(s.stages.size())) return s.fail(SRC_ERR_STATE);
            int32_t rc = s.stages.front().push_silence(s.links.front());
            if (rc == SRC_OK) rc = s.pass_on(0);
            if (rc != SRC_OK) return s.fail(rc);
        }
        s.emit(output, target);
    } else {
        for (size_t i = 0; i < s.stages.size(); ++i) {
            int32_t rc = s.stages[i].finish(s.links[i]);
            if (rc == SRC_OK) rc = s.pass_on(i);
            if (rc != SRC_OK) return s.fail(rc);
        }
        s.emit(output, -1);
    }
    s.finished = true;
    return s.fail(s.restart());
}

void Stream::reserve(int64_t frames_per_call)
{
    Impl &s = *impl_;
    if (s.stages.empty() || frames_per_call < 0) return;
    // A call's frames, and the blocks that wait in every stage before them.
    const int64_t frames = frames_per_call + 2 * SRC_BLOCK_LEN * static_cast<int64_t>(s.stages.size());
    // Output frames of a stage for `frames` input frames, a few over for its rounding and
    // a thousandth for a ratio that set_ratio_ppm moves, in samples of at most 4 bytes.
    const auto bytes_at = [&](int32_t rate) {
        const int64_t nominal = frames * rate / s.cfg.in_rate;
        return static_cast<size_t>((nominal + nominal / 1000 + 64) * 4 * s.cfg.channels);
    };
    s.words.reserve(static_cast<size_t>(std::min(frames_per_call, kEdgeFrames) * s.cfg.channels) + 1);
    for (size_t i = 0; i < s.stages.size(); ++i) s.links[i].reserve(bytes_at(s.stages[i].config().out_rate));
    // The raw stream also keeps what alignment holds back: the delay and a block.
    s.raw.reserve(bytes_at(s.cfg.out_rate) +
                  static_cast<size_t>((s.latency + SRC_BLOCK_LEN) * s.raw_bytes()));
}

int32_t Stream::set_ratio_ppm(double ppm)
{
    Impl &s = *impl_;
    if (!s.opened) return SRC_ERR_STATE;
    if (s.failure != SRC_OK) return s.failure;
    if (!std::isfinite(ppm) || std::fabs(ppm) > kMaxRatioPpm || s.cfg.fast) return kErrRatio;
    const double factor = 1.0 + ppm * 1e-6;
    if (!s.ratio_moved && factor == 1.0) return SRC_OK;
    // The first instance's schedule carries the whole conversion's ratio: in a cascade the
    // second instance converts whatever rate of frames the first hands it.
    if (!s.stages.front().scale_ratio(factor)) return kErrRatio;
    // After a flush the next stream's frames count from 0.
    const int64_t at = s.finished ? 0 : s.in_frames;
    s.span_out = s.ideal_out(at);   // until a ratio moves, the span is the whole stream at factor 1
    s.span_in = at;
    s.ratio_factor = factor;
    s.ratio_moved = true;
    return SRC_OK;
}

int64_t Stream::expected_frames_out(int64_t in_frames) const
{
    return impl_->stages.empty() ? 0 : impl_->target(in_frames);
}

const Config &Stream::config() const { return impl_->cfg; }

int32_t Stream::in_frame_bytes() const
{
    return impl_->stages.empty() ? 0 : impl_->in_bytes();
}

int32_t Stream::out_frame_bytes() const
{
    return impl_->stages.empty() ? 0 : impl_->out_bytes();
}

int16_t Stream::path() const
{
    return impl_->stages.empty() ? kFastPath : impl_->stages.front().path();
}

std::vector<StageInfo> Stream::stages() const
{
    std::vector<StageInfo> info;
    for (const Stage &st : impl_->stages) info.push_back({st.config().in_rate, st.config().out_rate, st.path()});
    return info;
}

bool Stream::dithering() const { return !impl_->stages.empty() && impl_->plan.dither; }

double Stream::latency() const
{
    return impl_->stages.empty() ? 0.0 : impl_->latency;
}

int64_t Stream::latency_frames() const
{
    return static_cast<int64_t>(std::floor(latency() + 0.5));
}

int64_t Stream::frames_in() const { return impl_->in_frames; }
int64_t Stream::frames_out() const { return impl_->out_frames; }
int64_t Stream::clipped_samples() const { return impl_->clipped; }
int64_t Stream::clipped_input_samples() const { return impl_->edge.clipped; }
int64_t Stream::nan_samples() const { return impl_->edge.nans; }
double Stream::input_peak() const { return impl_->edge.peak; }

double Stream::filter_delay(const Config &config)
{
    Plan plan;
    return make_plan(config, plan) == SRC_OK ? plan_delay(plan) : 0.0;
}

double Stream::chain_gain_db(const Config &config)
{
    Plan plan;
    return make_plan(config, plan) == SRC_OK ? 20 * std::log10(plan.chain_gain) : 0.0;
}

double Stream::max_wait(const Config &config)
{
    Plan plan;
    if (make_plan(config, plan) != SRC_OK) return 0.0;
    // An instance emits an output frame with the block that completes the input its filters
    // reach: its delay (in its own output frames) plus, on a polyphase path, the one period
    // of the polyphase stage that the delay's formula takes off for the first instant. Before
    // that block is complete up to a block of its input frames wait. Both counted in the
    // stream's input frames, summed over the instances: a bound that the rates' pattern of
    // block boundaries reaches or comes within about a frame of.
    double wait = 0;
    for (size_t i = 0; i < plan.stages.size(); ++i) {
        const StageConfig &st = plan.stages[i];
        const double to_input = static_cast<double>(config.in_rate) / st.in_rate;
        const int32_t block = st.fast ? st.frame_len : SRC_BLOCK_LEN;
        double reach = st.fast ? static_cast<double>(st.out_rate) / st.in_rate
                               : chain_latency(plan.paths[i], st.in_rate, st.out_rate, st.exact_rate);
        if (!st.fast && srcfx::runs_polyphase(plan.paths[i])) {
            const int32_t out_stage = srcfx::output_stage(plan.paths[i]);
            reach += out_stage == srcfx::kOutputUp2 ? 2.0 : (out_stage == srcfx::kOutputDown2 ? 0.5 : 1.0);
        }
        wait += block * to_input + reach * static_cast<double>(config.in_rate) / st.out_rate;
    }
    // Alignment drops whole frames: without the exact rate's shift of the instants, an output
    // frame then stands for an instant up to half a frame before its own.
    double raw = 0;
    const double delay = plan_delay(plan, &raw);
    if (config.align && delay == raw) {
        wait += std::max(0.0, std::floor(raw + 0.5) - raw) * config.in_rate / config.out_rate;
    }
    return wait;
}

int64_t Stream::aligned_length(int64_t in_frames, int32_t in_rate, int32_t out_rate)
{
    if (in_frames <= 0 || in_rate <= 0 || out_rate <= 0) return 0;
    // 2 * n * out + in stays far below 2^63 for any stream shorter than 2^44 frames.
    return (2 * in_frames * out_rate + in_rate) / (2 * static_cast<int64_t>(in_rate));
}

bool Stream::chain_aliases(int32_t in_rate, int32_t out_rate)
{
    if (in_rate < SRC_MIN_RATE || in_rate > SRC_MAX_RATE || out_rate < SRC_MIN_RATE || out_rate > SRC_MAX_RATE) {
        return false;
    }
    int16_t path = kFastPath;
    src_proctypedef(in_rate, out_rate, &path);
    return path == SRC_PATH_UP2_POLY && out_rate < in_rate;
}

int32_t bytes_per_sample(Format f)
{
    switch (f) {
    case Format::u8:     return 1;
    case Format::s16:    return 2;
    case Format::s24_3:  return 3;
    case Format::s24_32:
    case Format::s32:
    case Format::f32:    return 4;
    case Format::f64:    return 8;
    }
    return 0;
}

const char *format_name(Format f)
{
    switch (f) {
    case Format::u8:     return "U8";
    case Format::s16:    return "S16LE";
    case Format::s24_3:  return "S24_3LE";
    case Format::s24_32: return "S24_32LE";
    case Format::s32:    return "S32LE";
    case Format::f32:    return "F32LE";
    case Format::f64:    return "F64LE";
    }
    return "unknown";
}

uint8_t silence_byte(Format f) { return f == Format::u8 ? 0x80 : 0x00; }

const char *message(int32_t code)
{
    switch (code) {
    case SRC_OK:            return "success";
    case SRC_ERR_CHANNELS:  return "channel count outside 1..8";
    case SRC_ERR_IN_RATE:   return "input rate outside 8000..192000 Hz (fast mode: or input width not 8, 16 or 24)";
    case SRC_ERR_OUT_RATE:  return "output rate outside 8000..192000 Hz";
    case SRC_ERR_WIDTH:     return "sample format not supported (not one of srcstream::Format)";
    case SRC_ERR_OUT_PARAM: return "stored output rate or output width invalid";
    case SRC_ERR_FRAME_LEN: return "frame length outside 32..128";
    case SRC_ERR_NULL:      return "a required buffer is missing (or could not be allocated)";
    case SRC_ERR_STAGE_ARG: return "invalid polyphase or packing argument";
    case SRC_ERR_OUT_COUNT: return "invalid output sample count";
    case SRC_ERR_IN_COUNT:  return "negative sample count";
    case SRC_ERR_STATE:     return "inconsistent table, state or context (or a stream not opened)";
    case kErrGain:          return "gain not finite or beyond +-120 dB";
    case kErrRatio:         return "ratio change refused (beyond +-1000 ppm, not finite, or a stream without the exact rate's schedule)";
    default:                return "unknown result code";
    }
}

}  // namespace srcstream
