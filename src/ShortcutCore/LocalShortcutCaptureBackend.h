#pragma once

#include "ShortcutCore/KeyInputEvent.h"
#include "ShortcutCore/ShortcutInputEvent.h"

#include <cstdint>
#include <functional>

namespace talvora {

// Follows the keyboard inside the application's own windows while the user records a new shortcut.
// The window layer installs an application-local monitor for modifier changes and key downs while
// capturing, hands every event to handleFlagsChanged/handleKeyDown and swallows it (typed characters
// never reach the focused field); key-ups are not watched. Events of other applications are not seen.
// The recorder runs onInputEvent through its own matcher state with an all-disabled configuration to
// follow the held modifiers, and watches onKeyDownEvent for the keys that end the recording.
class LocalShortcutCaptureBackend {
public:
    LocalShortcutCaptureBackend() = default;
    ~LocalShortcutCaptureBackend() { stop(); }
    LocalShortcutCaptureBackend(const LocalShortcutCaptureBackend&) = delete;
    LocalShortcutCaptureBackend& operator=(const LocalShortcutCaptureBackend&) = delete;

    // Set before start().
    std::function<void(const ShortcutInputEvent&)> onInputEvent;
    std::function<void(const KeyInputEvent&)> onKeyDownEvent;

    // `currentModifierFlags`: the global modifier flags now (ModifierKeyEventState bits), so an Fn key
    // already held when recording begins counts, though no change event arrives for it.
    void start(std::uint64_t currentModifierFlags);
    void stop();
    bool isCapturing() const { return capturing_; }

    // Events from the window layer's monitor; ignored while not capturing.
    void handleFlagsChanged(const KeyInputEvent& event);
    void handleKeyDown(const KeyInputEvent& event);

    // Modifier key codes held now, side-specific.
    const KeyCodeSet& pressedModifierKeyCodes() const { return pressedModifierKeyCodes_; }

private:
    bool capturing_ = false;
    KeyCodeSet pressedModifierKeyCodes_;
};

} // namespace talvora
