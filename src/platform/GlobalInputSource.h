#pragma once

#include "foundation/Result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace talvora {

// One key or mouse-button change anywhere in the session, reported before applications handle it.
struct GlobalInputEvent {
    enum class Kind { Key, MouseButton };

    Kind kind = Kind::Key;
    // Key: the key in the codes stored shortcut bindings use (ShortcutCore/ShortcutKeyCode.h).
    std::uint16_t keyCode = 0;
    // MouseButton: zero-based button number (0 primary, 1 secondary, 2 middle, 3 and up extra buttons).
    int buttonNumber = 0;
    bool isDown = false;
    // A key-down of a key that is already down (auto-repeat).
    bool isRepeat = false;
    // The modifier keys held once this event has taken effect, side-specific, in the same codes; the Fn
    // key (63) only where the keyboard reports it.
    std::set<std::uint16_t> heldModifierKeyCodes;

    bool operator==(const GlobalInputEvent&) const = default;

    static GlobalInputEvent key(std::uint16_t keyCode, bool isDown, std::set<std::uint16_t> held = {},
                                bool isRepeat = false) {
        return {Kind::Key, keyCode, 0, isDown, isRepeat, std::move(held)};
    }
    static GlobalInputEvent mouseButton(int buttonNumber, bool isDown) {
        return {Kind::MouseButton, 0, buttonNumber, isDown, false, {}};
    }
};

// What happens to an event the source holds for the answer: swallowed, or delivered to applications.
enum class GlobalInputDecision { Consume, PassThrough };

// The inputs a source must be able to swallow. Everything else is only observed (and passes through
// whatever the handler answers).
struct GlobalInputGrabs {
    // Keys that are held back until the handler answered, with any modifiers.
    std::set<std::uint16_t> keyCodes;
    // The one mouse button that is reported (and held back); no other mouse event is reported.
    std::optional<int> mouseButtonNumber;

    bool operator==(const GlobalInputGrabs&) const = default;
};

// Sees every key change of the session (and one mouse button) ahead of applications: the stand-in for a
// system-wide input event tap. Events that this application injects itself are not reported.
class GlobalInputSource {
public:
    using EventHandler = std::function<GlobalInputDecision(const GlobalInputEvent&)>;
    // The source stopped on its own (lost its connection to the input system); `reason` is for the log.
    using InterruptionHandler = std::function<void(const std::string& reason)>;

    virtual ~GlobalInputSource() = default;

    // Begins observing (stopping a running observation first). Both handlers run on the main
    // scheduler's thread, one call per event, in the order of the events; the event handler's answer
    // decides whether a grabbed event is swallowed, so it must return at once. Fails with a sentence for
    // the log when observation is impossible; nothing is observed then. A grab that another application
    // holds is not a failure: the key is still observed, only not swallowed (see checkHealth).
    virtual Result<void, std::string> start(const GlobalInputGrabs& grabs, EventHandler onEvent,
                                            InterruptionHandler onInterrupted) = 0;
    // Stops observing and releases every grab. No handler runs during or after stop(). Idempotent.
    virtual void stop() = 0;
    // True from a successful start until stop() or an interruption.
    virtual bool isRunning() const = 0;

    // Every key held right now, in shortcut key codes (modifier and ordinary keys alike); nothing when
    // the keyboard cannot be read (not running).
    virtual std::optional<std::set<std::uint16_t>> heldKeyCodes() const = 0;

    // Repair, called on the main thread when nextHealthCheck() asks: tries again the grabs that other
    // applications held, looks for new devices. Returns false when the source is not running (it was
    // interrupted or never started); an interruption found here is reported through the interruption
    // handler as well.
    virtual bool checkHealth() = 0;
    // While running: in how many seconds checkHealth() has something to do, read after a start and after
    // each check. Nothing when the source hears of everything that can go wrong by itself (a lost
    // connection is reported as an interruption), so its owner need not wake for it.
    virtual std::optional<double> nextHealthCheck() const = 0;
};

} // namespace talvora
