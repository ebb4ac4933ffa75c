// Dictations that end or restart while the recorder is still opening or closing the microphone.
#include "app/AppState.h"
#include "app/DictationRunHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;

class AppStateRaceTest : public ::testing::Test, protected testing::DictationRunHarness {
protected:
    void TearDown() override {
        // A start still held would keep the recorder's queue waiting forever at teardown.
        dictation.capture.releaseStarts();
    }

    fs::path recordingsFolder() const { return paths.temporaryDirectory; }
};

TEST_F(AppStateRaceTest, AMicrophoneThatFinishesOpeningAfterItsDictationWasCancelledIsClosedAgain) {
    AppState& s = start();
    dictation.capture.holdStarts();

    // The first dictation's device is slow to open, and the user cancels it meanwhile.
    s.toggleRecording();
    main.runPending();
    ASSERT_TRUE(s.isRecording());
    ASSERT_TRUE(dictation.capture.waitForHeldStart());
    s.cancelDictationSession();
    main.runPending();

    // A second dictation queues its start behind the first one's and is cancelled before its device
    // even began to open, so its cancel reaches the recorder first and finds nothing to stop.
    s.toggleRecording();
    main.runPending();
    ASSERT_TRUE(s.isRecording());
    s.cancelDictationSession();
    main.runPending();
    ASSERT_FALSE(s.isRecording());

    dictation.capture.releaseStarts();
    EXPECT_TRUE(waitUntil([&] {
        return dictation.capture.starts() == 2 && !dictation.capture.hasRunningSession();
    })) << "a capture session is still running after both dictations were cancelled";
    settle();
    EXPECT_FALSE(dictation.capture.hasRunningSession());
    EXPECT_FALSE(s.audioRecorder().isRecording());
    EXPECT_FALSE(s.isRecording());
    EXPECT_FALSE(s.isTranscribing());
    EXPECT_TRUE(DictationRunHarness::filesIn(recordingsFolder()).empty());
}

TEST_F(AppStateRaceTest, AStopCompletingAfterItsCancelLeavesTheNextDictationRecording) {
    AppState& s = start();
    ASSERT_TRUE(startToggleDictation());
    speak(1.0);
    const auto firstSession = dictation.engine->lastSession;
    ASSERT_TRUE(firstSession);

    // Stop: the recorder hands its file back on a later turn of the main thread, which has not come yet.
    s.toggleRecording();
    ASSERT_TRUE(s.isTranscribing());
    s.audioRecorder().waitForPendingWork();
    const auto firstFiles = DictationRunHarness::filesIn(recordingsFolder());
    ASSERT_EQ(firstFiles.size(), 1u);
    const fs::path firstFile = firstFiles.front();

    // Cancelled, and a new dictation begins before the stop's completion runs.
    s.cancelTranscription();
    ASSERT_FALSE(s.isTranscribing());
    const int contextRequests = dictation.context.contextRequests;
    dictation.engine->nextFinal = std::string("second words");
    s.toggleRecording();
    ASSERT_TRUE(s.isRecording());
    const auto secondSession = dictation.engine->lastSession;
    ASSERT_NE(secondSession, firstSession);
    // The cancelled dictation's live session ends with it rather than living on unowned.
    EXPECT_GT(firstSession->cancelCount, 0);

    // The old completion runs now, then the new recording opens.
    ASSERT_TRUE(waitUntil([&] {
        return s.audioRecorder().isRecording() && dictation.context.contextRequests > contextRequests;
    }));
    settle();
    ASSERT_TRUE(s.isRecording());
    EXPECT_EQ(secondSession->cancelCount, 0);
    EXPECT_FALSE(fs::exists(firstFile));

    // The new dictation still hears the microphone and finishes with its own words.
    const size_t heardBefore = secondSession->appendedBytes;
    speak(0.5);
    EXPECT_GT(secondSession->appendedBytes, heardBefore);
    const auto recording = DictationRunHarness::filesIn(recordingsFolder());
    EXPECT_THAT(recording, Not(Contains(firstFile)));
    EXPECT_EQ(recording.size(), 1u);

    s.toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return !s.isTranscribing() && !s.isRecording(); }));
    settle();
    EXPECT_EQ(s.lastTranscript(), "second words");
    ASSERT_EQ(s.pipelineHistory().size(), 1u);
    EXPECT_EQ(s.pipelineHistory()[0].rawTranscript, "second words");
}

TEST_F(AppStateRaceTest, AStopCompletingAfterItsCancelDoesNotTakeTheNextStoppedDictationsPlace) {
    AppState& s = start();
    ASSERT_TRUE(startToggleDictation());
    speak(1.0);
    s.toggleRecording();
    s.audioRecorder().waitForPendingWork();
    s.cancelTranscription();

    // Before the first stop's completion runs, a second dictation records and stops too.
    dictation.engine->nextFinal = std::string("second words");
    s.toggleRecording();
    ASSERT_TRUE(s.isRecording());
    const auto secondSession = dictation.engine->lastSession;
    ASSERT_TRUE(dictation.capture.waitForRunningSession());
    for (int b = 0; b < 50; ++b)
        ASSERT_TRUE(dictation.capture.deliver(makeInt16Buffer(std::vector<std::int16_t>(160, 3000))));
    s.toggleRecording();
    ASSERT_TRUE(s.isTranscribing());

    ASSERT_TRUE(waitUntil([&] { return !s.isTranscribing() && !s.isRecording(); }));
    settle();
    EXPECT_TRUE(secondSession->committed);
    EXPECT_EQ(s.lastTranscript(), "second words");
    ASSERT_EQ(s.pipelineHistory().size(), 1u);
    EXPECT_EQ(s.pipelineHistory()[0].rawTranscript, "second words");
    EXPECT_EQ(DictationRunHarness::filesIn(audioFolder()).size(), 1u);
    EXPECT_TRUE(DictationRunHarness::filesIn(recordingsFolder()).empty());
}

} // namespace
} // namespace talvora
