#pragma once

#include "app/DictationOverlay.h"
#include "foundation/Scheduler.h"

namespace talvora {

// Keeps a notice on screen long enough to be read. A notice often comes while a dictation is still being
// transcribed ("Finish the current dictation first." for a second press); the stages of that dictation
// which follow at once (cleaning up, done) would replace it within a fraction of a second. They wait
// until the notice has shown for `kNoticeReadingSeconds`; only the last of them is shown then. A new
// dictation, an error, a copy prompt or another notice is shown at once, as it is news of its own.
class NoticeKeepingOverlay final : public DictationOverlay {
public:
    static constexpr double kNoticeReadingSeconds = 2.0;

    NoticeKeepingOverlay(DictationOverlay& overlay, Scheduler& main) : overlay_(overlay), main_(main) {}
    ~NoticeKeepingOverlay() override { held_.cancel(); }
    NoticeKeepingOverlay(const NoticeKeepingOverlay&) = delete;
    NoticeKeepingOverlay& operator=(const NoticeKeepingOverlay&) = delete;

    void setActions(DictationOverlayActions actions) override { overlay_.setActions(std::move(actions)); }
    void presentDictationInitializing(RecordingTriggerMode mode, bool isCommandMode) override;
    void presentDictationRecording(RecordingTriggerMode mode, bool isCommandMode) override;
    void presentDictationTransitionToRecording(RecordingTriggerMode mode, bool isCommandMode) override;
    void setRecordingTriggerMode(RecordingTriggerMode mode, bool animated) override {
        overlay_.setRecordingTriggerMode(mode, animated);
    }
    void presentDictationAudioLevel(float level) override { overlay_.presentDictationAudioLevel(level); }
    void presentDictationPartial(const std::string& text) override { overlay_.presentDictationPartial(text); }
    void presentDictationTranscribing() override;
    void presentDictationCleaningUp() override;
    void presentDictationError(const std::string& message) override;
    void presentDictationDone(bool allowUpdateReminder) override;
    void clearPendingDismissal() override { overlay_.clearPendingDismissal(); }
    void presentDictationFallbackDone(double failureIndicatorDelay) override;
    void presentDictationNotice(const std::string& message) override;
    void presentDictationCopyPrompt(const std::string& text, CopyPromptReason reason,
                                    const std::optional<CopyPromptApp>& app, const std::string& note) override;
    // The copy prompt is the wrapped overlay's: a text the application did not take waits on it.
    bool isShowingCopyPrompt() const override { return overlay_.isShowingCopyPrompt(); }
    void dismissCopyPrompt() override { overlay_.dismissCopyPrompt(); }
    void presentDictationDismissed() override;
    void handleUpdateOverlayPressed() override { overlay_.handleUpdateOverlayPressed(); }
    bool showPostTranscriptionUpdateReminderIfNeeded() override {
        return overlay_.showPostTranscriptionUpdateReminderIfNeeded();
    }
    void showDebugUpdateAvailableOverlay() override { overlay_.showDebugUpdateAvailableOverlay(); }
    void setDebugShowsUpdateReminderAfterDictation(bool on) override {
        overlay_.setDebugShowsUpdateReminderAfterDictation(on);
    }
    void startDebugOverlay() override { overlay_.startDebugOverlay(); }
    void stopDebugOverlay() override { overlay_.stopDebugOverlay(); }

private:
    // A stage of the dictation under way: shown now, or after the notice has been read.
    void stage(std::function<void()> show);
    // Something that replaces the notice at once: what waited is dropped.
    void news();

    DictationOverlay& overlay_;
    Scheduler& main_;
    Cancellable held_;
    std::function<void()> waiting_;
};

} // namespace talvora
