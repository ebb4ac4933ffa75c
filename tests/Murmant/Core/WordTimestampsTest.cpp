#include "Murmant/Core/SegmentSeeker.h"

#include "Murmant/Core/Constants.h"
#include "Murmant/Core/WhisperError.h"
#include "WhisperTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// Word timings of the segment seeker: alignment, duration limits, punctuation and segment updates.

namespace talvora::murmant {
namespace {

using namespace murmant::testing;
namespace v = murmant::testing::vocab;

WordTiming word(std::string text, float start, float end, std::vector<int> tokens = {1},
                float probability = 0.9f) {
    return WordTiming{std::move(text), std::move(tokens), start, end, probability};
}

std::vector<std::string> texts(const std::vector<WordTiming>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w.word);
    return out;
}

TEST(WordTimestampsTest, WarpingPathFollowsTheLargestWeights) {
    // Token 0 holds frames 0-2, token 1 frames 3-4.
    // Weights below zero away from the diagonal, as standardised attention weights are.
    auto path = SegmentSeeker::dynamicTimeWarping({1, 1, 1, -1, -1, -1, -1, -1, 1, 1}, 2, 5);
    EXPECT_EQ(path.textIndices, std::vector<int>({0, 0, 0, 1, 1}));
    EXPECT_EQ(path.timeIndices, std::vector<int>({0, 1, 2, 3, 4}));
}

TEST(WordTimestampsTest, MinCostAndTraceBreaksTiesTowardsLeft) {
    struct Case {
        double diagonal, up, left;
        int trace;
    };
    for (const Case& c : std::vector<Case>{{1, 2, 3, 0},
                                           {2, 1, 3, 1},
                                           {3, 2, 1, 2},
                                           {1, 1, 3, 2},
                                           {2, 1, 1, 2},
                                           {INFINITY, INFINITY, 5, 2}}) {
        auto result = SegmentSeeker::minCostAndTrace(c.diagonal, c.up, c.left, 0.5);
        EXPECT_EQ(result.trace, c.trace) << c.diagonal << " " << c.up << " " << c.left;
        double chosen = c.trace == 0 ? c.diagonal : c.trace == 1 ? c.up : c.left;
        EXPECT_EQ(result.cost, chosen - 0.5);
    }
}

TEST(WordTimestampsTest, FindAlignmentTimesWordsFromThePathJumps) {
    SegmentSeeker seeker;
    auto tokenizer = makeTestTokenizer();
    auto weights = floatArray({2, 5}, {1, 1, 1, -1, -1, -1, -1, -1, 1, 1});
    auto words = seeker.findAlignment({v::kHello, v::kWorld}, *weights, {-0.5f, -0.1f}, *tokenizer).value();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].word, " hello");
    EXPECT_FLOAT_EQ(words[0].start, 0.0f);
    EXPECT_FLOAT_EQ(words[0].end, 0.06f);
    EXPECT_FLOAT_EQ(words[1].start, 0.06f);
    EXPECT_FLOAT_EQ(words[1].end, 0.08f);
    EXPECT_NEAR(words[0].probability, std::exp(-0.5), 1e-6);
    EXPECT_NEAR(words[1].probability, std::exp(-0.1), 1e-6);

    // A single word gives no timings; a matrix that is not two-dimensional is refused.
    EXPECT_TRUE(seeker.findAlignment({v::kHello}, *floatArray({1, 5}, {1, 1, 1, 1, 1}), {-0.1f}, *tokenizer)
                    ->empty());
    EXPECT_EQ(seeker.findAlignment({v::kHello}, *floatArray({1, 1, 5}, {}), {0}, *tokenizer).error(),
              Error(WhisperError::segmentingFailed("Invalid alignment matrix shape")));
}

TEST(WordTimestampsTest, DurationConstraints) {
    struct Case {
        std::vector<float> durations;
        float median;
    };
    for (const Case& c : std::vector<Case>{{{0.2f, 0.3f, 0.4f, 0.5f}, 0.4f}, // upper middle of an even count
                                           {{0.0f, 0.0f}, 0.0f},
                                           {{1.5f, 1.2f, 2.0f}, 0.7f},  // capped
                                           {{0.3f, -0.2f, 0.0f}, 0.3f}, // only positive durations count
                                           {{}, 0.0f}}) {
        std::vector<WordTiming> words;
        for (float duration : c.durations) words.push_back(word(" a", 1.0f, 1.0f + duration));
        auto constraints = SegmentSeeker::calculateWordDurationConstraints(words);
        EXPECT_NEAR(constraints.median, c.median, 1e-6) << c.durations.size();
        EXPECT_FLOAT_EQ(constraints.max, 2 * constraints.median);
    }
}

TEST(WordTimestampsTest, LongWordsAreCutAtSentenceEnds) {
    auto words = SegmentSeeker::truncateLongWordsAtSentenceBoundaries(
        {word(" Hi", 0, 0.3f), word(".", 0.3f, 2.0f), word(" Then", 2.0f, 4.0f), word(" more", 4.0f, 6.0f)},
        0.8f);
    EXPECT_FLOAT_EQ(words[1].start, 0.3f);
    EXPECT_FLOAT_EQ(words[1].end, 1.1f);
    EXPECT_FLOAT_EQ(words[2].start, 3.2f);
    EXPECT_FLOAT_EQ(words[2].end, 4.0f);
    EXPECT_FLOAT_EQ(words[3].start, 4.0f) << "no sentence end before it";
    // The first word is never cut.
    words = SegmentSeeker::truncateLongWordsAtSentenceBoundaries({word(".", 0, 5)}, 0.8f);
    EXPECT_FLOAT_EQ(words[0].end, 5.0f);
}

TEST(WordTimestampsTest, PunctuationJoinsItsWord) {
    const std::string& prepend = Constants::defaultPrependPunctuations();
    const std::string& append = Constants::defaultAppendPunctuations();
    auto merged = SegmentSeeker::mergePunctuations(
        {word(" Hello", 0, 0.5f, {1}), word(",", 0.5f, 0.6f, {2}), word(" (", 0.6f, 0.7f, {3}),
         word(" see", 0.7f, 1.0f, {4}), word(")", 1.0f, 1.1f, {5}), word(" now", 1.1f, 1.4f, {6}),
         word("(", 1.4f, 1.5f, {7})},
        prepend, append);
    ASSERT_EQ(texts(merged), std::vector<std::string>({" Hello,", " ( see)", " now"}));
    EXPECT_FLOAT_EQ(merged[0].start, 0.0f);
    EXPECT_FLOAT_EQ(merged[0].end, 0.5f);
    EXPECT_EQ(merged[0].tokens, std::vector<int>({1, 2}));
    EXPECT_FLOAT_EQ(merged[1].start, 0.7f);
    EXPECT_FLOAT_EQ(merged[1].end, 1.0f);
    EXPECT_EQ(merged[1].tokens, std::vector<int>({3, 4, 5}));
}

TEST(WordTimestampsTest, RunsOfMarksJoinWithoutLosingAnyOfThem) {
    auto merged = SegmentSeeker::mergePunctuations(
        {word(" (", 0, 0.1f, {1}), word(" \"", 0.1f, 0.2f, {2}), word(" word", 0.2f, 0.6f, {3}),
         word(".", 0.6f, 0.7f, {4}), word("\"", 0.7f, 0.8f, {5}), word(")", 0.8f, 0.9f, {6})},
        Constants::defaultPrependPunctuations(), Constants::defaultAppendPunctuations());
    ASSERT_EQ(texts(merged), std::vector<std::string>({" ( \" word.\")"}));
    EXPECT_EQ(merged[0].tokens, std::vector<int>({1, 2, 3, 4, 5, 6}));
    EXPECT_FLOAT_EQ(merged[0].start, 0.2f);
    EXPECT_FLOAT_EQ(merged[0].end, 0.6f);
}

class AddWordTimestampsTest : public ::testing::Test {
protected:
    TranscriptionSegment segment(std::vector<int> tokens, float start, float end) {
        TranscriptionSegment s;
        s.tokens = tokens;
        for (int id : tokens) s.tokenLogProbs.push_back({{id, -0.2f}});
        s.start = start;
        s.end = end;
        return s;
    }
    SegmentSeeker seeker;
    std::shared_ptr<WhisperTokenizerWrapper> tokenizer = makeTestTokenizer();
};

TEST_F(AddWordTimestampsTest, WordTimesIncludeTheWindowOffsetAndAreRounded) {
    // Decoder-style weights: half precision, more rows than tokens, a window of 8 frames.
    auto weights = keldrin::makeMultiArray({12, 8}, MLMultiArrayDataType::Float16, -1.0f).value();
    // Rows: T0 -> 0, hello -> 1..3, world -> 4..6, T(7) -> 7.
    const std::vector<std::vector<int>> frames = {{0}, {1, 2, 3}, {4, 5, 6}, {7}};
    for (size_t r = 0; r < frames.size(); ++r) {
        for (int f : frames[r]) keldrin::writeElement(*weights, static_cast<std::int64_t>(r) * 8 + f, 1.0);
    }
    auto segments =
        seeker
            .addWordTimestamps({segment({v::T(0), v::kHello, v::kWorld, v::T(7)}, 1.0f, 1.14f)}, *weights,
                               *tokenizer, 16000, 480000, Constants::defaultPrependPunctuations(),
                               Constants::defaultAppendPunctuations(), 1.0f, {}, {})
            .value();
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->size(), 1u);
    const auto& words = *(*segments)[0].words;
    ASSERT_EQ(texts(words), std::vector<std::string>({" hello", " world"}));
    EXPECT_FLOAT_EQ(words[0].start, 1.02f);
    EXPECT_FLOAT_EQ(words[0].end, 1.08f);
    EXPECT_FLOAT_EQ(words[1].start, 1.08f);
    EXPECT_FLOAT_EQ(words[1].end, 1.14f);
    EXPECT_FLOAT_EQ(words[0].probability, 0.82f); // e^-0.2 rounded to two decimals
    EXPECT_EQ(words[0].tokens, std::vector<int>({v::kHello}));
    EXPECT_FLOAT_EQ((*segments)[0].start, 1.02f);
    EXPECT_FLOAT_EQ((*segments)[0].end, 1.14f);
}

TEST_F(AddWordTimestampsTest, ASingleWordGivesEmptyWordListsAndKeepsTheSegment) {
    auto weights = floatArray({4, 5}, std::vector<float>(20, 1.0f));
    auto segments = seeker
                        .addWordTimestamps({segment({v::kHello}, 0.0f, 0.04f)}, *weights, *tokenizer, 0,
                                           480000, Constants::defaultPrependPunctuations(),
                                           Constants::defaultAppendPunctuations(), 0.0f, {}, {})
                        .value();
    ASSERT_TRUE(segments);
    EXPECT_TRUE((*segments)[0].words->empty());
    EXPECT_FLOAT_EQ((*segments)[0].start, 0.0f);
    EXPECT_FLOAT_EQ((*segments)[0].end, 0.04f);
}

TEST_F(AddWordTimestampsTest, FewerWeightRowsThanTokensAndShapelessWeights) {
    auto weights = floatArray({2, 4}, {1, 0, 0, 0, 0, 1, 0, 0});
    auto segments = seeker.addWordTimestamps({segment({v::kHello, v::kWorld, v::kHello, v::kWorld}, 0, 1)},
                                             *weights, *tokenizer, 0, 480000, "", "", 0.0f, {}, {});
    ASSERT_TRUE(segments.ok());
    EXPECT_EQ((*segments)->at(0).words->size(), 4u);

    auto scalar = keldrin::makeMultiArray({}, MLMultiArrayDataType::Float32);
    if (scalar.ok()) {
        EXPECT_EQ(seeker.addWordTimestamps({}, **scalar, *tokenizer, 0, 0, "", "", 0, {}, {}).error(),
                  Error(WhisperError::segmentingFailed("Invalid shape in alignmentWeights")));
    }
}

TEST(UpdateSegmentsTest, AFirstWordAfterALongPauseIsCutBack) {
    auto tokenizer = makeTestTokenizer();
    TranscriptionSegment s;
    s.tokens = {v::kHello, v::kWorld};
    s.start = 0.0f;
    s.end = 6.0f;
    // median 0.4, max 0.8; the first word claims 5 s after speech that ended at 0.
    auto updated = SegmentSeeker::updateSegmentsWithWordTimings(
        {s}, {word(" hello", 0.0f, 5.0f, {v::kHello}), word(" world", 5.0f, 5.3f, {v::kWorld})}, 0, 0.0f,
        0.4f, 0.8f, *tokenizer);
    const auto& words = *updated[0].words;
    EXPECT_FLOAT_EQ(words[0].start, 4.2f);
    EXPECT_FLOAT_EQ(words[0].end, 5.0f);
    EXPECT_FLOAT_EQ(updated[0].start, 4.2f);
    // The segment ends more than 0.5 s after its last word: the segment end follows the word.
    EXPECT_FLOAT_EQ(updated[0].end, 5.3f);
}

} // namespace
} // namespace talvora::murmant
