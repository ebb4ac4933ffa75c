#include "ui/settings/MeetingsSettingsModel.h"

#include "app/AppState.h"
#include "foundation/SettingsStore.h"
#include "ui/settings/MeetingsSettings.h"
#include "ui/settings/OverlaySoundSettings.h"

#include <QMetaObject>

namespace talvora {

namespace {
QStringList toQt(const std::vector<std::string>& list) {
    QStringList result;
    for (const std::string& item : list) result.append(QString::fromStdString(item));
    return result;
}
} // namespace

MeetingsSettingsModel::MeetingsSettingsModel(QString displayName, AppState& appState, SettingsStore& defaults,
                                             QObject* parent)
    : QObject(parent), displayName_(std::move(displayName)), appState_(appState), defaults_(defaults) {
    for (const char* key : {MeetingsSettings::kDetectionEnabledKey, MeetingsSettings::kPromptOnOpenKey,
                            MeetingsSettings::kAudioScopeKey})
        connections_.push_back(defaults_.observe(key, [this](const std::string&) { redraw(); }));
    connections_.push_back(appState_.alertSoundsEnabled.observe([this](bool) { redraw(); }));
    connections_.push_back(appState_.meetingStartSoundName.observe([this](const std::string&) { redraw(); }));
    connections_.push_back(appState_.meetingStopSoundName.observe([this](const std::string&) { redraw(); }));
}

MeetingsSettingsModel::~MeetingsSettingsModel() = default;

void MeetingsSettingsModel::redraw() {
    // The store reports on the thread that wrote; the page redraws on its own.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT changed(); });
}

bool MeetingsSettingsModel::detectionEnabled() const { return MeetingsSettings::detectionEnabled(defaults_); }

void MeetingsSettingsModel::setDetectionEnabled(bool enabled) {
    defaults_.set(MeetingsSettings::kDetectionEnabledKey, Value(enabled));
}

bool MeetingsSettingsModel::promptOnOpen() const { return MeetingsSettings::promptOnOpen(defaults_); }

void MeetingsSettingsModel::setPromptOnOpen(bool enabled) {
    // The switch is dimmed and out of reach while detection is off; its value stays as it was.
    if (!detectionEnabled()) return;
    defaults_.set(MeetingsSettings::kPromptOnOpenKey, Value(enabled));
}

QString MeetingsSettingsModel::audioScope() const {
    return QString::fromStdString(MeetingsSettings::audioScope(defaults_));
}

int MeetingsSettingsModel::audioScopeIndex() const {
    const auto stored = MeetingsSettings::scope(MeetingsSettings::audioScope(defaults_));
    if (!stored) return -1;
    for (size_t i = 0; i < MeetingsSettings::kScopes.size(); ++i)
        if (MeetingsSettings::kScopes[i] == *stored) return static_cast<int>(i);
    return -1;
}

void MeetingsSettingsModel::setAudioScopeIndex(int index) {
    if (index < 0 || index >= static_cast<int>(MeetingsSettings::kScopes.size())) return;
    defaults_.set(MeetingsSettings::kAudioScopeKey,
                  Value(MeetingsSettings::rawValue(MeetingsSettings::kScopes[static_cast<size_t>(index)])));
}

QStringList MeetingsSettingsModel::audioScopeTitles() const {
    QStringList titles;
    for (SystemAudioScope scope : MeetingsSettings::kScopes)
        titles.append(QString::fromStdString(MeetingsSettings::title(scope)));
    return titles;
}

QString MeetingsSettingsModel::audioScopeDescription() const {
    return QString::fromStdString(
        MeetingsSettings::description(MeetingsSettings::audioScope(defaults_), displayName_.toStdString()));
}

bool MeetingsSettingsModel::alertSoundsEnabled() const { return appState_.alertSoundsEnabled(); }

QString MeetingsSettingsModel::soundsHelp() const {
    return QString::fromStdString(MeetingsSettings::soundsHelp(alertSoundsEnabled()));
}

QString MeetingsSettingsModel::startSound() const {
    return QString::fromStdString(appState_.meetingStartSoundName());
}

void MeetingsSettingsModel::setStartSound(const QString& name) {
    if (name.isEmpty() || !alertSoundsEnabled()) return;
    appState_.meetingStartSoundName.set(name.toStdString());
}

QString MeetingsSettingsModel::stopSound() const {
    return QString::fromStdString(appState_.meetingStopSoundName());
}

void MeetingsSettingsModel::setStopSound(const QString& name) {
    if (name.isEmpty() || !alertSoundsEnabled()) return;
    appState_.meetingStopSoundName.set(name.toStdString());
}

QStringList MeetingsSettingsModel::startSoundOptions() const {
    return toQt(SoundPicker::options(appState_.meetingStartSoundName()));
}

QStringList MeetingsSettingsModel::stopSoundOptions() const {
    return toQt(SoundPicker::options(appState_.meetingStopSoundName()));
}

void MeetingsSettingsModel::previewSound(const QString& name) {
    appState_.playAlertSound(name.toStdString());
}

QString MeetingsSettingsModel::detectionHelp() const {
    return QString::fromStdString(MeetingsSettings::detectionHelp(displayName_.toStdString()));
}

QString MeetingsSettingsModel::promptOnOpenHelp() const {
    return QString::fromUtf8(MeetingsSettings::kPromptOnOpenHelp);
}

QString MeetingsSettingsModel::privacyNote() const {
    return QString::fromUtf8(MeetingsSettings::kPrivacyNote);
}

QString MeetingsSettingsModel::systemAudioHelp() const {
    return QString::fromUtf8(MeetingsSettings::kSystemAudioHelp);
}

QString MeetingsSettingsModel::systemAudioNote() const {
    return QString::fromStdString(MeetingsSettings::systemAudioNote(displayName_.toStdString()));
}

} // namespace talvora
