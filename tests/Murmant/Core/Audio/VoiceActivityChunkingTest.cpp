#include "Murmant/Core/Audio/AudioChunker.h"
#include "Murmant/Core/Audio/EnergyVAD.h"

#include "Murmant/Core/WhisperError.h"

#include <gtest/gtest.h>

#include <ostream>

// Energy detection, silences, cutting long audio at pauses and moving chunk results back.

namespace talvora::murmant {
namespace {

// Voiced everywhere except in the given [start, end) sample ranges.
std::vector<float> speechWithPauses(int samples, std::vector<std::pair<int, int>> pauses) {
    std::vector<float> audio(static_cast<size_t>(samples), 0.1f);
    for (auto [start, end] : pauses)
        std::fill(audio.begin() + start, audio.begin() + std::min(end, samples), 0.0f);
    return audio;
}

TEST(EnergyVADTest, FramesAndThreshold) {
    const EnergyVAD vad = EnergyVAD::makeDefault();
    EXPECT_EQ(vad.voiceActivity(std::vector<float>(1601, 0.1f)), (std::vector<bool>{true, true}));
    EXPECT_TRUE(vad.voiceActivity({}).empty());
    // Exactly at the threshold is silence.
    EXPECT_EQ(vad.voiceActivity(std::vector<float>(1600, 0.02f)), std::vector<bool>{false});
    const EnergyVAD seconds = EnergyVAD::fromSeconds(16000, 0.05f, 0.01f, 0.1f);
    EXPECT_EQ(seconds.frameLengthSamples(), 800);
    EXPECT_EQ(seconds.frameOverlapSamples(), 160);
    EXPECT_EQ(vad.voiceActivityIndexToSeconds(15), 1.5f);
}

TEST(EnergyVADTest, ActiveChunksEndAtTheSignal) {
    const EnergyVAD vad = EnergyVAD::makeDefault();
    EXPECT_EQ(vad.calculateActiveChunks(speechWithPauses(4000, {{3200, 4000}})),
              (std::vector<std::pair<int, int>>{{0, 3200}}));
    EXPECT_EQ(vad.calculateActiveChunks(speechWithPauses(4000, {{0, 1600}})),
              (std::vector<std::pair<int, int>>{{1600, 4000}}));
    EXPECT_EQ(vad.calculateActiveChunks(speechWithPauses(8000, {{1600, 3200}, {4800, 6400}})),
              (std::vector<std::pair<int, int>>{{0, 1600}, {3200, 4800}, {6400, 8000}}));
    EXPECT_EQ(vad.voiceActivityClipTimestamps(speechWithPauses(8000, {{1600, 8000}})),
              (std::vector<float>{0.0f, 0.1f}));
}

TEST(EnergyVADTest, LongestSilenceIsTheEarliestOfTheLongest) {
    const EnergyVAD vad = EnergyVAD::makeDefault();
    EXPECT_EQ(vad.findLongestSilence({true, false, false, true, false, false}), (IndexRange{1, 3}));
    EXPECT_EQ(vad.findLongestSilence({true, true}), std::nullopt);
    EXPECT_EQ(vad.findLongestSilence({false}), (IndexRange{0, 1}));
    EXPECT_EQ(vad.findLongestSilence({}), std::nullopt);
    EXPECT_EQ(vad.findLongestSilence({false, true, false, false, false, true}), (IndexRange{2, 5}));
}

struct ChunkCase {
    const char* name;
    std::vector<float> audio;
    std::vector<float> clips;
    std::vector<std::pair<int, int>> expected; // chunk [start, end)
};
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class ChunkAllTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkAllTest, CutsAtTheMiddleOfTheLongestPause) {
    const ChunkCase& c = GetParam();
    VADAudioChunker chunker;
    DecodingOptions options;
    options.clipTimestamps = c.clips;
    auto chunks = chunker.chunkAll(c.audio, 480000, options);
    ASSERT_TRUE(chunks) << chunks.error().message;
    std::vector<std::pair<int, int>> ranges;
    for (const auto& chunk : chunks.value()) {
        ranges.emplace_back(chunk.seekOffsetIndex,
                            chunk.seekOffsetIndex + static_cast<int>(chunk.audioSamples.size()));
        EXPECT_EQ(chunk.audioSamples, std::vector<float>(c.audio.begin() + ranges.back().first,
                                                         c.audio.begin() + ranges.back().second));
    }
    EXPECT_EQ(ranges, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkAllTest,
    ::testing::Values(
        ChunkCase{"ShortAudioIsOneChunkWhateverTheClips", speechWithPauses(480000, {}), {40}, {{0, 480000}}},
        ChunkCase{
            "NoPauseCutsAtTheWindow", speechWithPauses(640000, {}), {}, {{0, 480000}, {480000, 640000}}},
        // The pause's middle frame starts at 475,200; the 12,800-sample tail is shorter than the padding.
        ChunkCase{
            "TheShortTailIsNotChunked", speechWithPauses(488000, {{473600, 478400}}), {}, {{0, 475200}}},
        // Frames [10, 13) of the search half starting at 240,000.
        ChunkCase{"CutAtTheMiddleFrameOfThePause",
                  speechWithPauses(600000, {{256000, 260800}}),
                  {},
                  {{0, 257600}, {257600, 600000}}},
        ChunkCase{"EqualPausesTakeTheEarlier",
                  speechWithPauses(600000, {{256000, 259200}, {400000, 403200}}),
                  {},
                  {{0, 257600}, {257600, 600000}}},
        ChunkCase{"AClipBeyondTheAudioGivesNothing", speechWithPauses(560000, {}), {40}, {}},
        ChunkCase{"AClipEndingPastTheAudioIsCutAtItsEnd",
                  speechWithPauses(560000, {}),
                  {10, 60},
                  {{160000, 560000}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChunkAllTest, AChunkStartingOutsideTheAudioFails) {
    VADAudioChunker chunker;
    DecodingOptions options;
    options.clipTimestamps = {40, 50};
    auto chunks = chunker.chunkAll(speechWithPauses(560000, {}), 480000, options);
    ASSERT_FALSE(chunks);
    EXPECT_EQ(chunks.error(),
              Error(WhisperError::audioProcessingFailed("startIndex is outside the buffer size")));
    std::stop_source stop;
    stop.request_stop();
    auto cancelled = chunker.chunkAll(speechWithPauses(560000, {}), 480000, std::nullopt, stop.get_token());
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancellation());
}

TEST(ChunkAllTest, UsesTheGivenDetector) {
    // Frames of 16,000 samples: the cut lands on its grid.
    auto vad = std::make_shared<EnergyVAD>(16000, 16000, 0, 0.02f);
    VADAudioChunker chunker(16000, vad);
    auto chunks = chunker.chunkAll(speechWithPauses(600000, {{256000, 260800}}), 480000, std::nullopt);
    ASSERT_TRUE(chunks);
    EXPECT_EQ(chunks.value().front().audioSamples.size(), 480000u);
}

TEST(UpdateSeekOffsetsTest, MovesResultsOntoTheRecordingAndLeavesFailuresOut) {
    auto resultWith = [](float start, float end) {
        TranscriptionSegment segment;
        segment.seek = 0;
        segment.start = start;
        segment.end = end;
        segment.words = std::vector<WordTiming>{{"hi", {1}, start, end, 0.9f}};
        return std::make_shared<TranscriptionResult>("hi", std::vector<TranscriptionSegment>{segment}, "en",
                                                     TranscriptionTimings{}, std::nullopt);
    };
    auto first = resultWith(1.0f, 2.0f);
    auto second = resultWith(0.5f, 1.5f);
    std::vector<AudioChunk> chunks = {{0, {}}, {480000, {}}, {900000, {}}};
    std::vector<TranscriptionOutcome> outcomes = {TranscriptionResults{first}, TranscriptionResults{second},
                                                  fail(WhisperError::decodingFailed("bad chunk"))};
    TranscriptionResults moved = AudioChunking::updateSeekOffsetsForResults(outcomes, chunks);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0], first);
    EXPECT_EQ(first->seekTime(), 0.0f);
    EXPECT_EQ(second->seekTime(), 30.0f);
    const TranscriptionSegment segment = second->segments().at(0);
    EXPECT_EQ(segment.seek, 480000);
    EXPECT_FLOAT_EQ(segment.start, 30.5f);
    EXPECT_FLOAT_EQ(segment.end, 31.5f);
    EXPECT_FLOAT_EQ(segment.words->at(0).start, 30.5f);
}

TEST(SeekClipsTest, TimestampsBecomeSampleRanges) {
    auto clips = [](std::vector<float> timestamps) {
        DecodingOptions options;
        options.clipTimestamps = std::move(timestamps);
        return options.prepareSeekClips(100000);
    };
    using Clips = std::vector<std::pair<int, int>>;
    EXPECT_EQ(clips({}), (Clips{{0, 100000}}));
    EXPECT_EQ(clips({2.5f}), (Clips{{40000, 100000}}));
    EXPECT_EQ(clips({1, 2}), (Clips{{16000, 32000}}));
    EXPECT_EQ(clips({1, 2, 3}), (Clips{{16000, 32000}, {48000, 100000}}));
    // Halves round away from zero.
    EXPECT_EQ(clips({62.5f / 16000.0f, -62.5f / 16000.0f}), (Clips{{63, -63}}));
}

TEST(SeekClipsTest, OptionalArraysKeepPositions) {
    auto result = std::make_shared<TranscriptionResult>("a", std::vector<TranscriptionSegment>{}, "en",
                                                        TranscriptionTimings{}, std::nullopt);
    std::vector<TranscriptionOutcome> outcomes = {
        TranscriptionResults{result}, fail(WhisperError::decodingFailed("x")), TranscriptionResults{}};
    auto optional = toOptionalArrays(outcomes);
    ASSERT_EQ(optional.size(), 3u);
    EXPECT_EQ(optional[0]->at(0), result);
    EXPECT_FALSE(optional[1]);
    EXPECT_TRUE(optional[2] && optional[2]->empty());
}

} // namespace
} // namespace talvora::murmant
