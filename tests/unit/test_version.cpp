/*
 * Checks the library's version text, its length of 53 characters and that repeated calls return
 * the same pointer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "src_zel_internal.h"

TEST(Version, SameTextAtSameAddressOnEveryCall)
{
    const char *first = src_zel_versionInfo();
    EXPECT_STREQ(first, "SRC_ZEL_ARM11_01.00.00  build on Mar 31 2009 15:57:37");
    EXPECT_EQ(std::strlen(first), 53u);
    EXPECT_EQ(src_zel_versionInfo(), first);
}
