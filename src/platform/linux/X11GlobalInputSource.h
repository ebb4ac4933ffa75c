#pragma once

#include "foundation/Scheduler.h"
#include "platform/GlobalInputSource.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace talvora {

// The global input source of an X11 session.
//
// Observing: XInput2 raw key events (and raw events of the one watched mouse button) on the root
// window, read on a thread of our own over a connection of our own; raw events reach us whatever other
// clients grab. Events from XTEST devices (the keys this application injects) are left out.
//
// Swallowing: observing cannot hold an event back, so the grabbed keys (with any modifiers) and the
// watched mouse button are grabbed on the root window over a second connection, in synchronous mode:
// the server holds the keyboard (or pointer) until the handler has answered for that event. A consumed
// press keeps the grab, so the keys that follow are held back one by one as well; the first event
// answered with pass-through is replayed to the application as if nothing had grabbed it, which ends
// the grab. Events nobody grabbed were delivered by the server already; their answer changes nothing.
//
// Key numbers become shortcut key codes through X11KeyMap; a keyboard map change (layout switch) reads
// the map again and moves the grabs. A key that types characters in the layout (AltGr, compose, a dead
// key) is neither grabbed nor reported: the layout keeps it, and the owner hears which of its keys the
// layout took. A lost connection stops the source and reports an interruption.
class X11GlobalInputSource final : public GlobalInputSource {
public:
    struct Options {
        // Empty: $DISPLAY.
        std::string displayName;
        // Report keys injected through XTEST too (by any client). Off in the application, where those
        // are our own synthetic keys; tests turn it on to play the user's keyboard.
        bool reportSyntheticEvents = false;
        // How long a grabbed event waits for the handler's answer before it is let through (a blocked
        // main thread must not freeze the keyboard).
        double answerTimeoutSeconds = 0.5;
    };

    // Handlers run on `mainScheduler`.
    explicit X11GlobalInputSource(Scheduler& mainScheduler);
    X11GlobalInputSource(Scheduler& mainScheduler, Options options);
    ~X11GlobalInputSource() override;
    X11GlobalInputSource(const X11GlobalInputSource&) = delete;
    X11GlobalInputSource& operator=(const X11GlobalInputSource&) = delete;

    Result<void, std::string> start(const GlobalInputGrabs& grabs, EventHandler onEvent,
                                    InterruptionHandler onInterrupted) override;
    void stop() override;
    bool isRunning() const override;
    std::optional<std::set<std::uint16_t>> heldKeyCodes() const override;
    bool checkHealth() override;
    // Only while another client holds a grab of ours: it is tried again after 4, 8, 16 ... 128 s and
    // then every 128 s, as nothing tells when it is let go.
    std::optional<double> nextHealthCheck() const override;
    static constexpr double kFirstGrabRetry = 4.0;
    static constexpr double kLongestGrabRetry = 128.0;

    // Runs on the main scheduler when the keys of the grabs that the keyboard layout types with change
    // (at a start and at each change of the map): those keys fire no shortcut while the layout lasts.
    using LayoutKeysHandler = std::function<void(const std::set<std::uint16_t>& keys)>;
    void setLayoutTypingKeysHandler(LayoutKeysHandler handler);

    // Grabbed keys that another client holds (with some or all modifiers): they are observed but cannot
    // be swallowed. Empty when not running.
    std::set<std::uint16_t> keysGrabbedElsewhere() const;

    // One X resource owned by each of the source's two connections, so a test can cut them off
    // (XKillClient) as the server would when it drops a client. Empty when not running.
    std::vector<unsigned long> connectionResourcesForTesting() const;

    struct Session;
    struct Reported;

private:
    Scheduler& scheduler_;
    Options options_;
    std::shared_ptr<Session> session_;
    // What the log last said about keys and buttons held elsewhere: kept across sessions (the source
    // restarts with every change of the shortcuts), so a held key is logged once per change.
    std::shared_ptr<Reported> reported_;
};

} // namespace talvora
