#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <memory>
#include <vector>

namespace talvora {

// Takes this application's ordinary windows (setup, settings, dashboard) off the screen while a window of
// the desktop's must be seen (a consent dialog opens behind a window that has the focus), and brings them
// back afterwards without taking the keyboard from the application the user went on in. Overlays, menus
// and tool windows stay. Main thread only.
//
// A window shown while the desktop's dialog still has the keyboard is stacked right below that dialog, so
// the window manager hands it the keyboard when the dialog goes. A window that gets the keyboard that way
// soon after it came back, with no press or key of the user's on our windows since, steps aside once more
// and comes back behind the window the user is in.
class QtWindowsStepAside {
public:
    // How long after coming back a window taking the keyboard counts as the desktop's doing, not the
    // user's.
    static constexpr std::chrono::milliseconds kSettle{2000};

    explicit QtWindowsStepAside(std::chrono::milliseconds settle = kSettle);
    ~QtWindowsStepAside();
    QtWindowsStepAside(const QtWindowsStepAside&) = delete;
    QtWindowsStepAside& operator=(const QtWindowsStepAside&) = delete;

    void stepAside();
    // Only this window, when it is one of those.
    void stepAside(QWindow* window);
    // Brings back the windows still aside; one shown again meanwhile stays as it is.
    void comeBack();
    // The application brought `window` in front at the user's request (another start of the program, the
    // tray): it is no longer aside, and its taking the keyboard is the user's doing. Every instance hears
    // of it.
    static void broughtFrontOnRequest(QWindow* window);
    // Whether windows that came back are still watched for the keyboard.
    bool settling() const { return !settling_.empty(); }

private:
    class Settling;

    // Hidden windows back on the screen, without asking for the keyboard.
    static void showWithoutActivating(QWindow* window);
    // `window` took the keyboard while settling.
    void handedTheKeyboard(QWindow* window);

    std::vector<QPointer<QWindow>> hidden_;
    // Windows that came back less than the settling time ago; none once the user pressed a key or button
    // on one of ours.
    std::vector<QPointer<QWindow>> settling_;
    QTimer settled_;
    QObject context_; // the focus connection ends with it
    std::unique_ptr<Settling> filter_;
};

} // namespace talvora
