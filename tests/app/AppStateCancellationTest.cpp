#include "ShortcutCore/ShortcutKeyCode.h"
#include "app/AppState.h"
#include "app/DictationRunHarness.h"
#include "history/SavedAudioFileName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr const char* kDismissed = "Dismissed \u2014 recoverable in Dashboard";

class AppStateCancellationTest : public ::testing::Test, protected testing::DictationRunHarness {
protected:
    // The controller is idle again: nothing records or transcribes and the dictation left no trace.
    void expectIdle() {
        EXPECT_FALSE(state->isRecording());
        EXPECT_FALSE(state->isTranscribing());
        EXPECT_EQ(state->activeRecordingTriggerMode(), std::nullopt);
        EXPECT_EQ(state->currentSessionIntent(), AppState::SessionIntent::dictation());
        EXPECT_EQ(state->shortcutSessionController().activeMode, std::nullopt);
        EXPECT_FALSE(state->hasNativeStreamingSession());
        EXPECT_FALSE(state->hasTranscriptionTask());
        EXPECT_FALSE(state->automaticTerminationDisabled());
        EXPECT_EQ(dictation.activity.disabledCount, 0);
    }

    // Records `seconds` of speech in a toggle dictation, then cancels it and lets the recorder finish.
    void recordAndCancel(double seconds) {
        ASSERT_TRUE(startToggleDictation());
        speak(seconds);
        state->cancelDictationSession();
        EXPECT_EQ(state->statusText(), "Cancelled");
        ASSERT_TRUE(waitUntil([&] { return !state->audioRecorder().isRecording(); }));
        settle();
    }

    size_t temporaryRecordings() { return filesIn(paths.temporaryDirectory).size(); }
};

// ---- The size rule ----

TEST_F(AppStateCancellationTest, ARecordingIsWorthKeepingFromTwoSecondsOfAudioOn) {
    struct Case {
        const char* name;
        std::optional<size_t> bytes;
        bool worth;
    };
    const Case cases[] = {
        {"exactly 2.0 s", 64044, true},   {"one byte short", 64043, false},     {"10 s", 44 + 320000, true},
        {"header only", 44, false},       {"shorter than a header", 43, false}, {"empty", 0, false},
        {"missing", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const fs::path file = temp / (std::string(c.name) + ".wav");
        if (c.bytes) writeBytes(file, *c.bytes);
        EXPECT_EQ(AppState::isWorthRecovering(file), c.worth) << c.name;
    }
}

// ---- Cancelling a recording ----

TEST_F(AppStateCancellationTest, AShortRecordingIsDiscardedAndTheStatusReturnsToReady) {
    start();
    recordAndCancel(1.5);

    expectIdle();
    EXPECT_THAT(state->pipelineHistory(), IsEmpty());
    EXPECT_THAT(filesIn(audioFolder()), IsEmpty());
    EXPECT_EQ(temporaryRecordings(), 0u);
    EXPECT_TRUE(dictation.overlay.saw("done(0)"));
    EXPECT_FALSE(dictation.overlay.saw("dismissed"));
    EXPECT_EQ(state->debugStatusMessage(), "Cancelled");

    main.advance(1.9);
    EXPECT_EQ(state->statusText(), "Cancelled");
    main.advance(0.1);
    EXPECT_EQ(state->statusText(), "Ready");
}

TEST_F(AppStateCancellationTest, ARecordingWorthKeepingBecomesADismissedEntryWithItsAudio) {
    dictation.context.context =
        AppContext{"Mail", "org.example.mail", "Draft", "selected words", "Hi", "You are writing an email."};
    start();
    recordAndCancel(3.0);

    expectIdle();
    EXPECT_EQ(state->statusText(), kDismissed);
    EXPECT_TRUE(dictation.overlay.saw("dismissed"));
    ASSERT_THAT(state->pipelineHistory(), SizeIs(1));
    const PipelineHistoryItem item = state->pipelineHistory()[0];
    EXPECT_EQ(item.intent, PipelineHistoryItemIntent::dictation);
    EXPECT_EQ(item.selectedText, std::nullopt);
    EXPECT_EQ(item.capturedSelection, "selected words");
    EXPECT_EQ(item.rawTranscript, "");
    EXPECT_EQ(item.postProcessedTranscript, "");
    EXPECT_EQ(item.postProcessingPrompt, std::optional<std::string>(""));
    EXPECT_EQ(item.systemPrompt, AppState::resolvedSystemPrompt(""));
    EXPECT_EQ(item.contextSummary, "You are writing an email.");
    EXPECT_EQ(item.contextScreenshotStatus, "Not captured (local-only)");
    EXPECT_EQ(item.postProcessingStatus, "Dismissed before transcription");
    EXPECT_EQ(item.debugStatus, "Cancelled");
    EXPECT_EQ(item.contextAppName, "Mail");
    EXPECT_EQ(item.contextBundleIdentifier, "org.example.mail");
    EXPECT_EQ(item.contextWindowTitle, "Draft");
    ASSERT_TRUE(item.audioFileName);
    const fs::path kept = audioFolder() / *item.audioFileName;
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(fs::file_size(kept), 44u + 3 * 32000u);
    EXPECT_EQ(temporaryRecordings(), 0u);

    main.advance(2.0); // the "Cancelled" reset finds another text and leaves it
    EXPECT_EQ(state->statusText(), kDismissed);
    main.advance(1.0);
    EXPECT_EQ(state->statusText(), "Ready");
}

TEST_F(AppStateCancellationTest, ACancelBeforeTheContextArrivedRecordsTheContextOfTheFrontWindow) {
    dictation.context.holdContext = true;
    dictation.context.frontmost = FrontmostApplication{7, "Terminal", "org.example.terminal", "build log"};
    start();
    recordAndCancel(2.5);

    ASSERT_THAT(state->pipelineHistory(), SizeIs(1));
    const PipelineHistoryItem item = state->pipelineHistory()[0];
    EXPECT_EQ(item.contextSummary, AppState::stopContextActivity);
    EXPECT_EQ(item.contextAppName, "Terminal");
    EXPECT_EQ(item.contextBundleIdentifier, "org.example.terminal");
    EXPECT_EQ(item.contextWindowTitle, "build log");
    // The capture that answers late changes nothing.
    dictation.context.releaseContext();
    settle();
    EXPECT_EQ(state->pipelineHistory()[0].contextSummary, AppState::stopContextActivity);
}

TEST_F(AppStateCancellationTest, AFullHistoryLosesItsOldestEntryAndThatEntrysAudio) {
    start();
    std::string oldestAudio;
    for (int i = 0; i < AppState::maxPipelineHistoryCount; ++i) {
        PipelineHistoryItem item;
        item.timestamp = Date{main.wallNow().secondsSince1970 - 1000 + i};
        item.rawTranscript = "run " + std::to_string(i);
        item.audioFileName = saveRecording(1);
        if (i == 0) oldestAudio = *item.audioFileName;
        storeEntry(item);
    }
    recordAndCancel(2.5);

    ASSERT_THAT(state->pipelineHistory(), SizeIs(AppState::maxPipelineHistoryCount));
    EXPECT_EQ(state->pipelineHistory().front().postProcessingStatus, AppState::dismissedStatus);
    EXPECT_EQ(state->pipelineHistory().back().rawTranscript, "run 1");
    EXPECT_FALSE(fs::exists(audioFolder() / oldestAudio));
    EXPECT_THAT(filesIn(audioFolder()), SizeIs(AppState::maxPipelineHistoryCount));
}

TEST_F(AppStateCancellationTest, AnEntryThatCannotBeSavedIsNotAnnouncedAndLeavesNoAudioBehind) {
    start();
    // Another connection holds the write lock: the insert fails after the store's busy wait.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((paths.dataDirectory / "PipelineHistory.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    recordAndCancel(3.0);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    ASSERT_TRUE(state->errorMessage());
    EXPECT_THAT(*state->errorMessage(), HasSubstr("Unable to save run history entry: "));
    EXPECT_EQ(state->statusText(), "Cancelled");
    EXPECT_FALSE(dictation.overlay.saw("dismissed"));
    EXPECT_THAT(state->pipelineHistory(), IsEmpty());
    EXPECT_THAT(filesIn(audioFolder()), IsEmpty());
    EXPECT_EQ(temporaryRecordings(), 0u);
    main.advance(2.0);
    EXPECT_EQ(state->statusText(), "Ready");
}

TEST_F(AppStateCancellationTest, TheOutputIsUnmutedOnlyWhenTheDictationMutedIt) {
    for (const bool mutedBefore : {false, true}) {
        SCOPED_TRACE(mutedBefore ? "muted before" : "playing before");
        defaults.set(AppState::dictationAudioInterruptionEnabledStorageKey, Value(true));
        dictation.audio.muted = mutedBefore;
        start();
        ASSERT_TRUE(startToggleDictation());
        EXPECT_TRUE(dictation.audio.muted);
        ASSERT_TRUE(state->activeAudioInterruption());

        state->cancelDictationSession();
        EXPECT_EQ(state->activeAudioInterruption(), std::nullopt);
        EXPECT_EQ(dictation.audio.muted, mutedBefore);
        ASSERT_TRUE(waitUntil([&] { return !state->audioRecorder().isRecording(); }));
        state.reset();
    }
}

TEST_F(AppStateCancellationTest, ACancelWhileTheToggleStartWaitsForItsDelayDropsTheStart) {
    AppState& s = start();
    ASSERT_EQ(s.setShortcut(ShortcutBinding::forPreset(ShortcutPreset::F5), ShortcutRole::Toggle),
              std::nullopt);
    s.shortcutStartDelay.set(0.5);
    s.startHotkeyMonitoring();
    dictation.shortcuts.keyDown(ShortcutKeyCode::kF5, {});
    dictation.shortcuts.keyUp(ShortcutKeyCode::kF5, {});
    settle();
    ASSERT_EQ(s.pendingShortcutStartMode(), RecordingTriggerMode::Toggle);

    s.handleOverlayCancelButtonPressed();
    EXPECT_EQ(s.statusText(), "Cancelled");
    EXPECT_EQ(s.pendingShortcutStartMode(), std::nullopt);
    main.advance(1.0);
    settle();
    EXPECT_FALSE(s.isRecording());
    EXPECT_EQ(dictation.capture.sessionsMade(), 0);
    EXPECT_THAT(s.pipelineHistory(), IsEmpty());
    expectIdle();
}

// ---- Cancelling a transcription ----

class AppStateTranscriptionCancelTest : public AppStateCancellationTest {
protected:
    // Records, stops, and leaves the run waiting for its transcript.
    void recordAndStop(double seconds) {
        dictation.engine->holdFinals = true;
        start();
        ASSERT_TRUE(startToggleDictation());
        speak(seconds);
        state->toggleRecording();
        ASSERT_TRUE(waitUntil([&] { return state->hasTranscriptionTask(); }));
        ASSERT_TRUE(state->isTranscribing());
        ASSERT_TRUE(state->transcribingAudioFileName());
    }
};

TEST_F(AppStateTranscriptionCancelTest, ALongDictationKeepsItsSavedFileUnderADismissedEntry) {
    recordAndStop(10);
    const std::string name = *state->transcribingAudioFileName();
    dictation.overlay.calls.clear();

    state->cancelTranscription();

    expectIdle();
    EXPECT_EQ(state->transcribingAudioFileName(), std::nullopt);
    EXPECT_EQ(state->statusText(), kDismissed);
    EXPECT_EQ(dictation.overlay.calls, (std::vector<std::string>{"done(0)", "dismissed"}));
    ASSERT_THAT(state->pipelineHistory(), SizeIs(1));
    EXPECT_EQ(state->pipelineHistory()[0].audioFileName, name);
    EXPECT_EQ(state->pipelineHistory()[0].postProcessingStatus, AppState::dismissedStatus);
    // The same file, not a second copy.
    EXPECT_EQ(filesIn(audioFolder()), std::vector<fs::path>{audioFolder() / name});
    EXPECT_EQ(dictation.engine->lastSession->cancelCount > 0, true);

    // The run's transcript arriving afterwards publishes nothing.
    dictation.engine->lastSession->finalResult = std::string("late words");
    dictation.engine->lastSession->releaseFinal();
    settle();
    EXPECT_THAT(state->pipelineHistory(), SizeIs(1));
    EXPECT_EQ(state->lastTranscript(), "");
    EXPECT_TRUE(dictation.keys.posted.empty());
}

TEST_F(AppStateTranscriptionCancelTest, AShortDictationLosesItsSavedFile) {
    recordAndStop(1);
    state->cancelTranscription();

    expectIdle();
    EXPECT_EQ(state->statusText(), "Cancelled");
    EXPECT_THAT(state->pipelineHistory(), IsEmpty());
    EXPECT_THAT(filesIn(audioFolder()), IsEmpty());
    main.advance(2.0);
    EXPECT_EQ(state->statusText(), "Ready");
}

TEST_F(AppStateTranscriptionCancelTest, ACancelledRunWhoseSessionNeverAnswersIsLetGo) {
    // The session keeps the run's completion until it answers; a cancelled run must not keep the session
    // in turn, or neither is ever freed.
    recordAndStop(1);
    std::weak_ptr<testing::ScriptedSession> session = dictation.engine->lastSession;
    state->cancelTranscription();
    settle();
    dictation.engine->lastSession.reset();
    EXPECT_TRUE(session.expired());
}

TEST_F(AppStateCancellationTest, CancellingATranscriptionWhenNoneRunsDoesNothing) {
    AppState& s = start();
    s.statusText.set("Copy your dictation");
    dictation.overlay.calls.clear();
    s.cancelTranscription();
    EXPECT_EQ(s.statusText(), "Copy your dictation");
    EXPECT_EQ(s.debugStatusMessage(), "Idle");
    EXPECT_THAT(dictation.overlay.calls, IsEmpty());
    EXPECT_EQ(main.pendingCount(), 0u);
}

} // namespace
} // namespace talvora
