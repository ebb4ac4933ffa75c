#pragma once

#include "Meetings/MeetingSession.h"
#include "foundation/Error.h"
#include "foundation/Lifetime.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"
#include "platform/OnDeviceLanguageModel.h"
#include "ui/dashboard/DashboardMeetings.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvora {

class MeetingAudioController;
class MeetingStore;
class Pasteboard;

// The screen of one stored meeting: what it shows and what its buttons do, worked out from the meeting as
// the store holds it at that moment (the screen keeps no copy of the meeting). Besides the header's
// actions it keeps the notes draft: filled once from the meeting, saved 0.4 s after the last edit and at
// once when the screen is left, and replaced by freshly written notes on "Regenerate".
// Pure logic on the main scheduler's thread; the screen's view model turns it into properties.
class MeetingDetail {
public:
    enum class Tab { notes, transcript };
    // What the notes tab shows.
    enum class NotesView {
        generating, // no notes yet, processing still running
        noNotes,    // no notes, and none on the way
        seeding,    // notes are there but the draft is not filled yet
        editor,
    };
    // The copy button's passing confirmation.
    enum class CopyFeedback { none, copied, nothingToCopy };

    static constexpr double kSaveDelay = 0.4;
    static constexpr double kCopyFeedbackDuration = 1.2;

    static constexpr const char* kUnavailableText = "This meeting is no longer available.";
    static constexpr const char* kBackToMeetings = "Back to meetings";
    static constexpr const char* kUntitled = "Untitled meeting";
    static constexpr const char* kTitlePlaceholder = "Meeting title";
    static constexpr const char* kRegenerate = "Regenerate";
    static constexpr const char* kRegenerateTooltip = "Re-run the on-device model over this transcript";
    static constexpr const char* kRegenerateFailed = "Couldn't regenerate notes. ";
    // For a meeting the model has not written notes for yet.
    static constexpr const char* kGenerateFailed = "Couldn't generate notes. ";
    static constexpr const char* kConfirmRegenerateTitle = "Regenerate notes?";
    static constexpr const char* kConfirmRegenerateMessage =
        "Your edits to these notes will be replaced by new notes from the transcript.";
    static constexpr const char* kCopy = "Copy";
    static constexpr const char* kCopied = "Copied";
    static constexpr const char* kNothingToCopy = "Nothing to copy";
    static constexpr const char* kConfirmDeleteTitle =
        "Delete this meeting? This removes its transcript, notes, and audio from this computer.";
    static constexpr const char* kDeleteMeeting = "Delete meeting";
    static constexpr const char* kGeneratingTitle = "Generating notes\u2026";
    static constexpr const char* kGeneratingMessage = "The on-device model is writing your meeting notes.";
    static constexpr const char* kNoNotesTitle = "No notes for this meeting";
    static constexpr const char* kGenerateNotes = "Generate notes";
    static constexpr const char* kEditHint = "Click anywhere in these notes to edit";
    static constexpr const char* kWriteNotes = "Write notes";
    static constexpr const char* kModelReadyNow =
        "The language model is ready now. Choose Generate notes to write notes for this meeting.";
    static constexpr const char* kNoMeetingAudioNotice =
        "No meeting app was heard during this recording, so only your microphone has words. To record "
        "everything this computer plays, choose \u201CAll system audio\u201D in Settings \u25B8 Meetings.";

    // Writes a stored meeting's notes again from its transcript; `done` gets the outcome (on the main
    // scheduler's thread), and may run after this screen is gone.
    using Regenerate = std::function<void(const Uuid& id, MeetingStore& store,
                                          std::function<void(Result<void, Error>)> done)>;

    struct Dependencies {
        MeetingStore& store;
        Scheduler& main;
        Pasteboard& pasteboard;
        // Plays the meeting's audio; loaded when the screen appears, stopped when it is left.
        MeetingAudioController& audio;
        Regenerate regenerate;
        // Returns to the meetings list.
        std::function<void()> onBack;
        // BCP 47 locale and time zone (empty: the system's) of the date line.
        std::string locale;
        std::string timeZone;
        // Whether the language model can write notes now (empty: not known; stored reasons are shown).
        std::function<LanguageModelAvailability()> languageModel;
    };

    MeetingDetail(Uuid sessionID, Dependencies dependencies);
    // Drops pending work without saving (leave() saves); a regeneration still running finishes in the
    // store, its outcome going nowhere.
    ~MeetingDetail();
    MeetingDetail(const MeetingDetail&) = delete;
    MeetingDetail& operator=(const MeetingDetail&) = delete;

    // Runs after every change of what the screen shows: its own state or the stored meeting.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    const Uuid& sessionID() const { return id_; }
    // The meeting as stored now; nothing once it is gone (the screen then says so).
    std::optional<MeetingSession> meeting() const;
    bool available() const { return meeting().has_value(); }

    // ---- Header ----
    std::string title() const;
    // "Mar 14, 9:26 AM • 15:12".
    std::string dateLine() const;
    std::optional<MeetingStatus> status() const;
    bool regenerateEnabled() const;
    // The header's notes button: "Regenerate" once the model has written notes, "Generate notes" for a
    // meeting it never wrote any for.
    std::string regenerateLabel() const;
    CopyFeedback copyFeedback() const { return copyFeedback_; }
    std::string copyLabel() const;
    const std::optional<std::string>& regenerateError() const { return regenerateError_; }
    void dismissError();
    // Why the others' track is silent, for a meeting in which no meeting application was heard; empty
    // otherwise.
    std::string systemAudioNotice() const;

    // ---- Screen life ----
    // The screen came into view: loads the audio and fills the notes draft.
    void appeared();
    // The back button: saves, stops playback, returns to the list.
    void back();
    // The screen goes away for any reason: saves pending edits and stops playback. Safe to call again.
    void leave();
    // The audio files of the meeting, checked to be this application's own files in its folder, and the
    // length to show when none plays.
    struct AudioFiles {
        std::optional<std::filesystem::path> mic;
        std::optional<std::filesystem::path> system;
        double fallbackDuration = 0;
        bool operator==(const AudioFiles&) const = default;
    };
    std::optional<AudioFiles> audioFiles() const;

    // ---- Tabs ----
    Tab selectedTab() const { return selectedTab_; }
    void selectTab(Tab tab);
    static const char* tabLabel(Tab tab);

    // ---- Renaming ----
    bool isRenaming() const { return isRenaming_; }
    const std::string& titleDraft() const { return titleDraft_; }
    void beginRename();
    void setTitleDraft(std::string text) { titleDraft_ = std::move(text); }
    // Return in the field and the field losing focus both commit; only the first does anything.
    void commitRename();

    // ---- Copy ----
    // Puts the shown tab's text on the clipboard; an empty text leaves the clipboard alone and says so.
    void copyActiveTab();

    // ---- Delete ----
    bool confirmingDelete() const { return confirmingDelete_; }
    void requestDelete();
    void cancelDelete();
    // Stops playback, removes the meeting with its files, and returns to the list. Pending notes edits
    // are not saved.
    void confirmDelete();

    // ---- Notes ----
    NotesView notesView() const;
    // Processing's error for a meeting without notes; empty when there is none. A missing language model
    // is told as it stands now, not as it stood when processing ran.
    std::string placeholderError() const;
    // The language model's state changed: the placeholder may say something else now.
    void languageModelChanged() { changed(); }
    // "Write notes": opens an empty editor for a meeting without notes; what the user types is stored
    // as the meeting's edited notes.
    void writeNotes();
    // "Generate notes" is offered for a meeting with a transcript.
    bool generateNotesShown() const;
    const std::string& draftMarkdown() const { return draftMarkdown_; }
    bool draftLoaded() const { return draftLoaded_; }
    int notesRevision() const { return notesRevision_; }
    bool isRegenerating() const { return isRegenerating_; }
    bool notesEditable() const { return !isRegenerating_; }
    bool userDidEdit() const { return userDidEdit_; }
    int regenerationEpoch() const { return regenerationEpoch_; }
    bool savePending() const { return savePending_; }

    // Fills the draft from the meeting once: its edited notes, else its generated notes.
    void seedDraftIfNeeded();
    // The editor's text after a user edit; stored once the user pauses.
    void notesEdited(const std::string& markdown);
    // Stores the draft now (when the user edited it), dropping the delayed save.
    void flushPersist();

    // "Regenerate" and "Generate notes": asks first when that would replace the user's edits, otherwise
    // starts at once.
    void requestRegenerate();
    bool confirmingRegenerate() const { return confirmingRegenerate_; }
    void confirmRegenerate();
    void cancelRegenerate();
    // Whether the notes hold edits a regeneration would replace.
    bool hasNotesEdits() const;

private:
    void regenerate();
    void persist(const std::string& markdown);
    void cancelPendingSave();
    void storeChanged();
    void changed();

    Uuid id_;
    Dependencies deps_;
    std::unique_ptr<DashboardMeetings::DateFormatter> dates_;
    std::function<void()> onChange_;

    Tab selectedTab_ = Tab::notes;
    std::string draftMarkdown_;
    bool draftLoaded_ = false;
    int notesRevision_ = 0;
    bool isRegenerating_ = false;
    std::optional<std::string> regenerateError_;
    CopyFeedback copyFeedback_ = CopyFeedback::none;
    bool confirmingDelete_ = false;
    bool confirmingRegenerate_ = false;
    bool isRenaming_ = false;
    std::string titleDraft_;
    Cancellable pendingSave_;
    bool savePending_ = false;
    bool userDidEdit_ = false;
    int regenerationEpoch_ = 0;
    bool left_ = false;
    Connection storeConnection_;
    Lifetime lifetime_;
};

} // namespace talvora
