// Linked into the copy of the unit suite whose kernels are bound to the AVX-512 level whatever
// the processor: where the processor (or the emulator or Valgrind it runs under) lacks
// AVX-512 F, BW, DQ or VL, every test is reported skipped before any kernel runs.
#include <gtest/gtest.h>

namespace {

class RequireAvx512 : public ::testing::Environment {
public:
    void SetUp() override
    {
        __builtin_cpu_init();
        if (!(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
              __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")))
            GTEST_SKIP() << "AVX-512 level not run: this processor lacks AVX-512 F, BW, DQ or VL "
                            "(kernel_level.avx512_emulated.unit_tests runs the level emulated)";
    }
};

const ::testing::Environment *const kRequireAvx512 = ::testing::AddGlobalTestEnvironment(new RequireAvx512);

}  // namespace
