#include "Murmant/Core/SegmentSeeker.h"

#include "WhisperTestSupport.h"

#include <gtest/gtest.h>

namespace talvora::murmant {
namespace {

using namespace murmant::testing;
namespace v = murmant::testing::vocab;

constexpr int kRate = 16000;
constexpr int kWindow = 480000;
const int x = v::kHello;
const int E = v::kEnd;

DecodingResult resultWith(std::vector<int> tokens, float noSpeechProb = 0, float avgLogProb = -0.3f) {
    DecodingResult result;
    result.tokens = tokens;
    for (size_t i = 0; i < tokens.size(); ++i)
        result.tokenLogProbs.push_back({{tokens[i], -0.1f * float(i)}});
    result.noSpeechProb = noSpeechProb;
    result.avgLogProb = avgLogProb;
    result.temperature = 0.4f;
    result.compressionRatio = 1.5f;
    return result;
}

class SegmentSeekerTest : public ::testing::Test {
protected:
    SeekPointAndSegments seek(const DecodingResult& result, int currentSeek = 0, int segmentSize = kWindow,
                              const DecodingOptions& options = {}, int allSegments = 0) {
        return seeker.findSeekPointAndSegments(result, options, allSegments, currentSeek, segmentSize, kRate,
                                               v::kTimeBegin, v::kEnd, *tokenizer);
    }
    SegmentSeeker seeker;
    std::shared_ptr<WhisperTokenizerWrapper> tokenizer = makeTestTokenizer();
};

TEST_F(SegmentSeekerTest, CutsAtTimestampPairsAndSeeksToTheLastTimestamp) {
    // T(0) x x T(60) T(60) x T(150) E in the window starting at 30 s.
    auto result = resultWith({v::T(0), x, x, v::T(60), v::T(60), x, v::T(150), E});
    auto found = seek(result, 480000, kWindow, {}, 7);
    EXPECT_EQ(found.seek, 528000);
    ASSERT_TRUE(found.segments);
    ASSERT_EQ(found.segments->size(), 2u);
    const auto& first = (*found.segments)[0];
    const auto& second = (*found.segments)[1];
    EXPECT_EQ(first.id, 7);
    EXPECT_EQ(second.id, 8);
    EXPECT_EQ(first.seek, 480000);
    EXPECT_FLOAT_EQ(first.start, 30.0f);
    EXPECT_FLOAT_EQ(first.end, 31.2f);
    EXPECT_FLOAT_EQ(second.start, 31.2f);
    EXPECT_FLOAT_EQ(second.end, 33.0f);
    EXPECT_EQ(first.tokens, std::vector<int>({v::T(0), x, x, v::T(60)}));
    EXPECT_EQ(second.tokens, std::vector<int>({v::T(60), x, v::T(150)}));
    ASSERT_EQ(second.tokenLogProbs.size(), 3u);
    EXPECT_FLOAT_EQ(second.tokenLogProbs[0].at(v::T(60)), -0.4f);
    EXPECT_EQ(first.text, "<|0.00|> hello hello");
    EXPECT_EQ(first.temperature, 0.4f);
    EXPECT_EQ(first.compressionRatio, 1.5f);
    EXPECT_EQ(first.avgLogprob, -0.3f);
    EXPECT_FALSE(first.words.has_value());
}

TEST_F(SegmentSeekerTest, SeekPointsUseSinglePrecisionTimestampSteps) {
    // Five 0.02 s steps are 0.099999994 s in single precision: 1599 samples, not 1600.
    struct Case {
        std::vector<int> tokens;
        int seek;
    };
    for (const Case& c : std::vector<Case>{{{v::T(0), x, v::T(5), v::T(5)}, 1599},
                                           {{v::T(0), x, v::T(4), v::T(4), x, x}, 1280},
                                           {{v::T(0), x, v::T(7), v::T(7), x, v::T(10), E}, 3200 - 1},
                                           {{v::T(0), x, v::T(3), v::T(3), x, x, x}, kWindow}}) {
        EXPECT_EQ(seek(resultWith(c.tokens)).seek, c.seek) << c.tokens.size();
    }
}

TEST_F(SegmentSeekerTest, TextAfterTheLastPairIsDroppedUnlessTheWindowEndsWithoutTimestamps) {
    auto dropped = seek(resultWith({v::T(0), x, v::T(4), v::T(4), x, x}));
    ASSERT_EQ(dropped.segments->size(), 1u);
    EXPECT_EQ((*dropped.segments)[0].tokens, std::vector<int>({v::T(0), x, v::T(4)}));

    auto kept = seek(resultWith({v::T(0), x, v::T(3), v::T(3), x, x, x}));
    ASSERT_EQ(kept.segments->size(), 2u);
    EXPECT_EQ((*kept.segments)[1].tokens, std::vector<int>({v::T(3), x, x, x}));
    EXPECT_FLOAT_EQ((*kept.segments)[1].start, 0.06f);
    EXPECT_FLOAT_EQ((*kept.segments)[1].end, 0.06f);
}

TEST_F(SegmentSeekerTest, WindowsWithoutAPairBecomeOneSegment) {
    struct Case {
        const char* name;
        std::vector<int> tokens;
        float end;
    };
    for (const Case& c : std::vector<Case>{{"no timestamps", {x, x, x, E}, 40.0f},
                                           {"only the zero timestamp", {v::T(0), x, x, E}, 40.0f},
                                           {"one later timestamp", {v::T(0), x, v::T(7), E}, 10.14f}}) {
        auto found = seek(resultWith(c.tokens), 160000);
        EXPECT_EQ(found.seek, 160000 + kWindow) << c.name;
        ASSERT_EQ(found.segments->size(), 1u) << c.name;
        EXPECT_FLOAT_EQ((*found.segments)[0].start, 10.0f) << c.name;
        EXPECT_FLOAT_EQ((*found.segments)[0].end, c.end) << c.name;
        EXPECT_EQ((*found.segments)[0].tokens, c.tokens) << c.name;
    }
}

TEST_F(SegmentSeekerTest, SilenceTest) {
    struct Case {
        const char* name;
        std::optional<float> noSpeechThreshold;
        float noSpeechProb;
        float avgLogProb;
        bool silent;
    };
    for (const Case& c : std::vector<Case>{{"above threshold, unsure text", 0.6f, 0.7f, -2.0f, true},
                                           {"above threshold, confident text", 0.6f, 0.7f, -0.5f, false},
                                           {"below threshold", 0.6f, 0.5f, -2.0f, false},
                                           {"no threshold", std::nullopt, 0.99f, -5.0f, false}}) {
        DecodingOptions options;
        options.noSpeechThreshold = c.noSpeechThreshold;
        auto found = seek(resultWith({v::T(0), x, v::T(4), v::T(4)}, c.noSpeechProb, c.avgLogProb), 16000,
                          320000, options);
        EXPECT_EQ(!found.segments.has_value(), c.silent) << c.name;
        if (c.silent) {
            EXPECT_EQ(found.seek, 16000 + 320000) << c.name;
        }
    }
}

TEST_F(SegmentSeekerTest, TheSeekAlwaysMovesForward) {
    // A pair at 0.00 would send the next window back to this one's start.
    auto found = seek(resultWith({v::T(0), v::T(0)}), 32000, 100000);
    EXPECT_EQ(found.seek, 132000);
    found = seek(resultWith({v::T(0), v::T(0)}), 32000, 0);
    EXPECT_EQ(found.seek, 32001);
    found = seek(resultWith({x, E}), 5, 0);
    EXPECT_EQ(found.seek, 6);
}

TEST_F(SegmentSeekerTest, SegmentTextSkipsSpecialTokensOnRequest) {
    DecodingOptions options;
    options.skipSpecialTokens = true;
    auto found = seek(resultWith({v::T(0), x, v::kWorld, v::T(4), v::T(4)}), 0, kWindow, options);
    EXPECT_EQ((*found.segments)[0].text, " hello world");
    found = seek(resultWith({v::T(0), x, v::T(4), v::T(4)}));
    EXPECT_EQ((*found.segments)[0].text, "<|0.00|> hello<|0.08|>");
}

TEST_F(SegmentSeekerTest, MissingLogProbabilityEntriesDoNotReachPastTheResult) {
    auto result = resultWith({v::T(0), x, x, v::T(6), v::T(6), x, v::T(9), E});
    result.tokenLogProbs.resize(2);
    auto found = seek(result);
    ASSERT_EQ(found.segments->size(), 2u);
    EXPECT_EQ((*found.segments)[1].tokenLogProbs.size(), 3u);
    EXPECT_TRUE((*found.segments)[1].tokenLogProbs[0].empty());
}

} // namespace
} // namespace talvora::murmant
