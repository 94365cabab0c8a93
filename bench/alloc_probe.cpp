// Allocator interposition for the comparison program. The definitions below take the
// place of the C library's allocator for the whole process (the executable's symbols come
// first in symbol lookup) and forward to the C library's own entry points.
#include "alloc_probe.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PEERS_PROBE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PEERS_PROBE 0
#endif
#endif
#ifndef PEERS_PROBE
#define PEERS_PROBE 1
#endif

namespace peers {
namespace {

// Fixed storage: the probe itself must not allocate while it records.
constexpr size_t kMaxRecords = 1 << 14;
struct Record {
    void *ptr;
    size_t size;
};
Record g_records[kMaxRecords];
size_t g_count = 0;
bool g_active = false;
size_t g_live = 0;
size_t g_peak = 0;

// Counts a block by its requested size. Taking 100, then 50, freeing the 100 and taking 30 moves
// the live count through 100, 150, 50 and 80, so the peak stays 150. Once the table is full,
// further blocks go uncounted.
[[maybe_unused]] void note_alloc(void *p, size_t size)
{
    if (!g_active || p == nullptr || g_count == kMaxRecords) return;
    g_records[g_count++] = Record{p, size};
    g_live += size;
    if (g_live > g_peak) g_peak = g_live;
}

[[maybe_unused]] void note_free(void *p)
{
    if (!g_active || p == nullptr) return;
    // Searches newest first, because an address can appear twice when its earlier block was freed
    // while recording was off. Only the pointer is cleared, so probe_stop still lists the sizes of
    // freed blocks.
    for (size_t i = g_count; i-- > 0;) {
        if (g_records[i].ptr == p) {
            g_live -= g_records[i].size;
            g_records[i].ptr = nullptr;
            return;
        }
    }
}

}  // namespace

void probe_start()
{
    g_count = 0;
    g_live = 0;
    g_peak = 0;
    g_active = PEERS_PROBE != 0;
}

ProbeMute::ProbeMute() : was_active_(g_active)
{
    // The old value was saved first, so a nested mute puts back false and recording resumes only
    // when the outermost one ends.
    g_active = false;
}

ProbeMute::~ProbeMute()
{
    g_active = was_active_;
}

AllocStats probe_stop()
{
    // Recording ends before the push_back calls below, whose own allocations would otherwise land
    // in the records being copied.
    g_active = false;
    AllocStats s;
    s.available = PEERS_PROBE != 0;
    for (size_t i = 0; i < g_count; ++i) {
        s.sizes.push_back(g_records[i].size);
        s.total += g_records[i].size;
    }
    s.peak_live = g_peak;
    return s;
}

}  // namespace peers

#if PEERS_PROBE
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    peers::note_alloc(p, n);
    return p;
}

void *calloc(size_t n, size_t m)
{
    void *p = __libc_calloc(n, m);
    // If the product overflows, calloc returns null and note_alloc drops the wrapped size.
    peers::note_alloc(p, n * m);
    return p;
}

void *realloc(void *old, size_t n)
{
    // Noted first, because the block may come back at the same address, and a later note_free
    // would then clear the new record.
    peers::note_free(old);
    void *p = __libc_realloc(old, n);
    peers::note_alloc(p, n);
    return p;
}

void free(void *p)
{
    peers::note_free(p);
    __libc_free(p);
}

void *memalign(size_t align, size_t n)
{
    void *p = __libc_memalign(align, n);
    peers::note_alloc(p, n);
    return p;
}

void *aligned_alloc(size_t align, size_t n)
{
    return memalign(align, n);
}

int posix_memalign(void **out, size_t align, size_t n)
{
    void *p = memalign(align, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
}
#endif
