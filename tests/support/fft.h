// Test support: an in-place iterative radix-2 discrete Fourier transform. Header-only.
#ifndef SRC_TEST_FFT_H
#define SRC_TEST_FFT_H

#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace srctest {

// X[k] = sum x[n] e^(-2 pi i k n / N), in place; x.size() is a power of two.
inline void fft(std::vector<std::complex<double>> &x)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * 3.14159265358979323846 / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
}

}  // namespace srctest

#endif  // SRC_TEST_FFT_H
