// The whole standard chain with the build's kernels against the same chain built from the
// stages' plain definitions (src_reference.h): two instances of one configuration, the same
// input blocks, one converted by src_zel_process and one by the stages' references called in
// the chain's order, must produce the same bytes on every call and leave every block equal.
// The rows sweep the output rates where the kernels' arithmetic could change form: every power
// of two in range, both range ends and odd rates, on every path, with both widths and one,
// two, three and eight channels. On a build without kernels both sides run the definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "instance.h"
#include "random_words.h"
#include "src_reference.h"
#include "src_zel_internal.h"

namespace {

using testsupport::RandomWords;

struct ChainCase {
    const char *name;
    int32_t in_rate, out_rate, channels, in_width, out_width, pack24, calls;
};

void PrintTo(const ChainCase &c, std::ostream *os) { *os << c.name; }

// One call of the chain as src_zel_process runs it, every stage by its plain definition.
int32_t reference_chain(src_mem_table *table, src_state *st, const void *input, void *output)
{
    st->in_ptr = input;
    const int32_t width = st->in_width;
    const int16_t channels = st->channels;
    const int32_t input_stage = st->path / 4;
    const int32_t output_stage = st->path % 4;
    int32_t rc = SRC_OK;
    if (input_stage == 3) {
        st->blk_len = SRC_BLOCK_LEN;
        if (output_stage == 1)
            rc = src_passthrough_proc(SRC_BLOCK_LEN, width, channels, input, st->final_out);
        else if (output_stage == 2)
            rc = srcfx::down2_postfilter_pre_reference(&st->post, &st->blk_len, width, channels, input,
                                                       st->final_out);
        else
            rc = srcfx::up2_postfilter_pre_reference(&st->post, &st->blk_len, width, channels, input, st->final_out);
    } else {
        if (input_stage == 0)
            rc = srcfx::up2_prefilter_reference(&st->pre, SRC_BLOCK_LEN, width, channels, input, st->pre_out);
        else if (input_stage == 1)
            rc = srcfx::prefilter_reference(&st->pre, SRC_BLOCK_LEN, width, channels, input, st->pre_out);
        else
            rc = srcfx::down2_prefilter_reference(&st->pre, SRC_BLOCK_LEN, width, channels, input, st->pre_out);
        if (rc != SRC_OK)
            return rc;
        const int32_t poly_rate = output_stage == 2 ? st->out_rate * 2 : st->out_rate;
        rc = srcfx::dsl_proc_reference(&st->dsl, st->in_rate, poly_rate, &st->blk_len);
        if (rc != SRC_OK)
            return rc;
        rc = srcfx::polyphase_reference(&st->poly, st->blk_len, st->path, channels, &st->dsl.read_idx,
                                        st->dsl.list_size, st->dsl.pos_list, st->pre_out, st->poly_out);
        if (rc != SRC_OK)
            return rc;
        if (output_stage == 0) {
            rc = srcfx::up2_postfilter_post_reference(&st->post, &st->blk_len, width, channels, st->poly_out,
                                                      st->final_out);
        } else {
            for (int32_t ch = 0; ch < channels; ++ch)
                st->final_out[ch] = st->poly_out[ch];
            if (output_stage == 2)
                rc = srcfx::down2_postfilter_post_reference(&st->post, &st->blk_len, width, channels, st->poly_out,
                                                            st->final_out);
        }
    }
    if (rc != SRC_OK)
        return rc;
    return srcfx::output_reference(st->final_out, st->blk_len, &table->out_bytes, st->out_width, channels,
                                   st->pack24, output);
}

class ChainKernels : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainKernels, EveryCallMatchesTheChainOfDefinitions)
{
    const ChainCase &c = GetParam();
    const srctest::Config config{.in_rate = c.in_rate, .out_rate = c.out_rate, .channels = c.channels,
                                 .in_width = c.in_width, .out_width = c.out_width, .pack24 = c.pack24};
    srctest::Instance opt(config), ref(config);
    ASSERT_TRUE(opt.ready() && ref.ready());
    RandomWords rng{UINT64_C(0x9e3779b97f4a7c15) + static_cast<uint64_t>(c.in_rate) * 31u +
                    static_cast<uint64_t>(c.out_rate)};
    const size_t samples = static_cast<size_t>(SRC_BLOCK_LEN) * static_cast<size_t>(c.channels);
    std::vector<int16_t> pcm16(samples);
    std::vector<int32_t> words(samples);
    std::vector<unsigned char> out_opt(static_cast<size_t>(opt.table().out_buf_size));
    std::vector<unsigned char> out_ref(out_opt.size());
    for (int32_t call = 0; call < c.calls; ++call) {
        for (size_t i = 0; i < samples; ++i) {
            // Full-scale runs now and then, random samples otherwise.
            const int32_t v = call % 5 == 3 ? (i / 3 % 2 ? INT32_MAX : INT32_MIN) : rng.word();
            pcm16[i] = static_cast<int16_t>(v >> 16);
            words[i] = v >> 8;
        }
        const void *in = c.in_width == 24 ? static_cast<const void *>(words.data()) : pcm16.data();
        ASSERT_EQ(src_zel_process(&opt.table(), in, out_opt.data()), SRC_OK) << "call " << call;
        ASSERT_EQ(reference_chain(&ref.table(), ref.state(), in, out_ref.data()), SRC_OK) << "call " << call;
        ASSERT_EQ(opt.table().out_bytes, ref.table().out_bytes) << "call " << call;
        ASSERT_EQ(std::memcmp(out_opt.data(), out_ref.data(), static_cast<size_t>(ref.table().out_bytes)), 0)
            << "call " << call;
    }
    // Rings, carried outputs, schedule and kernel area: every block but the state, whose
    // pointers differ between the two instances, and the state's own fields after them.
    for (int j = 1; j < ref.blocks(); ++j)
        ASSERT_EQ(std::memcmp(opt.base(j), ref.base(j), static_cast<size_t>(ref.size(j))), 0) << "block " << j;
    EXPECT_EQ(opt.state()->pre.pos, ref.state()->pre.pos);
    EXPECT_EQ(opt.state()->post.pos, ref.state()->post.pos);
    EXPECT_EQ(opt.state()->post.parity, ref.state()->post.parity);
    EXPECT_EQ(opt.state()->dsl.read_idx, ref.state()->dsl.read_idx);
    EXPECT_EQ(opt.state()->blk_len, ref.state()->blk_len);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ChainKernels,
    ::testing::Values(
        // Every power-of-two output rate and the range ends, from an input rate that puts each
        // on a different path.
        ChainCase{"From44100To8000", 44100, 8000, 2, 16, 16, 0, 12},
        ChainCase{"From44100To8192", 44100, 8192, 2, 16, 16, 0, 12},
        ChainCase{"From44100To16384", 44100, 16384, 2, 16, 16, 0, 12},
        ChainCase{"From44100To32768", 44100, 32768, 2, 16, 16, 0, 12},
        ChainCase{"From44100To65536", 44100, 65536, 2, 16, 16, 0, 12},
        ChainCase{"From44100To131072", 44100, 131072, 2, 16, 16, 0, 12},
        ChainCase{"From44100To192000", 44100, 192000, 2, 16, 16, 0, 12},
        ChainCase{"From8000To8192", 8000, 8192, 1, 24, 24, 1, 12},
        ChainCase{"From8000To16384", 8000, 16384, 3, 16, 24, 0, 12},
        ChainCase{"From8000To32768", 8000, 32768, 8, 24, 16, 0, 8},
        ChainCase{"From8000To65536", 8000, 65536, 2, 24, 24, 1, 8},
        ChainCase{"From8000To131072", 8000, 131072, 1, 16, 16, 0, 8},
        ChainCase{"From8000To192000", 8000, 192000, 2, 16, 16, 0, 8},
        ChainCase{"From192000To8000", 192000, 8000, 2, 24, 16, 0, 12},
        ChainCase{"From192000To8192", 192000, 8192, 3, 16, 16, 0, 12},
        ChainCase{"From192000To16384", 192000, 16384, 1, 16, 24, 1, 12},
        ChainCase{"From192000To32768", 192000, 32768, 8, 16, 16, 0, 8},
        ChainCase{"From192000To65536", 192000, 65536, 2, 24, 24, 0, 12},
        ChainCase{"From192000To131072", 192000, 131072, 2, 16, 16, 0, 12},
        ChainCase{"From192000To96000", 192000, 96000, 2, 16, 16, 0, 12},
        ChainCase{"From16384To8192", 16384, 8192, 2, 16, 16, 0, 12},
        ChainCase{"From65536To131072", 65536, 131072, 1, 24, 24, 1, 12},
        ChainCase{"From131072To65536", 131072, 65536, 3, 24, 16, 0, 12},
        ChainCase{"From32768To32768", 32768, 32768, 2, 16, 16, 0, 6},
        // Odd rates on every path.
        ChainCase{"From11025To47999", 11025, 47999, 2, 16, 16, 0, 12},
        ChainCase{"From44101To48000", 44101, 48000, 5, 24, 24, 1, 12},
        ChainCase{"From48000To44099", 48000, 44099, 2, 16, 16, 0, 12},
        ChainCase{"From176399To100003", 176399, 100003, 2, 16, 24, 0, 12},
        ChainCase{"From96001To31999", 96001, 31999, 1, 16, 16, 0, 12},
        ChainCase{"From191999To12347", 191999, 12347, 2, 24, 16, 0, 12},
        ChainCase{"From9973To38011", 9973, 38011, 7, 16, 16, 0, 8},
        // The x2 output path at three and four channels.
        ChainCase{"From8000To48000", 8000, 48000, 4, 16, 16, 0, 8},
        ChainCase{"From11025To48000", 11025, 48000, 3, 24, 24, 1, 8}),
    [](const ::testing::TestParamInfo<ChainCase> &info) { return std::string(info.param.name); });

}  // namespace
