#pragma once

#include "foundation/Signal.h"

#include <cstdint>
#include <functional>
#include <set>

namespace talvora {

// One press or release of the pointer's buttons or of a key, anywhere on the desktop.
struct UserInputEvent {
    enum class Kind { LeftMouseDown, LeftMouseUp, RightMouseDown, KeyDown, KeyUp };

    Kind kind = Kind::KeyDown;
    // Key events: the key in the codes stored shortcut bindings use (ShortcutCore/ShortcutKeyCode.h).
    // Modifier keys going down or up are not key events: they only change the held set.
    std::uint16_t keyCode = 0;
    // The modifier keys held once the event took effect, side-specific, in the same codes.
    std::set<std::uint16_t> heldModifierKeyCodes;
    // The event went to one of this application's own windows (the pointer was over it, or it had the
    // keyboard) rather than to another application.
    bool inOwnWindow = false;

    bool operator==(const UserInputEvent&) const = default;
};

// Watches what the user does in every application without taking part in it: the stand-in for the
// system's global and local event monitors. Events of other applications are observed only; a key event
// of this application's own windows is swallowed when the handler answers true. Main thread only; the
// desktop is watched only while at least one connection lives.
class GlobalEventMonitor {
public:
    using InputHandler = std::function<bool(const UserInputEvent&)>;

    virtual ~GlobalEventMonitor() = default;

    // Reports, on the main thread, every event for as long as the returned connection lives.
    [[nodiscard]] virtual Connection watchInput(InputHandler handler) = 0;
    // Reports, on the main thread, each time another application comes to the front, with its process
    // identifier. Our own windows coming forward (the panels never activate the application) and windows
    // whose process cannot be told are not reported.
    [[nodiscard]] virtual Connection
    watchApplicationActivation(std::function<void(int processIdentifier)> handler) = 0;
    // Reports, on the main thread, each time the window in front changes without another application
    // coming to the front: its title changed (a browser's page or tab) or another window of the same
    // application came forward. Our own windows are not reported. Reported exactly where switches
    // between applications are (reportsApplicationActivation).
    [[nodiscard]] virtual Connection watchFrontWindowChanges(std::function<void()> handler) = 0;
    // Whether switches between applications are reported at all while an activation watch lives: false
    // when the desktop cannot be watched or names no active window. Whoever must follow the application
    // in front then looks for itself from time to time.
    virtual bool reportsApplicationActivation() const = 0;
};

} // namespace talvora
