#include "app/AppState.h"
#include "app/DictationRunHarness.h"
#include "history/DictationStatsStore.h"
#include "history/SavedAudioFileName.h"
#include "platform/KeyInjector.h"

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

Result<SmartCleanupResponse, Error> cleaned(std::string text) {
    return SmartCleanupResponse{std::move(text), "the cleanup prompt", 1.25};
}

class AppStateRetryTest : public ::testing::Test, protected testing::DictationRunHarness {
protected:
    void SetUp() override {
        start();
        state->isPressEnterVoiceCommandEnabled.set(true);
    }

    // A stored dictation with saved audio (or the given name), as the history shows it.
    PipelineHistoryItem storedEntry(std::optional<std::string> audioFileName,
                                    std::string status = "Basic on-device cleanup used") {
        PipelineHistoryItem item;
        item.timestamp = Date{main.wallNow().secondsSince1970 - 3600};
        item.rawTranscript = "old raw";
        item.postProcessedTranscript = "Old cleaned.";
        item.postProcessingStatus = std::move(status);
        item.debugStatus = "Done";
        item.contextSummary = "You were writing a note.";
        item.contextAppName = "Notes";
        item.audioFileName = std::move(audioFileName);
        storeEntry(item);
        return *entry(item.id);
    }

    PipelineHistoryItem dismissedEntry() { return storedEntry(saveRecording(3), AppState::dismissedStatus); }

    void finish() {
        waitUntil([&] { return state->retryingItemIDs().empty(); });
    }

    std::optional<std::string> recoveryError(const Uuid& id) {
        auto errors = state->recoveryErrorsByItemID();
        if (!errors.contains(id)) return std::nullopt;
        return errors.at(id);
    }
};

// ---- Retry ----

TEST_F(AppStateRetryTest, ARetryRewritesTheEntryAndPutsTheTextOnTheClipboardWithoutPasting) {
    const PipelineHistoryItem item = storedEntry(saveRecording(3));
    dictation.engine->holdFiles = true;
    dictation.engine->fileResult = std::string("hello there press enter");
    dictation.languageModel.cleanupAnswers.push_back(cleaned("Hello there."));
    dictation.pasteboard.writeString("what the user copied", {});

    state->retryTranscription(item);
    EXPECT_TRUE(state->retryingItemIDs().contains(item.id));
    ASSERT_EQ(dictation.engine->transcribedFiles.size(), 1u);
    EXPECT_EQ(dictation.engine->transcribedFiles[0], audioFolder() / *item.audioFileName);
    dictation.engine->finishHeldFile(dictation.engine->fileResult);
    finish();

    const PipelineHistoryItem updated = *entry(item.id);
    EXPECT_EQ(updated.rawTranscript, "hello there");
    EXPECT_EQ(updated.postProcessedTranscript, "Hello there.");
    EXPECT_EQ(updated.postProcessingPrompt, "the cleanup prompt");
    EXPECT_EQ(updated.postProcessingStatus,
              "Smart on-device cleanup succeeded (retried, 1.25s); detected press enter command");
    EXPECT_EQ(updated.debugStatus, "Retried");
    // Everything else, the time and the place in the history included, is kept.
    EXPECT_EQ(updated.timestamp, item.timestamp);
    EXPECT_EQ(updated.contextSummary, item.contextSummary);
    EXPECT_EQ(updated.contextAppName, item.contextAppName);
    EXPECT_EQ(updated.audioFileName, item.audioFileName);
    // The request was processed as the entry's context, without the previous dictation.
    ASSERT_EQ(dictation.languageModel.cleanupCalls.size(), 1u);
    EXPECT_EQ(dictation.languageModel.cleanupCalls[0].request.contextSummary, "You were writing a note.");
    EXPECT_EQ(dictation.languageModel.cleanupCalls[0].sessionID, std::nullopt);

    EXPECT_EQ(state->lastTranscript(), "Hello there.");
    EXPECT_EQ(clipboardText(), "Hello there.");
    EXPECT_EQ(dictation.pasteboard.types(), std::vector<std::string>{"text/plain"});
    EXPECT_TRUE(dictation.keys.posted.empty()); // neither pasted nor Return pressed
    EXPECT_TRUE(fs::exists(audioFolder() / *item.audioFileName));
    EXPECT_EQ(state->errorMessage(), std::nullopt);
}

TEST_F(AppStateRetryTest, ARetryThatCannotStartSaysSoOrStaysSilent) {
    struct Case {
        const char* name;
        std::optional<std::string> audioFileName;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"no saved audio", std::nullopt, std::nullopt},
        {"file gone", SavedAudioFileName::make(Uuid::random()), "Audio file not found for retry."},
        {"path outside the folder", "../PipelineHistory.sqlite", "Audio file not found for retry."},
        {"absolute path", (temp / "elsewhere.wav").string(), "Audio file not found for retry."},
    };
    writeBytes(temp / "elsewhere.wav", 64044);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->errorMessage.set(std::nullopt);
        // The store refuses names that are not ours, so a damaged row is played by an entry in hand.
        PipelineHistoryItem item = storedEntry(SavedAudioFileName::make(Uuid::random()));
        item.audioFileName = c.audioFileName;
        const PipelineHistoryItem stored = *entry(item.id);
        state->retryTranscription(item);
        EXPECT_EQ(state->errorMessage(), c.message);
        EXPECT_THAT(state->retryingItemIDs(), IsEmpty());
        EXPECT_EQ(*entry(item.id), stored);
    }
    EXPECT_TRUE(dictation.engine->transcribedFiles.empty());
}

TEST_F(AppStateRetryTest, ASecondRequestWhileTheFirstRunsIsIgnored) {
    const PipelineHistoryItem item = storedEntry(saveRecording(3));
    dictation.engine->holdFiles = true;
    state->retryTranscription(item);
    state->retryTranscription(item);
    EXPECT_EQ(dictation.engine->transcribedFiles.size(), 1u);
    dictation.engine->finishHeldFile(std::string("once"));
    finish();
    // Accepted again once the first has finished.
    state->retryTranscription(*entry(item.id));
    EXPECT_EQ(dictation.engine->transcribedFiles.size(), 2u);
}

TEST_F(AppStateRetryTest, AFailedRetryIsRecordedInTheEntry) {
    const PipelineHistoryItem item = storedEntry(saveRecording(3));
    state->lastTranscript.set("earlier");
    dictation.engine->fileResult = fail(Error("Speech", 3, "The speech model is not installed."));
    state->retryTranscription(item);
    finish();

    PipelineHistoryItem expected = item;
    expected.postProcessingStatus = "Error: The speech model is not installed.";
    expected.debugStatus = "Retry failed";
    EXPECT_EQ(*entry(item.id), expected);
    EXPECT_EQ(state->lastTranscript(), "earlier");
    EXPECT_EQ(state->errorMessage(), std::nullopt);
}

TEST_F(AppStateRetryTest, AnEmptyResultUpdatesTheEntryButLeavesTranscriptAndClipboard) {
    const PipelineHistoryItem item = storedEntry(saveRecording(3));
    state->lastTranscript.set("earlier");
    dictation.pasteboard.writeString("what the user copied", {});
    dictation.engine->fileResult = std::string("   ");
    state->retryTranscription(item);
    finish();

    EXPECT_EQ(entry(item.id)->postProcessedTranscript, "");
    EXPECT_EQ(entry(item.id)->debugStatus, "Retried");
    EXPECT_EQ(state->lastTranscript(), "earlier");
    EXPECT_EQ(clipboardText(), "what the user copied");
}

TEST_F(AppStateRetryTest, ACommandEntryIsEditModeOnlyWithItsSelectedText) {
    state->smartCleanupMode.set(SmartCleanupMode::Basic);
    dictation.engine->fileResult = std::string("make it shorter");
    dictation.languageModel.selectionAnswers.push_back(cleaned("Short."));

    PipelineHistoryItem withSelection = storedEntry(saveRecording(3));
    withSelection.intent = PipelineHistoryItemIntent::commandManual;
    withSelection.selectedText = "A long sentence.";
    ASSERT_TRUE(state->pipelineHistoryStore().update(withSelection));
    state->retryTranscription(withSelection);
    finish();
    ASSERT_EQ(dictation.languageModel.selectionCalls.size(), 1u);
    EXPECT_EQ(dictation.languageModel.selectionCalls[0].selectedText, "A long sentence.");
    EXPECT_EQ(dictation.languageModel.selectionCalls[0].command, "make it shorter");
    EXPECT_EQ(entry(withSelection.id)->postProcessingStatus, "Edit mode succeeded (manual)");

    PipelineHistoryItem withoutSelection = storedEntry(saveRecording(3));
    withoutSelection.intent = PipelineHistoryItemIntent::commandAutomatic;
    ASSERT_TRUE(state->pipelineHistoryStore().update(withoutSelection));
    state->retryTranscription(withoutSelection);
    finish();
    EXPECT_EQ(dictation.languageModel.selectionCalls.size(), 1u); // processed as plain dictation
    EXPECT_EQ(entry(withoutSelection.id)->postProcessingStatus, "Basic on-device cleanup used");
    EXPECT_EQ(entry(withoutSelection.id)->postProcessedTranscript, "make it shorter");
}

TEST_F(AppStateRetryTest, AResultThatCannotBeSavedIsReportedAndTheHistoryNotReloaded) {
    const PipelineHistoryItem item = storedEntry(saveRecording(3));
    dictation.engine->holdFiles = true;
    state->retryTranscription(item);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((paths.dataDirectory / "PipelineHistory.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    dictation.engine->finishHeldFile(std::string("new words"));
    finish();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    ASSERT_TRUE(state->errorMessage());
    EXPECT_THAT(*state->errorMessage(), HasSubstr("Failed to save retry result: "));
    EXPECT_EQ(*entry(item.id), item);
    EXPECT_EQ(state->lastTranscript(), "");
}

TEST_F(AppStateRetryTest, AResultArrivingWhileAPasteWaitsForItsKeysGoesOnTheClipboardAfterThePaste) {
    const PipelineHistoryItem item = storedEntry(saveRecording(3));
    state->smartCleanupMode.set(SmartCleanupMode::Exact);
    dictation.engine->holdFiles = true;
    state->retryTranscription(item);

    state->lastTranscript.set("dictated text");
    state->copyLastTranscriptToPasteboard(); // written now, Control+V a moment later
    ASSERT_EQ(clipboardText(), "dictated text");
    dictation.engine->finishHeldFile(std::string("retried text"));
    finish();
    EXPECT_EQ(clipboardText(), "dictated text"); // what the pending Control+V will paste
    EXPECT_TRUE(dictation.keys.posted.empty());

    main.advance(AppState::pasteAfterShortcutReleaseDelay);
    ASSERT_EQ(dictation.keys.posted.size(), 1u);
    EXPECT_EQ(dictation.keys.posted[0].chord, KeyChord::paste());
    EXPECT_EQ(clipboardText(), "retried text");
}

// ---- Recovery ----

TEST_F(AppStateRetryTest, ARecoveredDictationIsFinishedCountedAndPutOnTheClipboard) {
    const PipelineHistoryItem item = dismissedEntry();
    state->recoveryErrorsByItemID.set({{item.id, "Finish the current dictation first."}});
    state->smartCleanupMode.set(SmartCleanupMode::Basic);
    dictation.engine->holdFiles = true;
    dictation.engine->fileResult = std::string("see you at five");
    const auto wordsBefore = dictation.stats.combinedTotalWords();

    state->recoverDismissedDictation(item);
    EXPECT_TRUE(state->retryingItemIDs().contains(item.id));
    EXPECT_EQ(recoveryError(item.id), std::nullopt);
    dictation.engine->finishHeldFile(dictation.engine->fileResult);
    finish();

    const PipelineHistoryItem updated = *entry(item.id);
    EXPECT_EQ(updated.rawTranscript, "see you at five");
    EXPECT_EQ(updated.postProcessedTranscript, "see you at five");
    EXPECT_EQ(updated.postProcessingStatus, "Basic on-device cleanup used");
    EXPECT_EQ(updated.debugStatus, "Recovered");
    EXPECT_EQ(updated.timestamp, item.timestamp);
    EXPECT_EQ(state->lastTranscript(), "see you at five");
    EXPECT_EQ(clipboardText(), "see you at five");
    EXPECT_EQ(dictation.stats.combinedTotalWords(), wordsBefore + 4);
    EXPECT_EQ(recoveryError(item.id), std::nullopt);
    EXPECT_TRUE(dictation.keys.posted.empty());
    // Now an ordinary entry: only retry applies.
    state->recoverDismissedDictation(updated);
    EXPECT_EQ(dictation.engine->transcribedFiles.size(), 1u);
}

TEST_F(AppStateRetryTest, OnlyAnEntryMarkedExactlyAsDismissedIsRecovered) {
    for (const char* status : {"Dismissed before transcription.", "dismissed before transcription",
                               "Dismissed", "Basic on-device cleanup used"}) {
        const PipelineHistoryItem item = storedEntry(saveRecording(3), status);
        state->recoverDismissedDictation(item);
        EXPECT_THAT(state->retryingItemIDs(), IsEmpty()) << status;
        EXPECT_EQ(recoveryError(item.id), std::nullopt) << status;
    }
    EXPECT_TRUE(dictation.engine->transcribedFiles.empty());
}

TEST_F(AppStateRetryTest, ARecoveryThatCannotRunIsExplainedForThatEntryOnly) {
    const PipelineHistoryItem waiting = dismissedEntry();
    const PipelineHistoryItem other = dismissedEntry();
    ASSERT_TRUE(startToggleDictation());
    state->recoverDismissedDictation(waiting);
    EXPECT_EQ(recoveryError(waiting.id), "Finish the current dictation first.");
    EXPECT_EQ(recoveryError(other.id), std::nullopt);
    state->cancelDictationSession();
    waitUntil([&] { return !state->audioRecorder().isRecording(); });

    PipelineHistoryItem missing = dismissedEntry();
    fs::remove(audioFolder() / *missing.audioFileName);
    state->recoverDismissedDictation(missing);
    EXPECT_EQ(recoveryError(missing.id), "The saved audio for this dictation is missing.");

    PipelineHistoryItem hostile = dismissedEntry();
    hostile.audioFileName = "../" + *hostile.audioFileName;
    state->recoverDismissedDictation(hostile);
    EXPECT_EQ(recoveryError(hostile.id), "The saved audio for this dictation is missing.");
    EXPECT_TRUE(dictation.engine->transcribedFiles.empty());
    EXPECT_THAT(state->retryingItemIDs(), IsEmpty());
}

TEST_F(AppStateRetryTest, ARecoveryWithoutTextOrWithAnErrorLeavesTheEntryDismissed) {
    struct Case {
        const char* name;
        Result<std::string, Error> transcript;
        std::string message;
    };
    const Case cases[] = {
        {"only white space", std::string(" \n\t "), "No speech detected in the saved audio."},
        {"transcription error", fail(Error("Speech", 9, "The audio could not be read.")),
         "The audio could not be read."},
        {"time-out", fail(Error("Speech", 10, "The request timed out.")),
         "Request timed out \u2014 try again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PipelineHistoryItem item = dismissedEntry();
        dictation.engine->fileResult = c.transcript;
        state->recoverDismissedDictation(item);
        finish();
        EXPECT_EQ(recoveryError(item.id), c.message);
        EXPECT_EQ(*entry(item.id), item);
        EXPECT_TRUE(fs::exists(audioFolder() / *item.audioFileName));
    }
    EXPECT_EQ(state->lastTranscript(), "");
}

} // namespace
} // namespace talvora
