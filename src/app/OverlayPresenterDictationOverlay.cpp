#include "app/OverlayPresenterDictationOverlay.h"

#include "context/CopyPromptOverlayManager.h"
#include "overlays/NotchIslandManager.h"
#include "overlays/OverlayPresenter.h"
#include "overlays/RecordingOverlayManager.h"

namespace talvora {

OverlayPresenterDictationOverlay::OverlayPresenterDictationOverlay(OverlayPresenter& presenter,
                                                                   RecordingOverlayManager& pill,
                                                                   CopyPromptOverlayManager& copyPrompt,
                                                                   NotchIslandManager* island)
    : presenter_(presenter), pill_(pill), copyPrompt_(copyPrompt), island_(island) {}

void OverlayPresenterDictationOverlay::setActions(DictationOverlayActions actions) {
    pill_.onStopButtonPressed = actions.stopPressed;
    pill_.onCancelPressed = actions.cancelPressed;
    pill_.onUpdateOverlayPressed = actions.updatePressed;
    copyPrompt_.onRegrantAccessibility = actions.regrantAccessibility;
    copyPrompt_.onAllowTyping = actions.allowTyping;
    copyPrompt_.onAlwaysPasteInApp = actions.alwaysPasteInApp;
    if (island_) {
        island_->onFinishDictation = actions.stopPressed;
        island_->onCancelDictation = actions.cancelPressed;
        island_->onUpdatePressed = actions.updatePressed;
        island_->onRegrantAccessibility = actions.regrantAccessibility;
        island_->onAllowTyping = actions.allowTyping;
        island_->onAlwaysPasteInApp = actions.alwaysPasteInApp;
    }
}

void OverlayPresenterDictationOverlay::presentDictationInitializing(RecordingTriggerMode mode,
                                                                    bool isCommandMode) {
    presenter_.presentDictationInitializing(mode, isCommandMode);
}
void OverlayPresenterDictationOverlay::presentDictationRecording(RecordingTriggerMode mode,
                                                                 bool isCommandMode) {
    presenter_.presentDictationRecording(mode, isCommandMode);
}
void OverlayPresenterDictationOverlay::presentDictationTransitionToRecording(RecordingTriggerMode mode,
                                                                             bool isCommandMode) {
    presenter_.presentDictationTransitionToRecording(mode, isCommandMode);
}
void OverlayPresenterDictationOverlay::setRecordingTriggerMode(RecordingTriggerMode mode, bool animated) {
    pill_.setRecordingTriggerMode(mode, animated);
}
void OverlayPresenterDictationOverlay::presentDictationAudioLevel(float level) {
    presenter_.presentDictationAudioLevel(level);
}
void OverlayPresenterDictationOverlay::presentDictationPartial(const std::string& text) {
    presenter_.presentDictationPartial(text);
}
void OverlayPresenterDictationOverlay::presentDictationTranscribing() {
    presenter_.presentDictationTranscribing();
}
void OverlayPresenterDictationOverlay::presentDictationCleaningUp() {
    presenter_.presentDictationCleaningUp();
}
void OverlayPresenterDictationOverlay::presentDictationError(const std::string& message) {
    presenter_.presentDictationError(message);
}
void OverlayPresenterDictationOverlay::presentDictationDone(bool allowUpdateReminder) {
    presenter_.presentDictationDone(allowUpdateReminder);
}
void OverlayPresenterDictationOverlay::clearPendingDismissal() { presenter_.clearPendingDismissal(); }
void OverlayPresenterDictationOverlay::presentDictationFallbackDone(double failureIndicatorDelay) {
    presenter_.presentDictationFallbackDone(failureIndicatorDelay);
}
void OverlayPresenterDictationOverlay::presentDictationNotice(const std::string& message) {
    presenter_.presentDictationNotice(message, kNoticeSeconds);
}
void OverlayPresenterDictationOverlay::presentDictationCopyPrompt(const std::string& text,
                                                                  CopyPromptReason reason,
                                                                  const std::optional<CopyPromptApp>& app,
                                                                  const std::string& note) {
    presenter_.presentDictationCopyPrompt(text, reason, app, note);
}
bool OverlayPresenterDictationOverlay::isShowingCopyPrompt() const {
    return copyPrompt_.isShowing() || islandShowsCopyCard();
}
void OverlayPresenterDictationOverlay::dismissCopyPrompt() {
    copyPrompt_.dismiss();
    if (islandShowsCopyCard()) island_->endDictation();
}
bool OverlayPresenterDictationOverlay::islandShowsCopyCard() const {
    return island_ && island_->model().phase().kind == NotchIslandPhase::Kind::CopyPrompt;
}
void OverlayPresenterDictationOverlay::presentDictationDismissed() { presenter_.presentDictationDismissed(); }
void OverlayPresenterDictationOverlay::handleUpdateOverlayPressed() {
    presenter_.handleUpdateOverlayPressed();
}
bool OverlayPresenterDictationOverlay::showPostTranscriptionUpdateReminderIfNeeded() {
    return presenter_.showPostTranscriptionUpdateReminderIfNeeded();
}
void OverlayPresenterDictationOverlay::showDebugUpdateAvailableOverlay() {
    presenter_.showDebugUpdateAvailableOverlay();
}
void OverlayPresenterDictationOverlay::setDebugShowsUpdateReminderAfterDictation(bool on) {
    presenter_.debugShowsUpdateReminderAfterDictation.set(on);
}
void OverlayPresenterDictationOverlay::startDebugOverlay() { presenter_.startDebugOverlay(); }
void OverlayPresenterDictationOverlay::stopDebugOverlay() { presenter_.stopDebugOverlay(); }

} // namespace talvora
