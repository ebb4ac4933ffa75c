#pragma once

#include "platform/linux/QtWindowsStepAside.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace talvora {

// Gives the keyboard back to the application the user works in when one of our windows has it (the user
// started or stopped a dictation there): that window steps aside for a moment, so that the desktop gives
// the keyboard to the window the user had before (as every window manager does when the window with the
// keyboard goes), and then comes back without taking it. Also follows whether one of our windows has the
// keyboard. Main thread, except ownWindowActive().
class QtKeyboardReturn {
public:
    // How long the desktop may take to move the keyboard, and how long our window stays aside.
    static constexpr std::chrono::milliseconds kWaitLimit{1000};
    static constexpr std::chrono::milliseconds kAside{1500};

    // What the window system says of the keyboard: another application has it (true), one of our windows
    // (false), or it names no window (nothing: a Wayland client may have it; Qt then tells). Qt learns
    // that our window lost it only after a while, and before the window manager gave it to another.
    using KeyboardElsewhere = std::function<std::optional<bool>()>;
    // `activateUser` (may be empty) asks the window manager to give the keyboard to the user's
    // application outright, where it can; otherwise the window manager gives it to the window before ours.
    // `handOver` (may be empty) is for a desktop that moves the keyboard to the user's application on
    // request and says whether it did: where it did, our windows stay where they are (one shown again
    // there would take the keyboard back); where it did not, they step aside as elsewhere.
    explicit QtKeyboardReturn(KeyboardElsewhere keyboardElsewhere = {},
                              std::function<void()> activateUser = {}, std::function<bool()> handOver = {});
    QtKeyboardReturn(const QtKeyboardReturn&) = delete;
    QtKeyboardReturn& operator=(const QtKeyboardReturn&) = delete;

    // Whether one of our windows or menus has the keyboard. Any thread.
    bool ownWindowActive() const { return active_.load(); }
    // Runs whenever the keyboard went from our windows to another application.
    std::function<void()> onKeyboardLeft;

    // `done(true)` once none of our windows has the keyboard (at once when none had it), `done(false)`
    // when the desktop gave it to none within kWaitLimit (our window is back then).
    void returnKeyboard(std::function<void(bool)> done);

private:
    bool keyboardGone() const;

    KeyboardElsewhere keyboardElsewhere_;
    std::function<void()> activateUser_;
    std::function<bool()> handOver_;
    std::atomic<bool> active_{false};
    QtWindowsStepAside aside_;
    QObject context_; // the connections and timers end with it
    QTimer poll_;
    QTimer comeBack_;
    std::chrono::steady_clock::time_point pollStarted_;
    int goneLooks_ = 0;
    std::function<void(bool)> pending_;
};

} // namespace talvora
