// Instance management: memory query, initialisation, process call and standard chain.
#include <stddef.h>
#include <string.h>

#include "src_fixed_point.h"
#include "src_zel_internal.h"

namespace {

using srcfx::in_range;

// The state holds pointers, so it is placed with its own alignment: 4 bytes on the 32-bit
// target (where this is the rule of every buffer), 8 on a 64-bit host. Block 0 carries that
// alignment as its placing slack.
constexpr uintptr_t kStateAlign = alignof(src_state);
static_assert(kStateAlign >= 4 && (kStateAlign & (kStateAlign - 1)) == 0, "state alignment");
constexpr int32_t kStateBlockSize = static_cast<int32_t>(sizeof(src_state) + kStateAlign);
// Path 14 asks a fixed 1380 bytes for block 0, never less than the state needs.
constexpr int32_t kDown2OnlyStateBlock = kStateBlockSize > 1380 ? kStateBlockSize : 1380;

constexpr int32_t kRingX2Stride = 128 * 4 + 4;   // 128-entry ring plus placing slack
constexpr int32_t kRingX1Stride = 256 * 4 + 4;   // 256-entry ring (x1 and /2 filters)
constexpr int32_t kTapBufSize = SRC_POLY_TAP_NUM * 4 + 4;

// Use address x + kAlign rounded down to a multiple of kAlign: every block size carries
// kAlign bytes for this, so a buffer may start up to kAlign bytes into its block, aligned.
// Sample buffers use 4; the state uses kStateAlign.
template <typename T, uintptr_t kAlign = 4>
T *place(void *x)
{
    return reinterpret_cast<T *>((reinterpret_cast<uintptr_t>(x) + kAlign) & ~(kAlign - 1));
}

// One per-channel buffer of a block, in the query's order of blocks.
enum class Carve { pre_hist, pre_out, poly_out, post_hist, final_out, step_table, pos_list, tap_buf };

struct CarvedBlock {
    Carve what;
    int32_t stride;   // per channel, or the whole size for the schedule and tap blocks
};

// The block list of a standard-mode path after block 0 (the state). Returns the count, or
// -1 for a path code without a list. q is about the output frames of N input frames.
int build_path_blocks(int16_t path, int32_t n, int32_t q, CarvedBlock (&out)[SRC_MAX_BLOCKS - 1],
                      int32_t table_entries, int32_t list_entries)
{
    const int32_t table = 4 * table_entries + 4;
    const int32_t list = 4 * list_entries + 4;
    int count = 0;
    auto add = [&](Carve what, int32_t stride) { out[count++] = CarvedBlock{what, stride}; };
    auto schedule = [&] {
        add(Carve::step_table, table);
        add(Carve::pos_list, list);
        add(Carve::tap_buf, kTapBufSize);
    };
    switch (path) {
    case SRC_PATH_UP2_POLY_UP2:
        add(Carve::pre_hist, kRingX2Stride);
        add(Carve::pre_out, 8 * n + 44);
        add(Carve::poly_out, 516 + 4 * q);
        add(Carve::post_hist, kRingX2Stride);
        add(Carve::final_out, 260 + 4 * q);
        schedule();
        break;
    case SRC_PATH_UP2_POLY:
        add(Carve::pre_hist, kRingX2Stride);
        add(Carve::pre_out, 8 * n + 44);
        add(Carve::poly_out, 260 + 4 * q);
        schedule();
        break;
    case SRC_PATH_PRE_POLY:
        add(Carve::pre_hist, kRingX1Stride);
        add(Carve::pre_out, 4 * n + 44);
        add(Carve::poly_out, 260 + 4 * q);
        schedule();
        break;
    case SRC_PATH_PRE_POLY_DOWN2:
    case SRC_PATH_DOWN2_POLY_DOWN2:
        add(Carve::pre_hist, kRingX1Stride);
        add(Carve::pre_out, 4 * n + 44);
        add(Carve::poly_out, 516 + 4 * q);
        add(Carve::post_hist, kRingX1Stride);
        schedule();
        break;
    case SRC_PATH_UP2_ONLY:
        add(Carve::post_hist, kRingX2Stride);
        add(Carve::final_out, 8 * n + 260);
        break;
    case SRC_PATH_COPY:
        add(Carve::final_out, 4 * n + 260);
        break;
    case SRC_PATH_DOWN2_ONLY:
        add(Carve::post_hist, kRingX1Stride);
        add(Carve::final_out, 4 * n + 260);
        break;
    default:
        return -1;
    }
    return count;
}

bool is_per_channel(Carve what)
{
    return what != Carve::step_table && what != Carve::pos_list && what != Carve::tap_buf;
}

// The whole block list that the query writes for these arguments (frame length checked
// by the caller in standard mode). Returns SRC_OK or the code of the failing step.
struct BlockList {
    int16_t count;
    int32_t size[SRC_MAX_BLOCKS];
    CarvedBlock carved[SRC_MAX_BLOCKS - 1];   // standard mode: blocks 1 .. count of the path
    int carved_count;
    int16_t path;
    int32_t table_entries;
    int32_t list_entries;
};

// Ratio in units of 1/4096 and about the output frames that n input frames yield.
int32_t frames_out_of(int32_t in_rate, int32_t out_rate, int32_t n)
{
    const int32_t ratio = out_rate * 4096 / in_rate;
    return static_cast<int32_t>((static_cast<int64_t>(ratio) * n) >> 12);
}

// Staging block for widened 8-bit input: n frames of c int16 samples. The frame length is
// unchecked in fast mode, so the size is formed without overflow and kept within 4 (the
// placing slack, for a frame length of zero or below) .. INT32_MAX: init clears the block
// with this size, which must never be negative.
int32_t staging_size(int32_t n, int32_t c)
{
    const int64_t bytes = 2 * static_cast<int64_t>(n) * c + 4;
    return bytes > INT32_MAX ? INT32_MAX : (bytes < 4 ? 4 : static_cast<int32_t>(bytes));
}

int32_t describe_blocks(BlockList &list, int32_t n, int32_t in_rate, int32_t out_rate,
                        int32_t channels, int32_t in_width, int32_t mode)
{
    list.count = 0;
    list.carved_count = 0;
    list.path = 0;
    if (mode == SRC_MODE_FAST) {
        list.size[list.count++] = kStateBlockSize;
    } else {
        const int32_t q = frames_out_of(in_rate, out_rate, n);
        src_proctypedef(in_rate, out_rate, &list.path);
        const int32_t rc = src_dsl_buffersize_calc(n, in_rate, out_rate, list.path,
                                                   &list.table_entries, &list.list_entries);
        if (rc != SRC_OK) return rc;
        list.carved_count = build_path_blocks(list.path, n, q, list.carved, list.table_entries,
                                            list.list_entries);
        if (list.carved_count < 0) return SRC_ERR_STATE;
        list.size[list.count++] =
            list.path == SRC_PATH_DOWN2_ONLY ? kDown2OnlyStateBlock : kStateBlockSize;
        for (int i = 0; i < list.carved_count; ++i) {
            const CarvedBlock &b = list.carved[i];
            list.size[list.count++] = is_per_channel(b.what) ? channels * b.stride : b.stride;
        }
    }
    if (in_width == 8) list.size[list.count++] = staging_size(n, channels);
    return SRC_OK;
}

// The checks that query and init share, in their order.
int32_t check_instance_args(const src_mem_table *table, int32_t in_rate, int32_t out_rate,
                            int32_t channels, int32_t mode)
{
    if (!in_range(channels, 1, SRC_MAX_CHANNELS)) return SRC_ERR_CHANNELS;
    if (!in_range(in_rate, SRC_MIN_RATE, SRC_MAX_RATE)) return SRC_ERR_IN_RATE;
    if (!in_range(out_rate, SRC_MIN_RATE, SRC_MAX_RATE)) return SRC_ERR_OUT_RATE;
    // The standard chain always consumes SRC_BLOCK_LEN frames; every buffer and the
    // schedule are sized from the frame length, so only that value makes them agree.
    if (mode != SRC_MODE_FAST && table->frame_len != SRC_BLOCK_LEN) return SRC_ERR_FRAME_LEN;
    return SRC_OK;
}

// Bytes one process call may write: (N + q) frames in the output format, q about the
// output frames of N input frames. In fast mode N is unchecked, so q is formed in 64 bits
// and the count is kept within 0 .. INT32_MAX.
int32_t output_buffer_size(int32_t n, int32_t in_rate, int32_t out_rate, int32_t channels,
                           int32_t out_width, int32_t pack24)
{
    const int32_t ratio = out_rate * 4096 / in_rate;
    const int64_t q = (static_cast<int64_t>(ratio) * n) >> 12;
    const int32_t bytes_per_sample = out_width == 16 ? 2 : (pack24 == 1 ? 3 : 4);
    const int64_t bytes = static_cast<int64_t>(bytes_per_sample) * channels * (n + q);
    return bytes > INT32_MAX ? INT32_MAX : (bytes < 0 ? 0 : static_cast<int32_t>(bytes));
}

// A 16-bit state field from an argument that init stores without validating: out-of-range
// values saturate, so that the process call still sees them as out of range rather than as
// a wrapped, possibly valid value (a fast-mode frame length of 65600 must not become 64).
int16_t saturate16(int32_t v)
{
    return static_cast<int16_t>(srcfx::clamp(v, INT16_MIN, INT16_MAX));
}

// The words of the check word's products and the product's two halves: 32-bit words and a
// 64-bit product on the ARM target, 64-bit words and a 128-bit product on a 64-bit host.
constexpr int kWordBits = static_cast<int>(sizeof(uintptr_t) * 8);
static_assert(kWordBits == 32 || kWordBits == 64, "word size");
#if UINTPTR_MAX > UINT32_MAX
__extension__ typedef unsigned __int128 Product;
#else
typedef uint64_t Product;
#endif
static_assert(sizeof(Product) == 2 * sizeof(uintptr_t), "product of two words");

// Odd constants of the golden ratio's 64-bit expansion and of a 64-bit finaliser; the 32-bit
// target uses their low words.
constexpr uintptr_t kKeyStart = static_cast<uintptr_t>(UINT64_C(0x243F6A8885A308D3));
constexpr uintptr_t kKeyStep = static_cast<uintptr_t>(UINT64_C(0x9E3779B97F4A7C15));
constexpr uintptr_t kFinalMul = static_cast<uintptr_t>(UINT64_C(0xFF51AFD7ED558CCD));

// A sum of products over the state's words taken two at a time, each word first keyed by its
// position. A product of two words keyed x and y, folded as the exclusive-or of its halves,
// depends on every bit of both: a change to the high bits of x reaches the low half through
// y's bits and the carries, and a change to its low bits moves the high half. Every position
// has its own key, so moving a value to another position, swapping two words, or changing
// two words by equal and opposite amounts changes the products by unrelated amounts, which
// cancel only by chance (about 2^-word size for any change). The products are independent
// of one another, so the host computes them in parallel. The finaliser then spreads the
// sum's high bits down, so no bit of the result is a plain sum of the products' low bits.
class WordProducts {
public:
    void add(uintptr_t x, uintptr_t y)
    {
        // y's key is x's turned by half a word: one key per pair of positions.
        const uintptr_t y_key = key_ >> (kWordBits / 2) | key_ << (kWordBits / 2);
        const Product p = static_cast<Product>(x ^ key_) * static_cast<Product>(y ^ y_key);
        key_ += kKeyStep;
        sum_ += static_cast<uintptr_t>(p) ^ static_cast<uintptr_t>(p >> kWordBits);
    }
    uintptr_t finish() const
    {
        uintptr_t h = sum_;
        h ^= h >> (kWordBits / 2);
        h *= kFinalMul;
        h ^= h >> (kWordBits / 2 - 3);
        return h;
    }

private:
    uintptr_t key_ = kKeyStart;
    uintptr_t sum_ = 0;
};

// No key of the positions a state uses equals its own half-word turn, so swapping the two
// words of one product always changes it.
constexpr bool keys_differ_from_their_turns(int count)
{
    uintptr_t key = kKeyStart;
    for (int i = 0; i < count; ++i, key += kKeyStep) {
        if ((key >> (kWordBits / 2) | key << (kWordBits / 2)) == key) return false;
    }
    return true;
}
static_assert(keys_differ_from_their_turns(64), "key equal to its turn");

uintptr_t word(const void *p) { return reinterpret_cast<uintptr_t>(p); }
uintptr_t word(int32_t v) { return static_cast<uintptr_t>(static_cast<uint32_t>(v)); }
// Two 16-bit fields as one word.
uintptr_t word(int16_t lo, int16_t hi)
{
    return static_cast<uintptr_t>(static_cast<uint16_t>(lo) | static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}

}  // namespace

namespace srcfx {

// Every field of the state that init stores and no call changes: rates, widths, counts,
// mode, path, each context's sizes and tables, and every buffer pointer (final_out only
// where init carves it; the other paths point it at poly_out on every call). In fast mode
// only what the fast path reads: the contexts and per-channel buffers are never used there,
// and the mode itself is part of the word. The fields a call carries over (filter positions,
// the schedule's indices and carry, the fast path's samples and phase, blk_len, in_ptr) are
// checked against their ranges instead.
uintptr_t state_check_word(const src_state &st)
{
    WordProducts h;
    h.add(word(st.in_rate), word(st.out_rate));
    h.add(word(st.channels, st.in_width), word(st.out_width, st.frame_len));
    h.add(word(st.pack24), word(st.mode));
    if (st.mode == SRC_MODE_FAST) {
        h.add(word(st.in8_buf), 0);
        return h.finish();
    }
    h.add(word(st.in8_buf), word(st.path, st.pre.taps));
    h.add(word(st.post.taps, st.poly.coef_num), word(st.poly.phase_num, st.poly.side_taps));
    h.add(word(st.poly.tap_num, st.dsl.step_count), word(st.dsl.step));
    h.add(word(st.dsl.table_size), word(st.dsl.list_size));
    h.add(word(st.pre.coef), word(st.post.coef));
    h.add(word(st.poly.coef), word(st.poly.tap_buf));
    h.add(word(st.dsl.step_table), word(st.dsl.pos_list));
    // The process call has checked the channel count before it asks for the word.
    const int32_t channels = st.channels < 0 ? 0 : (st.channels > SRC_MAX_CHANNELS ? SRC_MAX_CHANNELS : st.channels);
    for (int32_t ch = 0; ch < channels; ++ch) {
        h.add(word(st.pre.hist[ch]), word(st.post.hist[ch]));
        h.add(word(st.pre_out[ch]), word(st.poly_out[ch]));
    }
    if (input_stage(st.path) == kInputNone || output_stage(st.path) == kOutputUp2) {
        for (int32_t ch = 0; ch < channels; ++ch) h.add(word(st.final_out[ch]), word(ch));
    }
    return h.finish();
}

}  // namespace srcfx

namespace {

void carve_per_channel(void *base, int32_t stride, int32_t channels, int32_t *(&bufs)[SRC_MAX_CHANNELS])
{
    char *running = static_cast<char *>(base);
    for (int32_t ch = 0; ch < channels; ++ch) {
        bufs[ch] = place<int32_t>(running);
        running += stride;
    }
}

void fill_standard_state(src_state *st, const src_mem_table *table, const BlockList &list,
                         int32_t channels)
{
    st->path = list.path;
    st->pre.taps = SRC_PREFILTER_TAPS;
    st->pre.coef = src_up2_prefilter_coef_39;
    st->post.taps = SRC_PREFILTER_TAPS;
    st->post.coef = src_up2_prefilter_coef_39;
    st->poly.coef_num = SRC_POLY_COEF_NUM;
    st->poly.phase_num = SRC_POLY_PHASE_NUM;
    st->poly.side_taps = SRC_POLY_SIDE_TAPS;
    st->poly.tap_num = SRC_POLY_TAP_NUM;
    st->poly.coef = src_polyphase_coef;
    st->dsl.table_size = list.table_entries;
    st->dsl.list_size = list.list_entries;

    for (int i = 0; i < list.carved_count; ++i) {
        void *base = table->blocks[i + 1].base;
        const int32_t stride = list.carved[i].stride;
        switch (list.carved[i].what) {
        case Carve::pre_hist:  carve_per_channel(base, stride, channels, st->pre.hist); break;
        case Carve::pre_out:   carve_per_channel(base, stride, channels, st->pre_out); break;
        case Carve::poly_out:  carve_per_channel(base, stride, channels, st->poly_out); break;
        case Carve::post_hist: carve_per_channel(base, stride, channels, st->post.hist); break;
        case Carve::final_out: carve_per_channel(base, stride, channels, st->final_out); break;
        case Carve::step_table: st->dsl.step_table = place<int32_t>(base); break;
        case Carve::pos_list:   st->dsl.pos_list = place<int32_t>(base); break;
        case Carve::tap_buf:    st->poly.tap_buf = place<int32_t>(base); break;
        }
    }
}

}  // namespace

extern "C" {

int32_t src_query_zel_mem(src_mem_table *table, int32_t in_rate, int32_t out_rate, int32_t channels,
                          int32_t in_width, int32_t /*out_width*/, int32_t /*pack24*/, int32_t mode)
{
    if (table == nullptr) return SRC_ERR_STATE;
    int32_t rc = check_instance_args(table, in_rate, out_rate, channels, mode);
    if (rc != SRC_OK) return rc;
    BlockList list;
    rc = describe_blocks(list, table->frame_len, in_rate, out_rate, channels, in_width, mode);
    if (rc != SRC_OK) return rc;

    table->num_blocks = list.count;
    for (int i = 0; i < list.count; ++i) {
        table->blocks[i].size = list.size[i];
        table->blocks[i].attr = 1;
    }
    return SRC_OK;
}

int32_t src_zel_init(src_mem_table *table, int32_t in_rate, int32_t out_rate, int32_t channels,
                     int32_t in_width, int32_t out_width, int32_t pack24, int32_t mode)
{
    if (table == nullptr) return SRC_ERR_NULL;
    int32_t rc = check_instance_args(table, in_rate, out_rate, channels, mode);
    if (rc != SRC_OK) return rc;

    // Trust nothing in the table that a query with these arguments would not have written:
    // a different block count or a short block would let the carving run past a block.
    const int32_t n = table->frame_len;
    BlockList list;
    rc = describe_blocks(list, n, in_rate, out_rate, channels, in_width, mode);
    if (rc != SRC_OK) return rc;
    if (table->num_blocks != list.count) return SRC_ERR_STATE;
    for (int i = 0; i < list.count; ++i) {
        if (table->blocks[i].size < list.size[i]) return SRC_ERR_STATE;
    }

    for (int i = 0; i < list.count; ++i) {
        if (table->blocks[i].base == nullptr) return SRC_ERR_NULL;
        memset(table->blocks[i].base, 0, static_cast<size_t>(table->blocks[i].size));
    }

    if (out_width != 16 && out_width != 24) return SRC_ERR_STATE;
    table->out_buf_size = output_buffer_size(n, in_rate, out_rate, channels, out_width, pack24);

    src_state *st = place<src_state, kStateAlign>(table->blocks[0].base);
    table->state = st;
    st->in_rate = in_rate;
    st->out_rate = out_rate;
    st->channels = static_cast<int16_t>(channels);
    st->in_width = saturate16(in_width);
    st->out_width = static_cast<int16_t>(out_width);
    st->pack24 = pack24 == 1 ? 1 : 0;   // the flag's meaning, so the process call can check it
    st->frame_len = saturate16(n);

    if (mode == SRC_MODE_FAST) {
        st->mode = SRC_MODE_FAST;
    } else {
        fill_standard_state(st, table, list, channels);
        if (srcfx::runs_polyphase(list.path)) {
            rc = src_dsl_init(st->frame_len, in_rate, out_rate, st->path, &st->dsl,
                              st->dsl.step_table, st->dsl.pos_list);
            if (rc != SRC_OK) return rc;
        }
    }
    if (in_width == 8) st->in8_buf = place<int16_t>(table->blocks[list.count - 1].base);
    st->check_word = srcfx::state_check_word(*st);
    return SRC_OK;
}

}  // extern "C"

namespace {

// The standard chain on one block of SRC_BLOCK_LEN frames at in_ptr. Stages hand each
// other per-channel buffers through the state's pointer arrays; a stage's positive
// result ends the call with that result.
int32_t run_standard_chain(src_mem_table *table, src_state *st, int32_t width, void *output)
{
    const int32_t path = st->path;
    const int16_t channels = st->channels;
    if (path < 0 || srcfx::input_stage(path) > srcfx::kInputNone) return SRC_ERR_STATE;
    const int32_t in_stage = srcfx::input_stage(path);
    const int32_t out_stage = srcfx::output_stage(path);
    int32_t rc = SRC_OK;

    if (in_stage == srcfx::kInputNone) {
        // No polyphase stage: the output side reads the interleaved input directly.
        if (out_stage > srcfx::kOutputDown2) return SRC_ERR_STATE;
        st->blk_len = SRC_BLOCK_LEN;
        if (out_stage == srcfx::kOutputNone) {
            rc = src_passthrough_proc(SRC_BLOCK_LEN, width, channels, st->in_ptr, st->final_out);
        } else if (out_stage == srcfx::kOutputDown2) {
            rc = src_down2_postfilter_pre_proc(&st->post, &st->blk_len, width, channels, st->in_ptr,
                                               st->final_out);
        } else {
            rc = src_up2_postfilter_pre_proc(&st->post, &st->blk_len, width, channels, st->in_ptr,
                                             st->final_out);
        }
        if (rc > 0) return rc;
    } else {
        if (in_stage == srcfx::kInputUp2) {
            rc = src_up2_prefilter_proc(&st->pre, SRC_BLOCK_LEN, width, channels, st->in_ptr, st->pre_out);
        } else if (in_stage == srcfx::kInputPre) {
            rc = src_prefilter_proc(&st->pre, SRC_BLOCK_LEN, width, channels, st->in_ptr, st->pre_out);
        } else {
            rc = src_down2_prefilter_proc(&st->pre, SRC_BLOCK_LEN, width, channels, st->in_ptr,
                                          st->pre_out);
        }
        if (rc > 0) return rc;

        // A /2 output stage needs the polyphase stage at twice the output rate.
        const int32_t poly_rate = out_stage == srcfx::kOutputDown2 ? st->out_rate * 2 : st->out_rate;
        rc = src_dsl_proc(&st->dsl, st->in_rate, poly_rate, &st->blk_len);
        if (rc > 0) return rc;
        rc = src_polyphase_proc(&st->poly, st->blk_len, path, channels, &st->dsl.read_idx,
                                st->dsl.list_size, st->dsl.pos_list, st->pre_out, st->poly_out);
        if (rc > 0) return rc;

        if (out_stage == srcfx::kOutputUp2) {
            rc = src_up2_postfilter_post_proc(&st->post, &st->blk_len, width, channels, st->poly_out,
                                              st->final_out);
        } else if (out_stage == srcfx::kOutputNone || out_stage == srcfx::kOutputDown2) {
            // The packing stage, or the in-place /2 filter, works on the polyphase buffers.
            for (int32_t ch = 0; ch < channels; ++ch) st->final_out[ch] = st->poly_out[ch];
            if (out_stage == srcfx::kOutputDown2) {
                rc = src_down2_postfilter_post_proc(&st->post, &st->blk_len, width, channels,
                                                    st->poly_out, st->final_out);
            }
        } else {
            return SRC_ERR_STATE;
        }
        if (rc > 0) return rc;
    }

    rc = src_output_proc(st->final_out, st->blk_len, &table->out_bytes, st->out_width, channels,
                         st->pack24, output);
    if (rc > 0) return rc;

    // A caller reports a short final block by lowering the table's frame length; the byte
    // count scales with it (truncating, so it need not be whole frames). A negative frame
    // length reports nothing rather than a negative count.
    if (table->frame_len < st->frame_len) {
        table->out_bytes = table->frame_len <= 0 ? 0 : table->out_bytes * table->frame_len / st->frame_len;
    }
    return SRC_OK;
}

// A state as init left it and calls carried it on: the check word still matches, and what a
// call carries over lies where every call leaves it. The caller's blocks are its own, so a
// stray write of the caller's into block 0 must not become an access outside the blocks.
bool state_intact(const src_state &st)
{
    // Fields with a few valid values are held to them first: a change that also matched the
    // check word must still not select another form or path.
    constexpr uint32_t kPaths = 1u << SRC_PATH_UP2_POLY_UP2 | 1u << SRC_PATH_UP2_POLY | 1u << SRC_PATH_PRE_POLY |
                                1u << SRC_PATH_PRE_POLY_DOWN2 | 1u << SRC_PATH_DOWN2_POLY_DOWN2 |
                                1u << SRC_PATH_UP2_ONLY | 1u << SRC_PATH_COPY | 1u << SRC_PATH_DOWN2_ONLY;
    if (st.mode != 0 && st.mode != SRC_MODE_FAST) return false;
    if (st.out_width != 16 && st.out_width != 24) return false;
    if (st.pack24 != 0 && st.pack24 != 1) return false;
    if (!in_range(st.path, 0, 31) || !(kPaths >> st.path & 1u)) return false;
    if (st.mode != SRC_MODE_FAST && st.frame_len != SRC_BLOCK_LEN) return false;
    if (st.check_word != srcfx::state_check_word(st)) return false;
    if (st.mode == SRC_MODE_FAST) {
        if (!in_range(st.fast_phase, -st.in_rate, 0)) return false;
        // 16-bit stage samples are kept sign-extended; the interpolation's difference of two
        // relies on that range.
        if (st.in_width == 8 || st.in_width == 16) {
            for (int32_t ch = 0; ch < st.channels; ++ch) {
                if (!in_range(st.fast_cur[ch], INT16_MIN, INT16_MAX) ||
                    !in_range(st.fast_prev[ch], INT16_MIN, INT16_MAX))
                    return false;
            }
        }
    } else if (srcfx::runs_polyphase(st.path)) {
        // Between blocks the polyphase stage has read every position written, and the carry
        // lies in [-step, 0] (0 until the first block).
        const src_dsl_ctx &d = st.dsl;
        if (!in_range(d.write_idx, 0, d.list_size - 1) || d.read_idx != d.write_idx) return false;
        if (d.carry > 0 || d.carry < -d.step) return false;
    }
    return true;
}

}  // namespace

extern "C" {

int32_t src_zel_process(src_mem_table *table, const void *input, void *output)
{
    if (table == nullptr || input == nullptr || output == nullptr || table->state == nullptr) {
        return SRC_ERR_NULL;
    }
    src_state *st = table->state;
    if (!in_range(st->channels, 1, SRC_MAX_CHANNELS)) return SRC_ERR_CHANNELS;
    if (!in_range(st->frame_len, SRC_MIN_FRAME_LEN, SRC_MAX_FRAME_LEN)) return SRC_ERR_FRAME_LEN;
    if (!in_range(st->in_rate, SRC_MIN_RATE, SRC_MAX_RATE)) return SRC_ERR_IN_RATE;
    if (!in_range(st->out_rate, SRC_MIN_RATE, SRC_MAX_RATE)) return SRC_ERR_OUT_PARAM;
    if (!state_intact(*st)) return SRC_ERR_STATE;

    // 8-bit input is widened into the instance's staging buffer; the caller's block is
    // never written. Other widths reach the stages as they are, which report bad ones.
    int32_t width = st->in_width;
    if (st->in_width == 8) {
        const int32_t rc = src_tansform_8bitTo16bit(static_cast<const uint8_t *>(input), st->in8_buf,
                                                    st->frame_len, st->channels);
        if (rc > 0) return rc;
        st->in_ptr = st->in8_buf;
        width = 16;
    } else {
        st->in_ptr = input;
    }

    if (st->mode == SRC_MODE_FAST) {
        const int32_t rc = src_zel_fast_process(table, output);
        return rc > 0 ? rc : SRC_OK;
    }
    return run_standard_chain(table, st, width, output);
}

const char *src_zel_versionInfo(void)
{
    return "SRC_ZEL_ARM11_01.00.00  build on Mar 31 2009 15:57:37";
}

}  // extern "C"
