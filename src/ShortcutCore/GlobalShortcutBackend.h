#pragma once

#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutInputEvent.h"
#include "foundation/Result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// Why global shortcut monitoring could not start.
enum class GlobalShortcutBackendError {
    // No system-wide keyboard observation is possible (no display, no input extension, no permission).
    EventTapUnavailable,
    // Observation was possible but could not be attached to the main loop.
    EventTapRunLoopSourceUnavailable,
};

// The user-facing sentence; `appDisplayName` is the application's display name (AppName).
inline std::string localizedDescription(GlobalShortcutBackendError error, std::string_view appDisplayName) {
    switch (error) {
    case GlobalShortcutBackendError::EventTapUnavailable:
        // What Linux needs for a program to see the keys pressed in other applications.
        return "Global shortcut monitoring could not start. " + std::string(appDisplayName) +
               " needs to see the keyboard for global shortcuts: an X11 session, your desktop's shortcut "
               "service, or membership of the input group.";
    case GlobalShortcutBackendError::EventTapRunLoopSourceUnavailable:
        return "Global shortcut monitoring could not start because the event tap run loop source could not "
               "be created.";
    }
    return {};
}

// Where the owner hears from a running backend. All three run on the main thread, synchronously,
// while the raw event is held, so they must return at once. A missing callback means pass through.
struct GlobalShortcutBackendHandlers {
    // The matcher road: every key and modifier change (see the contract below); the answer decides
    // whether the raw event is swallowed.
    std::function<ShortcutConsumeDecision(const ShortcutInputEvent&)> onInputEvent;
    // The cancel road: a key-down (not a repeat) that cancelKeyMatches() the cancel binding. True means
    // the key was used: swallow it. The matcher never sees that key-down; its key-up goes to
    // onInputEvent like any key.
    std::function<bool()> onCancelKeyPressed;
    // The mouse road: the configured extra mouse button went down (true) or up (false). True: swallow.
    std::function<bool(bool isDown)> onMouseButtonEvent;
};

// Sees every key press, key release and modifier change of the session before any application, turns
// it into ShortcutInputEvents for the matcher, and swallows what the owner says to swallow.
//
// Contract for implementations (events in our key codes: ShortcutKeyCode.h):
// - Modifier key down/up: onInputEvent(modifierChanged(code, isDown)). Caps Lock is not a modifier.
// - Ordinary key down: if cancelKeyMatches(cancelBinding, code, held modifiers) → cancel road (repeats
//   pass through without asking). Otherwise onInputEvent(modifierSnapshot(held modifiers)) then
//   onInputEvent(keyChanged(code, true, isRepeat)); swallow when either answers Consume.
// - Ordinary key up: modifierSnapshot(held modifiers), then keyChanged(code, false); swallow as above.
// - start(): first stop observing anything running, send backendReset() through the new onInputEvent,
//   then begin observing. On failure return the error, keep no handlers and observe nothing.
// - Whenever observation was interrupted and comes back (the server stopped delivering, a grab was
//   broken, the connection was re-established): send keyboardResynchronized(keys held now), or
//   backendReset() when the held keys cannot be read. A release missed during the gap must not leave
//   a shortcut active.
// - stop(): stop observing, forget the mouse button, drop the handlers; no handler runs during or
//   after stop(). Idempotent.
// - Events this application injects itself must never be reported.
class GlobalShortcutBackend {
public:
    virtual ~GlobalShortcutBackend() = default;

    // `cancelBinding` is a key binding (the owner substitutes Esc for anything else); without a mouse
    // button number the mouse road is off and mouse events are not even observed.
    virtual Result<void, GlobalShortcutBackendError> start(const ShortcutBinding& cancelBinding,
                                                           std::optional<int> mouseButtonNumber,
                                                           GlobalShortcutBackendHandlers handlers) = 0;
    virtual void stop() = 0;
};

} // namespace talvora
