// Test support: one conversion instance in caller-owned blocks, owned by the test.
//
// An Instance queries the block list for a configuration, allocates every listed block
// (exactly as large as the query asked, unless a guard is requested) and, on request,
// initialises the instance in them. Blocks can be placed at any residue modulo 8, and
// bytes before and after each block can carry a canary that guards_intact() checks;
// with no guard an overrun past a block's end is reported by AddressSanitizer.
#ifndef SRC_TEST_INSTANCE_H
#define SRC_TEST_INSTANCE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "canary_buffer.h"
#include "src_zel_internal.h"

namespace srctest {

// The eight arguments of query and init, plus the table's frame length.
struct Config {
    int32_t in_rate = 44100;
    int32_t out_rate = 48000;
    int32_t channels = 2;
    int32_t in_width = 16;
    int32_t out_width = 16;
    int32_t pack24 = 0;
    int32_t mode = 0;   // SRC_MODE_FAST or standard
    int32_t frame_len = SRC_BLOCK_LEN;
};

// Where the blocks lie and what surrounds them.
struct Layout {
    int residue[SRC_MAX_BLOCKS] = {};   // base address mod 8 of each block, 0..7
    int32_t extra = 0;                  // bytes added to every queried size
    int32_t guard = 0;                  // canary bytes after every block (0: ASan-exact end)
    bool init = true;                   // initialise right after allocating

    static Layout with_residue(int residue);   // every block at the same residue
};

constexpr unsigned char kCanary = testsupport::kCanaryByte;

class Instance {
public:
    explicit Instance(const Config &config, const Layout &layout = Layout());
    ~Instance();
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    int32_t query_result() const { return query_rc_; }
    int32_t init_result() const { return init_rc_; }
    // True when both the query and the (requested) init returned SRC_OK.
    bool ready() const { return query_rc_ == SRC_OK && init_rc_ == SRC_OK; }

    // src_zel_init with the configuration's arguments; the result is also kept.
    int32_t init();
    int32_t process(const void *input, void *output) { return src_zel_process(&table_, input, output); }

    const Config &config() const { return config_; }
    src_mem_table &table() { return table_; }
    src_state *state() const { return table_.state; }
    int blocks() const { return static_cast<int>(storage_.size()); }
    // The block as allocated; a test may change the table's copies without affecting these.
    unsigned char *base(int j) const { return storage_[static_cast<size_t>(j)].base(); }
    int32_t size(int j) const { return static_cast<int32_t>(storage_[static_cast<size_t>(j)].body); }

    // Every allocated block's bytes, concatenated in block order.
    std::vector<unsigned char> snapshot() const;
    // Writes one byte value over every allocated block.
    void fill(unsigned char byte);
    // The canaries before and after every block are intact.
    bool guards_intact() const;

private:
    struct Allocation {
        unsigned char *memory;
        size_t head;    // canary bytes before the base
        size_t body;    // the block itself
        size_t total;
        unsigned char *base() const { return memory + head; }
    };
    Config config_;
    Layout layout_;
    src_mem_table table_;
    std::vector<Allocation> storage_;
    int32_t query_rc_;
    int32_t init_rc_ = SRC_OK;
};

// The object representation of a record, for byte-for-byte comparisons.
template <typename T>
std::vector<unsigned char> bytes_of(const T &record)
{
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
}

// Sets every byte of a table (padding included) to the canary, then its frame length.
void fill_canary(src_mem_table &table, int32_t frame_len);

}  // namespace srctest

#endif  // SRC_TEST_INSTANCE_H
