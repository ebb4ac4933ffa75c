#include "ui/dashboard/DashboardMeetingsModel.h"
#include "ui/QtText.h"

#include "Meetings/FeatureCoordinator.h"
#include "Meetings/MeetingProcessingPipeline.h"
#include "Meetings/MeetingStore.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SerialQueue.h"
#include "platform/AudioFilePlayer.h"
#include "ui/dashboard/MeetingDetailViewModel.h"

#include <QCoreApplication>

namespace talvora {

namespace {

// Stands in where the application gave no players: nothing can be played.
class SilentAudioFilePlayer final : public AudioFilePlayer {
public:
    std::optional<double> duration(const std::filesystem::path&) override { return std::nullopt; }
    using AudioFilePlayer::play;
    std::unique_ptr<AudioPlayback> play(const std::filesystem::path&, double,
                                        std::function<void()>) override {
        return nullptr;
    }
};
} // namespace

// ---- The list ----

int MeetingListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant MeetingListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const DashboardMeetings::Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case MeetingIdRole: return toQString(row.id.string());
    case TitleRole: return toQString(row.title);
    case SnippetRole: return row.snippet ? toQString(*row.snippet) : QString();
    case DateTextRole: return toQString(row.dateText);
    case DurationTextRole: return toQString(row.durationText);
    case StatusRole: return QString::fromLatin1(storedString(row.status));
    case StatusTextRole: return toQString(DashboardMeetings::statusText(row.status));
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
        connections_.push_back(deps_.store->observeSessions([this](const auto&) { reloadList(); }));
    }
    if (deps_.coordinator) {
        connections_.push_back(
            deps_.coordinator->isMeetingRecording.observe([this](bool) { Q_EMIT recordChanged(); }));
        connections_.push_back(
            deps_.coordinator->isProcessingMeeting.observe([this](bool) { Q_EMIT recordChanged(); }));
    }
    reloadList();
    // The application quitting stores the opened meeting's last edits.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { closeDetail(); });
}

DashboardMeetingsModel::~DashboardMeetingsModel() {
    // The screens (the open one and those closed but not yet deleted) use the players and the queue
    // held here: they go first. Each stores its last edits on the way.
    detail_ = nullptr;
    for (auto* screen : findChildren<MeetingDetailViewModel*>(Qt::FindDirectChildrenOnly)) delete screen;
}

void DashboardMeetingsModel::reloadList() {
    list_.setRows(deps_.store ? DashboardMeetings::rows(deps_.store->sessions(), *dates_)
                              : std::vector<DashboardMeetings::Row>{});
    Q_EMIT listChanged();
}

QString DashboardMeetingsModel::title() const { return QString::fromUtf8(DashboardMeetings::kTitle); }
QString DashboardMeetingsModel::subtitle() const { return QString::fromUtf8(DashboardMeetings::kSubtitle); }
QString DashboardMeetingsModel::emptyTitle() const { return toQString(DashboardMeetings::emptyTitle()); }
QString DashboardMeetingsModel::emptyMessage() const {
    return toQString(DashboardMeetings::emptyMessage(deps_.displayName));
}
QString DashboardMeetingsModel::importLabel() const {
    return QString::fromUtf8(DashboardMeetings::kImportLabel);
}

QString DashboardMeetingsModel::storeProblem() const {
    if (!deps_.store) return {};
    if (deps_.store->saveProblem()) return toQString(*deps_.store->saveProblem());
    if (deps_.store->loadProblem()) return toQString(*deps_.store->loadProblem());
    return {};
}

DashboardMeetings::RecordButton DashboardMeetingsModel::button() const {
    if (!deps_.coordinator) return DashboardMeetings::recordButton(false, false);
    return DashboardMeetings::recordButton(deps_.coordinator->isProcessingMeeting(),
                                           deps_.coordinator->isMeetingRecording());
}

QString DashboardMeetingsModel::recordLabel() const { return toQString(button().label); }
QString DashboardMeetingsModel::recordSymbol() const { return toQString(button().symbol); }
bool DashboardMeetingsModel::recordEnabled() const { return button().enabled; }
bool DashboardMeetingsModel::recordingDot() const { return button().recordingDot; }
QString DashboardMeetingsModel::recordTooltip() const { return toQString(button().tooltip); }

QObject* DashboardMeetingsModel::detail() const { return detail_; }

void DashboardMeetingsModel::appeared() { closeDetail(); }

void DashboardMeetingsModel::disappeared() { closeDetail(); }

void DashboardMeetingsModel::open(const QString& id) {
    auto parsed = Uuid::parse(id.toStdString());
    if (!parsed || !deps_.store || !deps_.store->session(*parsed) || !deps_.main || !deps_.pasteboard) return;
    closeDetail();
    if ((!deps_.micPlayer || !deps_.systemPlayer) && !silentPlayer_)
        silentPlayer_ = std::make_unique<SilentAudioFilePlayer>();
    if (!deps_.waveformQueue && !ownWaveformQueue_)
        ownWaveformQueue_ = std::make_unique<SerialQueue>("dashboard.meeting-waveform");
    MeetingDetail::Regenerate regenerate;
    if (MeetingProcessingPipeline* pipeline = deps_.pipeline) {
        regenerate = [pipeline](const Uuid& which, MeetingStore& store,
                                std::function<void(Result<void, Error>)> done) {
            pipeline->regenerateNotes(which, store, std::move(done));
        };
    }
    detail_ = new MeetingDetailViewModel(
        *parsed,
        {*deps_.store, *deps_.main, *deps_.pasteboard, deps_.micPlayer ? *deps_.micPlayer : *silentPlayer_,
         deps_.systemPlayer ? *deps_.systemPlayer : *silentPlayer_,
         deps_.waveformQueue ? *deps_.waveformQueue : *ownWaveformQueue_, std::move(regenerate),
         // Called from within the screen's own actions: it is dropped once they have returned.
         [this] { closeDetail(); }, deps_.locale, deps_.timeZone, deps_.languageModel,
         deps_.languageModelChanged},
        this);
    detail_->appeared();
    Q_EMIT openedChanged();
}

void DashboardMeetingsModel::back() {
    if (detail_) detail_->back();
}

void DashboardMeetingsModel::closeDetail() {
    MeetingDetailViewModel* closing = std::exchange(detail_, nullptr);
    if (!closing) return;
    closing->leave();
    Q_EMIT openedChanged();
    closing->deleteLater();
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
