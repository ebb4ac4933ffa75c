#include "app/AppState.h"
#include "app/DictationRunHarness.h"
#include "platform/KeyInjector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace talvora {
namespace {

using ::testing::HasSubstr;

constexpr const char* kNothingToRevert = "error(Nothing to revert: no recent cleaned dictation in this app.)";
constexpr const char* kNoLongerAtCursor =
    "error(Couldn't revert: the dictated text is no longer at the cursor.)";

class AppStateRevertTest : public ::testing::Test, protected testing::DictationRunHarness {
protected:
    void SetUp() override {
        start();
        dictation.pasteboard.writeString("what the user copied", {});
    }

    // A dictation pasted `age` seconds ago into the editor in front (see FakeDictationContext).
    PipelineHistoryItem pasted(double age, std::string raw = "um hello world",
                               std::string cleaned = "Hello world.",
                               std::optional<std::string> bundle = "org.example.editor",
                               std::optional<std::string> title = "notes.txt") {
        PipelineHistoryItem item;
        item.timestamp = Date{main.wallNow().secondsSince1970 - age};
        item.rawTranscript = std::move(raw);
        item.postProcessedTranscript = std::move(cleaned);
        item.postProcessingStatus = "Smart on-device cleanup succeeded (0.80s)";
        item.contextBundleIdentifier = std::move(bundle);
        item.contextWindowTitle = std::move(title);
        storeEntry(item);
        return item;
    }

    // Runs the revert through the release wait and the selection.
    void revert() {
        state->revertLastDictationToRaw();
        main.advance(AppState::pasteAfterShortcutReleaseDelay);
        settle();
    }

    bool pastedOnce() const {
        return dictation.keys.posted.size() == 1 && dictation.keys.posted[0].chord == KeyChord::paste();
    }
};

TEST_F(AppStateRevertTest, TheCleanedTextAtTheCursorIsReplacedByTheRawOneAndTheEntryRewritten) {
    const PipelineHistoryItem item = pasted(30);
    EXPECT_TRUE(state->canRevertLastDictationToRaw());

    state->revertLastDictationToRaw();
    EXPECT_EQ(clipboardText(), "um hello world");
    EXPECT_TRUE(dictation.context.selectRequests.empty()); // only once no shortcut key is held
    main.advance(AppState::pasteAfterShortcutReleaseDelay);
    settle();

    EXPECT_EQ(dictation.context.selectRequests, std::vector<std::string>{"Hello world."});
    EXPECT_TRUE(pastedOnce());
    PipelineHistoryItem expected = item;
    expected.postProcessedTranscript = "um hello world";
    expected.postProcessingStatus =
        "Smart on-device cleanup succeeded (0.80s) \u2014 reverted to literal transcript";
    EXPECT_EQ(*entry(item.id), expected);
    EXPECT_EQ(state->lastTranscript(), "um hello world");
    EXPECT_EQ(state->statusText(), "Reverted to literal transcript");
    EXPECT_FALSE(state->canRevertLastDictationToRaw()); // cleaned now equals raw

    main.advance(AppState::clipboardRestoreDelay);
    EXPECT_EQ(clipboardText(), "what the user copied");
    main.advance(3.0);
    EXPECT_EQ(state->statusText(), "Ready");

    // Reverting again finds the same entry with nothing left to revert.
    dictation.overlay.calls.clear();
    revert();
    EXPECT_EQ(dictation.overlay.calls, std::vector<std::string>{kNothingToRevert});
    EXPECT_EQ(dictation.keys.posted.size(), 1u);
}

TEST_F(AppStateRevertTest, OnlyARecentCleanedDictationOfTheWindowInFrontCounts) {
    struct Case {
        const char* name;
        double age;
        std::string raw, cleaned;
        std::optional<std::string> bundle, title;
        bool revertible;
    };
    const Case cases[] = {
        {"119 s ago", 119, "um hi", "Hi.", "org.example.editor", "notes.txt", true},
        {"121 s ago", 121, "um hi", "Hi.", "org.example.editor", "notes.txt", false},
        {"in the future", -5, "um hi", "Hi.", "org.example.editor", "notes.txt", false},
        {"another window", 10, "um hi", "Hi.", "org.example.editor", "todo.txt", false},
        {"title differs in case only", 10, "um hi", "Hi.", "org.example.editor", "NOTES.TXT", true},
        {"another application", 10, "um hi", "Hi.", "org.example.mail", "notes.txt", false},
        {"entry without application and window", 10, "um hi", "Hi.", std::nullopt, std::nullopt, true},
        {"same text after trimming", 10, " Hi. ", "Hi.", "org.example.editor", "notes.txt", false},
        {"nothing cleaned", 10, "um hi", "  ", "org.example.editor", "notes.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->clearPipelineHistory();
        dictation.overlay.calls.clear();
        dictation.keys.posted.clear();
        const PipelineHistoryItem item = pasted(c.age, c.raw, c.cleaned, c.bundle, c.title);
        revert();
        EXPECT_EQ(pastedOnce(), c.revertible);
        EXPECT_EQ(dictation.overlay.saw(kNothingToRevert), !c.revertible);
        if (!c.revertible) {
            EXPECT_EQ(*entry(item.id), item);
        }
    }
}

TEST_F(AppStateRevertTest, ADictationScratchedAfterwardsNoLongerCountsNorDoOlderOnes) {
    pasted(60, "um older", "Older.");
    pasted(30);
    state->previousDictationInvalidatedAt = Date{main.wallNow().secondsSince1970 - 20};
    EXPECT_FALSE(state->canRevertLastDictationToRaw());
    revert();
    EXPECT_TRUE(dictation.overlay.saw(kNothingToRevert));
    EXPECT_TRUE(dictation.keys.posted.empty());

    // A dictation after the scratch counts again.
    pasted(10, "um newer", "Newer.");
    EXPECT_TRUE(state->canRevertLastDictationToRaw());
}

TEST_F(AppStateRevertTest, TheTrimmedRawTextReplacesACleanedTextWithSurroundingSpaces) {
    const PipelineHistoryItem item = pasted(10, "  um hello  ", "  Hello.  ");
    revert();
    EXPECT_EQ(dictation.context.selectRequests, std::vector<std::string>{"Hello."});
    EXPECT_TRUE(pastedOnce());
    EXPECT_EQ(entry(item.id)->postProcessedTranscript, "um hello");
    EXPECT_EQ(state->lastTranscript(), "um hello");
}

TEST_F(AppStateRevertTest, TextNoLongerAtTheCursorIsLeftAloneAndTheClipboardRestored) {
    const PipelineHistoryItem item = pasted(10);
    dictation.context.selectSucceeds = false;
    revert();
    EXPECT_TRUE(dictation.keys.posted.empty());
    EXPECT_TRUE(dictation.overlay.saw(kNoLongerAtCursor));
    EXPECT_EQ(*entry(item.id), item);
    EXPECT_EQ(state->lastTranscript(), "");
    main.advance(AppState::clipboardRestoreDelay);
    EXPECT_EQ(clipboardText(), "what the user copied");
}

TEST_F(AppStateRevertTest, APasteThatCouldNotBeSentIsNotRecordedAsAReversion) {
    const PipelineHistoryItem item = pasted(10);
    dictation.keys.failPostWith = "no X display";
    revert();
    EXPECT_TRUE(dictation.overlay.saw("error(Couldn't revert: the paste keys could not be sent.)"));
    EXPECT_EQ(*entry(item.id), item);
    EXPECT_NE(state->statusText(), "Reverted to literal transcript");
    EXPECT_TRUE(state->canRevertLastDictationToRaw());
    main.advance(AppState::clipboardRestoreDelay);
    EXPECT_EQ(clipboardText(), "what the user copied");
}

TEST_F(AppStateRevertTest, ARevertThatCannotBeSavedStillTellsWhatHappenedAtTheCursor) {
    const PipelineHistoryItem item = pasted(10);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((paths.dataDirectory / "PipelineHistory.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    revert();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_TRUE(pastedOnce());
    ASSERT_TRUE(state->errorMessage());
    EXPECT_THAT(*state->errorMessage(), HasSubstr("Unable to save revert in run history: "));
    EXPECT_EQ(state->statusText(), "Reverted to literal transcript");
    EXPECT_EQ(state->lastTranscript(), "um hello world");
    EXPECT_EQ(*entry(item.id), item);
}

TEST_F(AppStateRevertTest, NothingIsRevertedWhileADictationRuns) {
    pasted(10);
    ASSERT_TRUE(startToggleDictation());
    EXPECT_FALSE(state->canRevertLastDictationToRaw());
    dictation.overlay.calls.clear();
    revert();
    EXPECT_TRUE(dictation.overlay.calls.empty());
    EXPECT_TRUE(dictation.context.selectRequests.empty());
    state->cancelDictationSession();
    waitUntil([&] { return !state->audioRecorder().isRecording(); });
}

} // namespace
} // namespace talvora
