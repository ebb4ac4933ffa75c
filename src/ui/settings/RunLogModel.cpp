#include "ui/settings/RunLogModel.h"
#include "ui/QtText.h"

#include "app/AppState.h"
#include "history/SavedAudioFileName.h"
#include "history/ScreenshotImage.h"
#include "platform/AudioFilePlayer.h"
#include "platform/Pasteboard.h"
#include "ui/settings/AudioPlayerModel.h"
#include "ui/settings/RunLogEntry.h"

#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QQmlEngine>

#include <algorithm>

namespace talvora {

namespace {

// The run's time in the user's locale: the numeric date and the time with seconds.
QString timestampText(Date timestamp) {
    const QDateTime moment =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(timestamp.secondsSince1970 * 1000.0));
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(QLatin1Char('s'))) {
        const qsizetype minutes = timeFormat.lastIndexOf(QLatin1String("mm"));
        if (minutes >= 0) timeFormat.insert(minutes + 2, QLatin1String(":ss"));
    }
    return locale.toString(moment.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(moment.time(), timeFormat);
}

QString recoveryActionName(RunLogRecoveryAction action) {
    switch (action) {
    case RunLogRecoveryAction::retry: return QStringLiteral("retry");
    case RunLogRecoveryAction::recover: return QStringLiteral("recover");
    case RunLogRecoveryAction::none: break;
    }
    return QStringLiteral("none");
}

} // namespace

RunLogModel::RunLogModel(Services services, QObject* parent)
    : QAbstractListModel(parent), services_(std::move(services)) {
    AppState& appState = services_.appState;
    rows_ = appState.pipelineHistory();
    connections_.push_back(appState.pipelineHistory.observe(
        [this](const std::vector<PipelineHistoryItem>& history) { syncRows(history); }));
    connections_.push_back(appState.retryingItemIDs.observe([this](const std::set<Uuid>&) {
        if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(count() - 1), {IsRetryingRole});
    }));
}

RunLogModel::~RunLogModel() {
    connections_.clear();
    playerSlot_->stopAll();
}

int RunLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QHash<int, QByteArray> RunLogModel::roleNames() const {
    return {{IdRole, "runId"},
            {TimestampTextRole, "timestampText"},
            {HeaderTextRole, "headerText"},
            {IsFailedRole, "isFailed"},
            {RecoveryActionRole, "recoveryAction"},
            {RecoveryTooltipRole, "recoveryTooltip"},
            {IsRetryingRole, "isRetrying"},
            {CanCopyRole, "canCopy"},
            {CopiedRole, "copied"},
            {CopiedRawRole, "copiedRaw"},
            {CopiedCleanedRole, "copiedCleaned"},
            {ExpandedRole, "expanded"},
            {ShowContextPromptRole, "showContextPrompt"},
            {ShowPostProcessingPromptRole, "showPostProcessingPrompt"},
            {HasAudioRole, "hasAudio"},
            {HasVocabularyRole, "hasVocabulary"},
            {VocabularyTermsRole, "vocabularyTerms"},
            {ScreenshotUrlRole, "screenshotUrl"},
            {ContextPromptRole, "contextPrompt"},
            {ContextSummaryRole, "contextSummary"},
            {RawTranscriptRole, "rawTranscript"},
            {PostProcessedTranscriptRole, "postProcessedTranscript"},
            {PostProcessingStatusRole, "postProcessingStatus"},
            {PostProcessingPromptRole, "postProcessingPrompt"}};
}

QVariant RunLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const PipelineHistoryItem& item = rows_[static_cast<size_t>(index.row())];
    const CardState* card = findCardState(item.id);
    auto flag = [card](std::unique_ptr<CopyFeedback> CardState::*feedback) {
        return card && card->*feedback && (card->*feedback)->isActive();
    };
    switch (role) {
    case IdRole: return toQString(item.id.string());
    case TimestampTextRole: return timestampText(item.timestamp);
    case HeaderTextRole: return toQString(runLogHeaderText(item));
    case IsFailedRole: return runLogRunKind(item.postProcessingStatus) == RunLogRunKind::failed;
    case RecoveryActionRole: return recoveryActionName(runLogRecoveryAction(item));
    case RecoveryTooltipRole:
        return toQString(std::string(runLogRecoveryTooltip(runLogRecoveryAction(item))));
    case IsRetryingRole: return services_.appState.retryingItemIDs().contains(item.id);
    case CanCopyRole: return !runLogCopyText(item).empty();
    case CopiedRole: return flag(&CardState::copied);
    case CopiedRawRole: return flag(&CardState::copiedRaw);
    case CopiedCleanedRole: return flag(&CardState::copiedCleaned);
    case ExpandedRole: return card && card->expanded;
    case ShowContextPromptRole: return card && card->showContextPrompt;
    case ShowPostProcessingPromptRole: return card && card->showPostProcessingPrompt;
    case HasAudioRole: return item.audioFileName.has_value();
    case HasVocabularyRole: return !item.customVocabulary.empty();
    case VocabularyTermsRole: {
        QStringList terms;
        for (const auto& term : parseVocabulary(item.customVocabulary)) terms.append(toQString(term));
        return terms;
    }
    case ScreenshotUrlRole:
        if (item.contextScreenshotDataURL && imageFromDataURL(*item.contextScreenshotDataURL))
            return QStringLiteral("image://runlog/") + toQString(item.id.string());
        return QString();
    case ContextPromptRole: return toQString(item.contextPrompt.value_or(std::string()));
    case ContextSummaryRole: return toQString(item.contextSummary);
    case RawTranscriptRole: return toQString(item.rawTranscript);
    case PostProcessedTranscriptRole: return toQString(item.postProcessedTranscript);
    case PostProcessingStatusRole: return toQString(item.postProcessingStatus);
    case PostProcessingPromptRole: return toQString(item.postProcessingPrompt.value_or(std::string()));
    default: return {};
    }
}

QString RunLogModel::caption() const { return toQString(runLogCaption(AppState::maxPipelineHistoryCount)); }

void RunLogModel::syncRows(const std::vector<PipelineHistoryItem>& next) {
    const int before = count();
    auto inNext = [&next](const Uuid& id) {
        return std::any_of(next.begin(), next.end(), [&id](const auto& item) { return item.id == id; });
    };
    // Runs that went: their cards go with their state.
    for (int row = count() - 1; row >= 0; --row) {
        const Uuid id = rows_[static_cast<size_t>(row)].id;
        if (inNext(id)) continue;
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        cards_.erase(id);
        endRemoveRows();
    }
    // What is left is a part of the new list; bring it in order, insert new runs, refresh the rest.
    for (size_t target = 0; target < next.size(); ++target) {
        const auto& item = next[target];
        const int row = static_cast<int>(target);
        if (target < rows_.size() && rows_[target].id == item.id) {
            if (!(rows_[target] == item)) {
                rows_[target] = item;
                Q_EMIT dataChanged(index(row), index(row));
            }
            continue;
        }
        auto found = std::find_if(rows_.begin() + static_cast<std::ptrdiff_t>(target), rows_.end(),
                                  [&item](const auto& r) { return r.id == item.id; });
        if (found != rows_.end()) {
            const int from = static_cast<int>(found - rows_.begin());
            beginMoveRows({}, from, from, {}, row);
            PipelineHistoryItem moved = std::move(*found);
            rows_.erase(found);
            rows_.insert(rows_.begin() + row, std::move(moved));
            endMoveRows();
            rows_[target] = item;
            Q_EMIT dataChanged(index(row), index(row));
            continue;
        }
        beginInsertRows({}, row, row);
        rows_.insert(rows_.begin() + row, item);
        endInsertRows();
    }
    if (count() != before) Q_EMIT countChanged();
}

int RunLogModel::rowOf(const QString& id) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (toQString(rows_[i].id.string()) == id) return static_cast<int>(i);
    return -1;
}

const PipelineHistoryItem* RunLogModel::itemOf(const QString& id) const {
    const int row = rowOf(id);
    return row < 0 ? nullptr : &rows_[static_cast<size_t>(row)];
}

RunLogModel::CardState& RunLogModel::cardState(const Uuid& id) { return cards_[id]; }

const RunLogModel::CardState* RunLogModel::findCardState(const Uuid& id) const {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : &it->second;
}

void RunLogModel::rowChanged(const Uuid& id, const QList<int>& roles) {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id != id) continue;
        const int row = static_cast<int>(i);
        Q_EMIT dataChanged(index(row), index(row), roles);
        return;
    }
}

void RunLogModel::appeared() {
    playerSlot_->stopAll();
    cards_.clear();
    if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(count() - 1));
}

void RunLogModel::disappeared() { playerSlot_->stopAll(); }

void RunLogModel::toggleExpanded(const QString& id) {
    const auto* item = itemOf(id);
    if (!item) return;
    auto& card = cardState(item->id);
    card.expanded = !card.expanded;
    rowChanged(item->id, {ExpandedRole});
}

void RunLogModel::toggleContextPrompt(const QString& id) {
    const auto* item = itemOf(id);
    if (!item) return;
    auto& card = cardState(item->id);
    card.showContextPrompt = !card.showContextPrompt;
    rowChanged(item->id, {ShowContextPromptRole});
}

void RunLogModel::togglePostProcessingPrompt(const QString& id) {
    const auto* item = itemOf(id);
    if (!item) return;
    auto& card = cardState(item->id);
    card.showPostProcessingPrompt = !card.showPostProcessingPrompt;
    rowChanged(item->id, {ShowPostProcessingPromptRole});
}

void RunLogModel::performRecovery(const QString& id) {
    const auto* found = itemOf(id);
    if (!found || services_.appState.retryingItemIDs().contains(found->id)) return;
    // A copy: the controller may reload the list while it works.
    const PipelineHistoryItem item = *found;
    switch (runLogRecoveryAction(item)) {
    case RunLogRecoveryAction::retry: services_.appState.retryTranscription(item); break;
    case RunLogRecoveryAction::recover: services_.appState.recoverDismissedDictation(item); break;
    case RunLogRecoveryAction::none: break;
    }
}

void RunLogModel::exportRun(const QString& id) {
    const auto* found = itemOf(id);
    if (!found || !services_.chooseExportDestination) return;
    const PipelineHistoryItem item = *found;
    auto destination = services_.chooseExportDestination(TestCaseExporter::savePanelRequest(item));
    if (!destination) return;
    auto audioDirectory = services_.appState.audioStorageDirectory().value_or(std::filesystem::path());
    TestCaseExporter::Environment environment{services_.temporaryDirectory.empty()
                                                  ? std::filesystem::temp_directory_path()
                                                  : services_.temporaryDirectory,
                                              [&main = services_.main] { return main.wallNow(); }};
    if (!exportQueue_) exportQueue_ = std::make_unique<SerialQueue>("run-log.export");
    TestCaseExporter::exportInBackground(item, audioDirectory, *destination, std::move(environment),
                                         *exportQueue_, services_.main, services_.alerts);
}

void RunLogModel::copy(const QString& id, const std::string& text,
                       std::unique_ptr<CopyFeedback> CardState::*feedback, int role) {
    if (text.empty()) return;
    const auto* item = itemOf(id);
    if (!item) return;
    services_.pasteboard.clearContents();
    services_.pasteboard.writeString(text, {});
    auto& card = cardState(item->id);
    if (!(card.*feedback))
        card.*feedback = std::make_unique<CopyFeedback>(
            services_.main, [this, runId = item->id, role] { rowChanged(runId, {role}); });
    (card.*feedback)->copied();
}

void RunLogModel::copyTranscript(const QString& id) {
    if (const auto* item = itemOf(id)) copy(id, runLogCopyText(*item), &CardState::copied, CopiedRole);
}

void RunLogModel::copyRawTranscript(const QString& id) {
    if (const auto* item = itemOf(id)) copy(id, item->rawTranscript, &CardState::copiedRaw, CopiedRawRole);
}

void RunLogModel::copyCleanedTranscript(const QString& id) {
    if (const auto* item = itemOf(id))
        copy(id, item->postProcessedTranscript, &CardState::copiedCleaned, CopiedCleanedRole);
}

void RunLogModel::deleteRun(const QString& id) {
    const auto* item = itemOf(id);
    if (!item) return;
    const Uuid runId = item->id;
    services_.appState.deleteHistoryEntry(runId);
}

void RunLogModel::clearHistory() {
    playerSlot_->stopAll();
    services_.appState.clearPipelineHistory();
}

QObject* RunLogModel::makePlayer(const QString& id) {
    const auto* item = itemOf(id);
    std::optional<std::filesystem::path> file;
    if (item && item->audioFileName)
        if (auto folder = services_.appState.audioStorageDirectory())
            file = SavedAudioFileName::path(*folder, *item->audioFileName);
    auto* player = new AudioPlayerModel(services_.audioPlayer, services_.main, playerSlot_, std::move(file));
    QQmlEngine::setObjectOwnership(player, QQmlEngine::JavaScriptOwnership);
    return player;
}

QImage RunLogModel::screenshot(const QString& id) const {
    const auto* item = itemOf(id);
    if (!item || !item->contextScreenshotDataURL) return {};
    auto image = imageFromDataURL(*item->contextScreenshotDataURL);
    if (!image) return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(image->bytes.data()),
                            static_cast<int>(image->bytes.size()));
}

} // namespace talvora
