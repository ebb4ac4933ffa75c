#include "KeldrinCore/FoundationHelpers.h"
#include "KeldrinCore/SystemInfo.h"

#include <gtest/gtest.h>

#include <sstream>

namespace talvora::keldrin {
namespace {

TEST(FoundationHelpersTest, GlobMatching) {
    EXPECT_EQ(matchingGlob({"a.bin", "config.json", "b.bin"}, "*.bin"),
              std::vector<std::string>({"a.bin", "b.bin"}));
    EXPECT_EQ(matchingGlob({"a.bin", "a.bins"}, "a.bin"), std::vector<std::string>({"a.bin"}));
    EXPECT_EQ(matchingGlob({"base/TextDecoder.mlmodelc", "tiny/config.json"}, "*Decoder*"),
              std::vector<std::string>({"base/TextDecoder.mlmodelc"}));
    EXPECT_TRUE(matchingGlob({"a["}, "[").empty());
}

TEST(FoundationHelpersTest, TrimmingFromEnd) {
    EXPECT_EQ(trimmingFromEnd("abxxx", U'x', 2), "abx");
    EXPECT_EQ(trimmingFromEnd("abxxx", U'x', 5), "ab");
    EXPECT_EQ(trimmingFromEnd("xxx", U'x', 5), "");
    EXPECT_EQ(trimmingFromEnd("abc", U'x', 5), "abc");
    EXPECT_EQ(trimmingFromEnd("ab//", U'/', 0), "ab//");
}

TEST(FoundationHelpersTest, RoundingBatchingAndOrderedSets) {
    EXPECT_FLOAT_EQ(roundedTo(3.14159f, 2), 3.14f);
    EXPECT_EQ(roundedTo(2.5f, 0), 3.0f);
    EXPECT_EQ(roundedTo(-2.5f, 0), -3.0f);
    EXPECT_EQ(batched(std::vector<int>{1, 2, 3, 4, 5}, 2),
              (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5}}));
    EXPECT_EQ(batched(std::vector<int>{1, 2, 3, 4}, 4).size(), 1u);
    EXPECT_TRUE(batched(std::vector<int>{1}, 0).empty());
    EXPECT_EQ(orderedSet(std::vector<int>{3, 1, 3, 2, 1}), std::vector<int>({3, 1, 2}));
}

TEST(FoundationHelpersTest, LastNaturalBoundary) {
    auto words = [](const std::string& text) {
        std::vector<int> ids;
        std::istringstream in(text);
        std::string word;
        while (in >> word) ids.push_back(1);
        return ids;
    };
    EXPECT_EQ(lastNaturalBoundary("One two. Three four", 2, words), "One two.");
    EXPECT_EQ(lastNaturalBoundary("One two. Three four", 5, words), std::nullopt);
    // The clause cut is too short, so the text before the last space is tried.
    EXPECT_EQ(lastNaturalBoundary("One, two three", 2, words), "One, two");
    EXPECT_EQ(lastNaturalBoundary("", 0, words), std::nullopt);
}

TEST(FoundationHelpersTest, PathsAndHardwareIdentifiers) {
    EXPECT_EQ(resolveAbsolutePath("/a/b"), "/a/b");
    EXPECT_EQ(resolveAbsolutePath("x").front(), '/');
    EXPECT_EQ(SystemInfo::stringFromSysctl("no.such.name"), "");
    EXPECT_FALSE(SystemInfo::threads().empty());
    EXPECT_EQ(&SystemInfo::hwModel(), &SystemInfo::hwModel()) << "read once";
}

} // namespace
} // namespace talvora::keldrin
