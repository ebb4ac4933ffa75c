#include "ui/settings/DebugSettingsModel.h"

#include "app/AppState.h"

namespace talvora {

DebugSettingsModel::DebugSettingsModel(AppState& appState, QObject* parent)
    : QObject(parent), appState_(appState) {
    auto redraw = [this](bool) { Q_EMIT changed(); };
    connections_.push_back(appState_.isDebugOverlayActive.observe(redraw));
    connections_.push_back(appState_.debugShowsUpdateReminderAfterDictation.observe(redraw));
}

DebugSettingsModel::~DebugSettingsModel() = default;

bool DebugSettingsModel::debugOverlayActive() const { return appState_.isDebugOverlayActive(); }

QString DebugSettingsModel::debugOverlayButtonTitle() const {
    return debugOverlayActive() ? QStringLiteral("Stop Debug Overlay") : QStringLiteral("Debug Overlay");
}

bool DebugSettingsModel::showsUpdateReminderAfterDictation() const {
    return appState_.debugShowsUpdateReminderAfterDictation();
}

void DebugSettingsModel::setShowsUpdateReminderAfterDictation(bool shows) {
    if (shows == showsUpdateReminderAfterDictation()) return;
    appState_.debugShowsUpdateReminderAfterDictation.set(shows);
}

void DebugSettingsModel::toggleDebugOverlay() {
    if (appState_.isDebugOverlayActive())
        appState_.stopDebugOverlay();
    else
        appState_.startDebugOverlay();
}

void DebugSettingsModel::showUpdateOverlayNow() { appState_.showDebugUpdateAvailableOverlay(); }

} // namespace talvora
