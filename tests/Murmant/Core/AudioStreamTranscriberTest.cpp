#include "Murmant/Core/AudioStreamTranscriber.h"

#include "Murmant/Core/Audio/AudioProcessor.h"
#include "Murmant/Core/WhisperError.h"

#include "Murmant/Core/PipelineTestSupport.h"

#include "foundation/ManualScheduler.h"

#include <gtest/gtest.h>

// The live transcriber over a fake capture engine and scripted stages, on virtual time.

namespace talvora::murmant {
namespace {

using testing::decodingResult;
using testing::FakeBackend;
using testing::PassThroughEncoder;
using testing::PassThroughFeatureExtractor;
using testing::ScriptedSeeker;
using testing::ScriptedTextDecoder;
using State = AudioStreamTranscriber::State;

TranscriptionSegment endingAt(float end) {
    TranscriptionSegment segment;
    segment.start = end - 0.5f;
    segment.end = end;
    segment.tokens = {static_cast<int>(end * 10)};
    return segment;
}

class AudioStreamTranscriberTest : public ::testing::Test {
protected:
    void SetUp() override { decoder->setTokenizer(testing::makeLayoutTokenizer()); }

    std::shared_ptr<AudioStreamTranscriber> make(AudioStreamTranscriber::Settings settings,
                                                 AudioStreamTranscriber::PermissionRequest permission = {}) {
        auto transcriber = AudioStreamTranscriber::make(
            std::make_shared<PassThroughEncoder>(), std::make_shared<PassThroughFeatureExtractor>(), seeker,
            decoder, testing::makeLayoutTokenizer(), processor, DecodingOptions{}, settings,
            [this](const State&, const State& now) {
                std::lock_guard guard(mutex);
                states.push_back(now);
            },
            &scheduler, std::move(permission));
        return transcriber;
    }
    // Delivers `seconds` of audio at `level` at virtual time `at`.
    void deliverAt(double at, double seconds, float level) {
        scheduler.after(at, [this, seconds, level] {
            for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i)
                backend->engines.back()->deliver(1600, level);
        });
    }
    bool sawState(const std::function<bool(const State&)>& test) {
        std::lock_guard guard(mutex);
        return std::any_of(states.begin(), states.end(), test);
    }

    ManualScheduler scheduler;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::shared_ptr<AudioProcessor> processor = AudioProcessor::make(backend);
    std::shared_ptr<ScriptedTextDecoder> decoder = std::make_shared<ScriptedTextDecoder>(
        [](const ScriptedTextDecoder::Call&) { return decodingResult({1}); });
    // Each pass yields segments ending at 4.0, 7.5, 9.0 and 11.0 s.
    std::shared_ptr<ScriptedSeeker> seeker =
        std::make_shared<ScriptedSeeker>([](const ScriptedSeeker::Window& window, const DecodingResult&) {
            return SeekPointAndSegments{window.seek + window.segmentSize,
                                        std::vector<TranscriptionSegment>{endingAt(4.0f), endingAt(7.5f),
                                                                          endingAt(9.0f), endingAt(11.0f)}};
        });
    std::mutex mutex;
    std::vector<State> states;
};

TEST_F(AudioStreamTranscriberTest, ConfirmsAllButTheLastSegmentsAndGoesOnFromThere) {
    auto transcriber = make({2, 0.3f, 60, false});
    deliverAt(0.05, 1.7, 0.2f); // first pass at 0.1 s: 1.7 s of audio
    deliverAt(0.25, 8.0, 0.2f); // second pass: the recording now reaches past 7.5 s
    scheduler.after(0.45, [&] { transcriber->stopStreamTranscription(); });
    ASSERT_TRUE(transcriber->startStreamTranscription());

    const State state = transcriber->state();
    EXPECT_FALSE(state.isRecording);
    EXPECT_FLOAT_EQ(state.lastConfirmedSegmentEndSeconds, 7.5f);
    // The second pass confirmed the same two segments again: they are not added twice.
    EXPECT_EQ(state.confirmedSegments, (std::vector<TranscriptionSegment>{endingAt(4.0f), endingAt(7.5f)}));
    EXPECT_EQ(state.unconfirmedSegments,
              (std::vector<TranscriptionSegment>{endingAt(9.0f), endingAt(11.0f)}));
    EXPECT_EQ(state.lastBufferSize, (17 + 80) * 1600);
    // The second pass started at the last confirmed end.
    const auto windows = seeker->windows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].seek, 0);
    EXPECT_EQ(windows[1].seek, 120000);
    EXPECT_TRUE(backend->engines.back()->stopped);
    EXPECT_FALSE(state.bufferEnergy.empty());
}

TEST_F(AudioStreamTranscriberTest, APassNeedsMoreThanOneSecondOfNewAudio) {
    auto transcriber = make({2, 0.3f, 60, false});
    scheduler.after(0.05, [&] { backend->engines.back()->deliver(16000, 0.2f); });
    scheduler.after(0.35, [&] {
        EXPECT_TRUE(decoder->calls().empty()); // exactly one second: no pass yet
        backend->engines.back()->deliver(1, 0.2f);
    });
    scheduler.after(0.55, [&] { transcriber->stopStreamTranscription(); });
    ASSERT_TRUE(transcriber->startStreamTranscription());
    EXPECT_EQ(decoder->calls().size(), 1u);
    EXPECT_TRUE(
        sawState([](const State& s) { return s.currentText == AudioStreamTranscriber::kWaitingForSpeech; }));
}

TEST_F(AudioStreamTranscriberTest, SilenceStartsNoPassWhenVoiceIsRequired) {
    auto transcriber = make({2, 0.3f, 60, true});
    deliverAt(0.05, 3.0, 0.0f);
    scheduler.after(0.55, [&] { transcriber->stopStreamTranscription(); });
    ASSERT_TRUE(transcriber->startStreamTranscription());
    EXPECT_TRUE(decoder->calls().empty());
    EXPECT_EQ(transcriber->state().lastBufferSize, 0);
    EXPECT_EQ(transcriber->state().currentText, AudioStreamTranscriber::kWaitingForSpeech);
}

TEST_F(AudioStreamTranscriberTest, ShorterProgressTextKeepsThePreviousWindowsText) {
    decoder->progressTexts = {"abcdef", "abc"};
    auto transcriber = make({2, 0.3f, 60, false});
    deliverAt(0.05, 1.5, 0.2f);
    scheduler.after(0.25, [&] { transcriber->stopStreamTranscription(); });
    ASSERT_TRUE(transcriber->startStreamTranscription());
    EXPECT_TRUE(sawState([](const State& s) {
        return s.currentText == "abc" && s.unconfirmedText == std::vector<std::string>{"abcdef"};
    }));
    // After the pass both are cleared.
    EXPECT_TRUE(transcriber->state().unconfirmedText.empty());
    EXPECT_TRUE(transcriber->state().currentText.empty() ||
                transcriber->state().currentText == AudioStreamTranscriber::kWaitingForSpeech);
}

TEST_F(AudioStreamTranscriberTest, StartingWhileRecordingReturnsAtOnce) {
    auto transcriber = make({2, 0.3f, 60, false});
    std::optional<bool> second;
    scheduler.after(0.15, [&] {
        second = transcriber->startStreamTranscription().ok();
        transcriber->stopStreamTranscription();
    });
    ASSERT_TRUE(transcriber->startStreamTranscription());
    EXPECT_EQ(second, true);
    EXPECT_EQ(backend->engines.size(), 1u);
}

TEST_F(AudioStreamTranscriberTest, FailuresStopTheRecordingAndAreReported) {
    // A pass that fails.
    decoder->failure = [](const ScriptedTextDecoder::Call&) -> std::optional<Error> {
        return Error(WhisperError::decodingFailed("broken"));
    };
    auto transcriber = make({2, 0.3f, 60, false});
    deliverAt(0.05, 1.5, 0.2f);
    auto failed = transcriber->startStreamTranscription();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), Error(WhisperError::decodingFailed("broken")));
    EXPECT_FALSE(transcriber->state().isRecording);
    EXPECT_TRUE(backend->engines.back()->stopped);

    // A recorder that cannot start leaves the transcriber ready for another try.
    backend->failStart = true;
    auto again = make({2, 0.3f, 60, false});
    ASSERT_FALSE(again->startStreamTranscription());
    EXPECT_FALSE(again->state().isRecording);

    // No permission: nothing starts, nothing fails.
    const size_t engines = backend->engines.size();
    auto refused = make({2, 0.3f, 60, false}, [] { return false; });
    EXPECT_TRUE(refused->startStreamTranscription());
    EXPECT_FALSE(refused->state().isRecording);
    EXPECT_EQ(backend->engines.size(), engines);
}

TEST(AudioStreamTranscriberEarlyStopTest, StopsOnRepetitionOrLowConfidence) {
    DecodingOptions options;
    TranscriptionProgress progress;
    progress.tokens = std::vector<int>(100, 7);
    EXPECT_EQ(AudioStreamTranscriber::shouldStopEarly(progress, options, 100), std::nullopt);
    progress.tokens.push_back(7);
    EXPECT_EQ(AudioStreamTranscriber::shouldStopEarly(progress, options, 100), false);
    // Without a threshold any repetition measure above 0 stops.
    progress.tokens = {1, 2, 3, 4, 5};
    options.compressionRatioThreshold.reset();
    EXPECT_EQ(AudioStreamTranscriber::shouldStopEarly(progress, options, 4), false);
    options.compressionRatioThreshold = 100.0f;
    progress.avgLogprob = -2.0f;
    EXPECT_EQ(AudioStreamTranscriber::shouldStopEarly(progress, options, 4), false);
    progress.avgLogprob = -0.5f;
    EXPECT_EQ(AudioStreamTranscriber::shouldStopEarly(progress, options, 4), std::nullopt);
}

} // namespace
} // namespace talvora::murmant
