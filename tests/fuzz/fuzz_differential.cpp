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
//  - the three input-side filters in the build's form (the x2 filter's ARM assembly under
//    PRE_UP2_OPT_ASM; the AVX2 or SSE4.1 kernels of SRC_ZEL_SIMD builds) against their plain
//    definitions (srcfx::*_prefilter_reference), and the x2 filter also against the literal
//    model, over one to four consecutive calls with arbitrary coefficients, rings and sample
//    words, and with arguments the filter rejects (same code, nothing written).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "src_fixed_point.h"
#include "src_prefilter_ref.h"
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

// An input-side filter in the build's form (`fn`: the assembly routine under
// PRE_UP2_OPT_ASM, the vector kernels in SRC_ZEL_SIMD builds, else the plain loops) beside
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

struct Variant {
    const char *name;
    void (*run)(ByteReader &);
};

constexpr Variant kVariants[] = {
    {"fixed-point primitives", primitives},
    {"x2 input-side filter", up2_prefilter},
    {"x1 input-side filter", prefilter},
    {"/2 input-side filter", down2_prefilter},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ByteReader in(data, size);
    const Variant &v = kVariants[in.u8() % (sizeof kVariants / sizeof kVariants[0])];
    v.run(in);
    return 0;
}
