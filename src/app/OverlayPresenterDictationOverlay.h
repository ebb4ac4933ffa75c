#pragma once

#include "app/DictationOverlay.h"

namespace talvora {

class CopyPromptOverlayManager;
class NotchIslandManager;
class OverlayPresenter;
class RecordingOverlayManager;

// The dictation overlay of the application: the overlay presenter (island or pill by style), the pill's
// own controls, the island's controls and the copy prompt's buttons.
class OverlayPresenterDictationOverlay final : public DictationOverlay {
public:
    OverlayPresenterDictationOverlay(OverlayPresenter& presenter, RecordingOverlayManager& pill,
                                     CopyPromptOverlayManager& copyPrompt,
                                     NotchIslandManager* island = nullptr);

    void setActions(DictationOverlayActions actions) override;
    void presentDictationInitializing(RecordingTriggerMode mode, bool isCommandMode) override;
    void presentDictationRecording(RecordingTriggerMode mode, bool isCommandMode) override;
    void presentDictationTransitionToRecording(RecordingTriggerMode mode, bool isCommandMode) override;
    void setRecordingTriggerMode(RecordingTriggerMode mode, bool animated) override;
    void presentDictationAudioLevel(float level) override;
    void presentDictationPartial(const std::string& text) override;
    void presentDictationTranscribing() override;
    void presentDictationCleaningUp() override;
    void presentDictationError(const std::string& message) override;
    void presentDictationDone(bool allowUpdateReminder) override;
    void clearPendingDismissal() override;
    void presentDictationFallbackDone(double failureIndicatorDelay) override;
    void presentDictationNotice(const std::string& message) override;
    void presentDictationCopyPrompt(const std::string& text, CopyPromptReason reason,
                                    const std::optional<CopyPromptApp>& app,
                                    const std::string& note) override;
    bool isShowingCopyPrompt() const override;
    void dismissCopyPrompt() override;
    void presentDictationDismissed() override;
    void handleUpdateOverlayPressed() override;
    bool showPostTranscriptionUpdateReminderIfNeeded() override;
    void showDebugUpdateAvailableOverlay() override;
    void setDebugShowsUpdateReminderAfterDictation(bool on) override;
    void startDebugOverlay() override;
    void stopDebugOverlay() override;

private:
    bool islandShowsCopyCard() const;
    OverlayPresenter& presenter_;
    RecordingOverlayManager& pill_;
    CopyPromptOverlayManager& copyPrompt_;
    NotchIslandManager* island_;
};

} // namespace talvora
