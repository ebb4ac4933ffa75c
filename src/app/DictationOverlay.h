#pragma once

#include "ShortcutCore/RecordingTriggerMode.h"
#include "context/CopyPromptApp.h"
#include "context/CopyPromptReason.h"

#include <functional>
#include <optional>
#include <string>

namespace talvora {

// What the overlays report back to the dictation controller: the stop (pill) and finish (island)
// controls, the discard control, the update row, and the copy prompt's buttons. Called on the main
// thread.
struct DictationOverlayActions {
    std::function<void()> stopPressed;
    std::function<void()> cancelPressed;
    std::function<void()> updatePressed;
    std::function<void()> regrantAccessibility;
    std::function<void()> allowTyping;
    std::function<void(const CopyPromptApp&)> alwaysPasteInApp;
};

// Everything the dictation controller shows on screen, stage by stage. The implementation picks the
// island, the pill, the copy prompt or nothing by the overlay style of the moment. Main thread only.
class DictationOverlay {
public:
    virtual ~DictationOverlay() = default;
    virtual void setActions(DictationOverlayActions actions) = 0;

    virtual void presentDictationInitializing(RecordingTriggerMode mode, bool isCommandMode) = 0;
    virtual void presentDictationRecording(RecordingTriggerMode mode, bool isCommandMode) = 0;
    virtual void presentDictationTransitionToRecording(RecordingTriggerMode mode, bool isCommandMode) = 0;
    // The pill's controls follow a hold dictation that went hands-free.
    virtual void setRecordingTriggerMode(RecordingTriggerMode mode, bool animated) = 0;
    virtual void presentDictationAudioLevel(float level) = 0;
    virtual void presentDictationPartial(const std::string& text) = 0;
    virtual void presentDictationTranscribing() = 0;
    virtual void presentDictationCleaningUp() = 0;
    virtual void presentDictationError(const std::string& message) = 0;
    virtual void presentDictationDone(bool allowUpdateReminder) = 0;
    // Forgets a delayed dismissal still pending from an earlier notice, so it cannot close what comes next.
    virtual void clearPendingDismissal() = 0;
    virtual void presentDictationFallbackDone(double failureIndicatorDelay) = 0;
    // How long a notice shows.
    static constexpr double kNoticeSeconds = 5.0;
    // Ends the dictation with a short notice in place of the done state (closes by itself).
    virtual void presentDictationNotice(const std::string& message) = 0;
    // `note`: what else the user must hear (what was not saved), said under the prompt's title; empty
    // for none.
    virtual void presentDictationCopyPrompt(const std::string& text, CopyPromptReason reason,
                                            const std::optional<CopyPromptApp>& app,
                                            const std::string& note) = 0;
    // Whether a copy prompt is on screen (shown, not yet closed, copied or faded), and closing it: a text
    // the application took late needs no prompt any more.
    virtual bool isShowingCopyPrompt() const { return false; }
    virtual void dismissCopyPrompt() {}
    // A discarded dictation can be finished from the dashboard.
    virtual void presentDictationDismissed() = 0;
    // The update row was pressed: close the notice and offer the update.
    virtual void handleUpdateOverlayPressed() = 0;

    // The update reminder after a delivered dictation (true when it took the overlay), and the
    // development aids: the update notice now, the switch that turns every reminder into that notice,
    // and the demo of a dictation overlay.
    virtual bool showPostTranscriptionUpdateReminderIfNeeded() { return false; }
    virtual void showDebugUpdateAvailableOverlay() {}
    virtual void setDebugShowsUpdateReminderAfterDictation(bool) {}
    virtual void startDebugOverlay() {}
    virtual void stopDebugOverlay() {}
};

} // namespace talvora
