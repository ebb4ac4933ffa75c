// A whole meeting on this machine's sound server: the user speaks into the microphone, a call
// application plays the others' answer, the meeting is recorded as two tracks and processed by
// PocketSphinx until it is ready with the user's line before the others'. PocketSphinx may mishear, so
// speakers, order and times are checked, not the words.

#include "Meetings/MeetingProcessingPipeline.h"
#include "Meetings/MeetingRecorder.h"
#include "Meetings/MeetingStore.h"
#include "SpeechFixtures.h"
#include "platform/fake/FakeSystemLocale.h"
#include "platform/linux/LinuxOnDeviceLanguageModel.h"
#include "platform/linux/PocketSphinxSpeech.h"
#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/PulseAudioInputDevices.h"
#include "platform/linux/PulseAudioSystemAudioTap.h"
#include "platform/linux/PulseTestSupport.h"
#include "platform/linux/QtScheduler.h"
#include "support/TestSupport.h"
#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kCallBinary = "talvora-meeting-call-" + std::to_string(getpid());

using testing::processEventsFor;

// Plays `file` to `sink` to its end, as the program `binary` when given.
bool play(const fs::path& file, const std::string& sink, const std::string& binary = "") {
    std::vector<std::string> arguments{"paplay", "--device=" + sink};
    if (!binary.empty()) arguments.push_back("--property=application.process.binary=" + binary);
    arguments.push_back(file.string());
    testing::ChildProcess player(arguments);
    if (!player.started()) return false;
    testing::processEventsUntil([&] { return player.poll(); }, std::chrono::seconds(30));
    return player.wait() == 0;
}

TEST(MeetingRecordingEndToEnd, AMeetingRecordedOnTheSoundServerEndsReadyWithYouThenOthers) {
    TALVORA_REQUIRE_SOUND_SERVER();
    TALVORA_REQUIRE_SPOKEN_AUDIO();
    PocketSphinxSpeech speech;
    if (!speech.isTranscriberAvailable())
        GTEST_SKIP() << "no PocketSphinx model installed (test.sh installs pocketsphinx-en-us)";

    testing::TempDir root;
    const auto mine = root / "mine.wav", theirs = root / "theirs.wav";
    ASSERT_TRUE(testing::synthesise("the quick brown fox jumps over the lazy dog", mine));
    ASSERT_TRUE(testing::synthesise("please send the report to the whole team by friday", theirs));

    // The user's microphone hears one sink; the call application plays to another, so each track hears
    // one side only. Each sink plays in real time, as a sound card does.
    testing::PrivateSink call("meeting_call");
    testing::PrivateSink room("meeting_room");
    ASSERT_TRUE(call.ready() && room.ready());
    std::vector<std::unique_ptr<testing::ChildProcess>> clocks;
    for (const auto* sink : {&call, &room})
        clocks.push_back(std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"pacat", "--playback", "--device=" + sink->sink(), "--latency-msec=20",
                                     "--format=s16le", "--rate=48000", "--channels=2", "/dev/zero"}));
    processEventsFor(1.0);

    QtScheduler main;
    PulseAudioInputDevices devices(main, "Talvora meeting test");
    PulseAudioCapture capture("Talvora meeting test");
    PulseAudioSystemAudioTap tap("Talvora meeting test");
    MeetingStore store(root.path());
    MeetingRecorder recorder(MeetingRecorder::Environment{
        main, devices, capture, tap, "com.talvora.Talvora.test", store.meetingsDirectory() / ".microphone",
        [](const PlaybackStreamInfo& stream) { return stream.processBinary == kCallBinary; }});
    std::optional<MeetingSession> finalized;
    recorder.onFinalized = [&](const MeetingSession& s) { finalized = s; };

    MeetingSession meeting;
    meeting.id = Uuid::random();
    meeting.createdAt = Date::now();
    auto started = recorder.start(SystemAudioScope::meetingAppsOnly, meeting, store, room.microphone());
    ASSERT_TRUE(started) << started.error().message;
    store.upsert(*started);
    const auto startedAt = Clock::now();
    processEventsFor(0.8);
    ASSERT_TRUE(play(mine, room.sink()));
    processEventsFor(2.0);
    // When the others began, in the meeting's time.
    const double othersBegan = std::chrono::duration<double>(Clock::now() - startedAt).count();
    ASSERT_TRUE(play(theirs, call.sink(), kCallBinary));
    processEventsFor(1.0);
    auto stopped = recorder.stop();
    ASSERT_TRUE(stopped);
    store.upsert(*stopped);
    ASSERT_TRUE(testing::processEventsUntil([&] { return finalized.has_value(); }, std::chrono::seconds(20)));
    store.upsert(*finalized);
    EXPECT_EQ(finalized->micAudioFileName, std::optional<std::string>("mic.wav"));
    EXPECT_EQ(finalized->systemAudioFileName, std::optional<std::string>("system.wav"));
    ASSERT_TRUE(recorder.lastSystemRun());
    EXPECT_FALSE(recorder.lastSystemRun()->noMeetingAudio) << "the call application's stream was not heard";

    FakeSystemLocale systemLocale{"en-US"};
    SpeechAnalyzerEnvironment environment{speech, systemLocale, main, "com.talvora.Talvora.test"};
    TimedTranscription transcription(environment);
    LinuxOnDeviceLanguageModel model;
    MeetingProcessingPipeline pipeline(transcription, model, main, systemLocale,
                                       MeetingProcessingPipeline::Options{"UTC"});
    bool done = false;
    pipeline.process(meeting.id, store, "auto", [&] { done = true; });
    ASSERT_TRUE(testing::processEventsUntil([&] { return done; }, std::chrono::seconds(180)));

    const MeetingSession ready = *store.session(meeting.id);
    EXPECT_EQ(ready.status, MeetingStatus::ready) << ready.errorMessage.value_or("");
    ASSERT_GE(ready.segments.size(), 2u);
    EXPECT_EQ(ready.displayName(ready.segments.front().speaker), "You");
    EXPECT_EQ(ready.displayName(ready.segments.back().speaker), "Others");
    // Every line of the user's comes before every line of the others'.
    double lastOfMine = 0, firstOfTheirs = 1e9;
    for (const MeetingSegment& segment : ready.segments) {
        EXPECT_FALSE(segment.text.empty());
        if (segment.speaker == MeetingSpeaker::you)
            lastOfMine = std::max(lastOfMine, segment.end);
        else
            firstOfTheirs = std::min(firstOfTheirs, segment.start);
    }
    EXPECT_LT(lastOfMine, firstOfTheirs);
    EXPECT_LT(lastOfMine, othersBegan + 0.3) << "the user's track heard the others";
    EXPECT_GT(firstOfTheirs, othersBegan - 0.3) << "the others' track heard the user";
    EXPECT_GT(ready.durationSeconds, firstOfTheirs);
}

} // namespace
} // namespace talvora
