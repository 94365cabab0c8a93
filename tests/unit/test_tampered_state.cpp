// A state block changed after init, as a caller's own overrun into block 0 would change it:
// the process call refuses it with SRC_ERR_STATE and writes nothing (not the blocks, not the
// output, not out_bytes), or, for a field that calls carry over and that stays in its range,
// runs as usual. Every block is followed by canaries, and AddressSanitizer (asan preset)
// reports any access outside a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "instance.h"
#include "random_words.h"
#include "streams.h"

namespace {

using srctest::Config;
using srctest::Instance;
using srctest::Layout;

constexpr uint8_t kCanary = 0xA5;
constexpr int kGoodCalls = 3;

Layout guarded()
{
    Layout layout;
    layout.guard = 16;
    return layout;
}

// An instance that has run a few calls, its input for the next one and a canary-filled
// output buffer.
struct Running {
    Instance inst;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;

    explicit Running(const Config &c, const Layout &layout = guarded()) : inst(c, layout), in(srctest::input_bytes_per_call(c))
    {
        if (!inst.ready()) return;
        out.assign(static_cast<size_t>(inst.table().out_buf_size), kCanary);
        srctest::Noise noise(7);
        for (int i = 0; i < kGoodCalls; ++i) {
            srctest::fill_noise(in, c.in_width, noise, 1);
            ok = ok && inst.process(in.data(), out.data()) == SRC_OK;
        }
        out.assign(out.size(), kCanary);
    }
    bool out_untouched() const
    {
        for (uint8_t b : out) {
            if (b != kCanary) return false;
        }
        return true;
    }
    int32_t call() { return inst.process(in.data(), out.data()); }
    bool ok = true;
};

// Refused with `code` (52 unless an earlier check meets the change first) and nothing
// written.
::testing::AssertionResult refused(Running &r, int32_t code = SRC_ERR_STATE)
{
    const std::vector<unsigned char> blocks = r.inst.snapshot();
    const int32_t out_bytes_before = r.inst.table().out_bytes = -77;
    const int32_t rc = r.call();
    if (rc != code) return ::testing::AssertionFailure() << "result " << rc << ", expected " << code;
    if (r.inst.snapshot() != blocks) return ::testing::AssertionFailure() << "a block changed";
    if (!r.out_untouched()) return ::testing::AssertionFailure() << "output written";
    if (r.inst.table().out_bytes != out_bytes_before) return ::testing::AssertionFailure() << "out_bytes written";
    if (!r.inst.guards_intact()) return ::testing::AssertionFailure() << "canary past a block changed";
    return ::testing::AssertionSuccess();
}

Config standard(int32_t in_rate, int32_t out_rate, int32_t channels, int32_t in_width = 16)
{
    return Config{.in_rate = in_rate, .out_rate = out_rate, .channels = channels, .in_width = in_width};
}

Config fast(int32_t channels, int32_t in_width, int32_t frame_len = 64)
{
    return Config{.channels = channels, .in_width = in_width, .mode = SRC_MODE_FAST, .frame_len = frame_len};
}

Config packed24(int32_t in_rate, int32_t out_rate, int32_t channels)
{
    return Config{.in_rate = in_rate, .out_rate = out_rate, .channels = channels, .out_width = 24, .pack24 = 1};
}

Config fast_packed24(int32_t channels)
{
    return Config{.in_rate = 8000, .out_rate = 192000, .channels = channels, .in_width = 24, .out_width = 24,
                  .pack24 = 1, .mode = SRC_MODE_FAST, .frame_len = 128};
}

constexpr uintptr_t kTopBit = ~(~uintptr_t{0} >> 1);

// The check word stored again, as if init had stored the changed fields.
void reseal(src_state &s) { s.check_word = srcfx::state_check_word(s); }

// ---- the fields whose change reads or writes outside the blocks -----------------------------

struct FieldCase {
    const char *name;
    Config config;
    void (*change)(src_state &);
};

class TamperedField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(TamperedField, RefusedWithNothingWritten)
{
    const FieldCase &c = GetParam();
    Running r(c.config);
    ASSERT_TRUE(r.inst.ready());
    ASSERT_TRUE(r.ok);
    c.change(*r.inst.state());
    EXPECT_TRUE(refused(r));
}

const FieldCase kFieldCases[] = {
    {"ChannelsRaisedEightBitWidening", standard(44100, 48000, 2, 8), [](src_state &s) { s.channels = 8; }},
    {"ChannelsRaisedFastPath", fast(2, 16), [](src_state &s) { s.channels = 8; }},
    {"ChannelsRaisedStandard", standard(44100, 48000, 1), [](src_state &s) { s.channels = 2; }},
    {"FastFrameLengthRaised", fast(2, 16, 64), [](src_state &s) { s.frame_len = 128; }},
    {"InWidth16To24", standard(44100, 48000, 2, 16), [](src_state &s) { s.in_width = 24; }},
    {"InWidth16To8", fast(2, 16), [](src_state &s) { s.in_width = 8; }},
    {"OutWidth16To24", standard(44100, 48000, 2), [](src_state &s) { s.out_width = 24; }},
    {"Pack24Changed", fast(2, 16), [](src_state &s) { s.pack24 = 1; }},
    {"ModeToFast", standard(44100, 48000, 2), [](src_state &s) { s.mode = SRC_MODE_FAST; }},
    {"ModeToStandard", fast(2, 16), [](src_state &s) { s.mode = 0; }},
    {"Path1To5", standard(44100, 48000, 2), [](src_state &s) { s.path = 5; }},
    {"Path1To6", standard(44100, 48000, 2), [](src_state &s) { s.path = 6; }},
    {"Path1To10", standard(44100, 48000, 2), [](src_state &s) { s.path = 10; }},
    {"Path1To7", standard(44100, 48000, 2), [](src_state &s) { s.path = 7; }},
    {"Path14To12", standard(48000, 24000, 2), [](src_state &s) { s.path = 12; }},
    {"Path10To1", standard(192000, 44100, 2), [](src_state &s) { s.path = 1; }},
    {"Path10To0", standard(192000, 44100, 2), [](src_state &s) { s.path = 0; }},
    {"PreTaps40", standard(44100, 48000, 2), [](src_state &s) { s.pre.taps = 40; }},
    {"PostTaps40", standard(48000, 24000, 2), [](src_state &s) { s.post.taps = 40; }},
    {"PostTapsMax", standard(192000, 44100, 2), [](src_state &s) { s.post.taps = 32767; }},
    {"PolyCoefNum32767", standard(44100, 48000, 2), [](src_state &s) { s.poly.coef_num = 32767; }},
    {"PolyTapBufMoved", standard(44100, 48000, 2), [](src_state &s) { s.poly.tap_buf += 1; }},
    {"ScheduleWriteIndexPastList", standard(44100, 48000, 2), [](src_state &s) { s.dsl.write_idx = 143; s.dsl.read_idx = 143; }},
    {"ScheduleWriteIndexAheadOfRead", standard(44100, 48000, 2), [](src_state &s) { s.dsl.write_idx = 0; s.dsl.read_idx = 5; }},
    {"ScheduleStepCountRaised", standard(44100, 48000, 2), [](src_state &s) { s.dsl.step_count = 1000; }},
    {"ScheduleListSizeRaised", standard(44100, 48000, 2), [](src_state &s) { s.dsl.list_size = 1000; }},
    {"ScheduleStepHalved", standard(44100, 48000, 2), [](src_state &s) { s.dsl.step /= 2; }},
    {"ScheduleCarryBelowStep", standard(44100, 48000, 2), [](src_state &s) { s.dsl.carry = -s.dsl.step - 1; }},
    {"ScheduleCarryPositive", standard(44100, 48000, 2), [](src_state &s) { s.dsl.carry = 1; }},
    {"PreOutPointerMoved", standard(44100, 48000, 2), [](src_state &s) { s.pre_out[1] += 64; }},
    {"FinalOutPointerMovedPath0", standard(8000, 44100, 2), [](src_state &s) { s.final_out[0] += 1; }},
    {"PostHistoryMovedPath14", standard(48000, 24000, 2), [](src_state &s) { s.post.hist[1] -= 1; }},
    {"StagingBufferMoved", fast(2, 8), [](src_state &s) { s.in8_buf += 3; }},
    {"FastPhaseOutOfRange", fast(2, 16), [](src_state &s) { s.fast_phase = 1; }},
    {"FastSampleBeyond16Bits", fast(2, 16), [](src_state &s) { s.fast_cur[1] = INT32_MAX; }},
    {"FastPreviousSampleBeyond16Bits", fast(2, 8), [](src_state &s) { s.fast_prev[0] = INT32_MIN; }},
    {"CheckWordItself", standard(44100, 48000, 2), [](src_state &s) { s.check_word ^= 1; }},
    // Packed 24-bit output turned into 32-bit words would overrun an output buffer of
    // out_buf_size bytes; a linear check word misses the top bit flipped here and in itself.
    {"Pack24TopBitWithCheckWordTopBit", packed24(8000, 192000, 2),
     [](src_state &s) { s.pack24 ^= INT32_MIN; s.check_word ^= kTopBit; }},
    {"Pack24TopBitWithCheckWordTopBitFast", fast_packed24(2),
     [](src_state &s) { s.pack24 ^= INT32_MIN; s.check_word ^= kTopBit; }},
    // Fields with a few valid values are held to them even with a matching check word.
    {"Pack24OutsideItsValuesResealed", packed24(44100, 48000, 2), [](src_state &s) { s.pack24 = 2; reseal(s); }},
    {"Pack24OutsideItsValuesResealedFast", fast_packed24(2), [](src_state &s) { s.pack24 = -1; reseal(s); }},
    {"ModeOutsideItsValuesResealed", standard(44100, 48000, 2), [](src_state &s) { s.mode = 2; reseal(s); }},
    {"ModeOutsideItsValuesResealedFast", fast(2, 16), [](src_state &s) { s.mode = -1; reseal(s); }},
    {"OutWidthOutsideItsValuesResealed", standard(44100, 48000, 2), [](src_state &s) { s.out_width = 32; reseal(s); }},
    {"OutWidthOutsideItsValuesResealedFast", fast(2, 16), [](src_state &s) { s.out_width = 20; reseal(s); }},
    {"Path7Resealed", standard(44100, 48000, 2), [](src_state &s) { s.path = 7; reseal(s); }},
    {"Path2Resealed", standard(44100, 48000, 2), [](src_state &s) { s.path = 2; reseal(s); }},
    {"Path15Resealed", standard(48000, 48000, 2), [](src_state &s) { s.path = 15; reseal(s); }},
    {"PathNegativeResealed", standard(44100, 48000, 2), [](src_state &s) { s.path = -4; reseal(s); }},
    {"PathHugeResealed", standard(44100, 48000, 2), [](src_state &s) { s.path = 32767; reseal(s); }},
    {"StandardFrameLength64Resealed", standard(44100, 48000, 2), [](src_state &s) { s.frame_len = 64; reseal(s); }},
};

INSTANTIATE_TEST_SUITE_P(Fields, TamperedField, ::testing::ValuesIn(kFieldCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The checks come after those the process call already makes, so a cleared or never
// initialised state keeps its codes.
TEST(TamperedState, EarlierChecksKeepTheirCodes)
{
    Running r(standard(44100, 48000, 2));
    ASSERT_TRUE(r.inst.ready());
    src_state &s = *r.inst.state();
    s.pre.taps = 40;
    s.channels = 0;
    EXPECT_EQ(r.call(), SRC_ERR_CHANNELS);
    s.channels = 2;
    s.out_rate = 192001;
    EXPECT_EQ(r.call(), SRC_ERR_OUT_PARAM);
    std::memset(&s, 0, sizeof s);
    EXPECT_EQ(r.call(), SRC_ERR_CHANNELS);
    EXPECT_TRUE(r.out_untouched());
}

// ---- every byte of the state -------------------------------------------------------------

// The fields that init stores and no call changes and that the process call reads for this
// configuration (in fast mode none of the contexts or per-channel buffers), with the check
// word itself last: where each lies in the state and whether it is a pointer.
struct SealedField {
    std::string name;
    size_t offset;
    size_t size;
    bool pointer;
};

std::vector<SealedField> sealed_fields(const src_state &s)
{
    std::vector<SealedField> fields;
#define SEAL(field) fields.push_back({#field, offsetof(src_state, field), sizeof(s.field), std::is_pointer_v<decltype(s.field)>})
    SEAL(in_rate);
    SEAL(out_rate);
    SEAL(channels);
    SEAL(in_width);
    SEAL(out_width);
    SEAL(pack24);
    SEAL(mode);
    SEAL(frame_len);
    SEAL(in8_buf);
    if (s.mode != SRC_MODE_FAST) {
        SEAL(path);
        SEAL(pre.taps);
        SEAL(pre.coef);
        SEAL(post.taps);
        SEAL(post.coef);
        SEAL(poly.coef_num);
        SEAL(poly.phase_num);
        SEAL(poly.side_taps);
        SEAL(poly.tap_num);
        SEAL(poly.coef);
        SEAL(poly.tap_buf);
        SEAL(dsl.step_count);
        SEAL(dsl.step);
        SEAL(dsl.table_size);
        SEAL(dsl.list_size);
        SEAL(dsl.step_table);
        SEAL(dsl.pos_list);
        const bool final_out_carved = s.path / 4 == 3 || s.path % 4 == 0;
        auto channel_pointer = [&](const char *array, size_t offset, int ch) {
            fields.push_back({std::string(array) + "[" + std::to_string(ch) + "]", offset + ch * sizeof(void *),
                              sizeof(void *), true});
        };
        for (int ch = 0; ch < s.channels; ++ch) {
            channel_pointer("pre.hist", offsetof(src_state, pre.hist), ch);
            channel_pointer("post.hist", offsetof(src_state, post.hist), ch);
            channel_pointer("pre_out", offsetof(src_state, pre_out), ch);
            channel_pointer("poly_out", offsetof(src_state, poly_out), ch);
            if (final_out_carved) channel_pointer("final_out", offsetof(src_state, final_out), ch);
        }
    }
    SEAL(check_word);
#undef SEAL
    return fields;
}

// Byte ranges of the sealed fields.
std::vector<bool> constant_bytes(const src_state &s)
{
    std::vector<bool> constant(sizeof(src_state), false);
    for (const SealedField &f : sealed_fields(s)) {
        for (size_t i = 0; i < f.size; ++i) constant[f.offset + i] = true;
    }
    return constant;
}

class TamperedByte : public ::testing::TestWithParam<Config> {};

// Each byte of the state in turn, changed in a few ways: a byte of a field that init stored
// and no call changes is always refused (with 52, or with the code of an earlier check); any
// other byte gives either a refusal or a successful call, and never an access outside the
// blocks.
TEST_P(TamperedByte, RefusedOrRunsWithinTheBlocks)
{
    Running r(GetParam());
    ASSERT_TRUE(r.inst.ready());
    ASSERT_TRUE(r.ok);
    const std::vector<unsigned char> clean = r.inst.snapshot();
    const std::vector<bool> constant = constant_bytes(*r.inst.state());
    auto *state = reinterpret_cast<unsigned char *>(r.inst.state());
    auto restore = [&] {
        size_t at = 0;
        for (int j = 0; j < r.inst.blocks(); ++j) {
            std::memcpy(r.inst.base(j), clean.data() + at, static_cast<size_t>(r.inst.size(j)));
            at += static_cast<size_t>(r.inst.size(j));
        }
    };
    int refusals = 0;
    for (size_t i = 0; i < sizeof(src_state); ++i) {
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            restore();
            state[i] ^= flip;
            r.out.assign(r.out.size(), kCanary);
            const std::vector<unsigned char> tampered = r.inst.snapshot();
            const int32_t rc = r.call();
            SCOPED_TRACE("byte " + std::to_string(i) + " ^ " + std::to_string(flip));
            // A channel count, frame length or rate out of range meets the process call's
            // earlier checks first.
            const bool refusal = rc == SRC_ERR_STATE || rc == SRC_ERR_CHANNELS || rc == SRC_ERR_FRAME_LEN ||
                                 rc == SRC_ERR_IN_RATE || rc == SRC_ERR_OUT_PARAM;
            ASSERT_TRUE(refusal || (rc == SRC_OK && !constant[i])) << "result " << rc;
            ASSERT_TRUE(r.inst.guards_intact());
            if (refusal) {
                ++refusals;
                ASSERT_EQ(r.inst.snapshot(), tampered);
                ASSERT_TRUE(r.out_untouched());
            }
        }
    }
    EXPECT_GT(refusals, 0);
}

const Config kByteConfigs[] = {
    standard(44100, 48000, 2),          // path 1
    standard(8000, 44100, 3, 8),        // path 0, every kind of block
    standard(48000, 16000, 2, 24),      // path 6
    standard(192000, 44100, 1),         // path 10
    standard(192000, 176400, 2),        // path 5
    standard(24000, 48000, 2),          // path 12
    standard(48000, 48000, 8, 8),       // path 13
    standard(48000, 24000, 2),          // path 14
    fast(2, 16),
    fast(1, 8, 32),
    fast(3, 24, 128),
};

INSTANTIATE_TEST_SUITE_P(Configs, TamperedByte, ::testing::ValuesIn(kByteConfigs),
                         [](const auto &info) {
                             const Config &c = info.param;
                             return std::string(c.mode == SRC_MODE_FAST ? "Fast" : "Standard") +
                                    std::to_string(c.in_rate) + "To" + std::to_string(c.out_rate) + "Ch" +
                                    std::to_string(c.channels) + "In" + std::to_string(c.in_width);
                         });

}  // namespace

// ---- structured changes to the sealed words ----------------------------------------------

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a field's top byte is its last");

// The code of the process call's first check that a state fails: the range checks that come
// before the state check, else 52.
int32_t first_refusal(const src_state &s)
{
    if (s.channels < 1 || s.channels > SRC_MAX_CHANNELS) return SRC_ERR_CHANNELS;
    if (s.frame_len < SRC_MIN_FRAME_LEN || s.frame_len > SRC_MAX_FRAME_LEN) return SRC_ERR_FRAME_LEN;
    if (s.in_rate < SRC_MIN_RATE || s.in_rate > SRC_MAX_RATE) return SRC_ERR_IN_RATE;
    if (s.out_rate < SRC_MIN_RATE || s.out_rate > SRC_MAX_RATE) return SRC_ERR_OUT_PARAM;
    return SRC_ERR_STATE;
}

// An instance after a few good calls, changed and put back to those blocks once per case.
class Tampering {
public:
    explicit Tampering(const Config &c) : r_(c), clean_(r_.inst.snapshot()), fields_(sealed_fields(*r_.inst.state())) {}

    bool ready() const { return r_.inst.ready() && r_.ok; }
    const std::vector<SealedField> &fields() const { return fields_; }
    std::vector<const SealedField *> pointers() const
    {
        std::vector<const SealedField *> p;
        for (const SealedField &f : fields_) {
            if (f.pointer) p.push_back(&f);
        }
        return p;
    }
    int blocks() const { return r_.inst.blocks(); }
    unsigned char *base(int j) const { return r_.inst.base(j); }

    void restore()
    {
        size_t at = 0;
        for (int j = 0; j < r_.inst.blocks(); ++j) {
            std::memcpy(r_.inst.base(j), clean_.data() + at, static_cast<size_t>(r_.inst.size(j)));
            at += static_cast<size_t>(r_.inst.size(j));
        }
    }
    // A field's value as an unsigned number of its own width, and its replacement.
    uint64_t get(const SealedField &f) const
    {
        uint64_t v = 0;
        std::memcpy(&v, bytes() + f.offset, f.size);
        return v;
    }
    void set(const SealedField &f, uint64_t v) { std::memcpy(bytes() + f.offset, &v, f.size); }
    void flip_top_byte(const SealedField &f, unsigned char bits) { bytes()[f.offset + f.size - 1] ^= bits; }

    // The call on the changed state: refused with the code of its first failing check and
    // nothing written.
    ::testing::AssertionResult refuses()
    {
        const int32_t code = first_refusal(*r_.inst.state());
        r_.out.assign(r_.out.size(), kCanary);
        return refused(r_, code);
    }

private:
    unsigned char *bytes() const { return reinterpret_cast<unsigned char *>(r_.inst.state()); }

    Running r_;
    std::vector<unsigned char> clean_;
    std::vector<SealedField> fields_;
};

// Collects the cases a check let through, and reports the first few of them.
class Misses {
public:
    void check(::testing::AssertionResult result, const std::string &what)
    {
        if (result) return;
        if (++count_ <= 8) list_ += "\n  " + what + ": " + result.message();
    }
    ::testing::AssertionResult none() const
    {
        if (count_ == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << count_ << " changes not refused, among them:" << list_;
    }

private:
    int count_ = 0;
    std::string list_;
};

class TamperedWords : public ::testing::TestWithParam<Config> {};

// The top bit of every pair of sealed words (the check word among them): a change that
// multiplication modulo the word size alone never carries down to the low bits.
TEST_P(TamperedWords, TopBitsOfEveryPairRefused)
{
    Tampering t(GetParam());
    ASSERT_TRUE(t.ready());
    const std::vector<SealedField> &f = t.fields();
    Misses misses;
    for (size_t i = 0; i < f.size(); ++i) {
        for (size_t j = i + 1; j < f.size(); ++j) {
            t.restore();
            t.flip_top_byte(f[i], 0x80);
            t.flip_top_byte(f[j], 0x80);
            misses.check(t.refuses(), f[i].name + " and " + f[j].name);
        }
    }
    EXPECT_TRUE(misses.none());
}

// Any change to the top byte of two words.
TEST_P(TamperedWords, TopBytesOfEveryPairRefused)
{
    Tampering t(GetParam());
    ASSERT_TRUE(t.ready());
    const std::vector<SealedField> &f = t.fields();
    testsupport::RandomWords rng(0x5eed + f.size());
    Misses misses;
    for (size_t i = 0; i < f.size(); ++i) {
        for (size_t j = i + 1; j < f.size(); ++j) {
            t.restore();
            t.flip_top_byte(f[i], static_cast<unsigned char>(rng.in(1, 255)));
            t.flip_top_byte(f[j], static_cast<unsigned char>(rng.in(1, 255)));
            misses.check(t.refuses(), f[i].name + " and " + f[j].name);
        }
    }
    EXPECT_TRUE(misses.none());
}

// One word raised and another lowered by the same amount, both ways round.
TEST_P(TamperedWords, EqualAndOppositeChangesToEveryPairRefused)
{
    Tampering t(GetParam());
    ASSERT_TRUE(t.ready());
    const std::vector<SealedField> &f = t.fields();
    Misses misses;
    for (size_t i = 0; i < f.size(); ++i) {
        for (size_t j = 0; j < f.size(); ++j) {
            if (i == j) continue;
            // A small step, and one into the top byte of the narrower word (16 MiB for two
            // pointers or 32-bit words).
            const size_t narrower = std::min<size_t>(std::min(f[i].size, f[j].size), 4);
            for (uint64_t delta : {uint64_t{4}, uint64_t{1} << (8 * narrower - 8)}) {
                t.restore();
                t.set(f[i], t.get(f[i]) + delta);
                t.set(f[j], t.get(f[j]) - delta);
                misses.check(t.refuses(), f[i].name + " + " + std::to_string(delta) + ", " + f[j].name + " -");
            }
        }
    }
    EXPECT_TRUE(misses.none());
}

// Two pointers swapped: each still points into the caller's memory, at the wrong buffer.
TEST_P(TamperedWords, EveryPairOfPointersSwappedRefused)
{
    Tampering t(GetParam());
    ASSERT_TRUE(t.ready());
    const std::vector<const SealedField *> p = t.pointers();
    Misses misses;
    int swaps = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        for (size_t j = i + 1; j < p.size(); ++j) {
            t.restore();
            const uint64_t a = t.get(*p[i]), b = t.get(*p[j]);
            if (a == b) continue;   // both null: no change
            t.set(*p[i], b);
            t.set(*p[j], a);
            ++swaps;
            misses.check(t.refuses(), p[i]->name + " and " + p[j]->name);
        }
    }
    EXPECT_TRUE(misses.none());
    if (GetParam().mode != SRC_MODE_FAST) {
        EXPECT_GT(swaps, 0);
    }
}

// Each pointer moved by 16 MiB and by 2 GiB either way, and onto the start of every block.
TEST_P(TamperedWords, PointersMovedRefused)
{
    Tampering t(GetParam());
    ASSERT_TRUE(t.ready());
    Misses misses;
    for (const SealedField *f : t.pointers()) {
        const uintptr_t at = static_cast<uintptr_t>(t.get(*f));
        std::vector<uintptr_t> targets;
        for (uintptr_t delta : {uintptr_t{16} << 20, uintptr_t{1} << 31}) {
            targets.push_back(at + delta);
            targets.push_back(at - delta);
        }
        for (int j = 0; j < t.blocks(); ++j) targets.push_back((reinterpret_cast<uintptr_t>(t.base(j)) + 4) & ~uintptr_t{3});
        for (uintptr_t to : targets) {
            if (to == at) continue;
            t.restore();
            t.set(*f, to);
            misses.check(t.refuses(), f->name + " moved by " + std::to_string(static_cast<intptr_t>(to - at)));
        }
    }
    EXPECT_TRUE(misses.none());
}

const Config kWordConfigs[] = {
    standard(44100, 48000, 2),          // path 1
    standard(8000, 44100, 3, 8),        // path 0, every kind of block
    packed24(8000, 192000, 2),          // path 0, packed output
    standard(48000, 16000, 2, 24),      // path 6
    standard(192000, 44100, 1),         // path 10
    standard(24000, 48000, 2),          // path 12
    standard(48000, 48000, 8, 8),       // path 13
    standard(48000, 24000, 2),          // path 14
    fast(2, 16),
    fast(1, 8, 32),
    fast_packed24(2),
};

INSTANTIATE_TEST_SUITE_P(Configs, TamperedWords, ::testing::ValuesIn(kWordConfigs),
                         [](const auto &info) {
                             const Config &c = info.param;
                             return std::string(c.mode == SRC_MODE_FAST ? "Fast" : "Standard") +
                                    std::to_string(c.in_rate) + "To" + std::to_string(c.out_rate) + "Ch" +
                                    std::to_string(c.channels) + "In" + std::to_string(c.in_width) + "Out" +
                                    std::to_string(c.out_width) + (c.pack24 == 1 ? "Packed" : "");
                         });

// ---- the table after init ----------------------------------------------------------------

// The process call reads the table's state, frame length and byte count only: a caller may
// reuse the block list and out_buf_size once init has run.
TEST(TableAfterInit, BlockListAndBufferSizeReusedChangeNothing)
{
    for (const Config &c : kWordConfigs) {
        Running reused(c), twin(c);
        ASSERT_TRUE(reused.inst.ready() && twin.inst.ready());
        src_mem_table &table = reused.inst.table();
        table.num_blocks = -1;
        table.out_buf_size = 3;
        for (src_mem_block &b : table.blocks) {
            b.base = nullptr;
            b.size = -1;
            b.attr = -1;
        }
        srctest::Noise noise(11);
        for (int call = 0; call < 3; ++call) {
            srctest::fill_noise(twin.in, c.in_width, noise, 1);
            reused.in = twin.in;
            ASSERT_EQ(reused.call(), SRC_OK);
            ASSERT_EQ(twin.call(), SRC_OK);
            EXPECT_EQ(reused.inst.table().out_bytes, twin.inst.table().out_bytes);
            EXPECT_EQ(reused.out, twin.out);
        }
    }
}
