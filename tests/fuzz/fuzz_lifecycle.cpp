// Fuzz target: the instance lifecycle as a careless or hostile caller drives it.
//
// One input decodes to: the eight instance arguments and the frame length (each from a list
// of telling values or raw), alterations of the memory table between query and init (block
// sizes, block count, frame length, null bases, init arguments that differ from the query's),
// block bases at any residue modulo 8, and a sequence of process calls on the fuzzer's own bytes, with the
// table's frame length altered or pointers nulled before some calls, block 0 changed before
// some calls (a caller's stray writes into the state: random bytes, the top bits of words,
// whole words replaced or swapped), and an occasional
// second init. Every block is allocated exactly as large as the table claims when init runs, the
// bytes before an unaligned base are poisoned, and every input and output buffer is exactly
// as large as the contract asks, so AddressSanitizer reports any access outside them.
//
// Beyond "no crash, no undefined behaviour", the target checks what the interface promises:
// a failed query leaves the table as it was and init then fails the same way; a block that is
// smaller than the query asked makes init return SRC_ERR_STATE; an untouched table initialises;
// a process call returns a known code, never reports more bytes than out_buf_size, and leaves
// the schedule's carry in [-step, 0) and the fast path's phase in [-in_rate, 0); after block 0
// was changed a call either is refused (SRC_ERR_STATE, or the code of a check that comes
// before it), or succeeds keeping those promises, or fails as it would have without the change.
#include <sanitizer/asan_interface.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "src_zel_internal.h"

namespace {

using srcfuzz::ByteReader;

constexpr int32_t kRates[] = {8000,  11025, 12000, 16000,  22050,  24000,     32000,    44100,
                              48000, 88200, 96000, 176400, 192000, 7999,      192001,   8001,
                              32001, 99999, 100000, 100001, 0,     -1,        INT32_MIN, INT32_MAX};
constexpr int32_t kChannels[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 9, -1, 16};
constexpr int32_t kInWidths[] = {8, 16, 24, 12, 0, 32};
constexpr int32_t kOutWidths[] = {16, 24, 20, 8, 0};
constexpr int32_t kFlags[] = {0, 1, 2, -1};
constexpr int32_t kFrameLens[] = {128, 32, 64, 100, 127, 33, 31, 129, 0, -1, -64, 200, 4096};
constexpr int32_t kBlockCounts[] = {0, 1, 2, 3, 7, 8, 9, 10, 11, -1, 32767};

// Blocks larger than this are not provided: the case is skipped (nothing the library does
// with a frame length it rejects at process time needs that much memory to be tested).
constexpr int32_t kMaxBlockBytes = 4 << 20;

#define ARRAY_N(a) (sizeof(a) / sizeof((a)[0]))

bool known_result(int32_t rc)
{
    switch (rc) {
    case SRC_OK: case SRC_ERR_CHANNELS: case SRC_ERR_IN_RATE: case SRC_ERR_OUT_RATE:
    case SRC_ERR_WIDTH: case SRC_ERR_OUT_PARAM: case SRC_ERR_FRAME_LEN: case SRC_ERR_NULL:
    case SRC_ERR_STAGE_ARG: case SRC_ERR_OUT_COUNT: case SRC_ERR_IN_COUNT: case SRC_ERR_STATE:
        return true;
    default:
        return false;
    }
}

struct Args {
    int32_t v[7];   // in_rate, out_rate, channels, in_width, out_width, pack24, mode
};

int32_t query(src_mem_table *t, const Args &a)
{
    return src_query_zel_mem(t, a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5], a.v[6]);
}

int32_t init(src_mem_table *t, const Args &a)
{
    return src_zel_init(t, a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5], a.v[6]);
}

// A block of exactly `size` bytes at a base `residue` bytes into a 16-aligned allocation,
// the bytes before it poisoned.
struct Block {
    std::unique_ptr<uint8_t[]> mem;
    size_t offset = 0;
    size_t size = 0;
    uint8_t *base() { return mem.get() + offset; }
    void allocate(size_t bytes, size_t residue)
    {
        offset = residue;
        mem.reset(new uint8_t[bytes + offset]);
        size = bytes;
        ASAN_POISON_MEMORY_REGION(mem.get(), offset);
    }
    ~Block()
    {
        if (mem) ASAN_UNPOISON_MEMORY_REGION(mem.get(), offset);
    }
};

// The stored state keeps the invariants that every successful process call promises.
void check_state_after_success(const src_mem_table &t, int32_t out_buf_size)
{
    FUZZ_CHECK(t.out_bytes >= 0 && t.out_bytes <= out_buf_size);
    const src_state *st = t.state;
    if (st->mode == SRC_MODE_FAST) {
        FUZZ_CHECK(st->fast_phase >= -st->in_rate && st->fast_phase < 0);
    } else if (st->path / 4 != 3) {
        FUZZ_CHECK(st->dsl.carry >= -st->dsl.step && st->dsl.carry < 0);
        FUZZ_CHECK(st->dsl.read_idx == st->dsl.write_idx);
    }
}

// A caller's stray writes into block 0, in one of four kinds chosen by the selector byte
// (whose low two bits give the count, one to four): bytes anywhere in the block changed
// (never to their own value); the top bit of 16-bit, 32-bit or pointer-sized words of the
// state flipped; pointer-sized words of the state replaced by raw values; or two of them
// swapped. Word changes stay inside the state, at offsets aligned to their size.
void change_block0(ByteReader &in, uint8_t *block, size_t size, uint8_t *state)
{
    const uint8_t sel = in.u8();
    const int changes = 1 + sel % 4;
    const int kind = (sel >> 2) % 4;
    const size_t state_at = static_cast<size_t>(state - block);
    const bool state_inside = state >= block && state_at + sizeof(src_state) <= size;
    constexpr size_t kWord = sizeof(uintptr_t);
    for (int k = 0; k < changes; ++k) {
        if (kind == 0 || !state_inside) {
            const size_t at = in.u16() % size;
            block[at] ^= static_cast<uint8_t>(in.u8() | 1);
        } else if (kind == 1) {
            static const size_t widths[3] = {2, 4, kWord};
            const size_t width = widths[in.u8() % 3];
            const size_t at = in.u16() % (sizeof(src_state) / width) * width;
            state[at + width - 1] ^= 0x80;   // little-endian: the top byte is the last
        } else if (kind == 2) {
            const size_t at = in.u16() % (sizeof(src_state) / kWord) * kWord;
            uint8_t word[kWord];
            in.bytes(word, kWord);
            memcpy(state + at, word, kWord);
        } else {
            const size_t a = in.u16() % (sizeof(src_state) / kWord) * kWord;
            const size_t b = in.u16() % (sizeof(src_state) / kWord) * kWord;
            uint8_t word[kWord];
            memcpy(word, state + a, kWord);
            memmove(state + a, state + b, kWord);
            memcpy(state + b, word, kWord);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ByteReader in(data, size);
    Args query_args;
    query_args.v[0] = in.pick_or_raw(kRates, ARRAY_N(kRates));
    query_args.v[1] = in.pick_or_raw(kRates, ARRAY_N(kRates));
    query_args.v[2] = in.pick_or_raw(kChannels, ARRAY_N(kChannels));
    query_args.v[3] = in.pick_or_raw(kInWidths, ARRAY_N(kInWidths));
    query_args.v[4] = in.pick_or_raw(kOutWidths, ARRAY_N(kOutWidths));
    query_args.v[5] = in.pick_or_raw(kFlags, ARRAY_N(kFlags));
    query_args.v[6] = in.pick_or_raw(kFlags, ARRAY_N(kFlags));
    const int32_t frame_len = in.pick_or_raw(kFrameLens, ARRAY_N(kFrameLens));

    src_mem_table table;
    memset(&table, 0x5C, sizeof table);
    table.state = nullptr;
    table.frame_len = frame_len;
    src_mem_table before;
    memcpy(&before, &table, sizeof table);
    const int32_t query_rc = query(&table, query_args);
    FUZZ_CHECK(known_result(query_rc));
    if (query_rc != SRC_OK) {
        // A failed query writes nothing, and init with the same arguments fails the same way.
        FUZZ_CHECK(memcmp(&before, &table, sizeof table) == 0);
        FUZZ_CHECK(init(&table, query_args) == query_rc);
        FUZZ_CHECK(src_zel_process(&table, data, &table) == SRC_ERR_NULL);
        return 0;
    }
    FUZZ_CHECK(table.num_blocks >= 1 && table.num_blocks <= SRC_MAX_BLOCKS);
    const int16_t query_blocks = table.num_blocks;
    int32_t query_size[SRC_MAX_BLOCKS];
    for (int i = 0; i < query_blocks; ++i) {
        FUZZ_CHECK(table.blocks[i].attr == 1);
        query_size[i] = table.blocks[i].size;
        if (query_size[i] < 4 || query_size[i] > kMaxBlockBytes) return 0;
    }

    // Alterations between query and init.
    Args init_args = query_args;
    bool null_base[SRC_MAX_BLOCKS] = {};
    const int tampers = in.u8() % 6;
    for (int k = 0; k < tampers; ++k) {
        const uint8_t op = in.u8() % 6;
        if (op == 0) {
            const int i = in.u8() % SRC_MAX_BLOCKS;
            const int64_t resized = static_cast<int64_t>(table.blocks[i].size) + in.i16();
            table.blocks[i].size = static_cast<int32_t>(resized < -64 ? -64 : resized);
        } else if (op == 1) {
            table.num_blocks = static_cast<int16_t>(in.pick_or_raw(kBlockCounts, ARRAY_N(kBlockCounts)));
        } else if (op == 2) {
            table.frame_len = in.pick_or_raw(kFrameLens, ARRAY_N(kFrameLens));
        } else if (op == 3) {
            null_base[in.u8() % SRC_MAX_BLOCKS] = true;
        } else if (op == 4) {
            const int which = in.u8() % 7;
            static const int32_t *const lists[7] = {kRates, kRates, kChannels, kInWidths, kOutWidths,
                                                    kFlags, kFlags};
            static const size_t counts[7] = {ARRAY_N(kRates), ARRAY_N(kRates), ARRAY_N(kChannels),
                                             ARRAY_N(kInWidths), ARRAY_N(kOutWidths),
                                             ARRAY_N(kFlags), ARRAY_N(kFlags)};
            init_args.v[which] = in.pick_or_raw(lists[which], counts[which]);
        } else {
            table.blocks[in.u8() % SRC_MAX_BLOCKS].attr = in.i32();
        }
    }

    // What init must make of the table: a listed block smaller than the query asked is
    // rejected, unless the arguments, count or frame length differ from the query's.
    bool shrunk = false;
    for (int i = 0; i < query_blocks; ++i) shrunk = shrunk || table.blocks[i].size < query_size[i];
    bool other_change = table.num_blocks != query_blocks || table.frame_len != frame_len;
    for (int i = 0; i < 7; ++i) other_change = other_change || init_args.v[i] != query_args.v[i];

    // The caller provides every block that the table lists (as many as it can see) with
    // exactly the size the table claims.
    Block blocks[SRC_MAX_BLOCKS];
    const int provided = table.num_blocks < 0 ? 0
                         : (table.num_blocks > SRC_MAX_BLOCKS ? SRC_MAX_BLOCKS : table.num_blocks);
    bool any_null = false;
    for (int i = 0; i < provided; ++i) {
        const int32_t bytes = table.blocks[i].size;
        const size_t offset = in.u8() & 7;
        if (null_base[i] || bytes < 0 || bytes > kMaxBlockBytes) {
            table.blocks[i].base = nullptr;
            any_null = true;
            continue;
        }
        blocks[i].allocate(static_cast<size_t>(bytes), offset);
        table.blocks[i].base = blocks[i].base();
    }

    table.out_buf_size = -12345;
    const int32_t inst_frame_len = table.frame_len;
    const int32_t init_rc = init(&table, init_args);
    FUZZ_CHECK(known_result(init_rc));
    const bool width_ok = init_args.v[4] == 16 || init_args.v[4] == 24;
    if (shrunk && !other_change) FUZZ_CHECK(init_rc == SRC_ERR_STATE);
    if (!shrunk && !other_change && !any_null && width_ok) FUZZ_CHECK(init_rc == SRC_OK);
    if (init_rc == SRC_OK) {
        FUZZ_CHECK(table.state != nullptr);
        FUZZ_CHECK(reinterpret_cast<uintptr_t>(table.state) % alignof(src_state) == 0);
        FUZZ_CHECK(table.out_buf_size >= 0);
    }

    // Buffers for the process calls, sized from the arguments that init was given.
    const int32_t channels = init_args.v[2], in_width = init_args.v[3];
    int64_t in_bytes = 16;
    if (channels >= 1 && channels <= SRC_MAX_CHANNELS && inst_frame_len >= 0 && inst_frame_len <= 4096) {
        const int32_t frames = init_args.v[6] == SRC_MODE_FAST ? inst_frame_len : SRC_BLOCK_LEN;
        in_bytes = static_cast<int64_t>(frames) * channels * (in_width == 8 ? 1 : (in_width == 16 ? 2 : 4));
    }
    std::vector<uint8_t> input(static_cast<size_t>(in_bytes));
    const int32_t out_size = init_rc == SRC_OK ? table.out_buf_size : 16;
    if (out_size > kMaxBlockBytes) return 0;
    std::unique_ptr<uint8_t[]> output(new uint8_t[static_cast<size_t>(out_size)]);

    const int calls = in.u8() % 24;
    const int32_t table_frame_len = inst_frame_len;
    for (int c = 0; c < calls; ++c) {
        const uint8_t op = in.u8();
        table.frame_len = (op & 1) ? in.pick_or_raw(kFrameLens, ARRAY_N(kFrameLens)) : table_frame_len;
        // Block 0 changed before this call (see change_block0).
        const bool tamper = (op & 0xF0) == 0xE0 && init_rc == SRC_OK && blocks[0].mem && blocks[0].size > 0;
        std::vector<uint8_t> block0_before;
        if (tamper) {
            block0_before.assign(blocks[0].base(), blocks[0].base() + blocks[0].size);
            change_block0(in, blocks[0].base(), blocks[0].size, reinterpret_cast<uint8_t *>(table.state));
        }
        in.bytes(input.data(), input.size());
        const void *input_arg = (op & 0x0E) == 0x02 ? nullptr : input.data();
        void *output_arg = (op & 0x0E) == 0x04 ? nullptr : output.get();
        src_mem_table *table_arg = (op & 0x0E) == 0x06 ? nullptr : &table;
        if ((op & 0xF0) == 0xF0) {
            // Initialising again restarts the instance; the table's frame length is the one
            // of the first init again so the result must be the same.
            table.frame_len = table_frame_len;
            FUZZ_CHECK(init(&table, init_args) == init_rc);
            continue;
        }
        const int32_t rc = src_zel_process(table_arg, input_arg, output_arg);
        FUZZ_CHECK(known_result(rc));
        if (tamper && table_arg && input_arg && output_arg && rc != SRC_OK && rc != SRC_ERR_STATE &&
            rc != SRC_ERR_CHANNELS && rc != SRC_ERR_FRAME_LEN && rc != SRC_ERR_IN_RATE && rc != SRC_ERR_OUT_PARAM) {
            // Any other failure must be the one the unchanged state gives.
            memcpy(blocks[0].base(), block0_before.data(), block0_before.size());
            FUZZ_CHECK(src_zel_process(table_arg, input_arg, output_arg) == rc);
        }
        if (input_arg == nullptr || output_arg == nullptr || table_arg == nullptr) {
            FUZZ_CHECK(rc == SRC_ERR_NULL);
        } else if (init_rc != SRC_OK) {
            FUZZ_CHECK(rc != SRC_OK);
        } else if (rc == SRC_OK) {
            check_state_after_success(table, table.out_buf_size);
        }
    }
    return 0;
}
