#include "ui/settings/PermissionsSettingsModel.h"

#include "app/AppState.h"
#include "platform/Permissions.h"
#include "ui/settings/MicrophoneOptionRows.h"

#include <QVariantMap>

namespace talvora {

PermissionsSettingsModel::PermissionsSettingsModel(AppState& appState, PermissionService& permissions,
                                                   Scheduler& main, QString displayName, QObject* parent)
    : QObject(parent), appState_(appState), permissions_(permissions), main_(main),
      displayName_(std::move(displayName)) {
    auto microphones = [this](const auto&) { Q_EMIT microphonesChanged(); };
    connections_.push_back(appState_.availableMicrophones.observe(microphones));
    connections_.push_back(appState_.selectedMicrophoneID.observe(microphones));
    connections_.push_back(appState_.effectiveMicrophoneName.observe(microphones));
    connections_.push_back(
        appState_.autoSwitchMicrophone.observe([this](bool) { Q_EMIT autoSwitchChanged(); }));
    connections_.push_back(appState_.hasAccessibility.observe([this](bool) { refreshAccessibility(); }));
}

PermissionsSettingsModel::~PermissionsSettingsModel() { disappeared(); }

QVariantList PermissionsSettingsModel::microphoneRows() const {
    QVariantList rows;
    for (const auto& row :
         microphoneOptionRows(appState_.selectedMicrophoneID(), appState_.availableMicrophones(),
                              appState_.effectiveMicrophoneName())) {
        rows.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(row.id)},
                                {QStringLiteral("name"), QString::fromStdString(row.name)},
                                {QStringLiteral("detail"), QString::fromStdString(row.detail.value_or(""))},
                                {QStringLiteral("isSelected"), row.isSelected}});
    }
    return rows;
}

bool PermissionsSettingsModel::selectedMicrophoneIsUnavailable() const {
    return appState_.selectedMicrophoneIsUnavailable();
}

QString PermissionsSettingsModel::unavailableWarning() const {
    return QString::fromStdString(unavailableMicrophoneWarning(appState_.effectiveMicrophoneName()));
}

bool PermissionsSettingsModel::autoSwitchMicrophone() const { return appState_.autoSwitchMicrophone(); }

void PermissionsSettingsModel::setAutoSwitchMicrophone(bool enabled) {
    if (enabled == appState_.autoSwitchMicrophone()) return;
    appState_.autoSwitchMicrophone.set(enabled);
}

QString PermissionsSettingsModel::autoSwitchNote() const {
    return QStringLiteral("Connect a headset and ") + displayName_ +
           QStringLiteral(
               " starts using it. Virtual devices from other apps \u2014 EasyEffects, OBS, a loopback "
               "or a monitor of your speakers \u2014 are never picked automatically.");
}

QString PermissionsSettingsModel::shortcutsNote() const {
    return QStringLiteral("Global dictation shortcuts and typing at your cursor need Accessibility. If a "
                          "shortcut ever stops firing, re-check it here.");
}

void PermissionsSettingsModel::appeared() {
    appState_.refreshAvailableMicrophones();
    const bool granted = permissions_.microphoneAuthorization() == MicrophoneAuthorization::Authorized;
    if (granted != micPermissionGranted_) {
        micPermissionGranted_ = granted;
        Q_EMIT permissionsChanged();
    }
    refreshAccessibility();
    accessibilityPoll_.cancel();
    accessibilityPoll_ =
        main_.every(kAccessibilityPollInterval, lifetime_.guard([this] { refreshAccessibility(); }));
}

void PermissionsSettingsModel::disappeared() {
    accessibilityPoll_.cancel();
    accessibilityPoll_ = {};
}

void PermissionsSettingsModel::selectMicrophone(const QString& id) {
    // Picking the row that is already chosen sets it again: the controller re-resolves the device.
    appState_.selectedMicrophoneID.set(id.toStdString());
    appState_.recentlySwitchedMicrophoneName.set(std::nullopt);
}

void PermissionsSettingsModel::requestMicrophoneAccess() {
    appState_.requestMicrophoneAccess(lifetime_.guard([this](bool granted) {
        if (granted == micPermissionGranted_) return;
        micPermissionGranted_ = granted;
        Q_EMIT permissionsChanged();
    }));
}

void PermissionsSettingsModel::requestAccessibility() {
    if (!permissions_.isAccessibilityInterfaceEnabled()) permissions_.enableAccessibilityInterface();
    if (!permissions_.isAccessibilityTrusted(true))
        appState_.openPrivacySettingsPane(AppState::kPrivacyAccessibility);
    refreshAccessibility();
}

bool PermissionsSettingsModel::readAccessibility() const {
    // Typing needs the trust; reading the field dictated into needs the desktop's accessibility switch.
    return appState_.hasAccessibility() && permissions_.isAccessibilityInterfaceEnabled();
}

void PermissionsSettingsModel::refreshAccessibility() {
    const bool granted = readAccessibility();
    if (granted == accessibilityGranted_) return;
    accessibilityGranted_ = granted;
    Q_EMIT permissionsChanged();
}

} // namespace talvora
