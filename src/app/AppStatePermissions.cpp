#include "app/AppName.h"
#include "app/AppState.h"

namespace talvora {

void AppState::installPermissionHandlers() {
    connections_.push_back(launchAtLogin.observe([this](bool enabled) { setLaunchAtLogin(enabled); }));
}

void AppState::refreshPermissionFlags() {
    hasAccessibility.set(services_.permissions.isAccessibilityTrusted(false));
    hasScreenRecordingPermission.set(services_.permissions.screenCapturePreflight());
    if (hasAccessibility()) accessibilityLostAfterUpdate.set(false);
}

void AppState::startAccessibilityPolling() {
    accessibilityTimer.cancel();
    accessibilityTimer = {};
    refreshPermissionFlags();
    if (hasAccessibility() && hasScreenRecordingPermission()) return;
    accessibilityTimer = services_.main.every(kAccessibilityPollInterval, lifetime_.guard([this] {
        refreshPermissionFlags();
        if (hasAccessibility() && hasScreenRecordingPermission()) {
            accessibilityTimer.cancel();
            accessibilityTimer = {};
        }
    }));
}

void AppState::requestMicrophoneAccess(std::function<void(bool granted)> completion) {
    auto& main = services_.main;
    switch (services_.permissions.microphoneAuthorization()) {
    case MicrophoneAuthorization::Authorized:
        refreshAvailableMicrophones();
        main.post([completion] { completion(true); });
        return;
    case MicrophoneAuthorization::NotDetermined:
        services_.permissions.requestMicrophoneAccess(
            [&main, completion, token = lifetime_.token(), this](bool granted) {
                main.post([completion, granted, token, this] {
                    if (granted && !token.expired()) refreshAvailableMicrophones();
                    completion(granted);
                });
            });
        return;
    case MicrophoneAuthorization::Denied:
    case MicrophoneAuthorization::Restricted:
        openPrivacySettingsPane(kPrivacyMicrophone);
        main.post([completion] { completion(false); });
        return;
    }
}

void AppState::requestScreenCapturePermission() {
    auto& main = services_.main;
    services_.permissions.requestScreenCaptureAccess([&main, token = lifetime_.token(), this] {
        main.post([token, this] {
            if (token.expired()) return;
            bool granted = services_.permissions.screenCapturePreflight();
            hasScreenRecordingPermission.set(granted);
            if (!granted) openPrivacySettingsPane(kPrivacyScreenCapture);
        });
    });
    hasScreenRecordingPermission.set(services_.permissions.screenCapturePreflight());
}

void AppState::openPrivacySettingsPane(const std::string& pane) {
    services_.workspace.openURL(std::string(kPrivacyPaneBase) + pane);
}

void AppState::showAccessibilityAlert() {
    const std::string& name = AppName::displayName();
    Alert alert;
    alert.style = AlertStyle::Critical;
    alert.iconSymbol = "exclamationmark.triangle.fill";
    alert.message = "Accessibility Permission Required";
    alert.informativeText = name +
                            " reads and types into other applications through the desktop's accessibility "
                            "interface, which is switched off.\n\nTurn it on here, or under Accessibility in "
                            "your desktop's settings.";
    alert.buttons = {"Turn On", "Dismiss"};
    if (services_.alerts.runModal(alert) == 0 && !services_.permissions.isAccessibilityTrusted(true))
        openPrivacySettingsPane(kPrivacyAccessibility);
}

void AppState::showMicrophonePermissionAlert() {
    const std::string& name = AppName::displayName();
    Alert alert;
    alert.style = AlertStyle::Critical;
    alert.iconSymbol = "mic.fill";
    alert.message = "Microphone Permission Required";
    alert.informativeText =
        name +
        " cannot record audio without Microphone access.\n\nOpen your desktop's privacy settings and "
        "allow microphone access for " +
        name + ".";
    alert.buttons = {"Open Settings", "Dismiss"};
    if (services_.alerts.runModal(alert) == 0) openPrivacySettingsPane(kPrivacyMicrophone);
}

void AppState::setLaunchAtLogin(bool enabled) {
    auto& service = services_.loginItems;
    Status result = enabled ? service.registerMainApp() : service.unregisterMainApp();
    if (result) return;
    bool real = service.status() == LoginItemStatus::Enabled;
    if (real != launchAtLogin()) launchAtLogin.set(real);
}

bool AppState::launchAtLoginRequiresApproval() const {
    return services_.loginItems.status() == LoginItemStatus::RequiresApproval;
}

void AppState::refreshLaunchAtLoginStatus() {
    bool real = services_.loginItems.status() == LoginItemStatus::Enabled;
    if (real != launchAtLogin()) launchAtLogin.set(real);
}

} // namespace talvora
