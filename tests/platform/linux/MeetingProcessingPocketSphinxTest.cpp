// A recorded meeting processed by PocketSphinx on this machine: espeak-ng speaks on the microphone
// track, then on the system track, and the meeting ends ready with the user's line before the others'.
// PocketSphinx's words may be wrong, so speakers, order and times are checked, not the text.

#include "Meetings/MeetingProcessingPipeline.h"
#include "Meetings/MeetingStore.h"
#include "SpeechFixtures.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeSystemLocale.h"
#include "platform/linux/LinuxOnDeviceLanguageModel.h"
#include "platform/linux/PocketSphinxSpeech.h"

#include <gtest/gtest.h>

#include <chrono>

namespace talvora {
namespace {

// The analysers' threads hand their answers to the scheduler and may still be leaving post() when the
// test has its answer: the scheduler outlives the test instead of racing their exit.
ManualScheduler& pipelineScheduler() {
    static auto* scheduler = new ManualScheduler;
    return *scheduler;
}

// `text` spoken by espeak-ng as 16 kHz samples; empty when it cannot be made.
std::vector<std::int16_t> spoken(const std::string& text, const std::filesystem::path& folder) {
    const auto original = folder / "spoken.wav";
    if (!testing::synthesise(text, original)) return {};
    auto wav = WavFileReader::read(original);
    if (!wav) return {};
    return testing::resampleToInt16(wav->monoFloatSamples(), static_cast<int>(wav->format.sampleRate), 16000);
}

// Silence, then the speech, then silence up to `seconds`.
std::vector<std::int16_t> track(const std::vector<std::int16_t>& speech, double speechStart, double seconds) {
    std::vector<std::int16_t> samples(static_cast<size_t>(speechStart * 16000), 0);
    samples.insert(samples.end(), speech.begin(), speech.end());
    samples.resize(std::max(samples.size(), static_cast<size_t>(seconds * 16000)), 0);
    return samples;
}

TEST(MeetingProcessingPocketSphinx, ARecordedMeetingEndsReadyWithBothSpeakersInTimeOrder) {
    PocketSphinxSpeech speech;
    if (!speech.isTranscriberAvailable())
        GTEST_SKIP() << "no PocketSphinx model installed (test.sh installs pocketsphinx-en-us)";
    TALVORA_REQUIRE_SPOKEN_AUDIO();

    testing::TempDir root;
    const auto mine = spoken("the quick brown fox jumps over the lazy dog", root.path());
    const auto theirs = spoken("please send the report to the whole team by friday", root.path());
    ASSERT_FALSE(mine.empty());
    ASSERT_FALSE(theirs.empty());
    const double mineLength = static_cast<double>(mine.size()) / 16000;
    // The others answer after the user has finished and paused.
    const double theirStart = 0.5 + mineLength + 2.0;

    MeetingStore store(root.path());
    MeetingSession meeting;
    meeting.id = Uuid::random();
    meeting.createdAt = Date{1741944413};
    meeting.status = MeetingStatus::processing;
    meeting.micAudioFileName = "mic.wav";
    meeting.systemAudioFileName = "system.wav";
    const auto folder = store.sessionDirectory(meeting.id);
    testing::writeWav(folder / "mic.wav", track(mine, 0.5, theirStart + 6), 16000);
    testing::writeWav(folder / "system.wav", track(theirs, theirStart, theirStart + 6), 16000);
    store.upsert(meeting);

    ManualScheduler& scheduler = pipelineScheduler();
    FakeSystemLocale systemLocale{"en-US"};
    SpeechAnalyzerEnvironment environment{speech, systemLocale, scheduler, "com.talvora.Talvora.dev"};
    TimedTranscription transcription(environment);
    LinuxOnDeviceLanguageModel model;
    MeetingProcessingPipeline pipeline(transcription, model, scheduler, systemLocale,
                                       MeetingProcessingPipeline::Options{"UTC"});
    bool done = false;
    pipeline.process(meeting.id, store, "auto", [&] { done = true; });
    // Virtual time stands still, so no time limit fires; the real wait is bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!done && std::chrono::steady_clock::now() < deadline) scheduler.waitForPosted(0.5);
    ASSERT_TRUE(done);

    const MeetingSession ready = *store.session(meeting.id);
    EXPECT_EQ(ready.status, MeetingStatus::ready) << ready.errorMessage.value_or("");
    // No language model here: the meeting is ready with its transcript, and says why it has no notes.
    EXPECT_EQ(ready.errorMessage, "No language model is ready for meeting notes. Choose and download one in "
                                  "Settings \u25B8 Voice & Cleanup.");
    EXPECT_FALSE(ready.notes);
    EXPECT_EQ(ready.title, "Meeting Mar 14, 2025");
    ASSERT_GE(ready.segments.size(), 2u);
    EXPECT_EQ(ready.segments.front().speaker, MeetingSpeaker::you);
    EXPECT_EQ(ready.displayName(ready.segments.front().speaker), "You");
    EXPECT_EQ(ready.segments.back().speaker, MeetingSpeaker::others);
    EXPECT_EQ(ready.displayName(ready.segments.back().speaker), "Others");
    double previousStart = 0;
    for (const MeetingSegment& segment : ready.segments) {
        SCOPED_TRACE(segment.text);
        EXPECT_FALSE(segment.text.empty());
        EXPECT_GE(segment.start, previousStart);
        previousStart = segment.start;
        if (segment.speaker == MeetingSpeaker::you) {
            EXPECT_GT(segment.start, 0.3);
            EXPECT_LT(segment.end, theirStart);
        } else {
            EXPECT_GT(segment.start, theirStart - 0.3);
        }
    }
    EXPECT_GT(ready.durationSeconds, theirStart);
    // The audio stays with the meeting.
    EXPECT_TRUE(std::filesystem::exists(folder / "mic.wav"));
    EXPECT_TRUE(std::filesystem::exists(folder / "system.wav"));
}

} // namespace
} // namespace talvora
