// Buffers with guard zones: every element outside the usable range, and every usable element
// that a call must not write, holds a known pattern, so a stray write or a write by a call
// that should have failed shows up as a changed word.
#ifndef TESTS_SUPPORT_CANARY_BUFFER_H
#define TESTS_SUPPORT_CANARY_BUFFER_H

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

// The byte every guard zone and untouched area holds.
inline constexpr unsigned char kCanaryByte = 0xA5;

template <class T>
T canary_value()
{
    T v{};
    std::memset(&v, kCanaryByte, sizeof v);
    return v;
}

// n usable elements behind and ahead of `guard` canary elements; the usable part starts
// filled with `fill`.
template <class T>
class CanaryBuffer {
public:
    explicit CanaryBuffer(std::size_t n = 0, T fill = canary_value<T>(), std::size_t guard = 16)
        : n_(n), guard_(guard), storage_(n + 2 * guard, canary_value<T>())
    {
        // A size that wrapped on its way here (a negative int32_t count) stops the test
        // rather than reaching the fill, which the optimiser would otherwise see overflow.
        if (storage_.size() != n + 2 * guard || n > storage_.max_size() / 2)
            std::abort();
        std::fill_n(storage_.data() + guard_, n_, fill);
    }

    T *data() { return storage_.data() + guard_; }
    const T *data() const { return storage_.data() + guard_; }
    std::size_t size() const { return n_; }
    T &operator[](std::size_t i) { return data()[i]; }
    const T &operator[](std::size_t i) const { return data()[i]; }

    void fill(T v)
    {
        for (std::size_t i = 0; i < n_; ++i)
            data()[i] = v;
    }

    // Both guard zones still hold the canary.
    bool guards_intact() const
    {
        for (std::size_t i = 0; i < guard_; ++i) {
            if (!same(storage_[i], canary_value<T>()) || !same(storage_[guard_ + n_ + i], canary_value<T>()))
                return false;
        }
        return true;
    }

    // Usable elements from `from` on still hold the canary (nothing written there).
    bool canary_from(std::size_t from) const
    {
        for (std::size_t i = from; i < n_; ++i) {
            if (!same(data()[i], canary_value<T>()))
                return false;
        }
        return true;
    }

    // Every element, guards included, for before/after comparison.
    const std::vector<T> &raw() const { return storage_; }

private:
    static bool same(const T &a, const T &b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

    std::size_t n_;
    std::size_t guard_;
    std::vector<T> storage_;
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_CANARY_BUFFER_H
