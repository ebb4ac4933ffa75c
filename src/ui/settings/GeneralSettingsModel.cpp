#include "ui/settings/GeneralSettingsModel.h"
#include "ui/QtText.h"

#include "app/AppState.h"
#include "platform/OnDeviceLanguageModel.h"
#include "ui/settings/AboutInfo.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace talvora {

GeneralSettingsModel::GeneralSettingsModel(QString displayName, AppState& appState, Scheduler& main,
                                           UpdatesCardService* updater, OnDeviceLanguageModel* languageModel,
                                           Signal<>* modelChanged, QObject* parent)
    : QObject(parent), displayName_(std::move(displayName)), appState_(appState), main_(main),
      updater_(updater), languageModel_(languageModel) {
    if (modelChanged)
        connections_.push_back(modelChanged->connect([this] { Q_EMIT languageModelChanged(); }));
    connections_.push_back(appState_.launchAtLogin.observe([this](bool) { Q_EMIT appChanged(); }));
    connections_.push_back(appState_.hideMenuBarIcon.observe([this](bool) { Q_EMIT appChanged(); }));
    connections_.push_back(appState_.pipelineHistory.observe(
        [this](const std::vector<PipelineHistoryItem>&) { Q_EMIT historyChanged(); }));
    if (updater_) connections_.push_back(updater_->observe([this] { Q_EMIT updatesChanged(); }));
}

GeneralSettingsModel::~GeneralSettingsModel() = default;

QString GeneralSettingsModel::versionText() const {
    return "v" + toQString(AboutInfo::appVersion(appState_.bundle()));
}

QString GeneralSettingsModel::descriptionText() const {
    // A model that is here, or on its way, is warmed up with each dictation; none at all is said plainly.
    const bool hasModel = languageModel_ && (languageModel_->availability().isAvailable ||
                                             languageModel_->availability().reason !=
                                                 LanguageModelUnavailableReason::DeviceNotEligible);
    if (!hasModel)
        return "The speech engine transcribes while you talk, and the instant Basic pass tidies the result. "
               "For Smart Cleanup, choose and download a language model in Settings \u25B8 Voice & Cleanup. "
               "Your voice and words stay on this computer either way.";
    return "The speech engine transcribes while you talk. " + displayName_ +
           " prewarms the on-device language model alongside it, then gives Smart Cleanup a brief moment to "
           "tidy the result. If the language model is unavailable or slow, the instant Basic pass quietly "
           "takes over. Your voice and words stay on this computer either way.";
}

QString GeneralSettingsModel::hideIconText() const {
    return "Hides " + displayName_ +
           " from the system tray completely, including while it records \u2014 the recording overlay still "
           "shows that. Your shortcuts keep working. To bring the icon back, start " +
           displayName_ + " again (that opens Settings), then turn this off in Settings \u2192 General.";
}

bool GeneralSettingsModel::launchAtLogin() const { return appState_.launchAtLogin(); }
void GeneralSettingsModel::setLaunchAtLogin(bool enabled) {
    if (enabled != appState_.launchAtLogin()) appState_.launchAtLogin.set(enabled);
}
bool GeneralSettingsModel::loginItemNeedsApproval() const {
    return appState_.launchAtLoginRequiresApproval();
}
bool GeneralSettingsModel::hideMenuBarIcon() const { return appState_.hideMenuBarIcon(); }
void GeneralSettingsModel::setHideMenuBarIcon(bool hidden) {
    if (hidden != appState_.hideMenuBarIcon()) appState_.hideMenuBarIcon.set(hidden);
}

// ---- Updates ----

std::optional<UpdatesCardService::State> GeneralSettingsModel::updaterState() const {
    if (!updater_) return std::nullopt;
    return updater_->state();
}

bool GeneralSettingsModel::autoCheckEnabled() const {
    auto state = updaterState();
    return state ? state->autoCheckEnabled : true;
}
void GeneralSettingsModel::setAutoCheckEnabled(bool enabled) {
    if (updater_ && enabled != autoCheckEnabled()) updater_->setAutoCheckEnabled(enabled);
}
bool GeneralSettingsModel::isChecking() const {
    auto state = updaterState();
    return state && state->isChecking;
}
bool GeneralSettingsModel::checkEnabled() const {
    auto state = updaterState();
    return state && updates_card::checkButtonEnabled(*state);
}
QString GeneralSettingsModel::lastCheckText() const {
    auto state = updaterState();
    if (!state || !state->lastCheckDate) return {};
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround(state->lastCheckDate->secondsSince1970 * 1000.0)));
    const QLocale locale;
    return "Last checked: " + locale.toString(when.date(), QLocale::ShortFormat) + ", " +
           locale.toString(when.time(), QLocale::ShortFormat);
}
bool GeneralSettingsModel::updatePanelVisible() const {
    auto state = updaterState();
    return state && state->updateAvailable;
}
QString GeneralSettingsModel::updatePhase() const {
    auto state = updaterState();
    switch (state ? state->phase : UpdatesCardService::Phase::idle) {
    case UpdatesCardService::Phase::idle: return "idle";
    case UpdatesCardService::Phase::downloading: return "downloading";
    case UpdatesCardService::Phase::installing: return "installing";
    case UpdatesCardService::Phase::readyToRelaunch: return "readyToRelaunch";
    case UpdatesCardService::Phase::error: return "error";
    }
    return "idle";
}
QString GeneralSettingsModel::availabilityTitle() const {
    auto state = updaterState();
    return toQString(updates_card::availabilityTitle(displayName_.toStdString(),
                                                     state ? state->latestReleaseVersion : ""));
}
double GeneralSettingsModel::downloadProgress() const {
    auto state = updaterState();
    return state && state->downloadProgress ? *state->downloadProgress : 0.0;
}
QString GeneralSettingsModel::percentText() const {
    auto state = updaterState();
    return state ? toQString(updates_card::percentText(state->downloadProgress).value_or("")) : QString();
}
QString GeneralSettingsModel::updateErrorText() const {
    auto state = updaterState();
    return state && state->phase == UpdatesCardService::Phase::error ? toQString(state->errorMessage)
                                                                     : QString();
}
void GeneralSettingsModel::checkForUpdates() {
    if (checkEnabled()) updater_->checkForUpdates();
}
void GeneralSettingsModel::whatsNew() {
    if (updater_) updates_card::whatsNew(*updater_);
}
void GeneralSettingsModel::install() {
    if (updater_) updates_card::install(*updater_);
}
void GeneralSettingsModel::cancelDownload() {
    if (updater_) updater_->cancelDownload();
}
void GeneralSettingsModel::retry() {
    if (updater_) updates_card::retry(*updater_);
}

// ---- Transcription history ----

QStringList GeneralSettingsModel::rangeLabels() const {
    QStringList labels;
    for (auto range : kAllPipelineHistoryDeletionRanges)
        labels << toQString(history_card::pickerLabel(range));
    return labels;
}

void GeneralSettingsModel::setDeletionRange(int index) {
    if (index < 0 || index >= static_cast<int>(kAllPipelineHistoryDeletionRanges.size())) return;
    const auto range = kAllPipelineHistoryDeletionRanges[static_cast<size_t>(index)];
    if (range == deletionRange_) return;
    deletionRange_ = range;
    Q_EMIT historyChanged();
}

std::vector<Uuid> GeneralSettingsModel::matchingHistoryIDs() const {
    return history_card::matchingHistoryIDs(appState_.pipelineHistory(), deletionRange_, main_.wallNow());
}

QString GeneralSettingsModel::historySummary() const {
    return toQString(
        history_card::historyCountSummary(appState_.pipelineHistory().size(), matchingHistoryIDs().size()));
}

QString GeneralSettingsModel::confirmationTitle() const {
    return pending_ ? toQString(history_card::confirmationTitle(*pending_)) : QString();
}

void GeneralSettingsModel::requestDeletion() {
    auto ids = matchingHistoryIDs();
    if (ids.empty()) return;
    pending_ = PendingHistoryDeletion{deletionRange_, std::move(ids)};
    Q_EMIT pendingChanged();
}

void GeneralSettingsModel::confirmDeletion() {
    if (!pending_) return;
    const PendingHistoryDeletion pending = std::move(*pending_);
    pending_.reset();
    Q_EMIT pendingChanged();
    history_card::deleteHistory(pending, [this](const Uuid& id) { appState_.deleteHistoryEntry(id); });
}

void GeneralSettingsModel::cancelDeletion() {
    if (!pending_) return;
    pending_.reset();
    Q_EMIT pendingChanged();
}

void GeneralSettingsModel::appeared() {
    deletionRange_ = PipelineHistoryDeletionRange::everything;
    pending_.reset();
    appState_.refreshLaunchAtLoginStatus();
    Q_EMIT appChanged();
    Q_EMIT historyChanged();
    Q_EMIT pendingChanged();
}

void GeneralSettingsModel::disappeared() {
    if (pending_) {
        pending_.reset();
        Q_EMIT pendingChanged();
    }
}

} // namespace talvora
