// Fuzz target: every routine that has an optimised form, run beside a plain statement of its
// definition on the same operands, compared byte for byte (results, outputs and state).
//
// Each entry of kVariants runs the library's routine in the form the build selects (the
// portable C++, or an assembly or SIMD drop-in under a build switch) beside the library's
// plain C++ definition of it where one is kept, and beside a reference written here from the
// definition alone in the most literal arithmetic available (128-bit products, floor
// division, modular sums). A new optimised routine adds one entry.
//
// Present entries:
//  - the fixed-point primitives of src_fixed_point.h: rounded product and rounded
//    multiply-accumulate (on ARMv6 SMMULR and SMMLAR) against their *_reference forms and
//    the literal ones, wrapping add and shift, clamp;
//  - the three input-side filters in the build's form (the ARMv6 kernels; the x86 kernels at
//    the level bound when the program was loaded) against their plain
//    definitions (srcfx::*_prefilter_reference), and the x2 filter also against the literal
//    model, over one to four consecutive calls with arbitrary coefficients, rings and sample
//    words, and with arguments the filter rejects (same code, nothing written);
//  - the four output-side filters and the polyphase stage in the build's form (their
//    kernels, src_kernels.h) against their plain definitions (srcfx::*_reference).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>
#include <vector>

#include "fuzz_input.h"
#include "src_fixed_point.h"
#include "src_reference.h"
#include "src_zel_internal.h"

namespace {

using srcfuzz::ByteReader;

// ---- reference definitions --------------------------------------------------------------

// floor(v / 2^32) for any 128-bit v, by exact integer division and correction.
int64_t floor_div_2_32(__int128 v)
{
    const __int128 d = static_cast<__int128>(1) << 32;
    __int128 q = v / d;
    if (v % d != 0 && v < 0) q -= 1;
    return static_cast<int64_t>(q);
}

int32_t ref_rounded_product(int32_t a, int32_t b)
{
    const __int128 p = static_cast<__int128>(a) * b + (static_cast<__int128>(1) << 31);
    return static_cast<int32_t>(floor_div_2_32(p));
}

// The 32-bit two's-complement word of v.
int32_t ref_word(int64_t v)
{
    const uint64_t low = static_cast<uint64_t>(v) & 0xFFFFFFFFu;
    return low >= 0x80000000u ? static_cast<int32_t>(static_cast<int64_t>(low) - (int64_t{1} << 32))
                              : static_cast<int32_t>(low);
}

int32_t ref_wrap_add(int32_t a, int32_t b) { return ref_word(int64_t{a} + b); }
int32_t ref_wrap_shl(int32_t x, unsigned s) { return ref_word(static_cast<int64_t>(static_cast<__int128>(x) << s)); }

// x2 input-side filter as defined: write the scaled sample at P, E and O from the ring,
// step P down; E = sum R(H(i) + H(T-1-i), c[2i]) + R(H(half), c[2 half]),
// O = sum R(H(i) + H(T-2-i), c[2i+1]); outputs 16 E and 16 O after 10 carried entries.
void ref_up2_prefilter(src_prefilter_ctx *ctx, int32_t count, int32_t width, int32_t channels,
                       const void *in, int32_t *const *out)
{
    const int32_t taps = ctx->taps, half = taps / 2;
    const int32_t *c = ctx->coef;
    for (int32_t ch = 0; ch < channels; ++ch) {
        for (int32_t i = 0; i < SRC_PRE_OUT_HISTORY; ++i) out[ch][i] = out[ch][2 * count + i];
    }
    int32_t p = ctx->pos;
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t *ring = ctx->hist[ch];
        p = ctx->pos;
        auto h = [&](int32_t d) { return ring[(p + d) & 127]; };
        for (int32_t k = 0; k < count; ++k) {
            int32_t x;
            if (width == 16) {
                int16_t s;
                memcpy(&s, static_cast<const uint8_t *>(in) + 2 * (k * channels + ch), 2);
                x = s * 512;
            } else {
                int32_t w;
                memcpy(&w, static_cast<const uint8_t *>(in) + 4 * (k * channels + ch), 4);
                x = ref_wrap_shl(w, 1);
            }
            ring[p] = x;
            int32_t e = 0, o = 0;
            for (int32_t i = 0; i < half; ++i) {
                e = ref_wrap_add(e, ref_rounded_product(ref_wrap_add(h(i), h(taps - 1 - i)), c[2 * i]));
                o = ref_wrap_add(o, ref_rounded_product(ref_wrap_add(h(i), h(taps - 2 - i)), c[2 * i + 1]));
            }
            e = ref_wrap_add(e, ref_rounded_product(h(half), c[2 * half]));
            out[ch][SRC_PRE_OUT_HISTORY + 2 * k] = ref_wrap_shl(e, 4);
            out[ch][SRC_PRE_OUT_HISTORY + 2 * k + 1] = ref_wrap_shl(o, 4);
            p = (p - 1) & 127;
        }
    }
    ctx->pos = p;
}

// ---- variants -------------------------------------------------------------------------------

void primitives(ByteReader &in)
{
    for (int n = 0; n < 64 && !in.exhausted(); ++n) {
        const int32_t a = in.i32(), b = in.i32(), acc = in.i32();
        const unsigned s = in.u8() % 32;
        FUZZ_CHECK(srcfx::rounded_product(a, b) == ref_rounded_product(a, b));
        FUZZ_CHECK(srcfx::rounded_product_reference(a, b) == ref_rounded_product(a, b));
        FUZZ_CHECK(srcfx::mac_rounded(acc, a, b) == ref_wrap_add(acc, ref_rounded_product(a, b)));
        FUZZ_CHECK(srcfx::mac_rounded_reference(acc, a, b) == ref_wrap_add(acc, ref_rounded_product(a, b)));
        FUZZ_CHECK(srcfx::wrap_add(a, b) == ref_wrap_add(a, b));
        FUZZ_CHECK(srcfx::wrap_shl(a, s) == ref_wrap_shl(a, s));
        const int32_t lo = b < acc ? b : acc, hi = b < acc ? acc : b;
        FUZZ_CHECK(srcfx::clamp(a, lo, hi) == (a < lo ? lo : (a > hi ? hi : a)));
        FUZZ_CHECK(srcfx::in_range(a, lo, hi) == (a >= lo && a <= hi));
    }
}

// One side of an input-side filter comparison: context, rings and output buffers.
struct PrefilterSide {
    src_prefilter_ctx ctx;
    std::vector<int32_t> rings[SRC_MAX_CHANNELS];
    std::vector<int32_t> outs[SRC_MAX_CHANNELS];
    int32_t *out_ptrs[SRC_MAX_CHANNELS];

    void point(int32_t channels)
    {
        for (int32_t ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            ctx.hist[ch] = ch < channels ? rings[ch].data() : nullptr;
            out_ptrs[ch] = ch < channels ? outs[ch].data() : nullptr;
        }
    }
    bool same_as(const PrefilterSide &o) const
    {
        if (ctx.pos != o.ctx.pos) return false;
        for (int32_t ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            if (rings[ch] != o.rings[ch] || outs[ch] != o.outs[ch]) return false;
        }
        return true;
    }
};

using PrefilterFn = int32_t (*)(src_prefilter_ctx *, int32_t, int32_t, int32_t, const void *, int32_t *const *);

// An input-side filter in the build's form (`fn`: the stage with its kernel where the build
// has one, else the plain loops) beside
// its plain definition (`def`), and for the x2 filter also beside the literal model, over one
// to four consecutive calls on the same state, including calls the filter rejects.
void prefilter_variant(ByteReader &in, PrefilterFn fn, PrefilterFn def, int32_t ring, bool up2)
{
    const int32_t channels = 1 + in.u8() % SRC_MAX_CHANNELS;
    const int32_t width = in.flag() ? 24 : 16;
    // Mostly the library's 39 values (where vector kernels apply), or 39 arbitrary ones, or
    // an odd count of arbitrary ones, which every form must handle through the plain loops.
    const uint8_t coef_kind = in.u8() % 4;
    const int32_t taps = coef_kind == 3 ? 1 + 2 * (in.u8() % 40) : SRC_PREFILTER_TAPS;
    std::vector<int32_t> coef(static_cast<size_t>(taps));
    for (int32_t i = 0; i < taps; ++i) coef[i] = coef_kind <= 1 ? src_up2_prefilter_coef_39[i] : in.i32();
    PrefilterSide lib;
    memset(&lib.ctx, 0, sizeof lib.ctx);
    lib.ctx.taps = static_cast<int16_t>(taps);
    lib.ctx.coef = coef.data();
    lib.ctx.pos = in.u8() & (ring - 1);
    const int32_t out_len = SRC_PRE_OUT_HISTORY + 2 * SRC_BLOCK_LEN;
    for (int32_t ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        lib.rings[ch].assign(static_cast<size_t>(ring), 0);
        lib.outs[ch].assign(out_len, 0);
        if (ch >= channels) continue;
        // Rings hold any words: earlier 24-bit input may have been any 32-bit value.
        for (int32_t &v : lib.rings[ch]) v = in.flag() ? in.i32() : 0;
        for (int32_t &v : lib.outs[ch]) v = in.i32();
    }
    PrefilterSide ref = lib, model = lib;
    lib.point(channels);
    ref.point(channels);
    model.point(channels);

    const int calls = 1 + in.u8() % 4;
    for (int call = 0; call < calls; ++call) {
        // Mostly a count the filter takes; one in eight anything from -64 to 191.
        const uint8_t sel = in.u8();
        const int32_t count = (sel & 7) == 0 ? static_cast<int32_t>(in.u8()) - 64 : 32 + (sel >> 3) % 97;
        const size_t frames = count > 0 ? static_cast<size_t>(count) : 0;
        std::vector<uint8_t> input(frames * static_cast<size_t>(channels) * (width == 16 ? 2 : 4));
        in.bytes(input.data(), input.size());
        const int32_t rc = fn(&lib.ctx, count, width, channels, input.data(), lib.out_ptrs);
        FUZZ_CHECK(rc == def(&ref.ctx, count, width, channels, input.data(), ref.out_ptrs));
        FUZZ_CHECK(lib.same_as(ref));
        if (!up2) continue;
        if (rc != SRC_OK) {
            FUZZ_CHECK(count < 32 || count > 128);
            FUZZ_CHECK(lib.same_as(model));
            continue;
        }
        ref_up2_prefilter(&model.ctx, count, width, channels, input.data(), model.out_ptrs);
        FUZZ_CHECK(lib.same_as(model));
    }
}

void up2_prefilter(ByteReader &in)
{
    prefilter_variant(in, src_up2_prefilter_proc, srcfx::up2_prefilter_reference, 128, true);
}
void prefilter(ByteReader &in) { prefilter_variant(in, src_prefilter_proc, srcfx::prefilter_reference, 256, false); }
void down2_prefilter(ByteReader &in)
{
    prefilter_variant(in, src_down2_prefilter_proc, srcfx::down2_prefilter_reference, 256, false);
}

// ---- output-side filters ---------------------------------------------------------------

// One side of an output-side filter comparison: context, rings, per-channel input (the
// _post_proc feed, and the output of the in-place /2 call) and output arrays.
struct PostfilterSide {
    src_postfilter_ctx ctx;
    int16_t count;
    std::vector<int32_t> rings[SRC_MAX_CHANNELS];
    std::vector<int32_t> ins[SRC_MAX_CHANNELS];
    std::vector<int32_t> outs[SRC_MAX_CHANNELS];
    int32_t *in_ptrs[SRC_MAX_CHANNELS];
    int32_t *out_ptrs[SRC_MAX_CHANNELS];

    void point(int32_t channels, bool in_place)
    {
        for (int32_t ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            ctx.hist[ch] = ch < channels ? rings[ch].data() : nullptr;
            in_ptrs[ch] = ch < channels ? ins[ch].data() : nullptr;
            out_ptrs[ch] = ch < channels ? (in_place ? ins[ch].data() : outs[ch].data()) : nullptr;
        }
    }
    bool same_as(const PostfilterSide &o) const
    {
        if (ctx.pos != o.ctx.pos || ctx.parity != o.ctx.parity || count != o.count) return false;
        for (int32_t ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            if (rings[ch] != o.rings[ch] || ins[ch] != o.ins[ch] || outs[ch] != o.outs[ch]) return false;
        }
        return true;
    }
};

using PostPreFn = int32_t (*)(src_postfilter_ctx *, int16_t *, int32_t, int16_t, const void *, int32_t *const *);
using PostPostFn = int32_t (*)(src_postfilter_ctx *, int16_t *, int32_t, int16_t, int32_t *const *,
                               int32_t *const *);

// An output-side filter in the build's form against its plain definition, over one to four
// consecutive calls: any count from -8 to 599 (odd ones move the /2 phase), both feeds, and
// the /2 _post_proc call in place.
template <typename Fn>
void postfilter_variant(ByteReader &in, Fn fn, Fn def, bool up2)
{
    constexpr bool interleaved = std::is_same_v<Fn, PostPreFn>;
    const int32_t ring = up2 ? 128 : 256;
    const int32_t channels = 1 + in.u8() % SRC_MAX_CHANNELS;
    const int32_t width = in.flag() ? 24 : 16;
    const bool in_place = !up2 && !interleaved && in.flag();
    const uint8_t coef_kind = in.u8() % 4;
    const int32_t taps = coef_kind == 3 ? 1 + 2 * (in.u8() % 40) : SRC_PREFILTER_TAPS;
    std::vector<int32_t> coef(static_cast<size_t>(taps));
    for (int32_t i = 0; i < taps; ++i) coef[i] = coef_kind <= 1 ? src_up2_prefilter_coef_39[i] : in.i32();
    PostfilterSide lib;
    memset(&lib.ctx, 0, sizeof lib.ctx);
    lib.ctx.taps = static_cast<int16_t>(taps);
    lib.ctx.coef = coef.data();
    lib.ctx.pos = in.u8() & (ring - 1);
    lib.ctx.parity = static_cast<int16_t>(in.u8() & 1);
    constexpr int32_t kMaxCount = 600;
    for (int32_t ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
        lib.rings[ch].assign(static_cast<size_t>(ring), 0);
        lib.ins[ch].assign(kMaxCount, 0);
        lib.outs[ch].assign(2 * kMaxCount, 0);
        if (ch >= channels) continue;
        for (int32_t &v : lib.rings[ch]) v = in.flag() ? in.i32() : 0;
    }
    PostfilterSide ref = lib;
    lib.point(channels, in_place);
    ref.point(channels, in_place);

    const int calls = 1 + in.u8() % 4;
    for (int call = 0; call < calls; ++call) {
        const int16_t count = static_cast<int16_t>(static_cast<int32_t>(in.u16() % (kMaxCount + 8)) - 8);
        const size_t frames = count > 0 ? static_cast<size_t>(count) : 0;
        // One byte at least, so that the block is not null for a count of 0 or below.
        std::vector<uint8_t> input(frames * static_cast<size_t>(channels) * (width == 16 ? 2 : 4) + 1);
        in.bytes(input.data(), input.size());
        for (int32_t ch = 0; ch < channels; ++ch) {
            for (size_t k = 0; k < frames; ++k) lib.ins[ch][k] = ref.ins[ch][k] = in.i32();
        }
        lib.count = ref.count = count;
        int32_t rc;
        if constexpr (interleaved) {
            rc = fn(&lib.ctx, &lib.count, width, static_cast<int16_t>(channels), input.data(), lib.out_ptrs);
            FUZZ_CHECK(rc == def(&ref.ctx, &ref.count, width, static_cast<int16_t>(channels), input.data(),
                                 ref.out_ptrs));
        } else {
            rc = fn(&lib.ctx, &lib.count, width, static_cast<int16_t>(channels), lib.in_ptrs, lib.out_ptrs);
            FUZZ_CHECK(rc == def(&ref.ctx, &ref.count, width, static_cast<int16_t>(channels), ref.in_ptrs,
                                 ref.out_ptrs));
        }
        FUZZ_CHECK(rc == SRC_OK);
        FUZZ_CHECK(lib.same_as(ref));
    }
}

void up2_postfilter_pre(ByteReader &in)
{
    postfilter_variant<PostPreFn>(in, src_up2_postfilter_pre_proc, srcfx::up2_postfilter_pre_reference, true);
}
void up2_postfilter_post(ByteReader &in)
{
    postfilter_variant<PostPostFn>(in, src_up2_postfilter_post_proc, srcfx::up2_postfilter_post_reference, true);
}
void down2_postfilter_pre(ByteReader &in)
{
    postfilter_variant<PostPreFn>(in, src_down2_postfilter_pre_proc, srcfx::down2_postfilter_pre_reference, false);
}
void down2_postfilter_post(ByteReader &in)
{
    postfilter_variant<PostPostFn>(in, src_down2_postfilter_post_proc, srcfx::down2_postfilter_post_reference,
                                   false);
}

// ---- polyphase stage --------------------------------------------------------------------

// The polyphase stage in the build's form against its plain definition: any positions (the
// stage uses their low 24 bits), a read index that wraps within the block, every input
// stage, any input words; outputs, kernel area and read index compared.
void polyphase(ByteReader &in)
{
    const int32_t channels = 1 + in.u8() % SRC_MAX_CHANNELS;
    static const int32_t kPaths[] = {0, 1, 5, 6, 10, 4, 8, 9, 11, 15, 16, 40};
    const int32_t path = kPaths[in.u8() % (sizeof kPaths / sizeof kPaths[0])];
    const int32_t stage_len = path / 4 == 0 ? 256 : (path / 4 == 1 ? 128 : 64);
    const int32_t list_size = 1 + in.u16() % 1600;
    const int32_t pos_count = in.u16() % (list_size + 1);
    int16_t read_lib = static_cast<int16_t>(in.u16() % list_size), read_ref = read_lib;
    std::vector<int32_t> list(static_cast<size_t>(list_size));
    const bool whole_words = in.flag();
    for (int32_t &v : list) v = whole_words ? in.i32() : static_cast<int32_t>(in.u32() & 0xFFFFFF);
    std::vector<int32_t> ins[SRC_MAX_CHANNELS], out_lib[SRC_MAX_CHANNELS], out_ref[SRC_MAX_CHANNELS];
    int32_t *in_ptrs[SRC_MAX_CHANNELS] = {}, *lib_ptrs[SRC_MAX_CHANNELS] = {}, *ref_ptrs[SRC_MAX_CHANNELS] = {};
    for (int32_t ch = 0; ch < channels; ++ch) {
        ins[ch].resize(static_cast<size_t>(stage_len + SRC_PRE_OUT_HISTORY));
        for (int32_t &v : ins[ch]) v = in.flag() ? in.i32() : static_cast<int32_t>(in.u32()) >> 5;
        // One entry at least, so that no pointer is null for a count of 0.
        out_lib[ch].assign(static_cast<size_t>(pos_count) + 1, 0);
        out_ref[ch].assign(static_cast<size_t>(pos_count) + 1, 0);
        in_ptrs[ch] = ins[ch].data();
        lib_ptrs[ch] = out_lib[ch].data();
        ref_ptrs[ch] = out_ref[ch].data();
    }
    int32_t taps_lib[SRC_POLY_TAP_NUM] = {}, taps_ref[SRC_POLY_TAP_NUM] = {};
    src_polyphase_ctx lib{SRC_POLY_COEF_NUM, SRC_POLY_PHASE_NUM, SRC_POLY_SIDE_TAPS, SRC_POLY_TAP_NUM,
                          src_polyphase_coef, taps_lib};
    src_polyphase_ctx ref = lib;
    ref.tap_buf = taps_ref;
    const int32_t rc = src_polyphase_proc(&lib, pos_count, path, channels, &read_lib, list_size, list.data(),
                                          in_ptrs, lib_ptrs);
    FUZZ_CHECK(rc == srcfx::polyphase_reference(&ref, pos_count, path, channels, &read_ref, list_size,
                                                list.data(), in_ptrs, ref_ptrs));
    FUZZ_CHECK(rc == SRC_OK);
    FUZZ_CHECK(read_lib == read_ref);
    FUZZ_CHECK(memcmp(taps_lib, taps_ref, sizeof taps_lib) == 0);
    for (int32_t ch = 0; ch < channels; ++ch) FUZZ_CHECK(out_lib[ch] == out_ref[ch]);
}

struct Variant {
    const char *name;
    void (*run)(ByteReader &);
};

constexpr Variant kVariants[] = {
    {"fixed-point primitives", primitives},
    {"x2 input-side filter", up2_prefilter},
    {"x1 input-side filter", prefilter},
    {"/2 input-side filter", down2_prefilter},
    {"x2 output-side filter, interleaved feed", up2_postfilter_pre},
    {"x2 output-side filter, stage-sample feed", up2_postfilter_post},
    {"/2 output-side filter, interleaved feed", down2_postfilter_pre},
    {"/2 output-side filter, stage-sample feed", down2_postfilter_post},
    {"polyphase stage", polyphase},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ByteReader in(data, size);
    const Variant &v = kVariants[in.u8() % (sizeof kVariants / sizeof kVariants[0])];
    v.run(in);
    return 0;
}
