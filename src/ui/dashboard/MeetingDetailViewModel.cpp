#include "ui/dashboard/MeetingDetailViewModel.h"
#include "ui/QtText.h"

#include "Meetings/MeetingStore.h"
#include "ui/dashboard/DashboardMeetings.h"
#include "ui/dashboard/MeetingPlayerViewModel.h"
#include "ui/dashboard/MeetingTranscriptViewModel.h"

#include <utility>

namespace talvora {

namespace {

std::function<LanguageModelAvailability()> languageModelReader(OnDeviceLanguageModel* model) {
    if (!model) return {};
    return [model] { return model->availability(); };
}
} // namespace

MeetingDetailViewModel::MeetingDetailViewModel(Uuid sessionID, Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)),
      audio_(deps_.main, deps_.waveformQueue, deps_.micPlayer, deps_.systemPlayer),
      detail_(sessionID,
              MeetingDetail::Dependencies{deps_.store, deps_.main, deps_.pasteboard, audio_, deps_.regenerate,
                                          deps_.onBack, deps_.locale, deps_.timeZone,
                                          languageModelReader(deps_.languageModel)}) {
    player_ = new MeetingPlayerViewModel(audio_, this);
    transcript_ = new MeetingTranscriptViewModel(deps_.store, sessionID, this);
    storeConnection_ = deps_.store.observeSessions([this](const auto&) { transcript_->storeChanged(); });
    detail_.setOnChange([this] { detailChanged(); });
    if (deps_.languageModelChanged)
        languageModelConnection_ =
            deps_.languageModelChanged->connect([this] { detail_.languageModelChanged(); });
}

MeetingDetailViewModel::~MeetingDetailViewModel() {
    languageModelConnection_ = Connection();
    detail_.setOnChange(nullptr);
    detail_.leave();
    // They use the audio controller and the store connection held here: they go first.
    storeConnection_ = Connection();
    delete std::exchange(transcript_, nullptr);
    delete std::exchange(player_, nullptr);
}

void MeetingDetailViewModel::detailChanged() {
    Q_EMIT changed();
    // The editor reloads only on a new revision, but it is told of every new draft so that its text and
    // the draft stay one.
    if (detail_.draftMarkdown() != shownDraft_ || detail_.notesRevision() != shownRevision_) {
        shownDraft_ = detail_.draftMarkdown();
        shownRevision_ = detail_.notesRevision();
        Q_EMIT draftChanged();
    }
}

QString MeetingDetailViewModel::meetingId() const { return toQString(detail_.sessionID().string()); }

QVariantMap MeetingDetailViewModel::texts() const {
    using D = MeetingDetail;
    return {
        {QStringLiteral("unavailable"), QString::fromUtf8(D::kUnavailableText)},
        {QStringLiteral("backToMeetings"), QString::fromUtf8(D::kBackToMeetings)},
        {QStringLiteral("titlePlaceholder"), QString::fromUtf8(D::kTitlePlaceholder)},
        {QStringLiteral("regenerate"), QString::fromUtf8(D::kRegenerate)},
        {QStringLiteral("regenerateTooltip"), QString::fromUtf8(D::kRegenerateTooltip)},
        {QStringLiteral("confirmRegenerateTitle"), QString::fromUtf8(D::kConfirmRegenerateTitle)},
        {QStringLiteral("confirmRegenerateMessage"), QString::fromUtf8(D::kConfirmRegenerateMessage)},
        {QStringLiteral("confirmDeleteTitle"), QString::fromUtf8(D::kConfirmDeleteTitle)},
        {QStringLiteral("deleteMeeting"), QString::fromUtf8(D::kDeleteMeeting)},
        {QStringLiteral("generatingTitle"), QString::fromUtf8(D::kGeneratingTitle)},
        {QStringLiteral("generatingMessage"), QString::fromUtf8(D::kGeneratingMessage)},
        {QStringLiteral("noNotesTitle"), QString::fromUtf8(D::kNoNotesTitle)},
        {QStringLiteral("generateNotes"), QString::fromUtf8(D::kGenerateNotes)},
        {QStringLiteral("writeNotes"), QString::fromUtf8(D::kWriteNotes)},
        {QStringLiteral("notesTab"), QString::fromUtf8(D::tabLabel(D::Tab::notes))},
        {QStringLiteral("transcriptTab"), QString::fromUtf8(D::tabLabel(D::Tab::transcript))},
    };
}

QObject* MeetingDetailViewModel::player() const { return player_; }
QObject* MeetingDetailViewModel::transcript() const { return transcript_; }

QString MeetingDetailViewModel::title() const { return toQString(detail_.title()); }
QString MeetingDetailViewModel::dateLine() const { return toQString(detail_.dateLine()); }

QString MeetingDetailViewModel::status() const {
    auto s = detail_.status();
    return s ? QString::fromLatin1(storedString(*s)) : QString();
}

QString MeetingDetailViewModel::statusText() const {
    auto s = detail_.status();
    return s ? toQString(DashboardMeetings::statusText(*s)) : QString();
}

QString MeetingDetailViewModel::regenerateError() const {
    return detail_.regenerateError() ? toQString(*detail_.regenerateError()) : QString();
}

QString MeetingDetailViewModel::copyState() const {
    switch (detail_.copyFeedback()) {
    case MeetingDetail::CopyFeedback::copied: return QStringLiteral("copied");
    case MeetingDetail::CopyFeedback::nothingToCopy: return QStringLiteral("nothing");
    case MeetingDetail::CopyFeedback::none: break;
    }
    return QStringLiteral("none");
}

QString MeetingDetailViewModel::copyLabel() const { return toQString(detail_.copyLabel()); }
QString MeetingDetailViewModel::titleDraft() const { return toQString(detail_.titleDraft()); }

QString MeetingDetailViewModel::notesView() const {
    switch (detail_.notesView()) {
    case MeetingDetail::NotesView::generating: return QStringLiteral("generating");
    case MeetingDetail::NotesView::noNotes: return QStringLiteral("noNotes");
    case MeetingDetail::NotesView::seeding: return QStringLiteral("seeding");
    case MeetingDetail::NotesView::editor: break;
    }
    return QStringLiteral("editor");
}

QString MeetingDetailViewModel::placeholderError() const { return toQString(detail_.placeholderError()); }
QString MeetingDetailViewModel::draftMarkdown() const { return toQString(detail_.draftMarkdown()); }

void MeetingDetailViewModel::appeared() { detail_.appeared(); }
void MeetingDetailViewModel::back() { detail_.back(); }
void MeetingDetailViewModel::leave() { detail_.leave(); }

void MeetingDetailViewModel::selectTab(int tab) {
    detail_.selectTab(tab == 1 ? MeetingDetail::Tab::transcript : MeetingDetail::Tab::notes);
}

void MeetingDetailViewModel::beginRename() { detail_.beginRename(); }
void MeetingDetailViewModel::setTitleDraft(const QString& text) { detail_.setTitleDraft(text.toStdString()); }
void MeetingDetailViewModel::commitRename() { detail_.commitRename(); }
void MeetingDetailViewModel::copy() { detail_.copyActiveTab(); }
void MeetingDetailViewModel::requestDelete() { detail_.requestDelete(); }
void MeetingDetailViewModel::cancelDelete() { detail_.cancelDelete(); }
void MeetingDetailViewModel::confirmDelete() { detail_.confirmDelete(); }
void MeetingDetailViewModel::dismissError() { detail_.dismissError(); }
void MeetingDetailViewModel::requestRegenerate() { detail_.requestRegenerate(); }
void MeetingDetailViewModel::confirmRegenerate() { detail_.confirmRegenerate(); }
void MeetingDetailViewModel::cancelRegenerate() { detail_.cancelRegenerate(); }

void MeetingDetailViewModel::notesEdited(const QString& markdown) {
    // The editor already shows this text: it is not sent back to it.
    std::string text = markdown.toStdString();
    shownDraft_ = text;
    detail_.notesEdited(text);
}

} // namespace talvora
