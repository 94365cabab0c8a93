// This library behind the converter interface: blocks of 128 frames, standard or fast mode,
// memory from the process heap as a caller would provide it.
#include <cstdlib>
#include <cstring>

#include "alloc_probe.h"
#include "converters.h"
#include "src_zel.h"
#include "src_zel_internal.h"

namespace peers {
namespace {

constexpr long kBlock = SRC_BLOCK_LEN;

// Owns the memory that the table's blocks point to and frees it on destruction. Copying it would
// leave two owners of the same pointers, so it stays a member of its converter.
struct Blocks {
    src_mem_table table{};
    std::vector<void *> mem;
    ~Blocks()
    {
        for (void *p : mem) std::free(p);
    }
};

int32_t query(src_mem_table &t, const Config &cfg, bool fast)
{
    // The table is cleared and the frame length set before the query, which fills in the number of
    // blocks and their sizes.
    std::memset(&t, 0, sizeof t);
    t.frame_len = SRC_BLOCK_LEN;
    return src_query_zel_mem(&t, cfg.in_rate, cfg.out_rate, cfg.channels, cfg.width, cfg.width, 0,
                             fast ? SRC_MODE_FAST : 0);
}

class Ours final : public Converter {
public:
    // The blocks come from the heap like a caller's would; the memory report takes their
    // sizes from the query, so the heap probe does not count them again.
    bool open(const Config &cfg, bool fast, std::string *why)
    {
        ProbeMute mute;
        cfg_ = cfg;
        // The order is fixed: the query gives the sizes, the loop supplies a base for each block,
        // and only then can init build its state in them. Query and init must get the same rates,
        // channels, widths and mode, or the sizes would not fit the state.
        int32_t rc = query(b_.table, cfg, fast);
        if (rc == SRC_OK) {
            for (int i = 0; i < b_.table.num_blocks; ++i) {
                b_.mem.push_back(std::malloc(static_cast<size_t>(b_.table.blocks[i].size)));
                b_.table.blocks[i].base = b_.mem.back();
            }
            rc = src_zel_init(&b_.table, cfg.in_rate, cfg.out_rate, cfg.channels, cfg.width, cfg.width, 0,
                              fast ? SRC_MODE_FAST : 0);
        }
        if (rc != SRC_OK) {
            *why = "init returned " + std::to_string(rc);
            return false;
        }
        // out_buf_size is in bytes and the elements are int16, hence the division by 2; the 8
        // extra elements are slack. Samples of 32 bits share this buffer as raw bytes.
        scratch_.resize(static_cast<size_t>(b_.table.out_buf_size) / 2 + 8);
        return true;
    }

    long process16(const int16_t *in, long frames, int16_t *out, long cap) override
    {
        return run(in, frames, out, cap, sizeof(int16_t));
    }
    long process24(const int32_t *in, long frames, int32_t *out, long cap) override
    {
        return run(in, frames, out, cap, sizeof(int32_t));
    }

    // Reads the internal state through the table, so it may be called only after open() has
    // succeeded.
    int path() const { return b_.table.state->path; }

private:
    // Output goes straight into the caller's array while a whole call's worst case fits,
    // and through a scratch buffer near the end of it.
    long run(const void *in, long frames, void *out, long cap, size_t bytes)
    {
        const size_t frame_bytes = bytes * static_cast<size_t>(cfg_.channels);
        const char *src = static_cast<const char *>(in);
        char *dst = static_cast<char *>(out);
        long written = 0;
        for (long f = 0; f + kBlock <= frames; f += kBlock) {
            const long room = cap - written;
            // Compares the worst case of one call, in frames, with the room left. For 16-bit
            // stereo a frame is 4 bytes, so a buffer size of 1200 bytes would need room for 300
            // frames to write directly.
            const bool direct = static_cast<long>(b_.table.out_buf_size / frame_bytes) <= room;
            void *target = direct ? static_cast<void *>(dst + written * frame_bytes) : scratch_.data();
            const int32_t rc = src_zel_process(&b_.table, src + f * frame_bytes, target);
            if (rc != SRC_OK) {
                error_ = "process returned " + std::to_string(rc);
                return -1;
            }
            const long got = b_.table.out_bytes / static_cast<long>(frame_bytes);
            if (!direct) {
                // The call may produce less than its worst case, so the real count decides whether
                // the scratch output still fits.
                if (got > room) {
                    error_ = "output buffer too small";
                    return -1;
                }
                std::memcpy(dst + written * frame_bytes, scratch_.data(), static_cast<size_t>(got) * frame_bytes);
            }
            written += got;
        }
        // Tested after the loop: 300 frames run two blocks (256 frames), then fail because 44 are
        // left over.
        if (frames % kBlock != 0) {
            error_ = "frames not a multiple of 128";
            return -1;
        }
        return written;
    }

    Config cfg_;
    Blocks b_;
    std::vector<int16_t> scratch_;
};

}  // namespace

std::unique_ptr<Converter> make_ours(const Config &cfg, bool fast, std::string *why)
{
    std::unique_ptr<Ours> c;
    {
        ProbeMute mute;
        c = std::make_unique<Ours>();
    }
    if (!c->open(cfg, fast, why)) return nullptr;
    return c;
}

std::vector<int32_t> ours_block_sizes(const Config &cfg, bool fast, std::string *why)
{
    // Needs no block memory, since the query alone reports the sizes.
    src_mem_table t;
    const int32_t rc = query(t, cfg, fast);
    std::vector<int32_t> sizes;
    if (rc != SRC_OK) {
        *why = "query returned " + std::to_string(rc);
        return sizes;
    }
    for (int i = 0; i < t.num_blocks; ++i) sizes.push_back(t.blocks[i].size);
    return sizes;
}

int ours_path(const Config &cfg)
{
    std::string why;
    auto c = make_ours(cfg, false, &why);
    // The cast holds because make_ours creates nothing but Ours objects.
    return c ? static_cast<const Ours &>(*c).path() : -1;
}

}  // namespace peers
