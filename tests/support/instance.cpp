/*
 * Sets up a conversion instance in stages: the table is filled with canary bytes, the query runs
 * on it, each listed block is allocated between canaries, and init follows if the layout asks.
 * What was allocated is recorded in storage_, and the destructor and the byte helpers work from
 * that record, not from the table a test may alter.
 */
#include "instance.h"

#include <new>

namespace srctest {

namespace {

constexpr std::align_val_t kAllocAlign{16};

}  // namespace

Layout Layout::with_residue(int residue)
{
    Layout layout;
    for (int &r : layout.residue) r = residue;
    return layout;
}

void fill_canary(src_mem_table &table, int32_t frame_len)
{
    // The memset must come first, since it would overwrite the frame length.
    std::memset(&table, kCanary, sizeof table);
    table.frame_len = frame_len;
}

Instance::Instance(const Config &config, const Layout &layout)
    : config_(config), layout_(layout)
{
    fill_canary(table_, config.frame_len);
    query_rc_ = src_query_zel_mem(&table_, config.in_rate, config.out_rate, config.channels,
                                  config.in_width, config.out_width, config.pack24, config.mode);
    // On failure storage_ stays empty and init_rc_ keeps SRC_OK, so only query_rc_ makes ready()
    // false.
    if (query_rc_ != SRC_OK) return;
    for (int j = 0; j < table_.num_blocks; ++j) {
        // A 16-aligned allocation and a head of 8 + residue canary bytes put the base at
        // that residue modulo 8.
        const size_t head = 8 + static_cast<size_t>(layout.residue[j] & 7);
        // Summed in 64 bits so a large extra cannot overflow. A negative extra shrinks the block,
        // down to zero: size 8 with extra -12 gives -4, hence body 0.
        const int64_t wanted = static_cast<int64_t>(table_.blocks[j].size) + layout.extra;
        const size_t body = wanted > 0 ? static_cast<size_t>(wanted) : 0;
        const size_t total = head + body + static_cast<size_t>(layout.guard);
        auto *memory = static_cast<unsigned char *>(::operator new(total, kAllocAlign));
        std::memset(memory, kCanary, total);
        storage_.push_back(Allocation{memory, head, body, total});
        table_.blocks[j].base = memory + head;
        // Init sees the adjusted size, not the queried one.
        table_.blocks[j].size = static_cast<int32_t>(body);
    }
    if (layout.init) init();
}

Instance::~Instance()
{
    // Memory from the aligned operator new must be released with the same alignment.
    for (const Allocation &a : storage_) ::operator delete(a.memory, kAllocAlign);
}

int32_t Instance::init()
{
    init_rc_ = src_zel_init(&table_, config_.in_rate, config_.out_rate, config_.channels,
                            config_.in_width, config_.out_width, config_.pack24, config_.mode);
    return init_rc_;
}

std::vector<unsigned char> Instance::snapshot() const
{
    std::vector<unsigned char> bytes;
    for (int j = 0; j < blocks(); ++j) bytes.insert(bytes.end(), base(j), base(j) + size(j));
    return bytes;
}

void Instance::fill(unsigned char byte)
{
    // Stops at the block's end, so the canaries survive.
    for (int j = 0; j < blocks(); ++j) std::memset(base(j), byte, static_cast<size_t>(size(j)));
}

bool Instance::guards_intact() const
{
    for (int j = 0; j < blocks(); ++j) {
        const Allocation &a = storage_[static_cast<size_t>(j)];
        for (size_t i = 0; i < a.head; ++i) {
            if (a.memory[i] != kCanary) return false;
        }
        // With guard 0 this range is empty and only the head is checked.
        for (size_t i = a.head + static_cast<size_t>(size(j)); i < a.total; ++i) {
            if (a.memory[i] != kCanary) return false;
        }
    }
    return true;
}

}  // namespace srctest
