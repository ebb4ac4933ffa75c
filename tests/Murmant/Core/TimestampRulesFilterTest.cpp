#include "Murmant/Core/TimestampRulesFilter.h"

#include "WhisperTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvora::murmant {
namespace {

using namespace murmant::testing;
namespace v = murmant::testing::vocab;

SpecialTokens testSpecialTokens() { return makeTestTokenizer()->specialTokens(); }

std::vector<bool> forbidden(const MLMultiArray& logits) {
    std::vector<bool> out;
    for (float x : readAll(logits)) out.push_back(std::isinf(x) && x < 0);
    return out;
}

// Ids in [begin, end) that are forbidden / allowed.
bool allForbidden(const std::vector<bool>& f, int begin, int end) {
    for (int i = begin; i < end; ++i) {
        if (!f[static_cast<size_t>(i)]) return false;
    }
    return true;
}
bool noneForbidden(const std::vector<bool>& f, int begin, int end) {
    for (int i = begin; i < end; ++i) {
        if (f[static_cast<size_t>(i)]) return false;
    }
    return true;
}

// Logits where text clearly beats the timestamps, so the probability-mass rule stays out of the way.
std::shared_ptr<MLMultiArray> textFavoured() { return logitsArray({{v::kHello, 10.0f}, {v::kEnd, 10.0f}}); }

TEST(TimestampRulesFilterTest, EffectiveSampleBeginOfMultilingualPrompts) {
    TimestampRulesFilter filter(testSpecialTokens(), 1, std::nullopt, true);
    EXPECT_EQ(filter.effectiveSampleBegin({v::kStartOfTranscript, v::kEnglish, v::kTranscribe}), 3);
    EXPECT_EQ(filter.effectiveSampleBegin({v::kStartOfTranscript, v::kTranslate}), 2);
    EXPECT_EQ(filter.effectiveSampleBegin({v::kStartOfTranscript, v::kEnglish, v::kHello, v::kTranscribe}),
              std::nullopt);
    TimestampRulesFilter late(testSpecialTokens(), 4, std::nullopt, true);
    EXPECT_EQ(late.effectiveSampleBegin({v::kStartOfTranscript, v::kEnglish, v::kTranscribe, v::T(0)}), 4);
    TimestampRulesFilter englishOnly(testSpecialTokens(), 2, std::nullopt, false);
    EXPECT_EQ(englishOnly.effectiveSampleBegin({v::kHello}), 2);

    // Without an effective begin nothing is filtered.
    auto logits = textFavoured();
    filter.filterLogits(*logits, {v::kStartOfTranscript, v::kEnglish, v::kHello, v::kTranscribe, v::T(1)});
    EXPECT_TRUE(noneForbidden(forbidden(*logits), 0, v::kSize));
}

TEST(TimestampRulesFilterTest, BeforeTheFirstSampledPositionNothingChanges) {
    TimestampRulesFilter filter(testSpecialTokens(), 3, std::nullopt, false);
    auto logits = textFavoured();
    filter.filterLogits(*logits, {v::kStartOfTranscript, v::T(0)});
    EXPECT_TRUE(noneForbidden(forbidden(*logits), 0, v::kSize));
}

TEST(TimestampRulesFilterTest, PairAndOrderRules) {
    const int B = 2; // prompt [SOT, T0]
    struct Case {
        const char* name;
        std::vector<int> sampled;
        std::vector<std::pair<int, int>> forbiddenRanges;
        std::vector<std::pair<int, int>> allowedRanges;
    };
    const std::vector<Case> cases = {
        {"first position",
         {},
         {{v::kNoTimestamps, v::kNoTimestamps + 1}},
         {{0, v::kNoTimestamps}, {v::T(0), v::kSize}}},
        {"one timestamp: text or the end must follow",
         {v::T(3)},
         {{v::T(0), v::kSize}},
         {{0, v::kNoTimestamps}}},
        {"text then timestamp: end or a timestamp not below it",
         {v::kHello, v::T(5)},
         {{0, v::kEnd}, {v::T(0), v::T(5)}},
         {{v::kEnd, v::kEnd + 1}, {v::T(5), v::kSize}}},
        {"timestamp then text: later timestamps only",
         {v::T(5), v::kHello},
         {{v::T(0), v::T(6)}},
         {{0, v::kEnd + 1}, {v::T(6), v::kSize}}},
        {"closed pair: no timestamp at all",
         {v::T(1), v::kHello, v::T(4), v::T(4)},
         {{v::T(0), v::kSize}},
         {{0, v::kEnd}}},
    };
    for (const auto& c : cases) {
        TimestampRulesFilter filter(testSpecialTokens(), B, std::nullopt, false);
        std::vector<int> tokens = {v::kStartOfTranscript, v::T(0)};
        tokens.insert(tokens.end(), c.sampled.begin(), c.sampled.end());
        auto logits = textFavoured();
        filter.filterLogits(*logits, tokens);
        auto f = forbidden(*logits);
        for (auto [begin, end] : c.forbiddenRanges)
            EXPECT_TRUE(allForbidden(f, begin, end)) << c.name << " " << begin;
        for (auto [begin, end] : c.allowedRanges)
            EXPECT_TRUE(noneForbidden(f, begin, end)) << c.name << " " << begin;
        EXPECT_TRUE(f[v::kNoTimestamps]) << c.name;
    }
}

TEST(TimestampRulesFilterTest, ProbableTimestampsForbidAllText) {
    TimestampRulesFilter filter(testSpecialTokens(), 2, std::nullopt, false);
    // 51 timestamps at 0 have mass log(51) ~ 3.93 > 3.5.
    auto logits = logitsArray({{v::kHello, 3.5f}}, 0.0f);
    filter.filterLogits(*logits, {v::kStartOfTranscript, v::T(0)});
    auto f = forbidden(*logits);
    EXPECT_TRUE(allForbidden(f, 0, v::T(0)));
    EXPECT_TRUE(noneForbidden(f, v::T(0), v::kSize));

    // Just below the mass the text stays allowed.
    logits = logitsArray({{v::kHello, 4.0f}}, 0.0f);
    filter.filterLogits(*logits, {v::kStartOfTranscript, v::T(0)});
    EXPECT_TRUE(noneForbidden(forbidden(*logits), 0, v::kNoTimestamps));

    // Timestamps already all forbidden: the mass is -infinity and the test cannot hold.
    logits = logitsArray({}, 0.0f);
    filter.filterLogits(*logits, {v::kStartOfTranscript, v::T(0), v::T(2)}); // one sampled timestamp
    f = forbidden(*logits);
    EXPECT_TRUE(allForbidden(f, v::T(0), v::kSize));
    EXPECT_TRUE(noneForbidden(f, 0, v::kNoTimestamps));
}

TEST(TimestampRulesFilterTest, TheFirstTimestampMayNotLieBeyondTheInitialLimit) {
    TimestampRulesFilter filter(testSpecialTokens(), 2, 10, false);
    auto logits = logitsArray({{v::T(30), 8.0f}, {v::kHello, 1.0f}});
    filter.filterLogits(*logits, {v::kStartOfTranscript, v::T(0)});
    auto f = forbidden(*logits);
    EXPECT_TRUE(noneForbidden(f, v::T(0), v::T(11)));
    EXPECT_TRUE(allForbidden(f, v::T(11), v::kSize));
    // Once a token is sampled the limit no longer applies.
    logits = logitsArray({{v::kHello, 10.0f}});
    filter.filterLogits(*logits, {v::kStartOfTranscript, v::T(0), v::kHello});
    EXPECT_TRUE(noneForbidden(forbidden(*logits), v::T(0), v::kSize));
}

TEST(TimestampRulesFilterTest, ShortLogitsAreNeverWrittenPastTheirEnd) {
    TimestampRulesFilter filter(testSpecialTokens(), 2, std::nullopt, false);
    auto logits = logitsArray({}, 0.0f, 50); // smaller than every control id
    filter.filterLogits(*logits, {v::kStartOfTranscript, v::T(0), v::kHello, v::T(9)});
    EXPECT_EQ(logits->count(), 50);
}

} // namespace
} // namespace talvora::murmant
