#pragma once

#include "foundation/Signal.h"
#include "platform/LocalInputMonitors.h"
#include "ui/shortcuts/ShortcutCaptureArbiter.h"
#include "ui/shortcuts/ShortcutSettings.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora {

// The mouse dictation button row: shows the bound extra mouse button and binds another one by waiting
// for its press over the window. Only buttons 2 and up (middle and side buttons) are taken; the
// primary and secondary buttons keep working, so "Cancel" stays clickable. The press that binds a
// button is swallowed. While the row waits, the global shortcuts are paused through the window's
// arbiter, which also lets a key recorder of the same window take over.
class MouseButtonRecorder {
public:
    static constexpr const char* kWaitingText = "Waiting for a mouse button…";
    static constexpr const char* kIdleText = "Hold this button to dictate.";
    static constexpr const char* kWaitingHint =
        "With the pointer over this window, press the mouse button you want. Middle and side buttons "
        "only — left and right clicks keep working normally.";

    MouseButtonRecorder(ShortcutSettings& settings, ShortcutCaptureArbiter& arbiter,
                        LocalInputMonitors& monitors);
    ~MouseButtonRecorder();
    MouseButtonRecorder(const MouseButtonRecorder&) = delete;
    MouseButtonRecorder& operator=(const MouseButtonRecorder&) = delete;

    // "Change…".
    void startCapture();
    // "Cancel", mouse dictation switched off, the row leaving the screen.
    void cancelCapture();
    void disappear() { cancelCapture(); }

    bool isCapturing() const { return isCapturing_; }
    // The stored button's name; a stored number the row would never take reads "Unsupported button".
    std::string buttonName() const;
    std::string detailText() const { return isCapturing_ ? kWaitingText : kIdleText; }
    std::string actionTitle() const { return isCapturing_ ? "Cancel" : "Change…"; }
    std::optional<std::string> waitingHint() const;

    Signal<> changed;

private:
    bool handlePress(int buttonNumber);
    void removeMonitor();
    void interrupted();

    ShortcutSettings& settings_;
    ShortcutCaptureArbiter& arbiter_;
    LocalInputMonitors& monitors_;
    ShortcutCaptureArbiter::Participant participant_;
    bool isCapturing_ = false;
    std::optional<LocalInputMonitors::Token> monitor_;
    bool mouseDictationEnabled_;
    std::vector<Connection> connections_;
};

} // namespace talvora
