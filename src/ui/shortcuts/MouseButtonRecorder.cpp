#include "ui/shortcuts/MouseButtonRecorder.h"

#include "ShortcutCore/MouseDictationButton.h"

namespace talvora {

MouseButtonRecorder::MouseButtonRecorder(ShortcutSettings& settings, ShortcutCaptureArbiter& arbiter,
                                         LocalInputMonitors& monitors)
    : settings_(settings), arbiter_(arbiter), monitors_(monitors),
      participant_(arbiter.join([this] { interrupted(); })),
      mouseDictationEnabled_(settings.isMouseDictationEnabled()) {
    connections_.push_back(settings_.changed.connect([this] {
        const bool enabled = settings_.isMouseDictationEnabled();
        const bool switchedOff = mouseDictationEnabled_ && !enabled;
        mouseDictationEnabled_ = enabled;
        if (switchedOff) cancelCapture();
        changed.emit();
    }));
}

MouseButtonRecorder::~MouseButtonRecorder() {
    connections_.clear();
    removeMonitor();
    arbiter_.leave(participant_);
}

void MouseButtonRecorder::startCapture() {
    cancelCapture();
    isCapturing_ = true;
    arbiter_.setCapturing(participant_, true);
    monitor_ =
        monitors_.addOtherMouseDownMonitor([this](int buttonNumber) { return handlePress(buttonNumber); });
    changed.emit();
}

bool MouseButtonRecorder::handlePress(int buttonNumber) {
    if (buttonNumber < 2) return false;
    settings_.setMouseDictationButton(buttonNumber);
    cancelCapture();
    return true;
}

void MouseButtonRecorder::removeMonitor() {
    if (monitor_) monitors_.removeMonitor(*std::exchange(monitor_, std::nullopt));
}

void MouseButtonRecorder::cancelCapture() {
    removeMonitor();
    if (!isCapturing_) return;
    isCapturing_ = false;
    arbiter_.setCapturing(participant_, false);
    changed.emit();
}

// A key recorder of the window took over: stop waiting without ending its pause.
void MouseButtonRecorder::interrupted() {
    removeMonitor();
    if (!std::exchange(isCapturing_, false)) return;
    changed.emit();
}

std::string MouseButtonRecorder::buttonName() const {
    return MouseDictationButton::displayName(settings_.mouseDictationButton());
}

std::optional<std::string> MouseButtonRecorder::waitingHint() const {
    if (!isCapturing_) return std::nullopt;
    return std::string(kWaitingHint);
}

} // namespace talvora
