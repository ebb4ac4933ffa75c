#include "ui/dashboard/DashboardHomeModel.h"
#include "ui/QtText.h"

#include "platform/StatusItem.h"

#include "app/AppState.h"
#include "history/DictationStatsStore.h"
#include "services/Activation/ActivationManager.h"
#include "ui/dashboard/DashboardPasteboard.h"

namespace talvora {

namespace {

QDateTime toQt(Date date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.secondsSince1970 * 1000.0));
}
Date fromQt(const QDateTime& date) { return Date{static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0}; }

} // namespace

// ---- The list of runs ----

DashboardHistoryModel::DashboardHistoryModel(AppState& appState, const std::string& locale,
                                             const std::string& timeZone, QObject* parent)
    : QAbstractListModel(parent), appState_(appState), audioFolder_(appState.audioStorageDirectory()),
      times_(std::make_unique<LocalizedDateFormat>(locale, timeZone, LocalizedDateFormat::ShortTime{})) {}

int DashboardHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> DashboardHistoryModel::roleNames() const {
    return {{IdRole, "runId"},
            {TimeTextRole, "timeText"},
            {TextRole, "text"},
            {IsDismissedRole, "isDismissed"},
            {SummaryRole, "summary"},
            {IsRecoveringRole, "isRecovering"},
            {RecoveryErrorRole, "recoveryError"},
            {CopiedRole, "copied"}};
}

QVariant DashboardHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const auto& entry = index_.entries()[rows_[static_cast<size_t>(index.row())]];
    const PipelineHistoryItem& item = history_[entry.historyIndex];
    switch (role) {
    case IdRole: return toQString(item.id.string());
    case TimeTextRole: return toQString(dashboardTimeText(item.timestamp, *times_));
    case TextRole: return toQString(entry.transcript);
    case IsDismissedRole: return entry.dismissed;
    case SummaryRole:
        // Read on each redraw: the recording may have gone since the list was built.
        return entry.dismissed
                   ? toQString(dismissedSummary(savedAudioDuration(audioFolder_, item.audioFileName)))
                   : QString();
    case IsRecoveringRole: return appState_.retryingItemIDs().contains(item.id);
    case RecoveryErrorRole: {
        const auto& errors = appState_.recoveryErrorsByItemID();
        auto found = errors.find(item.id);
        return found == errors.end() ? QString() : toQString(found->second);
    }
    case CopiedRole: {
        auto found = copied_.find(item.id);
        return found != copied_.end() && found->second;
    }
    default: return {};
    }
}

void DashboardHistoryModel::setHistory(std::vector<PipelineHistoryItem> history) {
    history_ = std::move(history);
    index_ = DashboardHistoryIndex(history_);
    // Copy marks of runs that went go with them.
    std::erase_if(copied_, [this](const auto& mark) {
        return std::none_of(history_.begin(), history_.end(),
                            [&mark](const PipelineHistoryItem& item) { return item.id == mark.first; });
    });
    refilter();
}

void DashboardHistoryModel::setFilter(std::optional<DashboardDayRange> range, std::string query) {
    range_ = range;
    query_ = std::move(query);
    refilter();
}

void DashboardHistoryModel::refilter() {
    const int before = count();
    beginResetModel();
    rows_ = index_.filter(range_, query_);
    endResetModel();
    if (count() != before) Q_EMIT countChanged();
}

void DashboardHistoryModel::refreshRoles(const QList<int>& roles) {
    if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(count() - 1), roles);
}

int DashboardHistoryModel::rowOf(const QString& id) const {
    for (size_t row = 0; row < rows_.size(); ++row) {
        const auto& entry = index_.entries()[rows_[row]];
        if (toQString(history_[entry.historyIndex].id.string()) == id) return static_cast<int>(row);
    }
    return -1;
}

const PipelineHistoryItem* DashboardHistoryModel::item(const QString& id) const {
    const int row = rowOf(id);
    if (row < 0) return nullptr;
    return &history_[index_.entries()[rows_[static_cast<size_t>(row)]].historyIndex];
}

void DashboardHistoryModel::setCopied(const Uuid& id, bool copied) {
    copied_[id] = copied;
    const int row = rowOf(toQString(id.string()));
    if (row >= 0) Q_EMIT dataChanged(index(row), index(row), {CopiedRole});
}

// ---- The page ----

DashboardHomeModel::DashboardHomeModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)),
      history_(services_.appState, services_.locale, services_.timeZone) {
    const Date now = services_.main.wallNow();
    customStart_ = initialCustomRangeStart(now);
    customEnd_ = now;
    AppState& appState = services_.appState;
    history_.setHistory(appState.pipelineHistory());

    connections_.push_back(appState.pipelineHistory.observe(
        [this](const std::vector<PipelineHistoryItem>& runs) { history_.setHistory(runs); }));
    connections_.push_back(appState.retryingItemIDs.observe(
        [this](const std::set<Uuid>&) { history_.refreshRoles({DashboardHistoryModel::IsRecoveringRole}); }));
    connections_.push_back(
        appState.recoveryErrorsByItemID.observe([this](const std::map<Uuid, std::string>&) {
            history_.refreshRoles({DashboardHistoryModel::RecoveryErrorRole});
        }));

    statLines_ = dashboardStatLines(services_.stats, dayRange());
    auto statistics = [this](const auto&) { refreshStatistics(); };
    connections_.push_back(services_.stats.observeStats(statistics));
    connections_.push_back(services_.stats.observeRemoteDailyWords(statistics));
    connections_.push_back(services_.stats.observeRemoteDailyDictations(statistics));

    auto microphones = [this](const auto&) { Q_EMIT microphoneChanged(); };
    connections_.push_back(appState.selectedMicrophoneID.observe(microphones));
    connections_.push_back(appState.availableMicrophones.observe(microphones));
    connections_.push_back(appState.effectiveMicrophoneName.observe(microphones));
    connections_.push_back(appState.recentlySwitchedMicrophoneName.observe(microphones));

    auto dictation = [this](bool) { Q_EMIT dictationChanged(); };
    connections_.push_back(appState.isRecording.observe(dictation));
    connections_.push_back(appState.isTranscribing.observe(dictation));
    if (services_.statusBar)
        connections_.push_back(
            services_.statusBar->statusAreaChanged.connect([this] { Q_EMIT dictationChanged(); }));
    if (services_.activation)
        connections_.push_back(
            services_.activation->signedIn.observe([this](bool) { Q_EMIT accountChanged(); }));
}

QString DashboardHomeModel::privacyText() const {
    QString text = QStringLiteral("Transcription runs on this computer and your words never leave it.");
    // Without a session nothing syncs, so nothing is said about it.
    if (services_.activation && services_.activation->signedIn())
        text += QStringLiteral(" Your account syncs these daily counts and your preferences \u2014 never "
                               "transcripts, and never your dictionary.");
    return text;
}

bool DashboardHomeModel::offersDictation() const {
    // Unknown counts as missing: the extra button does no harm where a tray turns out to be there.
    return services_.statusBar && services_.statusBar->hasStatusArea() != true;
}

QString DashboardHomeModel::dictationButtonTitle() const {
    return services_.appState.isRecording() ? QStringLiteral("Stop Dictating")
                                            : QStringLiteral("Start Dictating");
}

bool DashboardHomeModel::dictationButtonEnabled() const {
    return services_.appState.isRecording() || !services_.appState.isTranscribing();
}

void DashboardHomeModel::toggleDictation() {
    if (dictationButtonEnabled()) services_.appState.toggleRecording();
}

DashboardHomeModel::~DashboardHomeModel() { connections_.clear(); }

QString DashboardHomeModel::greeting() const {
    return toQString(dashboardGreeting(services_.fullUserName, services_.stats.stats().totalDictations > 0));
}

QStringList DashboardHomeModel::rangeLabels() const {
    QStringList labels;
    for (auto range : kAllDashboardStatsRanges) labels.append(toQString(menuLabel(range)));
    return labels;
}

int DashboardHomeModel::rangeIndex() const {
    for (size_t i = 0; i < kAllDashboardStatsRanges.size(); ++i)
        if (kAllDashboardStatsRanges[i] == range_) return static_cast<int>(i);
    return 0;
}

void DashboardHomeModel::setRangeIndex(int index) {
    if (index < 0 || index >= static_cast<int>(kAllDashboardStatsRanges.size())) return;
    const auto range = kAllDashboardStatsRanges[static_cast<size_t>(index)];
    if (range == range_) return;
    range_ = range;
    filterHistory();
    Q_EMIT rangeChanged();
    refreshStatistics();
}

QDateTime DashboardHomeModel::customStart() const { return toQt(customStart_); }
QDateTime DashboardHomeModel::customEnd() const { return toQt(customEnd_); }
QDateTime DashboardHomeModel::latestPickableDate() const { return toQt(services_.main.wallNow()); }

void DashboardHomeModel::setCustomStart(const QDateTime& date) {
    // Days after the present moment cannot be picked.
    const Date picked = std::min(fromQt(date), services_.main.wallNow());
    if (picked == customStart_) return;
    customStart_ = picked;
    filterHistory();
    Q_EMIT rangeChanged();
    refreshStatistics();
}

void DashboardHomeModel::setCustomEnd(const QDateTime& date) {
    const Date picked = std::min(fromQt(date), services_.main.wallNow());
    if (picked == customEnd_) return;
    customEnd_ = picked;
    filterHistory();
    Q_EMIT rangeChanged();
    refreshStatistics();
}

std::optional<DashboardDayRange> DashboardHomeModel::dayRange() const {
    return dashboardDayRange(range_, services_.main.wallNow(), customStart_, customEnd_);
}

void DashboardHomeModel::refreshStatistics() {
    statLines_ = dashboardStatLines(services_.stats, dayRange());
    Q_EMIT statisticsChanged();
}

QString DashboardHomeModel::wordsText() const { return toQString(statLines_.words); }
QString DashboardHomeModel::dictationsText() const { return toQString(statLines_.dictations); }
int DashboardHomeModel::currentStreak() const { return static_cast<int>(statLines_.currentStreak); }
QString DashboardHomeModel::currentStreakLabel() const {
    return toQString(streakLabel(statLines_.currentStreak));
}
int DashboardHomeModel::longestStreak() const { return static_cast<int>(statLines_.longestStreak); }

QStringList DashboardHomeModel::microphoneLabels() const {
    QStringList labels;
    for (const auto& entry : dashboardMicrophoneEntries(services_.appState.availableMicrophones()))
        labels.append(toQString(entry.label));
    return labels;
}

int DashboardHomeModel::microphoneIndex() const {
    const std::string selection = dashboardMicrophoneSelection(services_.appState.selectedMicrophoneID());
    const auto entries = dashboardMicrophoneEntries(services_.appState.availableMicrophones());
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].value == selection) return static_cast<int>(i);
    return -1;
}

QString DashboardHomeModel::microphoneText() const {
    const int index = microphoneIndex();
    if (index >= 0) return microphoneLabels().at(index);
    // The stored device is gone: the button names nothing from the menu, so say what was chosen.
    return toQString(services_.appState.selectedMicrophoneID());
}

bool DashboardHomeModel::microphoneUnplugged() const {
    return services_.appState.selectedMicrophoneIsUnavailable();
}

QString DashboardHomeModel::microphoneCaption() const {
    const AppState& appState = services_.appState;
    return toQString(dashboardMicrophoneCaption(
                         appState.selectedMicrophoneID(), appState.selectedMicrophoneIsUnavailable(),
                         appState.recentlySwitchedMicrophoneName(), appState.effectiveMicrophoneName())
                         .value_or(std::string()));
}

void DashboardHomeModel::setQuery(const QString& query) {
    std::string text = query.toStdString();
    if (text == query_) return;
    query_ = std::move(text);
    filterHistory();
    Q_EMIT queryChanged();
}

void DashboardHomeModel::filterHistory() { history_.setFilter(dayRange(), query_); }

void DashboardHomeModel::appeared() {
    // The page starts afresh each time it is shown: all time, no search, the last seven days ready.
    const Date now = services_.main.wallNow();
    range_ = DashboardStatsRange::allTime;
    customStart_ = initialCustomRangeStart(now);
    customEnd_ = now;
    query_.clear();
    filterHistory();
    Q_EMIT rangeChanged();
    Q_EMIT queryChanged();
    refreshStatistics();
    services_.appState.refreshAvailableMicrophones();
}

void DashboardHomeModel::disappeared() {}

void DashboardHomeModel::selectMicrophone(int index) {
    const auto entries = dashboardMicrophoneEntries(services_.appState.availableMicrophones());
    if (index < 0 || index >= static_cast<int>(entries.size())) return;
    services_.appState.selectedMicrophoneID.set(entries[static_cast<size_t>(index)].value);
    services_.appState.recentlySwitchedMicrophoneName.set(std::nullopt);
}

void DashboardHomeModel::copy(const QString& id) {
    const PipelineHistoryItem* item = history_.item(id);
    if (!item) return;
    dashboardCopyToPasteboard(services_.pasteboard, dashboardTranscript(*item));
    const Uuid runId = item->id;
    history_.setCopied(runId, true);
    // Every copy schedules its own reset, which only ever clears the mark.
    services_.main.after(kCopiedDuration,
                         lifetime_.guard([this, runId] { history_.setCopied(runId, false); }));
}

void DashboardHomeModel::recover(const QString& id) {
    const PipelineHistoryItem* item = history_.item(id);
    if (!item) return;
    // A copy: the controller may publish a new history while it looks at the run.
    const PipelineHistoryItem run = *item;
    services_.appState.recoverDismissedDictation(run);
}

} // namespace talvora
