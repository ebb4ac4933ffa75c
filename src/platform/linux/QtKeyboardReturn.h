#pragma once

#include "platform/linux/QtWindowsStepAside.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace talvora {

// Gives the keyboard back to the application the user works in when one of our windows has it (the user
// started or stopped a dictation there): that window steps aside for a moment, so that the desktop gives
// the keyboard to the window the user had before (as every window manager does when the window with the
// keyboard goes), and then comes back without taking it. Whether one of ours has the keyboard is read
// from the window system each time it is asked: the toolkit's focus window and application state stay
// "ours" after our tray menu or a window of ours closed, although the user went on typing elsewhere.
// Main thread, except ownWindowHasKeyboard().
class QtKeyboardReturn {
public:
    // How long the desktop may take to move the keyboard, and how long our window stays aside.
    static constexpr std::chrono::milliseconds kWaitLimit{1000};
    static constexpr std::chrono::milliseconds kAside{1500};

    // What the X server says of the keyboard now: another application has it (true), one of our windows
    // (false), or it names no window (nothing: none of its windows has it, a Wayland client may). Any
    // thread.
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

    // Whether one of our windows has the keyboard now. Our windows live on the X server, so one of them
    // that has the keyboard is named there; where it names none, none of ours has it. Where our windows
    // are not on the X server (the environment chose another Qt platform), Qt's focus window as it is now,
    // shown and active; nothing off the main thread there. Any thread.
    bool ownWindowHasKeyboard() const;
    // Whether a menu or other popup of ours is open now: it holds the keyboard (keys typed go into it)
    // without ever being the window system's active window. Main thread.
    static bool ownPopupOpen();
    // Runs whenever Qt hears that our windows lost the keyboard.
    std::function<void()> onKeyboardLeft;
    // Runs whenever the X server's window manager names another active window: the user may have gone
    // to another application, which is then the one to give the keyboard back to.
    std::function<void()> onActiveWindowChanged;

    // `done(true)` once none of our windows has the keyboard (at once when none has it now), `done(false)`
    // when the desktop gave it to none within kWaitLimit (our window is back then).
    void returnKeyboard(std::function<void(bool)> done);

private:
    // Sees the window manager's changes of the root window's _NET_ACTIVE_WINDOW among Qt's X events.
    class ActiveWindowWatch final : public QAbstractNativeEventFilter {
    public:
        explicit ActiveWindowWatch(QtKeyboardReturn& owner);
        ~ActiveWindowWatch() override;
        bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    private:
        QtKeyboardReturn& owner_;
        unsigned long root_ = 0;
        unsigned long atom_ = 0;
    };

    bool keyboardGone() const { return !ownWindowHasKeyboard(); }

    KeyboardElsewhere keyboardElsewhere_;
    std::function<void()> activateUser_;
    std::function<bool()> handOver_;
    // Whether our windows are on the X server (Qt's xcb platform), which then names the one with the
    // keyboard.
    bool onXServer_ = false;
    QtWindowsStepAside aside_;
    QObject context_; // the connections and timers end with it
    QTimer poll_;
    QTimer comeBack_;
    std::chrono::steady_clock::time_point pollStarted_;
    int goneLooks_ = 0;
    std::function<void(bool)> pending_;
    ActiveWindowWatch activeWindowWatch_{*this};
};

} // namespace talvora
