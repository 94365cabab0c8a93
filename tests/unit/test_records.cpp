// Interface records: field order and types, constants, and the x2/x1//2 prototype table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "src_zel_internal.h"

namespace {

// Takes the array by reference so that N is deduced from a braced list of offsets. Equal
// neighbours fail as well. Gaps pass, so the check is about field order and leaves padding to the
// platform.
template <size_t N>
constexpr bool ascending(const size_t (&offsets)[N])
{
    for (size_t i = 1; i < N; ++i) {
        if (offsets[i] <= offsets[i - 1]) return false;
    }
    return true;
}

// Standard layout gives offsetof a defined meaning, and trivially copyable lets the tests compare
// and fill these records as bytes.
template <typename T>
constexpr bool plain_record = std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>;

// Compares the exact declared type, array bound included, so int16_t in place of int32_t or a
// different channel count stops the build. The message is made from the macro's arguments. The
// caller supplies the semicolon.
#define SRC_FIELD_TYPE(record, field, type) \
    static_assert(std::is_same_v<decltype(record::field), type>, #record "." #field " is " #type)

// ---- src_mem_block, src_mem_table -------------------------------------------------------
static_assert(plain_record<src_mem_block>);
// Going by these types, the fields start at bytes 0, 4 and 8 with either pointer size; the record
// then takes 12 bytes with 4-byte pointers and 16 with 8-byte ones.
SRC_FIELD_TYPE(src_mem_block, size, int32_t);
SRC_FIELD_TYPE(src_mem_block, attr, int32_t);
SRC_FIELD_TYPE(src_mem_block, base, void *);
static_assert(ascending({offsetof(src_mem_block, size), offsetof(src_mem_block, attr),
                         offsetof(src_mem_block, base)}));

static_assert(plain_record<src_mem_table>);
// Two bytes wide, followed by padding up to the pointer alignment of the block array.
SRC_FIELD_TYPE(src_mem_table, num_blocks, int16_t);
// The blocks lie inside the table and not behind a pointer, so changing SRC_MAX_BLOCKS moves all
// the fields after them and changes the layout that callers are built against.
SRC_FIELD_TYPE(src_mem_table, blocks, src_mem_block[SRC_MAX_BLOCKS]);
SRC_FIELD_TYPE(src_mem_table, state, src_state *);
// The query takes the frame length from this field, so a caller sets it before the call. The query
// tests pass the whole int32_t range through it.
SRC_FIELD_TYPE(src_mem_table, frame_len, int32_t);
SRC_FIELD_TYPE(src_mem_table, out_buf_size, int32_t);
SRC_FIELD_TYPE(src_mem_table, out_bytes, int32_t);
static_assert(ascending({offsetof(src_mem_table, num_blocks), offsetof(src_mem_table, blocks),
                         offsetof(src_mem_table, state), offsetof(src_mem_table, frame_len),
                         offsetof(src_mem_table, out_buf_size), offsetof(src_mem_table, out_bytes)}));

// ---- contexts ---------------------------------------------------------------------------
static_assert(plain_record<src_prefilter_ctx>);
// Signed, so a negative count can be stored; the bad-argument test puts -39 here and expects
// SRC_ERR_STATE.
SRC_FIELD_TYPE(src_prefilter_ctx, taps, int16_t);
// Pointer to const: the filters read the table and several contexts can share one.
SRC_FIELD_TYPE(src_prefilter_ctx, coef, const int32_t *);
SRC_FIELD_TYPE(src_prefilter_ctx, pos, int32_t);
// One pointer per channel, held in the context itself. The rings lie elsewhere, so copying the
// context gives two contexts over the same rings.
SRC_FIELD_TYPE(src_prefilter_ctx, hist, int32_t *[SRC_MAX_CHANNELS]);
static_assert(ascending({offsetof(src_prefilter_ctx, taps), offsetof(src_prefilter_ctx, coef),
                         offsetof(src_prefilter_ctx, pos), offsetof(src_prefilter_ctx, hist)}));

static_assert(plain_record<src_postfilter_ctx>);
SRC_FIELD_TYPE(src_postfilter_ctx, taps, int16_t);
SRC_FIELD_TYPE(src_postfilter_ctx, coef, const int32_t *);
SRC_FIELD_TYPE(src_postfilter_ctx, pos, int32_t);
// The one field that the x2/x1//2 input context lacks. It sits between pos and hist, so the two
// context types agree up to pos but are not interchangeable.
SRC_FIELD_TYPE(src_postfilter_ctx, parity, int16_t);
SRC_FIELD_TYPE(src_postfilter_ctx, hist, int32_t *[SRC_MAX_CHANNELS]);
static_assert(ascending({offsetof(src_postfilter_ctx, taps), offsetof(src_postfilter_ctx, coef),
                         offsetof(src_postfilter_ctx, pos), offsetof(src_postfilter_ctx, parity),
                         offsetof(src_postfilter_ctx, hist)}));

static_assert(plain_record<src_polyphase_ctx>);
// Four int16_t in a row fill 8 bytes, so the pointer that follows needs no padding with 4-byte or
// 8-byte pointers.
SRC_FIELD_TYPE(src_polyphase_ctx, coef_num, int16_t);
SRC_FIELD_TYPE(src_polyphase_ctx, phase_num, int16_t);
SRC_FIELD_TYPE(src_polyphase_ctx, side_taps, int16_t);
SRC_FIELD_TYPE(src_polyphase_ctx, tap_num, int16_t);
SRC_FIELD_TYPE(src_polyphase_ctx, coef, const int32_t *);
// Writable, unlike coef: the first pointer refers to constant data, this one to working memory.
SRC_FIELD_TYPE(src_polyphase_ctx, tap_buf, int32_t *);
static_assert(ascending({offsetof(src_polyphase_ctx, coef_num), offsetof(src_polyphase_ctx, phase_num),
                         offsetof(src_polyphase_ctx, side_taps), offsetof(src_polyphase_ctx, tap_num),
                         offsetof(src_polyphase_ctx, coef), offsetof(src_polyphase_ctx, tap_buf)}));

static_assert(plain_record<src_dsl_ctx>);
SRC_FIELD_TYPE(src_dsl_ctx, write_idx, int16_t);
SRC_FIELD_TYPE(src_dsl_ctx, read_idx, int16_t);
SRC_FIELD_TYPE(src_dsl_ctx, carry, int32_t);
// A 16-bit field between two 32-bit ones, so two bytes of padding follow it. Moving it next to the
// indices would remove them but break the order checked below.
SRC_FIELD_TYPE(src_dsl_ctx, step_count, int16_t);
SRC_FIELD_TYPE(src_dsl_ctx, step, int32_t);
SRC_FIELD_TYPE(src_dsl_ctx, table_size, int32_t);
SRC_FIELD_TYPE(src_dsl_ctx, list_size, int32_t);
SRC_FIELD_TYPE(src_dsl_ctx, step_table, int32_t *);
SRC_FIELD_TYPE(src_dsl_ctx, pos_list, int32_t *);
static_assert(ascending({offsetof(src_dsl_ctx, write_idx), offsetof(src_dsl_ctx, read_idx),
                         offsetof(src_dsl_ctx, carry), offsetof(src_dsl_ctx, step_count),
                         offsetof(src_dsl_ctx, step), offsetof(src_dsl_ctx, table_size),
                         offsetof(src_dsl_ctx, list_size), offsetof(src_dsl_ctx, step_table),
                         offsetof(src_dsl_ctx, pos_list)}));

// ---- src_state ----------------------------------------------------------------------------
static_assert(plain_record<src_state>);
// A type changed in the record has to be changed here too. These lines check the fields they name,
// so a new field needs its own line and an entry in the offset list below.
SRC_FIELD_TYPE(src_state, in_rate, int32_t);
SRC_FIELD_TYPE(src_state, out_rate, int32_t);
SRC_FIELD_TYPE(src_state, channels, int16_t);
SRC_FIELD_TYPE(src_state, in_width, int16_t);
SRC_FIELD_TYPE(src_state, out_width, int16_t);
SRC_FIELD_TYPE(src_state, pack24, int32_t);
SRC_FIELD_TYPE(src_state, mode, int32_t);
SRC_FIELD_TYPE(src_state, frame_len, int16_t);
SRC_FIELD_TYPE(src_state, path, int16_t);
SRC_FIELD_TYPE(src_state, blk_len, int16_t);
// The per-channel values of this group are stored in the state itself, which fits the query's fast
// mode list: a state block and, for width 8, staging, with no further buffers.
SRC_FIELD_TYPE(src_state, fast_cur, int32_t[SRC_MAX_CHANNELS]);
SRC_FIELD_TYPE(src_state, fast_prev, int32_t[SRC_MAX_CHANNELS]);
SRC_FIELD_TYPE(src_state, fast_phase, int32_t);
// The four contexts are embedded by value. A field added to one of them shifts the fields after it
// and enlarges the state block, which the size test at the end of this file limits.
SRC_FIELD_TYPE(src_state, pre, src_prefilter_ctx);
SRC_FIELD_TYPE(src_state, post, src_postfilter_ctx);
SRC_FIELD_TYPE(src_state, poly, src_polyphase_ctx);
SRC_FIELD_TYPE(src_state, dsl, src_dsl_ctx);
SRC_FIELD_TYPE(src_state, in8_buf, int16_t *);
SRC_FIELD_TYPE(src_state, in_ptr, const void *);
SRC_FIELD_TYPE(src_state, poly_out, int32_t *[SRC_MAX_CHANNELS]);
SRC_FIELD_TYPE(src_state, pre_out, int32_t *[SRC_MAX_CHANNELS]);
SRC_FIELD_TYPE(src_state, final_out, int32_t *[SRC_MAX_CHANNELS]);
// As wide as a pointer: 4 bytes on the 32-bit target and 8 where pointers are 8 bytes wide.
SRC_FIELD_TYPE(src_state, check_word, uintptr_t);
// Follows the declaration order of the record from first to last, so two swapped fields of the
// same type are caught here although the type checks above would pass.
static_assert(ascending({offsetof(src_state, in_rate), offsetof(src_state, out_rate),
                         offsetof(src_state, channels), offsetof(src_state, in_width),
                         offsetof(src_state, out_width), offsetof(src_state, pack24),
                         offsetof(src_state, mode), offsetof(src_state, frame_len),
                         offsetof(src_state, path), offsetof(src_state, blk_len),
                         offsetof(src_state, fast_cur), offsetof(src_state, fast_prev),
                         offsetof(src_state, fast_phase), offsetof(src_state, pre),
                         offsetof(src_state, post), offsetof(src_state, poly),
                         offsetof(src_state, dsl), offsetof(src_state, in8_buf),
                         offsetof(src_state, in_ptr), offsetof(src_state, poly_out),
                         offsetof(src_state, pre_out), offsetof(src_state, final_out),
                         offsetof(src_state, check_word)}));
// The check word follows final_out and ends the record.
static_assert(offsetof(src_state, final_out) + sizeof(src_state::final_out) == offsetof(src_state, check_word));
// Equality also rules out padding after the check word, so the last bytes of the record are the
// word itself.
static_assert(offsetof(src_state, check_word) + sizeof(uintptr_t) == sizeof(src_state));
// The placing rule aligns to 4 bytes, which is all that the 32-bit target's records need.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(alignof(src_state) <= 4 && alignof(src_mem_table) <= 4);
#endif

#undef SRC_FIELD_TYPE

// ---- constants and codes ----------------------------------------------------------------
static_assert(SRC_MAX_BLOCKS == 10 && SRC_MAX_CHANNELS == 8 && SRC_BLOCK_LEN == 128 && SRC_MODE_FAST == 1);
// Callers see these as plain numbers, so a code keeps its value once assigned. The numbering has
// gaps, for example from 37 to 44, so a code cannot be derived from its neighbour.
static_assert(SRC_OK == 0 && SRC_ERR_CHANNELS == 31 && SRC_ERR_IN_RATE == 32 && SRC_ERR_OUT_RATE == 33 &&
              SRC_ERR_WIDTH == 34 && SRC_ERR_OUT_PARAM == 35 && SRC_ERR_FRAME_LEN == 36 &&
              SRC_ERR_NULL == 37 && SRC_ERR_STAGE_ARG == 44 && SRC_ERR_OUT_COUNT == 46 &&
              SRC_ERR_IN_COUNT == 47 && SRC_ERR_STATE == 52);
// The path numbers are used bare in the query test, where 6 and 10 share one list. This ties them
// to their names, so renumbering a path fails here first.
static_assert(SRC_PATH_UP2_POLY_UP2 == 0 && SRC_PATH_UP2_POLY == 1 && SRC_PATH_PRE_POLY == 5 &&
              SRC_PATH_PRE_POLY_DOWN2 == 6 && SRC_PATH_DOWN2_POLY_DOWN2 == 10 && SRC_PATH_UP2_ONLY == 12 &&
              SRC_PATH_COPY == 13 && SRC_PATH_DOWN2_ONLY == 14);

// Ties the record's size to the fixed 1380 bytes of path 14: with an alignment of 8 the state may
// grow to 1372 bytes, with 4 to 1376. Any growth beyond that needs a larger block there.
TEST(Records, StateSizeFitsTheStateBlocks)
{
    // The state block of every path but 14 is sizeof + the state's alignment; path 14 asks
    // 1380. The state is placed with its own alignment: 4 bytes on the 32-bit target, where
    // that is the rule of every buffer, 8 where pointers are 8 bytes wide.
    EXPECT_LE(sizeof(src_state) + alignof(src_state), 1380u);
    // Fixes the alignment exactly, since it enters the block sizes: a change would alter the first
    // size that the query lists.
    EXPECT_EQ(alignof(src_state), sizeof(void *) > 4 ? 8u : 4u);
}

// ---- the 77-tap prototype of the x2, x1 and /2 filters --------------------------------------

TEST(PrototypeTable, RebuiltPrototypeIsSymmetricWithItsSums)
{
    // The table holds one half of the symmetric prototype and its centre: c[0] is the outermost
    // value and c[38] the middle one.
    const int32_t *c = src_up2_prefilter_coef_39;
    int64_t p[77];
    // Past the centre the index runs back: k = 39 reads c[37] and k = 76 reads c[0].
    for (int k = 0; k < 77; ++k) p[k] = k <= 38 ? c[k] : c[76 - k];
    for (int k = 1; k <= 38; ++k) EXPECT_EQ(p[38 - k], p[38 + k]) << k;
    // The last value mirrors c[0], so this line and the next two fix both ends of the stored half
    // and the entry beside the centre.
    EXPECT_EQ(p[76], 43113);
    EXPECT_EQ(p[38], 896663296);
    EXPECT_EQ(p[37], 657004288);

    // Kept in 64 bits, so that no partial sum can wrap and hide a wrong entry. The total is about
    // 0.9875 of 2^31, close to the int32 limit.
    int64_t all = 0, even = 0, odd = 0;
    for (int k = 0; k < 77; ++k) {
        all += p[k];
        (k % 2 == 0 ? even : odd) += p[k];
    }
    // The even and odd sums add up to this total and differ by just 2548. Checking them apart
    // finds a value that moved to an index of the other parity, which the total cannot show.
    EXPECT_EQ(all, 2120674728);
    EXPECT_EQ(even, 1060338638);
    EXPECT_EQ(odd, 1060336090);
    // The sums cannot see two entries of the same parity swapped; this weighted sum can.
    int64_t weighted = 0;
    // Weights run from 1 to 39, so c[0] counts as well; starting at 0 would leave it out. Swapping
    // entries i and j changes the sum by (i - j) * (c[j] - c[i]), which is zero just when the two
    // values are equal.
    for (int k = 0; k < 39; ++k) weighted += (k + 1) * static_cast<int64_t>(c[k]);
    EXPECT_EQ(weighted, INT64_C(58647148289));
}

}  // namespace
