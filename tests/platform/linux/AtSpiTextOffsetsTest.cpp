#include "platform/linux/AtSpiTextOffsets.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

// "a😀é b": a (1 unit), the emoji (2 units), é precomposed (1), space, b: 5 characters, 6 UTF-16 units.
const std::string kText = "a😀é b";

TEST(AtSpiTextOffsetsTest, CharacterOffsetsBecomeUtf16Positions) {
    AtSpiTextOffsets offsets(kText, 5); // a toolkit counting characters
    EXPECT_FALSE(offsets.offsetsAreUtf16());
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4},
                                                           {5, 6}, {9, 6}, {-2, 0}};
    for (auto [offset, position] : cases) EXPECT_EQ(offsets.toUtf16(offset), position) << offset;
    const std::pair<std::int64_t, std::int64_t> back[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {6, 5}, {40, 5}};
    for (auto [position, offset] : back) EXPECT_EQ(offsets.fromUtf16(position), offset) << position;
}

TEST(AtSpiTextOffsetsTest, AToolkitCountingUtf16UnitsIsRecognisedByItsCount) {
    AtSpiTextOffsets offsets(kText, 6);
    EXPECT_TRUE(offsets.offsetsAreUtf16());
    EXPECT_EQ(offsets.toUtf16(3), 3);
    EXPECT_EQ(offsets.toUtf16(2), 1) << "inside the surrogate pair: its start";
    EXPECT_EQ(offsets.fromUtf16(4), 4);
    EXPECT_EQ(offsets.fromUtf16(2), 1);

    // Without characters beyond the Basic Multilingual Plane both counts agree: nothing to convert.
    AtSpiTextOffsets plain("héllo", 5);
    EXPECT_FALSE(plain.offsetsAreUtf16());
    EXPECT_EQ(plain.toUtf16(4), 4);
    EXPECT_EQ(plain.fromUtf16(4), 4);
}

} // namespace
} // namespace talvora
