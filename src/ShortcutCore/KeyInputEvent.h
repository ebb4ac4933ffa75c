#pragma once

#include "ShortcutCore/ShortcutModifiers.h"

#include <cstdint>
#include <string>

namespace talvora {

// One raw keyboard event as an input backend hands it to the shortcut code, already translated into
// our key codes (ShortcutKeyCode.h) and modifier flag bits (ModifierKeyEventState.h).
struct KeyInputEvent {
    enum class Type { KeyDown, KeyUp, FlagsChanged };

    Type type = Type::KeyDown;
    KeyCode keyCode = 0;
    // The side-specific modifier bits held after this event (ModifierKeyEventState's table).
    std::uint64_t modifierFlags = 0;
    bool isRepeat = false;
    // What the key types without any modifier applied (empty for keys that type nothing).
    std::string charactersIgnoringModifiers;

    bool operator==(const KeyInputEvent&) const = default;
};

} // namespace talvora
