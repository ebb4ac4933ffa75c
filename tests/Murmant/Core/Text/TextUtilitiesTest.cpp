#include "Murmant/Core/Text/TextUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace talvora::murmant {
namespace {

TEST(TextUtilitiesTest, RepetitiveTokensCompressWell) {
    EXPECT_GT(TextUtilities::compressionRatio(std::vector<int>(100, 50257)), 20.0f);
    std::mt19937 random(3);
    std::vector<int> varied;
    for (int i = 0; i < 100; ++i) varied.push_back(static_cast<int>(random() % 51864));
    EXPECT_LT(TextUtilities::compressionRatio(varied), 2.0f);
}

TEST(TextUtilitiesTest, OnlyTheByteSequenceCounts) {
    std::vector<int> grouped;
    std::vector<int> alternating;
    for (int i = 0; i < 40; ++i) grouped.push_back(i < 20 ? 1 : 70000);
    for (int i = 0; i < 40; ++i) alternating.push_back(i % 2 ? 1 : 70000);
    EXPECT_NE(TextUtilities::compressionRatio(grouped), TextUtilities::compressionRatio(alternating));
    EXPECT_EQ(TextUtilities::compressionRatio(grouped), TextUtilities::compressionRatio(grouped));
}

TEST(TextUtilitiesTest, TextForm) {
    EXPECT_TRUE(std::isinf(TextUtilities::compressionRatio(std::string())));
    std::string repeated;
    for (int i = 0; i < 50; ++i) repeated += "the same words ";
    EXPECT_GT(TextUtilities::compressionRatio(repeated), 2.4f);
    EXPECT_LT(TextUtilities::compressionRatio(std::string("A short sentence.")), 1.2f);
}

} // namespace
} // namespace talvora::murmant
