#include "ui/dashboard/MeetingDetail.h"

#include "Meetings/MeetingAudioController.h"
#include "Meetings/MeetingNotesGenerator.h"
#include "Meetings/MeetingStore.h"
#include "Transcription/WavFileWriter.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/fake/FakeAudioFilePlayer.h"
#include "platform/fake/FakePasteboard.h"
#include "support/TestSupport.h"
#include "ui/dashboard/MeetingText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using NotesView = MeetingDetail::NotesView;
using Tab = MeetingDetail::Tab;

// 2025-03-14 09:26:00 UTC
constexpr double kStandupTime = 1741944360;

MeetingNotes standupNotes() {
    return {"Weekly standup", "Short round.", {"Export fix merged"}, {"Ship on Friday"}, {"Dana: release notes"}};
}

MeetingSession standup() {
    MeetingSession m;
    m.id = Uuid::random();
    m.title = "Team standup";
    m.createdAt = Date{kStandupTime};
    m.durationSeconds = 912;
    m.status = MeetingStatus::ready;
    m.segments = {{Uuid::random(), MeetingSpeaker::you, "Morning everyone.", 1.2, 3.0, {}},
                  {Uuid::random(), MeetingSpeaker::others, "Export fix is in.", 65.6, 68.0, {}}};
    m.notes = standupNotes();
    return m;
}

class MeetingDetailTest : public ::testing::Test {
protected:
    MeetingDetailTest() {
        upserts_ = store.observeSessions([this](const auto&) { ++storeChanges; });
    }

    // A screen on the meeting with that id (stored or not).
    MeetingDetail& open(const Uuid& id) {
        detail = std::make_unique<MeetingDetail>(
            id, MeetingDetail::Dependencies{
                    store, main, pasteboard, audio,
                    [this](const Uuid& which, MeetingStore&, std::function<void(Result<void, Error>)> done) {
                        regenerations.push_back(which);
                        regenerationDone = std::move(done);
                    },
                    [this] { ++backs; }, "en-US", "UTC", languageModel});
        detail->setOnChange([this] { ++changes; });
        detail->appeared();
        return *detail;
    }
    MeetingDetail& open(const MeetingSession& m) {
        store.upsert(m);
        return open(m.id);
    }
    MeetingSession stored(const Uuid& id) const { return store.session(id).value(); }

    // What the notes writer does when it succeeds: new notes, the user's edits gone.
    void regenerationSucceeds(const Uuid& id, MeetingNotes notes) {
        MeetingSession m = stored(id);
        m.notes = std::move(notes);
        m.editedNotesMarkdown.reset();
        m.errorMessage.reset();
        m.status = MeetingStatus::ready;
        store.upsert(m);
        std::exchange(regenerationDone, nullptr)(Result<void, Error>());
    }
    void regenerationFails(const std::string& why) {
        std::exchange(regenerationDone, nullptr)(fail(Error("notes", 1, why)));
    }

    talvora::testing::TempDir data;
    MeetingStore store{data.path()};
    ManualScheduler main;
    SerialQueue background{"meeting-detail-test.waveform"};
    FakePasteboard pasteboard;
    FakeAudioFilePlayer micPlayer;
    FakeAudioFilePlayer systemPlayer;
    MeetingAudioController audio{main, background, micPlayer, systemPlayer};
    std::unique_ptr<MeetingDetail> detail;
    std::vector<Uuid> regenerations;
    std::function<void(Result<void, Error>)> regenerationDone;
    // Unset: the screen does not know the model's state.
    std::function<LanguageModelAvailability()> languageModel;
    int backs = 0;
    int changes = 0;
    int storeChanges = 0;

private:
    Connection upserts_;
};

// ---- The screen ----

TEST_F(MeetingDetailTest, AMissingMeetingShowsNothingAndItsActionsWriteNothing) {
    MeetingDetail& screen = open(Uuid::random());
    EXPECT_FALSE(screen.available());
    EXPECT_EQ(screen.title(), "");
    EXPECT_FALSE(screen.regenerateEnabled());
    EXPECT_EQ(screen.audioFiles(), std::nullopt);

    screen.beginRename();
    EXPECT_FALSE(screen.isRenaming());
    screen.copyActiveTab();
    screen.notesEdited("typed into nothing");
    screen.requestDelete();
    EXPECT_FALSE(screen.confirmingDelete());
    screen.back();
    EXPECT_EQ(backs, 1);
    main.advance(5);
    EXPECT_EQ(pasteboard.writes, 0);
    EXPECT_EQ(storeChanges, 0);
    EXPECT_TRUE(store.sessions().empty());
}

TEST_F(MeetingDetailTest, AMeetingDeletedElsewhereTurnsTheScreenUnavailableAtOnce) {
    MeetingSession m = standup();
    MeetingDetail& screen = open(m);
    EXPECT_TRUE(screen.available());
    const int before = changes;
    store.deleteSession(m.id);
    EXPECT_GT(changes, before);
    EXPECT_FALSE(screen.available());
    screen.leave();
    EXPECT_TRUE(store.sessions().empty());
}

TEST_F(MeetingDetailTest, HeaderFollowsTheStoredMeeting) {
    MeetingSession m = standup();
    MeetingDetail& screen = open(m);
    EXPECT_EQ(screen.title(), "Team standup");
    EXPECT_EQ(screen.dateLine(), "Mar 14, 9:26 AM \u2022 15:12");
    EXPECT_EQ(screen.status(), MeetingStatus::ready);
    EXPECT_TRUE(screen.regenerateEnabled());
    EXPECT_EQ(MeetingDetail::tabLabel(Tab::notes), std::string("AI Notes"));
    EXPECT_EQ(MeetingDetail::tabLabel(Tab::transcript), std::string("Full Transcript"));

    m.title = "Renamed elsewhere";
    m.status = MeetingStatus::processing;
    m.durationSeconds = 3600;
    m.segments.clear();
    store.upsert(m);
    EXPECT_EQ(screen.title(), "Renamed elsewhere");
    EXPECT_EQ(screen.dateLine(), "Mar 14, 9:26 AM \u2022 60:00");
    EXPECT_EQ(screen.status(), MeetingStatus::processing);
    EXPECT_FALSE(screen.regenerateEnabled()); // no transcript to write notes from
}

// The header's notes button says what it will do: write notes again, or write the first ones; the
// model's notes arriving (not the user's own edits) decide it.
TEST_F(MeetingDetailTest, TheNotesButtonGeneratesNotesForAMeetingThatNeverHadAny) {
    MeetingSession m = standup();
    m.notes.reset();
    m.status = MeetingStatus::failed;
    MeetingDetail& screen = open(m);
    EXPECT_EQ(screen.regenerateLabel(), "Generate notes");
    EXPECT_TRUE(screen.regenerateEnabled());

    // Notes the user typed are not the model's: nothing to generate again yet.
    screen.writeNotes();
    screen.notesEdited("my own notes");
    main.advance(MeetingDetail::kSaveDelay);
    ASSERT_TRUE(stored(m.id).editedNotesMarkdown);
    EXPECT_EQ(screen.regenerateLabel(), "Generate notes");

    screen.requestRegenerate();
    screen.confirmRegenerate();
    ASSERT_EQ(regenerations.size(), 1u);
    regenerationSucceeds(m.id, standupNotes());
    EXPECT_EQ(screen.regenerateLabel(), "Regenerate");
}

TEST_F(MeetingDetailTest, AudioFilesAreOnlyTheApplicationsOwnFilesInTheMeetingsFolder) {
    struct Case {
        std::optional<std::string> mic;
        std::optional<std::string> system;
        bool micFound;
        bool systemFound;
    };
    const std::vector<Case> cases = {
        {"mic.wav", "system.wav", true, true},
        {std::nullopt, "imported.mp3", false, true},
        {"", "system.wav", false, true},
        {"../../../etc/passwd", "/home/sam/secret.wav", false, false},
    };
    for (const auto& c : cases) {
        MeetingSession m = standup();
        m.micAudioFileName = c.mic;
        m.systemAudioFileName = c.system;
        MeetingDetail& screen = open(m);
        auto files = screen.audioFiles();
        ASSERT_TRUE(files);
        const auto folder = store.meetingsDirectory() / m.id.string();
        EXPECT_EQ(files->mic.has_value(), c.micFound) << c.mic.value_or("(none)");
        EXPECT_EQ(files->system.has_value(), c.systemFound) << c.system.value_or("(none)");
        if (files->mic) {
            EXPECT_EQ(*files->mic, folder / *c.mic);
        }
        if (files->system) {
            EXPECT_EQ(*files->system, folder / *c.system);
        }
        EXPECT_EQ(files->fallbackDuration, 912);
    }
}

TEST_F(MeetingDetailTest, AppearingLoadsTheAudioAndLeavingOrDeletingStopsIt) {
    const std::vector<std::pair<const char*, std::function<void(MeetingDetail&)>>> endings = {
        {"back", [](MeetingDetail& screen) { screen.back(); }},
        {"leave", [](MeetingDetail& screen) { screen.leave(); }},
        {"delete",
         [](MeetingDetail& screen) {
             screen.requestDelete();
             screen.confirmDelete();
         }},
    };
    for (const auto& [how, end] : endings) {
        SCOPED_TRACE(how);
        MeetingSession m = standup();
        m.micAudioFileName = "mic.wav";
        const auto file = store.sessionDirectory(m.id) / "mic.wav";
        auto writer = WavFileWriter::create(file, 16000, 1);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->write(std::vector<std::int16_t>(1600, 800)));
        ASSERT_TRUE((*writer)->finish());
        micPlayer.durations[file] = 0.1;

        MeetingDetail& screen = open(m);
        background.drain();
        main.runPending();
        ASSERT_TRUE(audio.state().hasAudio);
        audio.play();
        main.advance(0.1);
        ASSERT_EQ(micPlayer.playingCount(), 1);

        end(screen);
        EXPECT_EQ(micPlayer.playingCount(), 0);
        EXPECT_FALSE(audio.state().isPlaying);
    }
}

TEST_F(MeetingDetailTest, RenamingStoresTheTrimmedTitleAndStartsFromTheShownOne) {
    struct Case {
        const char* stored;
        std::optional<std::string> notesTitle;
        const char* typed;
        const char* storedAfter;
        const char* shownAfter;
        const char* nextDraft; // what the field holds when renaming starts again
    };
    const std::vector<Case> cases = {
        {"Standup", std::nullopt, "  Planning \n", "Planning", "Planning", "Planning"},
        {"Standup", "Notes title", "   ", "", "Notes title", "Notes title"},
        {"Standup", std::nullopt, "\t\n", "", "Untitled meeting", ""},
        {"Standup", std::nullopt, "Standup", "Standup", "Standup", "Standup"},
    };
    for (const auto& c : cases) {
        MeetingSession m = standup();
        m.title = c.stored;
        m.notes = c.notesTitle ? std::optional(MeetingNotes{*c.notesTitle, "", {}, {}, {}}) : std::nullopt;
        MeetingDetail& screen = open(m);
        screen.beginRename();
        EXPECT_TRUE(screen.isRenaming());
        EXPECT_EQ(screen.titleDraft(), c.stored);
        screen.setTitleDraft(c.typed);
        const int writesBefore = storeChanges;
        screen.commitRename();
        // Return commits; the focus loss that follows does nothing more.
        screen.commitRename();
        EXPECT_EQ(storeChanges - writesBefore, 1) << c.typed;
        EXPECT_FALSE(screen.isRenaming());
        EXPECT_EQ(stored(m.id).title, c.storedAfter);
        EXPECT_EQ(screen.title(), c.shownAfter);
        screen.beginRename();
        EXPECT_EQ(screen.titleDraft(), c.nextDraft);
    }
}

TEST_F(MeetingDetailTest, CopyPutsTheShownTabsTextOnTheClipboard) {
    struct Case {
        Tab tab;
        bool withNotes;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {Tab::notes, false, "# Team standup\n"},
        {Tab::notes, true,
         "# Team standup\n\n## Summary\nShort round.\n\n## Key points\n- Export fix merged\n\n## Decisions\n- Ship "
         "on Friday\n\n## Action items\n- Dana: release notes\n"},
        {Tab::transcript, true, "[0:01] You: Morning everyone.\n[1:06] Others: Export fix is in."},
    };
    for (const auto& c : cases) {
        MeetingSession m = standup();
        if (!c.withNotes) m.notes.reset();
        MeetingDetail& screen = open(m);
        screen.selectTab(c.tab);
        screen.copyActiveTab();
        EXPECT_EQ(pasteboard.plainText(), c.expected);
        EXPECT_EQ(screen.copyLabel(), "Copied");
    }
}

TEST_F(MeetingDetailTest, CopyingNothingLeavesTheClipboardAndSaysSo) {
    MeetingSession m = standup();
    m.segments.clear();
    MeetingDetail& screen = open(m);
    pasteboard.writeString("kept", {});
    const auto changesBefore = pasteboard.changes;
    screen.selectTab(Tab::transcript);
    screen.copyActiveTab();
    EXPECT_EQ(screen.copyFeedback(), MeetingDetail::CopyFeedback::nothingToCopy);
    EXPECT_EQ(screen.copyLabel(), "Nothing to copy");
    EXPECT_EQ(pasteboard.changes, changesBefore);
    EXPECT_EQ(pasteboard.plainText(), "kept");
    main.advance(1.2);
    EXPECT_EQ(screen.copyLabel(), "Copy");
}

TEST_F(MeetingDetailTest, TheCopyConfirmationEndsOneMomentAfterTheFirstOfTwoCopies) {
    MeetingDetail& screen = open(standup());
    screen.copyActiveTab();
    main.advance(0.8);
    screen.copyActiveTab();
    main.advance(0.39);
    EXPECT_EQ(screen.copyLabel(), "Copied");
    main.advance(0.01);
    EXPECT_EQ(screen.copyLabel(), "Copy");
    main.advance(1);
    EXPECT_EQ(screen.copyLabel(), "Copy");
}

TEST_F(MeetingDetailTest, DeletingRemovesTheMeetingAndItsFilesAndWritesNothingOnLeaving) {
    MeetingSession m = standup();
    MeetingDetail& screen = open(m);
    const auto folder = store.sessionDirectory(m.id);
    ASSERT_TRUE(std::filesystem::exists(folder));
    screen.notesEdited("an edit not yet stored");

    screen.requestDelete();
    EXPECT_TRUE(screen.confirmingDelete());
    screen.cancelDelete();
    EXPECT_FALSE(screen.confirmingDelete());
    EXPECT_TRUE(screen.available());

    screen.requestDelete();
    screen.confirmDelete();
    EXPECT_EQ(backs, 1);
    EXPECT_FALSE(store.session(m.id));
    EXPECT_FALSE(std::filesystem::exists(folder));
    // The screen going away, and the edit's delayed save, find no meeting to write back.
    screen.leave();
    main.advance(1);
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_EQ(MeetingDetail::kConfirmDeleteTitle,
              std::string("Delete this meeting? This removes its transcript, notes, and audio from this computer."));
}

// ---- The notes tab ----

TEST_F(MeetingDetailTest, NotesTabShowsWhatTheMeetingHas) {
    struct Case {
        const char* name;
        bool notes;
        std::optional<std::string> edited;
        MeetingStatus status;
        std::optional<std::string> error;
        bool segments;
        NotesView view;
        std::string draft;
        std::string placeholderError;
        bool generateShown;
    };
    const std::string body = meetingNotesBodyMarkdown(standup());
    const std::vector<Case> cases = {
        {"generated notes", true, std::nullopt, MeetingStatus::ready, std::nullopt, true, NotesView::editor, body,
         "", true},
        {"edited notes win", true, "My **own** notes", MeetingStatus::ready, std::nullopt, true, NotesView::editor,
         "My **own** notes", "", true},
        {"empty edited notes", false, "", MeetingStatus::ready, std::nullopt, true, NotesView::editor, "", "", true},
        {"still processing", false, std::nullopt, MeetingStatus::processing, std::nullopt, false,
         NotesView::generating, "", "", false},
        {"failed with transcript", false, std::nullopt, MeetingStatus::failed, "The model timed out.", true,
         NotesView::noNotes, "", "The model timed out.", true},
        {"failed without transcript", false, std::nullopt, MeetingStatus::failed,
         "No speech was found in this recording.", false, NotesView::noNotes, "",
         "No speech was found in this recording.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingSession m = standup();
        if (!c.notes) m.notes.reset();
        m.editedNotesMarkdown = c.edited;
        m.status = c.status;
        m.errorMessage = c.error;
        if (!c.segments) m.segments.clear();
        MeetingDetail& screen = open(m);
        EXPECT_EQ(screen.notesView(), c.view);
        EXPECT_EQ(screen.draftMarkdown(), c.draft);
        EXPECT_EQ(screen.placeholderError(), c.placeholderError);
        EXPECT_EQ(screen.generateNotesShown(), c.generateShown);
        EXPECT_EQ(screen.notesRevision(), 0);
        EXPECT_FALSE(screen.userDidEdit());
    }
}

// A meeting whose notes could not be made for want of the model says what is missing as it stands when
// the screen shows it, and says so again when the model changes, not what processing found back then.
TEST_F(MeetingDetailTest, AMissingLanguageModelIsToldAsItStandsNow) {
    LanguageModelAvailability now =
        LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::ModelNotReady);
    languageModel = [&now] { return now; };
    const std::string notInstalled = "No language model is ready for meeting notes. Choose and download one "
                                     "in Settings \u25B8 Voice & Cleanup.";
    struct Case {
        const char* name;
        std::string stored;
        std::string whileLoading;
        std::string once;
    };
    const std::vector<Case> cases = {
        {"no model when processing ran",
         MeetingNotesError::unavailable(LanguageModelUnavailableReason::DeviceNotEligible).message,
         "The language model for meeting notes is still loading. Try again in a moment.",
         MeetingDetail::kModelReadyNow},
        {"a record from before these sentences", "On-device meeting notes are unavailable: deviceNotEligible",
         "The language model for meeting notes is still loading. Try again in a moment.",
         MeetingDetail::kModelReadyNow},
        {"another reason is kept", "Meeting notes generation timed out after 20 seconds.",
         "Meeting notes generation timed out after 20 seconds.",
         "Meeting notes generation timed out after 20 seconds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        now = LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::ModelNotReady);
        MeetingSession m = standup();
        m.notes.reset();
        m.errorMessage = c.stored;
        MeetingDetail& screen = open(m);
        EXPECT_EQ(screen.placeholderError(), c.whileLoading);

        now = LanguageModelAvailability::available();
        const int before = changes;
        screen.languageModelChanged();
        EXPECT_GT(changes, before) << "the screen redraws";
        EXPECT_EQ(screen.placeholderError(), c.once);
        EXPECT_TRUE(screen.generateNotesShown());
        EXPECT_EQ(stored(m.id).errorMessage, c.stored) << "only what is shown changes";
    }
    // Without a model to ask, the stored sentence, which already says what to do.
    languageModel = nullptr;
    MeetingSession m = standup();
    m.notes.reset();
    m.errorMessage =
        MeetingNotesError::unavailable(LanguageModelUnavailableReason::DeviceNotEligible).message;
    EXPECT_EQ(open(m).placeholderError(), notInstalled);
}

TEST_F(MeetingDetailTest, ASilentOthersTrackIsExplained) {
    for (bool unheard : {false, true}) {
        SCOPED_TRACE(unheard ? "no meeting app heard" : "heard");
        MeetingSession m = standup();
        m.noMeetingAudio = unheard;
        EXPECT_EQ(open(m).systemAudioNotice(), unheard ? MeetingDetail::kNoMeetingAudioNotice : "");
    }
}

// A meeting without notes (none could be made, or there was nothing to make them from) can still get
// the user's own notes, in the same editor and stored the same way.
TEST_F(MeetingDetailTest, NotesCanBeWrittenByHandForAMeetingWithoutNotes) {
    MeetingSession m = standup();
    m.notes.reset();
    m.segments.clear();
    m.status = MeetingStatus::failed;
    m.errorMessage = "No speech was found in this recording.";
    MeetingDetail& screen = open(m);
    ASSERT_EQ(screen.notesView(), NotesView::noNotes);
    EXPECT_FALSE(screen.generateNotesShown());

    screen.writeNotes();
    EXPECT_EQ(screen.notesView(), NotesView::editor);
    EXPECT_EQ(screen.draftMarkdown(), "");
    EXPECT_EQ(screen.notesRevision(), 1) << "the editor loads the empty draft";
    screen.leave();
    EXPECT_FALSE(stored(m.id).editedNotesMarkdown) << "opening the editor is no edit";

    MeetingDetail& again = open(m.id);
    again.writeNotes();
    again.notesEdited("## Follow up\n- call the printer shop");
    main.advance(MeetingDetail::kSaveDelay);
    EXPECT_EQ(stored(m.id).editedNotesMarkdown, "## Follow up\n- call the printer shop");
    EXPECT_EQ(stored(m.id).status, MeetingStatus::failed) << "nothing else of the record changes";

    // Reopened, the meeting has notes of its own.
    MeetingDetail& reopened = open(m.id);
    EXPECT_EQ(reopened.notesView(), NotesView::editor);
    EXPECT_EQ(reopened.draftMarkdown(), "## Follow up\n- call the printer shop");

    // Not while notes are being made.
    MeetingSession busy = standup();
    busy.notes.reset();
    busy.status = MeetingStatus::processing;
    MeetingDetail& waiting = open(busy);
    waiting.writeNotes();
    EXPECT_EQ(waiting.notesView(), NotesView::generating);
}

TEST_F(MeetingDetailTest, NotesArrivingWhileWaitingAreShownButLaterOnesAreNot) {
    MeetingSession m = standup();
    m.notes.reset();
    m.status = MeetingStatus::processing;
    MeetingDetail& screen = open(m);
    EXPECT_EQ(screen.notesView(), NotesView::generating);

    m.notes = standupNotes();
    m.status = MeetingStatus::ready;
    store.upsert(m);
    EXPECT_EQ(screen.notesView(), NotesView::editor);
    EXPECT_EQ(screen.draftMarkdown(), meetingNotesBodyMarkdown(m));

    m.notes = MeetingNotes{"Other", "Written again elsewhere.", {}, {}, {}};
    store.upsert(m);
    EXPECT_EQ(screen.draftMarkdown(), meetingNotesBodyMarkdown(standup()));
}

TEST_F(MeetingDetailTest, OpeningAndLeavingWithoutEditingStoresNothing) {
    MeetingSession m = standup();
    MeetingDetail& screen = open(m);
    screen.selectTab(Tab::transcript);
    screen.selectTab(Tab::notes);
    screen.back();
    screen.leave();
    main.advance(1);
    EXPECT_EQ(storeChanges, 1); // the meeting's own upsert
    EXPECT_FALSE(stored(m.id).editedNotesMarkdown);
}

TEST_F(MeetingDetailTest, EditsAreStoredOnceAfterTheUserPauses) {
    MeetingSession m = standup();
    MeetingDetail& screen = open(m);
    const int before = storeChanges;
    screen.notesEdited("H");
    main.advance(0.3);
    screen.notesEdited("He");
    // Switching tabs keeps the draft and the pending save.
    screen.selectTab(Tab::transcript);
    main.advance(0.3);
    screen.notesEdited("Hey");
    main.advance(0.39);
    EXPECT_EQ(storeChanges, before);
    EXPECT_TRUE(screen.savePending());
    main.advance(0.01);
    EXPECT_EQ(storeChanges, before + 1);
    EXPECT_EQ(stored(m.id).editedNotesMarkdown, "Hey");
    EXPECT_EQ(stored(m.id).notes, standupNotes()); // the generated notes stay
    screen.selectTab(Tab::notes);
    EXPECT_EQ(screen.draftMarkdown(), "Hey");
}

TEST_F(MeetingDetailTest, LeavingStoresAnEditMadeJustBefore) {
    for (bool byBackButton : {true, false}) {
        MeetingSession m = standup();
        MeetingDetail& screen = open(m);
        screen.notesEdited("Typed just now");
        main.advance(0.1);
        if (byBackButton) {
            screen.back();
        } else {
            screen.leave();
        }
        EXPECT_EQ(stored(m.id).editedNotesMarkdown, "Typed just now") << byBackButton;
        EXPECT_FALSE(screen.savePending());
    }
}

TEST_F(MeetingDetailTest, DeletingEveryCharacterStoresEmptyNotesThatReopenEmpty) {
    MeetingSession m = standup();
    open(m).notesEdited("");
    main.advance(0.4);
    EXPECT_EQ(stored(m.id).editedNotesMarkdown, "");
    MeetingDetail& again = open(m.id);
    EXPECT_EQ(again.notesView(), NotesView::editor);
    EXPECT_EQ(again.draftMarkdown(), "");
}

// ---- Regenerating ----

TEST_F(MeetingDetailTest, RegenerateRunsAtOnceWithoutEditsAndAsksFirstWithThem) {
    struct Case {
        const char* name;
        std::optional<std::string> storedEdits;
        bool typed;
        bool asks;
    };
    const std::vector<Case> cases = {
        {"untouched notes", std::nullopt, false, false},
        {"stored edits", "My notes", false, true},
        {"stored empty edits", "", false, true},
        {"typed in the draft", std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        regenerations.clear();
        MeetingSession m = standup();
        m.editedNotesMarkdown = c.storedEdits;
        MeetingDetail& screen = open(m);
        if (c.typed) screen.notesEdited("typed");
        screen.requestRegenerate();
        EXPECT_EQ(screen.confirmingRegenerate(), c.asks);
        EXPECT_EQ(regenerations.size(), c.asks ? 0u : 1u);
        EXPECT_EQ(screen.isRegenerating(), !c.asks);
    }
}

TEST_F(MeetingDetailTest, CancellingTheRegenerateQuestionKeepsTheEdits) {
    MeetingSession m = standup();
    MeetingDetail& screen = open(m);
    screen.notesEdited("Keep me");
    screen.requestRegenerate();
    screen.cancelRegenerate();
    EXPECT_FALSE(screen.confirmingRegenerate());
    EXPECT_TRUE(regenerations.empty());
    main.advance(0.4);
    EXPECT_EQ(stored(m.id).editedNotesMarkdown, "Keep me");
}

TEST_F(MeetingDetailTest, AConfirmedRegenerationReplacesTheDraftAndDropsTheUnsavedEdit) {
    MeetingSession m = standup();
    MeetingDetail& screen = open(m);
    screen.notesEdited("Typed just before");
    main.advance(0.2);
    screen.requestRegenerate();
    screen.confirmRegenerate();
    ASSERT_EQ(regenerations.size(), 1u);
    EXPECT_EQ(regenerations[0], m.id);
    EXPECT_TRUE(screen.isRegenerating());
    EXPECT_FALSE(screen.notesEditable());
    EXPECT_FALSE(screen.regenerateEnabled());
    EXPECT_EQ(screen.regenerationEpoch(), 1);
    // A second press while it runs does nothing; edits and flushes are ignored meanwhile.
    screen.requestRegenerate();
    screen.notesEdited("ignored while regenerating");
    screen.flushPersist();
    main.advance(1);
    EXPECT_EQ(regenerations.size(), 1u);
    EXPECT_FALSE(stored(m.id).editedNotesMarkdown);

    const MeetingNotes fresh{"Standup", "Written again.", {"New point"}, {}, {}};
    regenerationSucceeds(m.id, fresh);
    EXPECT_FALSE(screen.isRegenerating());
    EXPECT_EQ(screen.notesRevision(), 1);
    EXPECT_FALSE(screen.userDidEdit());
    EXPECT_EQ(screen.draftMarkdown(), "## Summary\nWritten again.\n\n## Key points\n- New point");
    EXPECT_FALSE(stored(m.id).editedNotesMarkdown);

    // New edits are stored again, and regenerating now asks first.
    screen.notesEdited("After regenerating");
    main.advance(0.4);
    EXPECT_EQ(stored(m.id).editedNotesMarkdown, "After regenerating");
    screen.requestRegenerate();
    EXPECT_TRUE(screen.confirmingRegenerate());
}

TEST_F(MeetingDetailTest, AFailedRegenerationKeepsTheDraftAndSaysWhy) {
    MeetingSession m = standup();
    MeetingDetail& screen = open(m);
    screen.notesEdited("Typed before");
    screen.requestRegenerate();
    screen.confirmRegenerate();
    regenerationFails("The on-device model is not available.");
    EXPECT_FALSE(screen.isRegenerating());
    EXPECT_EQ(screen.regenerateError(), "Couldn't regenerate notes. The on-device model is not available.");
    EXPECT_EQ(screen.draftMarkdown(), "Typed before");
    EXPECT_TRUE(screen.userDidEdit());
    EXPECT_FALSE(stored(m.id).editedNotesMarkdown);

    // Leaving stores the text typed before; dismissing clears the message.
    screen.dismissError();
    EXPECT_EQ(screen.regenerateError(), std::nullopt);
    screen.back();
    EXPECT_EQ(stored(m.id).editedNotesMarkdown, "Typed before");
}

TEST_F(MeetingDetailTest, GenerateNotesForAMeetingWithoutNotesFillsTheEditor) {
    MeetingSession m = standup();
    m.notes.reset();
    m.status = MeetingStatus::failed;
    m.errorMessage = "The model timed out.";
    MeetingDetail& screen = open(m);
    EXPECT_EQ(screen.notesView(), NotesView::noNotes);
    screen.requestRegenerate();
    ASSERT_EQ(regenerations.size(), 1u);
    regenerationSucceeds(m.id, standupNotes());
    EXPECT_EQ(screen.notesView(), NotesView::editor);
    EXPECT_TRUE(screen.draftLoaded());
    EXPECT_EQ(screen.draftMarkdown(), meetingNotesBodyMarkdown(standup()));
}

// A failure says what was asked: notes written again, or notes the model never wrote (the user's own
// typed notes are no notes of the model's).
TEST_F(MeetingDetailTest, AFailureSaysGenerateForAMeetingTheModelWroteNoNotesFor) {
    struct Case {
        const char* name;
        bool generatedNotes;
        std::optional<std::string> typedNotes;
        std::string message;
    };
    const Case cases[] = {
        {"generated notes", true, std::nullopt, "Couldn't regenerate notes. The model timed out."},
        {"generated and edited notes", true, "Mine", "Couldn't regenerate notes. The model timed out."},
        {"no notes", false, std::nullopt, "Couldn't generate notes. The model timed out."},
        {"only typed notes", false, "Mine", "Couldn't generate notes. The model timed out."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingSession m = standup();
        if (!c.generatedNotes) m.notes.reset();
        m.editedNotesMarkdown = c.typedNotes;
        MeetingDetail& screen = open(m);
        screen.requestRegenerate();
        screen.confirmRegenerate();
        ASSERT_TRUE(regenerationDone);
        regenerationFails("The model timed out.");
        EXPECT_EQ(screen.regenerateError(), c.message);
    }
    // Without a notes writer at all, the same words.
    MeetingSession m = standup();
    m.notes.reset();
    store.upsert(m);
    detail = std::make_unique<MeetingDetail>(
        m.id,
        MeetingDetail::Dependencies{store, main, pasteboard, audio, nullptr, [] {}, "en-US", "UTC", nullptr});
    detail->requestRegenerate();
    EXPECT_EQ(detail->regenerateError(), "Couldn't generate notes. Notes can't be written on this computer.");
}

TEST_F(MeetingDetailTest, ARegenerationOutlivingTheScreenOnlyWritesTheStore) {
    MeetingSession m = standup();
    open(m).requestRegenerate();
    detail->leave();
    detail.reset();
    regenerationSucceeds(m.id, MeetingNotes{"Later", "Finished after leaving.", {}, {}, {}});
    EXPECT_EQ(stored(m.id).notes->summary, "Finished after leaving.");
    EXPECT_FALSE(stored(m.id).editedNotesMarkdown);
}

} // namespace
} // namespace talvora
