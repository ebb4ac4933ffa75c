#include "ui/dashboard/MeetingDetail.h"

#include "Meetings/MeetingAudioController.h"
#include "Meetings/MeetingNotesGenerator.h"
#include "Meetings/MeetingStore.h"
#include "foundation/Text.h"
#include "ui/dashboard/DashboardPasteboard.h"
#include "ui/dashboard/MeetingText.h"

namespace talvora {

MeetingDetail::MeetingDetail(Uuid sessionID, Dependencies dependencies)
    : id_(sessionID), deps_(std::move(dependencies)),
      dates_(std::make_unique<DashboardMeetings::DateFormatter>(deps_.locale, deps_.timeZone)) {
    storeConnection_ = deps_.store.observeSessions([this](const auto&) { storeChanged(); });
}

MeetingDetail::~MeetingDetail() { pendingSave_.cancel(); }

std::optional<MeetingSession> MeetingDetail::meeting() const { return deps_.store.session(id_); }

void MeetingDetail::changed() {
    if (onChange_) onChange_();
}

void MeetingDetail::storeChanged() {
    // Notes that arrive while the tab still waits for them fill the draft (only the first time).
    if (selectedTab_ == Tab::notes && !draftLoaded_) seedDraftIfNeeded();
    changed();
}

// ---- Header ----

std::string MeetingDetail::title() const {
    auto m = meeting();
    return m ? meetingTitle(*m) : std::string();
}

std::string MeetingDetail::dateLine() const {
    auto m = meeting();
    if (!m) return {};
    return dates_->format(m->createdAt) + " \u2022 " + mmss(m->durationSeconds);
}

std::optional<MeetingStatus> MeetingDetail::status() const {
    auto m = meeting();
    if (!m) return std::nullopt;
    return m->status;
}

bool MeetingDetail::regenerateEnabled() const {
    auto m = meeting();
    return m && !isRegenerating_ && !m->segments.empty();
}

std::string MeetingDetail::regenerateLabel() const {
    auto m = meeting();
    return m && m->notes ? kRegenerate : kGenerateNotes;
}

std::string MeetingDetail::copyLabel() const {
    switch (copyFeedback_) {
    case CopyFeedback::copied: return kCopied;
    case CopyFeedback::nothingToCopy: return kNothingToCopy;
    case CopyFeedback::none: break;
    }
    return kCopy;
}

void MeetingDetail::dismissError() {
    regenerateError_.reset();
    changed();
}

// ---- Screen life ----

std::optional<MeetingDetail::AudioFiles> MeetingDetail::audioFiles() const {
    auto m = meeting();
    if (!m) return std::nullopt;
    // Only names this application gives its own files, inside the meeting's folder: a record edited by
    // hand cannot point the player elsewhere.
    return AudioFiles{deps_.store.audioFile(id_, m->micAudioFileName),
                      deps_.store.audioFile(id_, m->systemAudioFileName), m->durationSeconds};
}

void MeetingDetail::appeared() {
    // Audio is loaded once: files or a length that change later are not picked up while the screen shows.
    if (auto files = audioFiles()) deps_.audio.load(files->mic, files->system, files->fallbackDuration);
    seedDraftIfNeeded();
}

void MeetingDetail::back() {
    flushPersist();
    deps_.audio.teardown();
    // Returning to the list may drop this screen: nothing may run after it.
    if (deps_.onBack) deps_.onBack();
}

void MeetingDetail::leave() {
    flushPersist();
    deps_.audio.teardown();
}

// ---- Tabs ----

void MeetingDetail::selectTab(Tab tab) {
    if (tab == selectedTab_) return;
    selectedTab_ = tab;
    if (tab == Tab::notes) seedDraftIfNeeded();
    changed();
}

const char* MeetingDetail::tabLabel(Tab tab) { return tab == Tab::notes ? "AI Notes" : "Full Transcript"; }

// ---- Renaming ----

void MeetingDetail::beginRename() {
    auto m = meeting();
    if (!m) return;
    const std::string shown = meetingTitle(*m);
    titleDraft_ = shown == kUntitled ? std::string() : shown;
    isRenaming_ = true;
    changed();
}

void MeetingDetail::commitRename() {
    if (!isRenaming_) return;
    isRenaming_ = false;
    auto m = meeting();
    if (m) {
        // A blank title is stored as empty; the header then falls back to the notes' title.
        m->title = std::string(text::trimmed(titleDraft_));
        deps_.store.upsert(*m);
    }
    changed();
}

// ---- Copy ----

void MeetingDetail::copyActiveTab() {
    auto m = meeting();
    if (!m) return;
    const std::string text = selectedTab_ == Tab::transcript ? meetingTranscriptText(*m)
                                                             : meetingNotesCopyMarkdown(*m, draftMarkdown_);
    if (text.empty()) {
        copyFeedback_ = CopyFeedback::nothingToCopy;
    } else {
        dashboardCopyToPasteboard(deps_.pasteboard, text);
        copyFeedback_ = CopyFeedback::copied;
    }
    // Every copy ends its own confirmation; a second copy does not extend the first one's.
    deps_.main.after(kCopyFeedbackDuration, lifetime_.guard([this] {
        copyFeedback_ = CopyFeedback::none;
        changed();
    }));
    changed();
}

// ---- Delete ----

void MeetingDetail::requestDelete() {
    if (!available()) return;
    confirmingDelete_ = true;
    changed();
}

void MeetingDetail::cancelDelete() {
    confirmingDelete_ = false;
    changed();
}

void MeetingDetail::confirmDelete() {
    if (!confirmingDelete_) return;
    confirmingDelete_ = false;
    deps_.audio.teardown();
    deps_.store.deleteSession(id_);
    // Returning to the list may drop this screen: nothing may run after it.
    if (deps_.onBack) deps_.onBack();
}

// ---- Notes ----

MeetingDetail::NotesView MeetingDetail::notesView() const {
    auto m = meeting();
    if (!m) return NotesView::noNotes;
    if (!m->notes && !m->editedNotesMarkdown) {
        if (m->status == MeetingStatus::processing) return NotesView::generating;
        // Notes written by hand: the editor, from the empty draft "Write notes" opened.
        return draftLoaded_ ? NotesView::editor : NotesView::noNotes;
    }
    return draftLoaded_ ? NotesView::editor : NotesView::seeding;
}

std::string MeetingDetail::placeholderError() const {
    auto m = meeting();
    if (!m || !m->errorMessage) return std::string();
    if (deps_.languageModel && MeetingNotesError::isUnavailableMessage(*m->errorMessage)) {
        const LanguageModelAvailability now = deps_.languageModel();
        if (now.isAvailable) return kModelReadyNow;
        return MeetingNotesError::unavailable(now.reason).message;
    }
    return *m->errorMessage;
}

std::string MeetingDetail::systemAudioNotice() const {
    auto m = meeting();
    return m && m->noMeetingAudio ? kNoMeetingAudioNotice : std::string();
}

void MeetingDetail::writeNotes() {
    if (draftLoaded_ || isRegenerating_ || notesView() != NotesView::noNotes || !available()) return;
    draftMarkdown_.clear();
    draftLoaded_ = true;
    // Nothing is stored until the user types: opening the editor is no edit.
    ++notesRevision_;
    changed();
}

bool MeetingDetail::generateNotesShown() const {
    auto m = meeting();
    return m && !m->segments.empty();
}

void MeetingDetail::seedDraftIfNeeded() {
    if (draftLoaded_) return;
    auto m = meeting();
    if (!m) return;
    // The user's own notes win over the generated ones, also when they deleted every word.
    if (m->editedNotesMarkdown) {
        draftMarkdown_ = *m->editedNotesMarkdown;
    } else if (m->notes) {
        draftMarkdown_ = meetingNotesBodyMarkdown(*m);
    } else {
        return;
    }
    draftLoaded_ = true;
    changed();
}

void MeetingDetail::notesEdited(const std::string& markdown) {
    if (isRegenerating_) return;
    draftMarkdown_ = markdown;
    userDidEdit_ = true;
    cancelPendingSave();
    // A burst of edits is stored once, after the last one; a regeneration started meanwhile voids it.
    const int epoch = regenerationEpoch_;
    savePending_ = true;
    pendingSave_ = deps_.main.after(kSaveDelay, lifetime_.guard([this, markdown, epoch] {
        savePending_ = false;
        if (regenerationEpoch_ == epoch) persist(markdown);
    }));
    changed();
}

void MeetingDetail::cancelPendingSave() {
    pendingSave_.cancel();
    pendingSave_ = Cancellable();
    savePending_ = false;
}

void MeetingDetail::persist(const std::string& markdown) {
    // Merely opening a meeting never writes edited notes, and a deleted meeting is never written back.
    if (!userDidEdit_ || isRegenerating_) return;
    auto m = meeting();
    if (!m) return;
    m->editedNotesMarkdown = markdown;
    deps_.store.upsert(*m);
}

void MeetingDetail::flushPersist() {
    cancelPendingSave();
    if (!isRegenerating_) persist(draftMarkdown_);
}

bool MeetingDetail::hasNotesEdits() const {
    if (userDidEdit_) return true;
    auto m = meeting();
    return m && m->editedNotesMarkdown.has_value();
}

void MeetingDetail::requestRegenerate() {
    if (isRegenerating_ || !available()) return;
    if (hasNotesEdits()) {
        confirmingRegenerate_ = true;
        changed();
        return;
    }
    regenerate();
}

void MeetingDetail::confirmRegenerate() {
    if (!confirmingRegenerate_) return;
    confirmingRegenerate_ = false;
    regenerate();
}

void MeetingDetail::cancelRegenerate() {
    confirmingRegenerate_ = false;
    changed();
}

void MeetingDetail::regenerate() {
    if (isRegenerating_) return;
    isRegenerating_ = true;
    regenerateError_.reset();
    ++regenerationEpoch_;
    // The edit not yet stored is given up: the user agreed to replace the notes.
    cancelPendingSave();
    changed();
    // Notes the model never wrote are generated, not generated again.
    const auto m = meeting();
    const char* failed = m && m->notes ? kRegenerateFailed : kGenerateFailed;
    if (!deps_.regenerate) {
        isRegenerating_ = false;
        regenerateError_ = std::string(failed) + "Notes can't be written on this computer.";
        changed();
        return;
    }
    deps_.regenerate(id_, deps_.store, lifetime_.guard([this, failed](Result<void, Error> outcome) {
        if (outcome) {
            if (auto m = meeting()) {
                draftMarkdown_ = meetingNotesBodyMarkdown(*m);
                draftLoaded_ = true;
                userDidEdit_ = false;
                ++notesRevision_;
            }
        } else {
            regenerateError_ = std::string(failed) + outcome.error().localizedDescription();
        }
        isRegenerating_ = false;
        changed();
    }));
}

} // namespace talvora
