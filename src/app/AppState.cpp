#include "app/AppState.h"

namespace talvora {

AppState::AppState(AppServices& services) : services_(services), defaults_(services.defaults) {
    loadSettings();
    installSettingsHandlers();
    hasAccessibility.setSilently(services_.permissions.isAccessibilityTrusted(false));
    hasScreenRecordingPermission.setSilently(services_.permissions.screenCapturePreflight());
    launchAtLogin.setSilently(services_.loginItems.status() == LoginItemStatus::Enabled);
    installPermissionHandlers();
}

AppState::~AppState() { accessibilityTimer.cancel(); }

void AppState::startHotkeyMonitoring() {
    // The global shortcut engine attaches here; without it there is nothing to monitor.
    hotkeyMonitoringErrorMessage.set(std::nullopt);
}

void AppState::stopHotkeyMonitoring() {}

void AppState::toggleRecording() {
    log_.info("toggle recording requested (recording: %s)", isRecording() ? "yes" : "no");
}

void AppState::refreshAvailableMicrophones() {}

} // namespace talvora
