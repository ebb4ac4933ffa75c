#include "foundation/ByteCount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace talvora {
namespace {

TEST(ByteCountTest, ReadsLikeAFileSize) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {999'499, "999 KB"},
        // 999.5 KB rounds to 1000 KB, which reads as megabytes.
        {999'500, "1 MB"},
        {145'000'000, "145 MB"},
        {14'345'678, "14.3 MB"},
        {483'000'000, "483 MB"},
        {999'960'000, "1 GB"},
        {1'550'000'000, "1.55 GB"},
        {1'600'000'000, "1.6 GB"},
        {3'000'000'000'000, "3 TB"},
        {-2'000'000, "-2 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatByteCount(c.bytes), c.text) << c.bytes;
}

TEST(ByteCountTest, ExtremesDoNotOverflow) {
    EXPECT_EQ(formatByteCount(std::numeric_limits<std::int64_t>::max()), "9.22 EB");
    EXPECT_EQ(formatByteCount(std::numeric_limits<std::int64_t>::min()), "-9.22 EB");
}

} // namespace
} // namespace talvora
