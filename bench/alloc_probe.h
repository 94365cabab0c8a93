// Heap use of the peers, seen by interposing the allocator in the comparison program.
//
// While a probe is active, every allocation the process makes is recorded (its requested
// size), and frees of recorded blocks lower the live count. The probe is not thread-safe:
// the comparison runs every converter on one thread. Sanitizer builds bring their own
// allocator, so there the probe records nothing and says so.
#ifndef BENCH_ALLOC_PROBE_H
#define BENCH_ALLOC_PROBE_H

#include <cstddef>
#include <vector>

namespace peers {

struct AllocStats {
    bool available = false;          // false when the allocator could not be interposed
    std::vector<size_t> sizes;       // requested sizes, in order, of the blocks allocated
    size_t total = 0;                // sum of sizes
    size_t peak_live = 0;            // most bytes live at once, counting only recorded blocks
};

void probe_start();
AllocStats probe_stop();

// Keeps the comparison's own buffers (the wrappers' conversion arrays, this library's
// blocks, which its memory query reports instead) out of an active probe.
class ProbeMute {
public:
    ProbeMute();
    ~ProbeMute();
    ProbeMute(const ProbeMute &) = delete;
    ProbeMute &operator=(const ProbeMute &) = delete;

private:
    bool was_active_;
};

}  // namespace peers

#endif  // BENCH_ALLOC_PROBE_H
