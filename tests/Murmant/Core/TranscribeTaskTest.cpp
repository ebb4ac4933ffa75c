#include "Murmant/Core/TranscribeTask.h"

#include "Murmant/Core/Audio/AudioProcessor.h"
#include "Murmant/Core/WhisperError.h"

#include "Murmant/Core/PipelineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

// The window loop, the temperature fallback and the result, over scripted stages.

namespace talvora::murmant {
namespace {

using testing::decodingResult;
using testing::PassThroughEncoder;
using testing::PassThroughFeatureExtractor;
using testing::ScriptedSeeker;
using testing::ScriptedTextDecoder;
using testing::WhisperLayoutTokenizer;
using L = WhisperLayoutTokenizer;
using keldrin::Logging;

// Collects the engine's log lines at a level while it lives.
class LogLines {
public:
    explicit LogLines(Logging::LogLevel level = Logging::LogLevel::debug) {
        Logging::updateLogLevel(level);
        Logging::updateCallback([this](const std::string& line) {
            std::lock_guard guard(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogLines() {
        Logging::updateCallback(nullptr);
        Logging::updateLogLevel(Logging::LogLevel::none);
    }
    std::vector<std::string> matching(const std::string& fragment) const {
        std::lock_guard guard(mutex_);
        std::vector<std::string> out;
        for (const auto& line : lines_)
            if (line.find(fragment) != std::string::npos) out.push_back(line);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Audio whose samples tell windows apart: sample i holds i / 16,000,000 (so a window starting at seek s
// begins with the value s / 1e6 · 1/16, readable back from the first sample).
std::vector<float> rampAudio(int samples) {
    std::vector<float> audio(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) audio[static_cast<size_t>(i)] = static_cast<float>(i) / 16'000'000.0f;
    return audio;
}

class TranscribeTaskTest : public ::testing::Test {
protected:
    void SetUp() override { decoder->setTokenizer(tokenizer); }

    std::shared_ptr<TranscribeTask> makeTask() {
        return std::make_shared<TranscribeTask>(TranscriptionTimings{}, progress, AudioProcessor::make(),
                                                encoder, extractor, seeker, decoder, tokenizer);
    }

    std::vector<std::pair<int, int>> windows() const {
        std::vector<std::pair<int, int>> out;
        for (const auto& window : seeker->windows()) out.emplace_back(window.seek, window.segmentSize);
        return out;
    }

    std::shared_ptr<WhisperTokenizerWrapper> tokenizer = testing::makeLayoutTokenizer();
    std::shared_ptr<PassThroughFeatureExtractor> extractor = std::make_shared<PassThroughFeatureExtractor>();
    std::shared_ptr<PassThroughEncoder> encoder = std::make_shared<PassThroughEncoder>();
    std::shared_ptr<ScriptedTextDecoder> decoder = std::make_shared<ScriptedTextDecoder>(
        [](const ScriptedTextDecoder::Call& call) { return decodingResult({call.index + 1}); });
    std::shared_ptr<ScriptedSeeker> seeker = std::make_shared<ScriptedSeeker>(testing::segmentPerWindow());
    std::shared_ptr<keldrin::Progress> progress = keldrin::Progress::make();
};

// ---- Windows ----

struct WindowCase {
    const char* name;
    int samples;
    DecodingOptions options;
    std::vector<int> seeks; // the seeker's answer per window (a full window once the list is used up)
    std::vector<std::pair<int, int>> expected;
    std::optional<int> windowLength = 480000;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

DecodingOptions withClips(std::vector<float> clips) {
    DecodingOptions options;
    options.clipTimestamps = std::move(clips);
    return options;
}

DecodingOptions withMaxWindowSeek(int samples) {
    DecodingOptions options;
    options.maxWindowSeek = samples;
    return options;
}

DecodingOptions withClipTime(float seconds) {
    DecodingOptions options;
    options.windowClipTime = seconds;
    return options;
}

class WindowLoopTest : public TranscribeTaskTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowLoopTest, DecodesTheExpectedWindows) {
    const WindowCase& c = GetParam();
    extractor->window = c.windowLength;
    auto script = c.seeks;
    seeker = std::make_shared<ScriptedSeeker>(
        [script](const ScriptedSeeker::Window& window, const DecodingResult& result) {
            auto answer = testing::segmentPerWindow()(window, result);
            const size_t index = static_cast<size_t>(window.allSegmentsCount);
            if (index < script.size()) answer.seek = script[index];
            return answer;
        });
    auto result = makeTask()->run(rampAudio(c.samples), c.options);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(windows(), c.expected);
    EXPECT_EQ(result.value()->segments().size(), c.expected.size());
    EXPECT_EQ(result.value()->timings().totalDecodingWindows, static_cast<double>(c.expected.size()));
    EXPECT_EQ(progress->completedUnitCount(), progress->totalUnitCount());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowLoopTest,
    ::testing::Values(
        WindowCase{"FortyFiveSeconds", 720000, {}, {448000}, {{0, 480000}, {448000, 272000}}},
        WindowCase{"OneSecondDictationIsDecoded", 16000, {}, {}, {{0, 16000}}},
        WindowCase{"HalfASecond", 8000, {}, {}, {{0, 8000}}}, WindowCase{"NoAudioNoWindow", 0, {}, {}, {}},
        WindowCase{"TheTailAfterAFullWindowIsDecoded", 488000, {}, {}, {{0, 480000}, {480000, 8000}}},
        WindowCase{"ATailAWindowAlreadySawIsNotDecodedAgain",
                   500000,
                   {},
                   {470000, 490000},
                   {{0, 480000}, {470000, 30000}}},
        WindowCase{
            "ClipPairsAndAnOpenLastClip", 80000, withClips({1, 2, 3}), {}, {{16000, 16000}, {48000, 32000}}},
        WindowCase{
            "ClipsOutsideTheAudioAreClampedOrSkipped", 80000, withClips({-1, 2, 10}), {}, {{0, 32000}}},
        WindowCase{"MaxWindowSeekMovesAtMostOneSecond",
                   48000,
                   withMaxWindowSeek(16000),
                   {},
                   {{0, 48000}, {16000, 32000}}},
        WindowCase{"ASeekThatDoesNotMoveStillEnds", 100000, {}, {0}, {{0, 100000}}},
        WindowCase{"ZeroMaxWindowSeekStillEnds", 100000, withMaxWindowSeek(0), {}, {{0, 100000}}},
        WindowCase{"NoClipTimeDecodesToTheEnd",
                   500000,
                   withClipTime(0),
                   {470000, 495000},
                   {{0, 480000}, {470000, 30000}, {495000, 5000}}},
        WindowCase{"TheExtractorsWindowLength",
                   400000,
                   {},
                   {},
                   {{0, 160000}, {160000, 160000}, {320000, 80000}},
                   160000},
        WindowCase{
            "NoWindowLengthMeans480000", 500000, {}, {}, {{0, 480000}, {480000, 20000}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscribeTaskTest, WindowsArePaddedToTheModelsLengthFromTheirOwnStart) {
    auto audio = rampAudio(500000);
    ASSERT_TRUE(makeTask()->run(audio, std::nullopt));
    ASSERT_EQ(extractor->firstSamples.size(), 2u);
    EXPECT_FLOAT_EQ(extractor->firstSamples[1], audio[480000]);
}

TEST_F(TranscribeTaskTest, ASilentWindowIsNeitherReportedNorCounted) {
    seeker = std::make_shared<ScriptedSeeker>(
        [](const ScriptedSeeker::Window& window, const DecodingResult& result) {
            auto answer = testing::segmentPerWindow()(window, result);
            if (window.seek == 0) answer.segments.reset();
            return answer;
        });
    auto task = makeTask();
    std::vector<std::vector<TranscriptionSegment>> reported;
    task->setSegmentDiscoveryCallback(
        [&](const std::vector<TranscriptionSegment>& s) { reported.push_back(s); });
    auto result = task->run(rampAudio(720000), std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(windows().size(), 2u);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0][0].seek, 480000);
    EXPECT_EQ(result.value()->timings().totalDecodingWindows, 1.0);
    EXPECT_EQ(result.value()->timings().totalEncodingRuns, 2.0);
    // Only the decoded window's text, and no separator at the start.
    EXPECT_EQ(result.value()->text(), "w2");
}

TEST_F(TranscribeTaskTest, TheResultJoinsAllWindowsTextTokensTrimmed) {
    decoder = std::make_shared<ScriptedTextDecoder>([](const ScriptedTextDecoder::Call& call) {
        return call.index == 0 ? decodingResult({5, 6, L::kEnd}) : decodingResult({7, L::time(1.0)});
    });
    decoder->setTokenizer(tokenizer);
    auto result = makeTask()->run(rampAudio(720000), std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value()->text(), "w5 w6 w7");
    EXPECT_EQ(result.value()->language(), "en");
    EXPECT_FALSE(result.value()->seekTime());
    EXPECT_DOUBLE_EQ(result.value()->timings().inputAudioSeconds, 45.0);

    auto empty = makeTask()->run({}, std::nullopt);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty.value()->text(), "");
    EXPECT_EQ(empty.value()->language(), "en");
    EXPECT_TRUE(empty.value()->segments().empty());
}

TEST_F(TranscribeTaskTest, InputSecondsCountFromTheFirstClip) {
    auto result = makeTask()->run(rampAudio(80000), withClips({2}));
    ASSERT_TRUE(result);
    EXPECT_DOUBLE_EQ(result.value()->timings().inputAudioSeconds, 3.0);
}

TEST_F(TranscribeTaskTest, WordTimingsDropEmptySegmentsAndMoveTheSeekPastTheLastWord) {
    decoder = std::make_shared<ScriptedTextDecoder>([](const ScriptedTextDecoder::Call&) {
        DecodingResult result = decodingResult({1});
        result.cache = DecodingCache{
            nullptr, nullptr, keldrin::makeMultiArray({4, 6}, MLMultiArrayDataType::Float16, 0.0f).value()};
        return result;
    });
    decoder->setTokenizer(tokenizer);
    auto segmentAt = [](float start, float end) {
        TranscriptionSegment segment;
        segment.start = start;
        segment.end = end;
        segment.tokens = {1};
        return segment;
    };
    seeker = std::make_shared<ScriptedSeeker>(
        [](const ScriptedSeeker::Window& window, const DecodingResult&) {
            return SeekPointAndSegments{window.seek + 16000, std::vector<TranscriptionSegment>{}};
        },
        [&](const std::vector<TranscriptionSegment>&, int seek) {
            std::vector<TranscriptionSegment> words;
            if (seek == 0) words = {segmentAt(0.0f, 0.5f), segmentAt(1.0f, 1.0f), segmentAt(1.0f, 3.0f)};
            return std::optional<std::vector<TranscriptionSegment>>(words);
        });
    auto task = makeTask();
    std::vector<size_t> reported;
    task->setSegmentDiscoveryCallback(
        [&](const std::vector<TranscriptionSegment>& s) { reported.push_back(s.size()); });
    DecodingOptions options;
    options.wordTimestamps = true;
    auto result = task->run(rampAudio(80000), options);
    ASSERT_TRUE(result);
    EXPECT_EQ(windows(), (std::vector<std::pair<int, int>>{{0, 80000}, {48000, 32000}}));
    // The second window got an empty list back: still a window with (no) segments, reported and counted.
    EXPECT_EQ(reported, (std::vector<size_t>{2, 0}));
    EXPECT_EQ(result.value()->segments().size(), 2u);
    EXPECT_EQ(result.value()->timings().totalTimestampAlignmentRuns, 2.0);
    EXPECT_EQ(result.value()->timings().totalDecodingWindows, 2.0);
}

// ---- Failures and cancellation ----

class NoWindowProcessor : public AudioProcessing {
public:
    std::vector<float> audioSamples() const override { return {}; }
    void purgeAudioSamples(int) override {}
    std::vector<float> relativeEnergy() const override { return {}; }
    int relativeEnergyWindow() const override { return 20; }
    void setRelativeEnergyWindow(int) override {}
    Result<void, Error> startRecordingLive(std::optional<AudioDeviceID>, AudioBufferCallback) override {
        return {};
    }
    std::shared_ptr<AudioSampleStream> startStreamingRecordingLive(std::optional<AudioDeviceID>) override {
        return std::make_shared<AudioSampleStream>();
    }
    void pauseRecording() override {}
    void stopRecording() override {}
    Result<void, Error> resumeRecordingLive(std::optional<AudioDeviceID>, AudioBufferCallback) override {
        return {};
    }
    AudioProcessorOutputType padOrTrim(const std::vector<float>&, int, int) override { return nullptr; }
};

TEST_F(TranscribeTaskTest, AStageThatYieldsNothingFailsTheRun) {
    auto expectFailure = [&](std::shared_ptr<TranscribeTask> task, const char* message) {
        auto result = task->run(rampAudio(16000), std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), Error(WhisperError::transcriptionFailed(message)));
    };
    expectFailure(std::make_shared<TranscribeTask>(TranscriptionTimings{}, progress,
                                                   std::make_shared<NoWindowProcessor>(), encoder, extractor,
                                                   seeker, decoder, tokenizer),
                  "Audio samples are nil");
    extractor->returnNothing = true;
    expectFailure(makeTask(), "Mel output is nil");
    extractor->returnNothing = false;
    encoder->returnNothing = true;
    expectFailure(makeTask(), "Encoder output is nil");
    EXPECT_TRUE(decoder->calls().empty());
}

TEST_F(TranscribeTaskTest, AStopRequestEndsTheRunWithTheCancellationError) {
    std::stop_source stop;
    stop.request_stop();
    auto before = makeTask()->run(rampAudio(16000), std::nullopt, {}, stop.get_token());
    ASSERT_FALSE(before);
    EXPECT_TRUE(before.error().isCancellation());
    EXPECT_TRUE(decoder->calls().empty());

    std::stop_source during;
    decoder = std::make_shared<ScriptedTextDecoder>([&](const ScriptedTextDecoder::Call&) {
        during.request_stop();
        return decodingResult({1});
    });
    decoder->setTokenizer(tokenizer);
    auto task = makeTask();
    auto result = task->run(rampAudio(720000), std::nullopt, {}, during.get_token());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(decoder->calls().size(), 1u);
    // What was done is kept.
    EXPECT_EQ(task->timings().totalDecodingWindows, 1.0);
}

// ---- Progress reports ----

TEST_F(TranscribeTaskTest, ProgressReportsCarryTheWindowNumberAndTheCallersAnswer) {
    decoder->progressReports = 1;
    std::vector<int> windowIds;
    auto result =
        makeTask()->run(rampAudio(720000), std::nullopt, [&](const TranscriptionProgress& progress) {
            windowIds.push_back(progress.windowId);
            return std::optional<bool>(false);
        });
    ASSERT_TRUE(result);
    EXPECT_EQ(windowIds, (std::vector<int>{0, 1}));
    EXPECT_EQ(decoder->answers, (std::vector<std::optional<bool>>{false, false}));

    // Without a caller's callback the wrapper answers nothing.
    decoder->answers.clear();
    ASSERT_TRUE(makeTask()->run(rampAudio(16000), std::nullopt));
    EXPECT_EQ(decoder->answers, (std::vector<std::optional<bool>>{std::nullopt}));
}

TEST_F(TranscribeTaskTest, AfterFallbacksTheNextWindowNumberLagsBehind) {
    // The first window's first two attempts fall back: the counter then holds 1.
    decoder = std::make_shared<ScriptedTextDecoder>([](const ScriptedTextDecoder::Call& call) {
        const bool retry = call.index < 2;
        return decodingResult(
            {1}, retry ? std::optional<DecodingFallback>(DecodingFallback{true, "logProbThreshold"})
                       : std::nullopt);
    });
    decoder->setTokenizer(tokenizer);
    decoder->progressReports = 1;
    std::vector<int> windowIds;
    auto result =
        makeTask()->run(rampAudio(720000), std::nullopt, [&](const TranscriptionProgress& progress) {
            windowIds.push_back(progress.windowId);
            return std::optional<bool>();
        });
    ASSERT_TRUE(result);
    EXPECT_EQ(windowIds, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(result.value()->timings().totalDecodingFallbacks, 1.0);
}

// ---- Temperature fallback ----

struct FallbackCase {
    const char* name;
    int fallbackCount;
    std::vector<std::optional<DecodingFallback>> verdicts; // per attempt; nothing after the list
    std::vector<float> temperatures;
    double totalFallbacks;
    int kept; // index of the attempt whose result is kept
    size_t fallbackLines;
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

const DecodingFallback kRetry{true, "compressionRatioThreshold"};

class TemperatureFallbackTest : public TranscribeTaskTest,
                                public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(TemperatureFallbackTest, RetriesAtRisingTemperatures) {
    const FallbackCase& c = GetParam();
    auto verdicts = c.verdicts;
    decoder = std::make_shared<ScriptedTextDecoder>([verdicts](const ScriptedTextDecoder::Call& call) {
        const size_t i = static_cast<size_t>(call.index);
        return decodingResult({100 + call.index}, i < verdicts.size() ? verdicts[i] : std::nullopt);
    });
    decoder->setTokenizer(tokenizer);
    DecodingOptions options;
    options.temperatureFallbackCount = c.fallbackCount;
    LogLines logs(Logging::LogLevel::info);
    auto result = makeTask()->run(rampAudio(16000), options);
    ASSERT_TRUE(result);
    std::vector<float> seen;
    for (const auto& call : decoder->calls()) seen.push_back(call.temperature);
    ASSERT_EQ(seen.size(), c.temperatures.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], c.temperatures[i], 1e-6);
    EXPECT_EQ(result.value()->timings().totalDecodingFallbacks, c.totalFallbacks);
    EXPECT_EQ(result.value()->segments().at(0).tokens, std::vector<int>{100 + c.kept});
    auto lines = logs.matching("Fallback #");
    EXPECT_EQ(lines.size(), c.fallbackLines);
    if (!lines.empty()) {
        EXPECT_EQ(lines.front(), "Fallback #1 (compressionRatioThreshold)");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemperatureFallbackTest,
    ::testing::Values(FallbackCase{"FirstAttemptHolds", 5, {}, {0.0f}, 0, 0, 0},
                      FallbackCase{"SecondAttemptHolds", 5, {kRetry}, {0.0f, 0.2f}, 0, 1, 1},
                      FallbackCase{"EveryAttemptFallsBack",
                                   5,
                                   {kRetry, kRetry, kRetry, kRetry, kRetry, kRetry},
                                   {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f},
                                   5,
                                   5,
                                   6},
                      FallbackCase{"NoFallbacksAllowed", 0, {kRetry}, {0.0f}, 0, 0, 1},
                      FallbackCase{"ANegativeCountIsOneAttempt", -3, {kRetry}, {0.0f}, 0, 0, 1},
                      FallbackCase{
                          "SilenceIsNotRetried", 5, {DecodingFallback{false, "silence"}}, {0.0f}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct LanguageCase {
    const char* name;
    bool multilingual;
    bool detect;
    std::optional<std::string> language;
    bool detectionFails;
    size_t detections;
    std::optional<std::string> attemptLanguage;
    int promptLanguageToken; // 0 when the prompt has no language token
    std::string resultLanguage;
};
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class FallbackLanguageTest : public TranscribeTaskTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(FallbackLanguageTest, DetectsBeforeEachAttemptOnlyWhenAsked) {
    const LanguageCase& c = GetParam();
    decoder = std::make_shared<ScriptedTextDecoder>([](const ScriptedTextDecoder::Call& call) {
        return decodingResult({1}, std::nullopt, call.options.language.value_or("fr"));
    });
    decoder->setTokenizer(tokenizer);
    decoder->setModelMultilingual(c.multilingual);
    const bool fails = c.detectionFails;
    decoder->languageScript = [fails](const ScriptedTextDecoder::Call&) -> Result<DecodingResult, Error> {
        if (fails) return fail(WhisperError::decodingFailed("no language"));
        return decodingResult({}, std::nullopt, "de");
    };
    DecodingOptions options;
    options.detectLanguage = c.detect;
    options.language = c.language;
    auto result = makeTask()->run(rampAudio(16000), options);
    ASSERT_TRUE(result);
    EXPECT_EQ(decoder->languageCalls().size(), c.detections);
    ASSERT_EQ(decoder->calls().size(), 1u);
    const auto call = decoder->calls()[0];
    EXPECT_EQ(call.options.language, c.attemptLanguage);
    if (c.promptLanguageToken) {
        ASSERT_GE(call.prompt.size(), 2u);
        EXPECT_EQ(call.prompt[1], c.promptLanguageToken);
    }
    EXPECT_EQ(result.value()->language(), c.resultLanguage);
}

INSTANTIATE_TEST_SUITE_P(Cases, FallbackLanguageTest,
                         ::testing::Values(
                             // <|de|> is the third language token, <|en|> the first.
                             LanguageCase{"DetectedLanguageGoesIntoThePrompt", true, true, std::nullopt,
                                          false, 1, "de", L::kFirstLanguage + 2, "de"},
                             LanguageCase{"AGivenLanguageIsNotDetected", true, true, "en", false, 0, "en",
                                          L::kFirstLanguage, "en"},
                             LanguageCase{"AnEnglishOnlyModelNeverDetects", false, true, std::nullopt, false,
                                          0, std::nullopt, 0, "fr"},
                             LanguageCase{"NoDetectionUnlessAsked", true, false, std::nullopt, false, 0,
                                          std::nullopt, L::kFirstLanguage, "fr"},
                             LanguageCase{"AFailedDetectionDecodesWithoutALanguage", true, true, std::nullopt,
                                          true, 1, std::nullopt, L::kFirstLanguage, "fr"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace talvora::murmant
