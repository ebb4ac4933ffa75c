#pragma once

#include "ShortcutCore/KeyInputEvent.h"
#include "ShortcutCore/ShortcutModifiers.h"

#include <cstdint>
#include <optional>

namespace talvora {

// Side-specific modifier state carried by raw key events. Each modifier key has its own flag bit, so
// left and right keys can be told apart; backends build KeyInputEvent::modifierFlags from the keys they
// see held (flags(for:)), and the shortcut code reads them back here.
struct ModifierKeyEventState {
    static constexpr std::uint64_t kControlFlag = 0x01;        // 59
    static constexpr std::uint64_t kShiftFlag = 0x02;          // 56
    static constexpr std::uint64_t kRightShiftFlag = 0x04;     // 60
    static constexpr std::uint64_t kCommandFlag = 0x08;        // 55
    static constexpr std::uint64_t kRightCommandFlag = 0x10;   // 54
    static constexpr std::uint64_t kOptionFlag = 0x20;         // 58
    static constexpr std::uint64_t kRightOptionFlag = 0x40;    // 61
    static constexpr std::uint64_t kRightControlFlag = 0x2000; // 62
    static constexpr std::uint64_t kFunctionFlag = 0x800000;   // 63

    // The flag bit of a modifier key code; nothing for any other code (Caps Lock included).
    static std::optional<std::uint64_t> flagBit(KeyCode keyCode);
    // The flags of a set of held modifier key codes (other codes ignored).
    static std::uint64_t flags(const KeyCodeSet& heldModifierKeyCodes);

    // For a modifier key's own event: whether that key is down now. Nothing for other key codes.
    static std::optional<bool> isKeyDown(const KeyInputEvent& event);
    // The modifier key codes held according to the event's flags. Fn comes from
    // `trustedFunctionKeyIsDown` when the caller keeps its own reading, else from the function flag.
    static KeyCodeSet pressedModifierKeyCodes(const KeyInputEvent& event,
                                              std::optional<bool> trustedFunctionKeyIsDown);
};

} // namespace talvora
