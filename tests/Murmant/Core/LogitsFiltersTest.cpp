#include "Murmant/Core/LanguageLogitsFilter.h"
#include "Murmant/Core/SuppressBlankFilter.h"
#include "Murmant/Core/SuppressTokensFilter.h"

#include "WhisperTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The three simple filters; the timestamp rules have their own file.

namespace talvora::murmant {
namespace {

using namespace murmant::testing;
namespace v = murmant::testing::vocab;

std::vector<int> forbiddenIds(const MLMultiArray& logits) {
    std::vector<int> ids;
    std::vector<float> values = readAll(logits);
    for (size_t i = 0; i < values.size(); ++i) {
        if (std::isinf(values[i]) && values[i] < 0) ids.push_back(static_cast<int>(i));
    }
    return ids;
}

TEST(SuppressTokensFilterTest, ForbidsItsTokensAtEveryPositionAndIgnoresInvalidIds) {
    SuppressTokensFilter filter({4, 2, -1, 1000});
    for (std::vector<int> tokens : {std::vector<int>{}, std::vector<int>{1, 2, 3}}) {
        auto logits = logitsArray({}, 1.0f, 6);
        filter.filterLogits(*logits, tokens);
        EXPECT_EQ(forbiddenIds(*logits), std::vector<int>({2, 4}));
    }
}

TEST(SuppressBlankFilterTest, ForbidsBlankAndEndOnlyAtTheFirstSampledPosition) {
    SpecialTokens special;
    special.whitespaceToken = v::kSpace;
    special.endToken = v::kEnd;
    SuppressBlankFilter filter(special, 4);
    for (size_t length : {3u, 4u, 5u}) {
        auto logits = logitsArray();
        filter.filterLogits(*logits, std::vector<int>(length, v::kHello));
        EXPECT_EQ(forbiddenIds(*logits),
                  length == 4 ? std::vector<int>({v::kSpace, v::kEnd}) : std::vector<int>{})
            << length;
    }
}

TEST(SuppressBlankFilterTest, WritesTheHalfPrecisionLogitsItIsGiven) {
    SpecialTokens special;
    special.whitespaceToken = 1;
    special.endToken = 3;
    SuppressBlankFilter filter(special, 0);
    auto half = keldrin::makeMultiArray({1, 1, 4}, MLMultiArrayDataType::Float16, 2.0f).value();
    filter.filterLogits(*half, {});
    EXPECT_EQ(forbiddenIds(*half), std::vector<int>({1, 3}));
    EXPECT_EQ(readAll(*half)[0], 2.0f);
}

TEST(LanguageLogitsFilterTest, LeavesOnlyLanguageTokensFromSampleBeginOn) {
    LanguageLogitsFilter filter({v::kEnglish, v::kGerman}, v::kSize, 0);
    EXPECT_EQ(filter.nonLanguageTokens().size(), static_cast<size_t>(v::kSize - 2));
    auto logits = logitsArray();
    filter.filterLogits(*logits, {});
    std::vector<float> values = readAll(*logits);
    for (int id = 0; id < v::kSize; ++id) {
        const bool language = id == v::kEnglish || id == v::kGerman;
        EXPECT_EQ(std::isinf(values[static_cast<size_t>(id)]), !language) << id;
    }

    LanguageLogitsFilter later({v::kEnglish}, v::kSize, 2);
    logits = logitsArray();
    later.filterLogits(*logits, {v::kStartOfTranscript});
    EXPECT_TRUE(forbiddenIds(*logits).empty());
}

TEST(LanguageLogitsFilterTest, AWiderModelKeepsItsExtraIdsUntouched) {
    // A filter built for 10 ids leaves ids 10 and above as they are.
    LanguageLogitsFilter filter({3}, 10, 0);
    auto logits = logitsArray({}, 0.5f, 12);
    filter.filterLogits(*logits, {});
    std::vector<float> values = readAll(*logits);
    EXPECT_EQ(values[3], 0.5f);
    EXPECT_EQ(values[10], 0.5f);
    EXPECT_EQ(values[11], 0.5f);
    EXPECT_TRUE(std::isinf(values[9]));
}

} // namespace
} // namespace talvora::murmant
