// Differential suite of the output-side filters (x2 and /2, fed from the interleaved block or
// from the polyphase stage's per-channel samples, /2 also in place): the exported operation,
// which hands the arithmetic to the build's kernel, against the plain definition, on two
// copies of one context. After every call: the same result code and count, outputs, rings,
// position, parity and intact guard zones. State and input are random 32-bit words, beyond
// any valid scale, so the wrapping of every sum is compared as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "differential.h"
#include "src_kernels.h"
#include "src_reference.h"
#include "src_zel_internal.h"

namespace {

using testsupport::CanaryBuffer;
using testsupport::RandomWords;
using testsupport::kShapes;
using testsupport::PairName;
using testsupport::same_words;
using testsupport::Shape;

using PostPreFn = int32_t (*)(src_postfilter_ctx *, int16_t *, int32_t, int16_t, const void *, int32_t *const *);
using PostPostFn = int32_t (*)(src_postfilter_ctx *, int16_t *, int32_t, int16_t, int32_t *const *,
                               int32_t *const *);

struct Filter {
    const char *name;
    PostPreFn pre_stage, pre_reference;     // fed from the interleaved block, or null
    PostPostFn post_stage, post_reference;  // fed from per-channel stage samples, or null
    int ring_len;
    bool in_place;                          // /2 from stage samples runs in place in the chain
};

void PrintTo(const Filter &v, std::ostream *os) { *os << v.name; }

const Filter kFilters[] = {
    {"Up2Pre", src_up2_postfilter_pre_proc, srcfx::up2_postfilter_pre_reference, nullptr, nullptr, 128, false},
    {"Up2Post", nullptr, nullptr, src_up2_postfilter_post_proc, srcfx::up2_postfilter_post_reference, 128, false},
    {"Down2Pre", src_down2_postfilter_pre_proc, srcfx::down2_postfilter_pre_reference, nullptr, nullptr, 256, false},
    {"Down2Post", nullptr, nullptr, src_down2_postfilter_post_proc, srcfx::down2_postfilter_post_reference, 256,
     false},
    {"Down2PostInPlace", nullptr, nullptr, src_down2_postfilter_post_proc, srcfx::down2_postfilter_post_reference,
     256, true},
};

constexpr int kMaxCount = 1600;   // beyond the largest polyphase block (1537 samples)

using Side = testsupport::FilterSide<src_postfilter_ctx>;

// Two copies of one random state.
struct Twin {
    Side ref, opt;

    Twin(const Filter &f, RandomWords &rng)
    {
        const int32_t pos = static_cast<int32_t>(rng.next() % static_cast<uint32_t>(f.ring_len));
        const auto parity = static_cast<int16_t>(rng.next() & 1);
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            ref.rings[ch] = CanaryBuffer<int32_t>(static_cast<size_t>(f.ring_len), 0);
            ref.outs[ch] = CanaryBuffer<int32_t>(static_cast<size_t>(2 * kMaxCount), 0);
            testsupport::fill_words(ref.rings[ch], rng);
            testsupport::fill_words(ref.outs[ch], rng);
            opt.rings[ch] = ref.rings[ch];
            opt.outs[ch] = ref.outs[ch];
        }
        for (Side *s : {&ref, &opt}) {
            s->ctx.taps = SRC_PREFILTER_TAPS;
            s->ctx.coef = src_up2_prefilter_coef_39;
            s->ctx.pos = pos;
            s->ctx.parity = parity;
            for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
                s->ctx.hist[ch] = s->rings[ch].data();
                s->out_ptrs[ch] = s->outs[ch].data();
            }
        }
    }

    ::testing::AssertionResult same() const
    {
        if (ref.ctx.pos != opt.ctx.pos || ref.ctx.parity != opt.ctx.parity)
            return ::testing::AssertionFailure() << "context differs: pos " << ref.ctx.pos << " vs " << opt.ctx.pos
                                                 << ", parity " << ref.ctx.parity << " vs " << opt.ctx.parity;
        for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
            auto r = same_words("ring", ch, ref.rings[ch], opt.rings[ch]);
            if (!r)
                return r;
            if (!(r = same_words("output", ch, ref.outs[ch], opt.outs[ch])))
                return r;
        }
        return ::testing::AssertionSuccess();
    }
};

class PostfilterKernels : public ::testing::TestWithParam<std::tuple<Filter, Shape>> {};

// Counts of one block, of remainders, of nothing, odd counts that move the /2 phase, and the
// largest polyphase block that an x2 output filter receives, in several chunks.
TEST_P(PostfilterKernels, StreamMatchesThePlainDefinition)
{
    const auto &[f, shape] = GetParam();
    if (!SRCKERN_POSTFILTERS) GTEST_SKIP() << "no output-side filter kernels in this build";
    RandomWords rng{4321};
    Twin t(f, rng);
    const int counts[] = {128, 139, 0, 1, 5, 7, 64, 300, 1537, 128, 255, 33};
    int call = 0;
    for (const int count : counts) {
        const std::string where = "call " + std::to_string(call++) + " count " + std::to_string(count);
        int16_t ca = static_cast<int16_t>(count), cb = static_cast<int16_t>(count);
        int32_t ra, rb;
        const auto channels = static_cast<int16_t>(shape.channels);
        if (f.pre_stage != nullptr) {
            std::vector<int32_t> words(static_cast<size_t>(count * shape.channels) + 1);
            for (auto &w : words) w = rng.word();
            const std::vector<int16_t> pcm(words.begin(), words.end());
            const void *in = shape.width == 16 ? static_cast<const void *>(pcm.data()) : words.data();
            ra = f.pre_reference(&t.ref.ctx, &ca, shape.width, channels, in, t.ref.out_ptrs);
            rb = f.pre_stage(&t.opt.ctx, &cb, shape.width, channels, in, t.opt.out_ptrs);
        } else {
            // Stage samples per channel; in place, the copies' own output arrays hold them.
            std::vector<std::vector<int32_t>> samples(SRC_MAX_CHANNELS, std::vector<int32_t>(kMaxCount));
            int32_t *in_a[SRC_MAX_CHANNELS], *in_b[SRC_MAX_CHANNELS];
            for (int ch = 0; ch < SRC_MAX_CHANNELS; ++ch) {
                for (auto &w : samples[ch]) w = rng.word();
                if (f.in_place) {
                    std::copy(samples[ch].begin(), samples[ch].end(), t.ref.out_ptrs[ch]);
                    std::copy(samples[ch].begin(), samples[ch].end(), t.opt.out_ptrs[ch]);
                    in_a[ch] = t.ref.out_ptrs[ch];
                    in_b[ch] = t.opt.out_ptrs[ch];
                } else {
                    in_a[ch] = in_b[ch] = samples[ch].data();
                }
            }
            ra = f.post_reference(&t.ref.ctx, &ca, shape.width, channels, in_a, t.ref.out_ptrs);
            rb = f.post_stage(&t.opt.ctx, &cb, shape.width, channels, in_b, t.opt.out_ptrs);
        }
        ASSERT_EQ(ra, SRC_OK) << where;
        ASSERT_EQ(rb, ra) << where;
        ASSERT_EQ(cb, ca) << where;
        ASSERT_TRUE(t.same()) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, PostfilterKernels, ::testing::Combine(::testing::ValuesIn(kFilters), ::testing::ValuesIn(kShapes)),
    PairName());

}  // namespace
