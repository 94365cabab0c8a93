// Which x86-64 kernel level the resolvers bind the entries to when the program is loaded: the
// best the processor runs (AVX-512, else AVX2, else SSE4.1, else the plain level), or the
// level the test executable forces (SRC_ZEL_TEST_X86_LEVEL names it for the test; the library
// itself reads no environment). Run under an emulated processor without AVX2 or SSE4.1 this shows that
// one library serves both. The resolvers are called again here: they read only the
// processor, so they return what the loader bound (an entry's own address may be a PLT
// stub, which tells nothing).
#include "src_kernels.h"

#if defined(SRC_ZEL_X86_KERNELS)

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "src_kernels_x86.h"

namespace {

// The level names, from the plain one on, in the order of SRCKERN_X86_LEVELS.
#define LEVEL_NAME(level, option, arg) , option
const std::vector<std::string> kLevelNames = {"plain" SRCKERN_X86_LEVELS(LEVEL_NAME, )};

// The name of the level whose kernel the entry's resolver returns; kernels lists them from the
// plain level on (whose kernel the test cannot name: any other address is the plain level).
template <class F>
std::string level_of(F *bound, std::initializer_list<F *> kernels)
{
    for (size_t level = 1; level < kernels.size(); ++level)
        if (bound == kernels.begin()[level]) return kLevelNames[level];
    return "plain";
}

std::string expected_level()
{
    if (const char *forced = std::getenv("SRC_ZEL_TEST_X86_LEVEL")) return forced;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return "avx512";
    if (__builtin_cpu_supports("avx2")) return "avx2";
    if (__builtin_cpu_supports("sse4.1")) return "sse4.1";
    return "plain";
}

TEST(KernelLevel, EveryEntryIsBoundToTheExpectedLevel)
{
    using namespace srckern;   // the entry types of the list
    const std::string want = expected_level();
#define EXPECT_BOUND(name, type, provided) \
    EXPECT_EQ(level_of<type>(srckern::resolve::name(), {nullptr SRCKERN_X86_KERNELS_OF(name)}), want) << #name;
    SRCKERN_X86_ENTRIES(EXPECT_BOUND)
}

}  // namespace

#endif  // SRC_ZEL_X86_KERNELS
