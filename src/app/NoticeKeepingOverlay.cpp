#include "app/NoticeKeepingOverlay.h"

#include <functional>
#include <utility>

namespace talvora {

void NoticeKeepingOverlay::stage(std::function<void()> show) {
    if (!held_.isValid()) {
        show();
        return;
    }
    waiting_ = std::move(show);
}

void NoticeKeepingOverlay::news() {
    held_.cancel();
    held_ = {};
    waiting_ = nullptr;
}

void NoticeKeepingOverlay::presentDictationInitializing(RecordingTriggerMode mode, bool isCommandMode) {
    news();
    overlay_.presentDictationInitializing(mode, isCommandMode);
}

void NoticeKeepingOverlay::presentDictationRecording(RecordingTriggerMode mode, bool isCommandMode) {
    news();
    overlay_.presentDictationRecording(mode, isCommandMode);
}

void NoticeKeepingOverlay::presentDictationTransitionToRecording(RecordingTriggerMode mode, bool isCommandMode) {
    news();
    overlay_.presentDictationTransitionToRecording(mode, isCommandMode);
}

void NoticeKeepingOverlay::presentDictationTranscribing() {
    stage([this] { overlay_.presentDictationTranscribing(); });
}

void NoticeKeepingOverlay::presentDictationCleaningUp() {
    stage([this] { overlay_.presentDictationCleaningUp(); });
}

void NoticeKeepingOverlay::presentDictationDone(bool allowUpdateReminder) {
    stage([this, allowUpdateReminder] { overlay_.presentDictationDone(allowUpdateReminder); });
}

void NoticeKeepingOverlay::presentDictationFallbackDone(double failureIndicatorDelay) {
    stage([this, failureIndicatorDelay] { overlay_.presentDictationFallbackDone(failureIndicatorDelay); });
}

void NoticeKeepingOverlay::presentDictationError(const std::string& message) {
    news();
    overlay_.presentDictationError(message);
}

void NoticeKeepingOverlay::presentDictationNotice(const std::string& message) {
    news();
    overlay_.presentDictationNotice(message);
    held_ = main_.after(kNoticeReadingSeconds, [this] {
        held_ = {};
        if (auto show = std::exchange(waiting_, nullptr)) show();
    });
}

void NoticeKeepingOverlay::presentDictationCopyPrompt(const std::string& text, CopyPromptReason reason,
                                                      const std::optional<CopyPromptApp>& app,
                                                      const std::string& note) {
    news();
    overlay_.presentDictationCopyPrompt(text, reason, app, note);
}

void NoticeKeepingOverlay::presentDictationDismissed() {
    news();
    overlay_.presentDictationDismissed();
}

} // namespace talvora
