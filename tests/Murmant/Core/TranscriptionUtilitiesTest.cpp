#include "Murmant/Core/TranscriptionUtilities.h"

#include <gtest/gtest.h>

// Merging results of audio transcribed in pieces.

namespace talvora::murmant {
namespace {

std::shared_ptr<TranscriptionResult> result(std::string text, int segments, double start, double duration,
                                            std::string language = "en") {
    std::vector<TranscriptionSegment> list(static_cast<size_t>(segments));
    for (int i = 0; i < segments; ++i) {
        list[static_cast<size_t>(i)].id = i;
        list[static_cast<size_t>(i)].text = text + std::to_string(i);
    }
    TranscriptionTimings timings;
    timings.pipelineStart = start;
    timings.fullPipeline = duration;
    timings.encoding = 1;
    timings.modelLoading = duration;
    timings.encoderSpecializationTime = 3;
    return std::make_shared<TranscriptionResult>(std::move(text), std::move(list), std::move(language),
                                                 timings, std::nullopt);
}

TEST(TranscriptionUtilitiesTest, MergesTextsSegmentsLanguageAndTimings) {
    auto merged = TranscriptionUtilities::mergeTranscriptionResults(
        {result("a", 2, 10, 5, "de"), nullptr, result("b", 2, 10, 5)});
    EXPECT_EQ(merged->text(), "a  b");
    EXPECT_EQ(merged->language(), "de");
    std::vector<int> ids;
    for (const auto& segment : merged->segments()) ids.push_back(segment.id);
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(merged->segments()[2].text, "b0");
    const TranscriptionTimings t = merged->timings();
    EXPECT_EQ(t.pipelineStart, 10);
    EXPECT_EQ(t.fullPipeline, 5); // the span, not the sum
    EXPECT_EQ(t.encoding, 2);
    EXPECT_EQ(t.modelLoading, 5);
    EXPECT_EQ(t.encoderSpecializationTime, 0);
    EXPECT_FALSE(merged->seekTime());

    auto apart =
        TranscriptionUtilities::mergeTranscriptionResults({result("a", 1, 10, 5), result("b", 1, 100, 5)});
    EXPECT_EQ(apart->timings().fullPipeline, 10); // the sum when the runs did not overlap

    auto confirmed = TranscriptionUtilities::mergeTranscriptionResults(
        {result("a", 1, 0, 1)}, std::vector<WordTiming>{{" one", {}, 0, 1, 1}, {" two", {}, 1, 2, 1}});
    EXPECT_EQ(confirmed->text(), " one two");

    auto empty = TranscriptionUtilities::mergeTranscriptionResults({});
    EXPECT_EQ(empty->text(), "");
    EXPECT_EQ(empty->language(), "en");
    EXPECT_TRUE(empty->segments().empty());
    EXPECT_EQ(empty->timings().pipelineStart, 0);
    EXPECT_EQ(empty->timings().inputAudioSeconds, 0);
}

TEST(TranscriptionUtilitiesTest, SegmentsMoveAndFormat) {
    TranscriptionSegment segment;
    segment.seek = 100;
    segment.start = 1;
    segment.end = 2;
    segment.text = " hi";
    segment.words = std::vector<WordTiming>{{" hi", {}, 1, 2, 1}};
    const auto moved = TranscriptionUtilities::updateSegmentTimings(segment, 1.5f);
    EXPECT_EQ(moved.seek, 24100);
    EXPECT_EQ(moved.start, 2.5f);
    EXPECT_EQ(moved.words->at(0).end, 3.5f);
    EXPECT_EQ(TranscriptionUtilities::formatSegments({segment}),
              std::vector<std::string>{"[1.00 --> 2.00]  hi"});
    EXPECT_EQ(TranscriptionUtilities::formatSegments({segment}, false), std::vector<std::string>{" hi"});
}

TEST(TranscriptionUtilitiesTest, CommonPrefixIgnoresCasePunctuationAndHyphens) {
    auto words = [](std::vector<std::string> texts, float start) {
        std::vector<WordTiming> out;
        for (auto& text : texts) out.push_back({text, {}, start, start + 1, 1});
        return out;
    };
    const auto first = words({"hello", "well", "known", "thing"}, 0);
    const auto second = words({" Hello,", "well-known", "stuff"}, 5);
    // "well-known" is not "well": the prefix stops there.
    EXPECT_EQ(TranscriptionUtilities::findLongestCommonPrefix(first, second).size(), 1u);
    EXPECT_EQ(TranscriptionUtilities::findLongestCommonPrefix(first, second)[0].start, 5.0f);
    EXPECT_EQ(
        TranscriptionUtilities::findLongestCommonPrefix(words({"well known"}, 0), words({"Well-known!"}, 0))
            .size(),
        1u);
    EXPECT_EQ(TranscriptionUtilities::findLongestDifferentSuffix(first, second).size(), 2u);
    EXPECT_EQ(TranscriptionUtilities::findLongestDifferentSuffix(words({"x"}, 0), second).size(), 3u);
}

} // namespace
} // namespace talvora::murmant
