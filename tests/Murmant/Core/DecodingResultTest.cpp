#include "Murmant/Core/DecodingResult.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvora::murmant {
namespace {

TEST(DecodingFallbackTest, FirstMatchingRuleDecides) {
    struct Case {
        const char* name;
        bool firstTokenTooLow;
        float noSpeech, compression, avgLogProb;
        std::optional<DecodingFallback> verdict;
    };
    const std::vector<Case> cases = {
        {"repetitive", false, 0.0f, 2.5f, -0.5f, DecodingFallback{true, "compressionRatioThreshold"}},
        {"ratio at the threshold", false, 0.0f, 2.4f, -0.5f, std::nullopt},
        {"silence before repetition", false, 0.7f, 3.0f, -2.0f, DecodingFallback{false, "silence"}},
        {"first token before silence", true, 0.9f, 1.0f, -0.1f,
         DecodingFallback{true, "firstTokenLogProbThreshold"}},
        {"log probability at the threshold", false, 0.0f, 1.0f, -1.0f, std::nullopt},
        {"log probability below", false, 0.0f, 1.0f, -1.01f, DecodingFallback{true, "logProbThreshold"}},
        {"NaN never fires", false, NAN, NAN, NAN, std::nullopt},
        {"good window", false, 0.1f, 1.8f, -0.3f, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodingFallback::decide(DecodingOptions{}, c.firstTokenTooLow, c.noSpeech, c.compression,
                                           c.avgLogProb),
                  c.verdict)
            << c.name;
    }
}

TEST(DecodingFallbackTest, AbsentThresholdsSwitchTheirRulesOff) {
    DecodingOptions options;
    options.compressionRatioThreshold.reset();
    options.logProbThreshold.reset();
    options.firstTokenLogProbThreshold.reset();
    options.noSpeechThreshold.reset();
    EXPECT_EQ(DecodingFallback::decide(options, false, 1.0f, 100.0f, -100.0f), std::nullopt);
    EXPECT_EQ(DecodingFallback::decide(options, true, 0, 0, 0),
              (DecodingFallback{true, "firstTokenLogProbThreshold"}));
}

TEST(DecodingResultTest, EmptyResults) {
    DecodingResult empty = DecodingResult::emptyResults();
    EXPECT_TRUE(empty.text.empty());
    EXPECT_TRUE(empty.tokens.empty());
    EXPECT_EQ(empty.avgLogProb, 0.0f);
    EXPECT_EQ(empty.compressionRatio, 0.0f);
    EXPECT_FALSE(empty.fallback);
    EXPECT_FALSE(empty.cache);
}

} // namespace
} // namespace talvora::murmant
