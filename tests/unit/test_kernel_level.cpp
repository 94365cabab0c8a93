// Which x86-64 kernel level the resolvers bind the entries to when the program is loaded: the
// best the processor runs (AVX2, else SSE4.1, else the plain level), or the level the test
// executable forces (SRC_ZEL_TEST_X86_LEVEL names it for the test; the library itself reads
// no environment). Run under an emulated processor without AVX2 or SSE4.1 this shows that
// one library serves both. The resolvers are called again here: they read only the
// processor, so they return what the loader bound (an entry's own address may be a PLT
// stub, which tells nothing).
#include "src_kernels.h"

#if defined(SRC_ZEL_X86_KERNELS)

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "src_kernels_x86.h"

#define SRCKERN_RESOLVER_OF(name) extern "C" decltype(&srckern::name) srckern_resolve_##name();
SRCKERN_RESOLVER_OF(up2_prefilter)
SRCKERN_RESOLVER_OF(prefilter)
SRCKERN_RESOLVER_OF(down2_prefilter)
SRCKERN_RESOLVER_OF(up2_postfilter16)
SRCKERN_RESOLVER_OF(up2_postfilter32)
SRCKERN_RESOLVER_OF(down2_postfilter16)
SRCKERN_RESOLVER_OF(down2_postfilter32)
SRCKERN_RESOLVER_OF(polyphase)
SRCKERN_RESOLVER_OF(pack16)
SRCKERN_RESOLVER_OF(schedule_positions)

namespace {

template <class F>
std::string level_of(F *entry, F *sse41, F *avx2)
{
    if (entry == avx2) return "avx2";
    if (entry == sse41) return "sse4.1";
    return "plain";
}

std::string expected_level()
{
    if (const char *forced = std::getenv("SRC_ZEL_TEST_X86_LEVEL")) return forced;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return "avx2";
    if (__builtin_cpu_supports("sse4.1")) return "sse4.1";
    return "plain";
}

TEST(KernelLevel, EveryEntryIsBoundToTheExpectedLevel)
{
    namespace k = srckern;
    const std::string want = expected_level();
    EXPECT_EQ(level_of(srckern_resolve_up2_prefilter(), &k::sse41::up2_prefilter, &k::avx2::up2_prefilter), want);
    EXPECT_EQ(level_of(srckern_resolve_prefilter(), &k::sse41::prefilter, &k::avx2::prefilter), want);
    EXPECT_EQ(level_of(srckern_resolve_down2_prefilter(), &k::sse41::down2_prefilter, &k::avx2::down2_prefilter), want);
    EXPECT_EQ(level_of(srckern_resolve_up2_postfilter16(), &k::sse41::up2_postfilter16, &k::avx2::up2_postfilter16), want);
    EXPECT_EQ(level_of(srckern_resolve_up2_postfilter32(), &k::sse41::up2_postfilter32, &k::avx2::up2_postfilter32), want);
    EXPECT_EQ(level_of(srckern_resolve_down2_postfilter16(), &k::sse41::down2_postfilter16, &k::avx2::down2_postfilter16), want);
    EXPECT_EQ(level_of(srckern_resolve_down2_postfilter32(), &k::sse41::down2_postfilter32, &k::avx2::down2_postfilter32), want);
    EXPECT_EQ(level_of(srckern_resolve_polyphase(), &k::sse41::polyphase, &k::avx2::polyphase), want);
    EXPECT_EQ(level_of(srckern_resolve_pack16(), &k::sse41::pack16, &k::avx2::pack16), want);
    EXPECT_EQ(level_of(srckern_resolve_schedule_positions(), &k::sse41::schedule_positions, &k::avx2::schedule_positions), want);
}

}  // namespace

#endif  // SRC_ZEL_X86_KERNELS
