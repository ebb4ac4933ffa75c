#include "ui/dashboard/DashboardMeetingsModel.h"

#include "Meetings/FeatureCoordinator.h"
#include "Meetings/MeetingStore.h"
#include "foundation/NotificationCenter.h"
#include "ui/dashboard/MeetingText.h"

namespace talvora {

namespace {
QString qt(const std::string& s) { return QString::fromStdString(s); }
} // namespace

// ---- The list ----

int MeetingListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant MeetingListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const DashboardMeetings::Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case MeetingIdRole: return qt(row.id.string());
    case TitleRole: return qt(row.title);
    case SnippetRole: return row.snippet ? qt(*row.snippet) : QString();
    case DateTextRole: return qt(row.dateText);
    case DurationTextRole: return qt(row.durationText);
    case StatusRole: return QString::fromLatin1(storedString(row.status));
    case StatusTextRole: return qt(DashboardMeetings::statusText(row.status));
    default: return {};
    }
}

QHash<int, QByteArray> MeetingListModel::roleNames() const {
    return {{MeetingIdRole, "meetingId"},       {TitleRole, "title"},
            {SnippetRole, "snippet"},           {DateTextRole, "dateText"},
            {DurationTextRole, "durationText"}, {StatusRole, "status"},
            {StatusTextRole, "statusText"}};
}

void MeetingListModel::setRows(std::vector<DashboardMeetings::Row> rows) {
    bool sameMeetings = rows.size() == rows_.size();
    for (size_t i = 0; sameMeetings && i < rows.size(); ++i) sameMeetings = rows[i].id == rows_[i].id;
    if (!sameMeetings) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == rows_[i]) continue;
        rows_[i] = std::move(rows[i]);
        const QModelIndex changed = index(static_cast<int>(i));
        Q_EMIT dataChanged(changed, changed);
    }
}

// ---- The page ----

DashboardMeetingsModel::DashboardMeetingsModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)),
      dates_(std::make_unique<DashboardMeetings::DateFormatter>(deps_.locale, deps_.timeZone)) {
    if (deps_.store) {
        connections_.push_back(deps_.store->observeSessions([this](const auto&) {
            reloadList();
            // The opened meeting's texts follow the store too (and it closes once the meeting is gone).
            Q_EMIT openedChanged();
        }));
    }
    if (deps_.coordinator) {
        connections_.push_back(
            deps_.coordinator->isMeetingRecording.observe([this](bool) { Q_EMIT recordChanged(); }));
        connections_.push_back(
            deps_.coordinator->isProcessingMeeting.observe([this](bool) { Q_EMIT recordChanged(); }));
    }
    reloadList();
}

DashboardMeetingsModel::~DashboardMeetingsModel() = default;

void DashboardMeetingsModel::reloadList() {
    list_.setRows(deps_.store ? DashboardMeetings::rows(deps_.store->sessions(), *dates_)
                              : std::vector<DashboardMeetings::Row>{});
    Q_EMIT listChanged();
}

QString DashboardMeetingsModel::title() const { return QString::fromUtf8(DashboardMeetings::kTitle); }
QString DashboardMeetingsModel::subtitle() const { return QString::fromUtf8(DashboardMeetings::kSubtitle); }
QString DashboardMeetingsModel::emptyTitle() const { return qt(DashboardMeetings::emptyTitle()); }
QString DashboardMeetingsModel::emptyMessage() const {
    return qt(DashboardMeetings::emptyMessage(deps_.displayName));
}
QString DashboardMeetingsModel::importLabel() const {
    return QString::fromUtf8(DashboardMeetings::kImportLabel);
}

QString DashboardMeetingsModel::storeProblem() const {
    if (!deps_.store) return {};
    if (deps_.store->saveProblem()) return qt(*deps_.store->saveProblem());
    if (deps_.store->loadProblem()) return qt(*deps_.store->loadProblem());
    return {};
}

DashboardMeetings::RecordButton DashboardMeetingsModel::button() const {
    if (!deps_.coordinator) return DashboardMeetings::recordButton(false, false);
    return DashboardMeetings::recordButton(deps_.coordinator->isProcessingMeeting(),
                                           deps_.coordinator->isMeetingRecording());
}

QString DashboardMeetingsModel::recordLabel() const { return qt(button().label); }
QString DashboardMeetingsModel::recordSymbol() const { return qt(button().symbol); }
bool DashboardMeetingsModel::recordEnabled() const { return button().enabled; }
bool DashboardMeetingsModel::recordingDot() const { return button().recordingDot; }
QString DashboardMeetingsModel::recordTooltip() const { return qt(button().tooltip); }

std::optional<MeetingSession> DashboardMeetingsModel::opened() const {
    if (!openedId_ || !deps_.store) return std::nullopt;
    return deps_.store->session(*openedId_);
}

QString DashboardMeetingsModel::openedId() const {
    auto m = opened();
    return m ? qt(m->id.string()) : QString();
}
QString DashboardMeetingsModel::openedTitle() const {
    auto m = opened();
    return m ? qt(meetingTitle(*m)) : QString();
}
QString DashboardMeetingsModel::openedSubtitle() const {
    auto m = opened();
    return m ? qt(DashboardMeetings::detailSubtitle(*m, *dates_)) : QString();
}
QString DashboardMeetingsModel::openedError() const {
    auto m = opened();
    return m && m->errorMessage ? qt(*m->errorMessage) : QString();
}
QString DashboardMeetingsModel::openedNotes() const {
    auto m = opened();
    if (!m) return {};
    // The user's own notes win over the generated ones.
    if (m->editedNotesMarkdown) return qt(*m->editedNotesMarkdown);
    return qt(meetingNotesBodyMarkdown(*m));
}
QString DashboardMeetingsModel::openedTranscript() const {
    auto m = opened();
    return m ? qt(meetingTranscriptText(*m)) : QString();
}

void DashboardMeetingsModel::appeared() {
    openedId_.reset();
    Q_EMIT openedChanged();
}

void DashboardMeetingsModel::disappeared() { openedId_.reset(); }

void DashboardMeetingsModel::open(const QString& id) {
    auto parsed = Uuid::parse(id.toStdString());
    if (!parsed || !deps_.store || !deps_.store->session(*parsed)) return;
    openedId_ = *parsed;
    Q_EMIT openedChanged();
}

void DashboardMeetingsModel::back() {
    openedId_.reset();
    Q_EMIT openedChanged();
}

void DashboardMeetingsModel::toggleRecording() {
    if (!button().enabled || !deps_.notifications) return;
    deps_.notifications->post(notifications::kTalvoraStartMeetingRecording);
}

void DashboardMeetingsModel::importAudio() {
    if (!deps_.chooseAudio || !deps_.notifications) return;
    std::optional<std::filesystem::path> file = deps_.chooseAudio();
    if (!file || file->empty()) return;
    deps_.notifications->post(notifications::kTalvoraImportMeetingAudio,
                              {{notifications::kMeetingAudioUrlKey, *file}});
}

} // namespace talvora
