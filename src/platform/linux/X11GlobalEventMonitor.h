#pragma once

#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "platform/GlobalEventMonitor.h"

#include <memory>
#include <string>
#include <vector>

namespace talvora {

// What the user does anywhere on an X11 desktop, observed without grabbing anything.
//
// Other applications: XInput2 raw key and button events, changes of the window manager's active window
// (_NET_ACTIVE_WINDOW) and of that window's title, read on a thread of our own over a connection of our
// own; the thread
// sleeps in poll() until the server sends something, so an idle desktop costs nothing. Events that go
// to our own windows are told apart on the main thread (the pointer over one of our windows, or one of
// them holding the keyboard) and left to the second source: Qt's own key events of our windows, which
// can be swallowed. Keys injected through XTEST (our own paste chords) are left out. Without a window
// manager there is no active window to follow, and switching applications is not reported.
class X11GlobalEventMonitor final : public GlobalEventMonitor {
public:
    struct Options {
        // Empty: $DISPLAY.
        std::string displayName;
        // Report events injected through XTEST too. Off in the application; tests turn it on to play
        // the user's keyboard and mouse.
        bool reportSyntheticEvents = false;
    };

    explicit X11GlobalEventMonitor(Scheduler& main);
    X11GlobalEventMonitor(Scheduler& main, Options options);
    ~X11GlobalEventMonitor() override;
    X11GlobalEventMonitor(const X11GlobalEventMonitor&) = delete;
    X11GlobalEventMonitor& operator=(const X11GlobalEventMonitor&) = delete;

    Connection watchInput(InputHandler handler) override;
    Connection watchApplicationActivation(std::function<void(int)> handler) override;
    Connection watchFrontWindowChanges(std::function<void()> handler) override;
    bool reportsApplicationActivation() const override;

    // Whether the desktop is being watched (a thread and a connection of ours exist).
    bool isWatching() const;

    struct Session;
    struct Watchers;

private:
    void update();
    // Adds a watcher to one of the lists; the connection takes it out again.
    template <class Handler>
    Connection watching(std::vector<std::shared_ptr<Handler>> Watchers::*list, Handler handler);

    Scheduler& main_;
    Options options_;
    std::shared_ptr<Watchers> watchers_;
    std::shared_ptr<Session> session_;
    std::unique_ptr<class X11LocalKeyFilter> localKeys_;
    Logger log_{"Selection"};
};

} // namespace talvora
