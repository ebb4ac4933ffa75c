// The update reminder after a delivered dictation and the development overlay demos. The overlay
// presenter owns the overlay state they change (its dismissal token, the demo's timer and level); the
// controller publishes whether the demo runs.
#include "app/AppState.h"
#include "app/DictationOverlay.h"

namespace talvora {

bool AppState::showPostTranscriptionUpdateReminderIfNeeded() {
    return dictation_.overlay.showPostTranscriptionUpdateReminderIfNeeded();
}

void AppState::showDebugUpdateAvailableOverlay() {
    if (isDebugOverlayActive()) stopDebugOverlay();
    dictation_.overlay.showDebugUpdateAvailableOverlay();
}

void AppState::startDebugOverlay() {
    isDebugOverlayActive.set(true);
    dictation_.overlay.startDebugOverlay();
}

void AppState::stopDebugOverlay() {
    isDebugOverlayActive.set(false);
    dictation_.overlay.stopDebugOverlay();
}

} // namespace talvora
