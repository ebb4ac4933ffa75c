// Overlay controls, status resets, alert sounds and the error texts the user sees.
#include "app/AppNotifications.h"
#include "app/AppState.h"
#include "app/AppStateInternal.h"
#include "app/DictationOverlay.h"
#include "platform/AlertSounds.h"

#include <algorithm>

namespace talvora {

void AppState::handleOverlayCancelButtonPressed() {
    if (isTranscribing()) {
        cancelTranscription();
        return;
    }
    if (pendingShortcutStartMode_ == RecordingTriggerMode::Toggle ||
        activeRecordingTriggerMode_ == RecordingTriggerMode::Toggle || isRecording()) {
        cancelDictationSession();
        return;
    }
    if (!pendingShortcutStartMode_) return;
    cancelDictationSession();
}

void AppState::handleUpdateOverlayPressed() {
    selectedSettingsTab.set(SettingsTab::General);
    services_.notifications.post(notifications::kShowSettings);
    dictation_.overlay.handleUpdateOverlayPressed();
}

void AppState::playAlertSound(const std::string& name) {
    if (!alertSoundsEnabled() || name == "None") return;
    dictation_.sounds.play(name, soundVolume());
}

void AppState::scheduleReadyStatusReset(double seconds, std::optional<std::set<std::string>> matching) {
    services_.main.after(seconds, lifetime_.guard([this, matching = std::move(matching)] {
        if (matching && !matching->contains(statusText())) return;
        statusText.set("Ready");
    }));
}

std::string AppState::formattedTranscriptionError(const Error& error) const {
    const bool online = !dictation_.isOnline || dictation_.isOnline();
    const std::string offline = "No internet \u2014 check connection";
    const std::string timedOut = online ? "Request timed out \u2014 try again" : offline;
    // Our errors carry no chain of underlying errors: the error itself is the only one to look at.
    if (error.domain == "NSURLErrorDomain") {
        switch (error.code) {
        case -1009: // not connected to the internet
        case -1005: // network connection lost
        case -1004: // cannot connect to host
        case -1003: // cannot find host
        case -1006: // DNS lookup failed
            return offline;
        case -1001: return timedOut;
        default: break;
        }
    }
    std::string lower = error.localizedDescription();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower.find("timed out") != std::string::npos || lower.find("timeout") != std::string::npos)
        return timedOut;
    for (const char* word :
         {"offline", "internet connection", "not connected", "network", "cannot find host"})
        if (lower.find(word) != std::string::npos) return offline;
    return error.localizedDescription();
}

} // namespace talvora
