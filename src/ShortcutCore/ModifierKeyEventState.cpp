#include "ShortcutCore/ModifierKeyEventState.h"

#include "ShortcutCore/ShortcutKeyCode.h"

#include <array>
#include <utility>

namespace talvora {

namespace {

constexpr std::array<std::pair<KeyCode, std::uint64_t>, 9> kFlagBits{{
    {ShortcutKeyCode::kRightCommand, ModifierKeyEventState::kRightCommandFlag},
    {ShortcutKeyCode::kCommand, ModifierKeyEventState::kCommandFlag},
    {ShortcutKeyCode::kShift, ModifierKeyEventState::kShiftFlag},
    {ShortcutKeyCode::kOption, ModifierKeyEventState::kOptionFlag},
    {ShortcutKeyCode::kControl, ModifierKeyEventState::kControlFlag},
    {ShortcutKeyCode::kRightShift, ModifierKeyEventState::kRightShiftFlag},
    {ShortcutKeyCode::kRightOption, ModifierKeyEventState::kRightOptionFlag},
    {ShortcutKeyCode::kRightControl, ModifierKeyEventState::kRightControlFlag},
    {ShortcutKeyCode::kFunction, ModifierKeyEventState::kFunctionFlag},
}};

} // namespace

std::optional<std::uint64_t> ModifierKeyEventState::flagBit(KeyCode keyCode) {
    for (const auto& [code, bit] : kFlagBits)
        if (code == keyCode) return bit;
    return std::nullopt;
}

std::uint64_t ModifierKeyEventState::flags(const KeyCodeSet& heldModifierKeyCodes) {
    std::uint64_t result = 0;
    for (KeyCode code : heldModifierKeyCodes)
        if (auto bit = flagBit(code)) result |= *bit;
    return result;
}

std::optional<bool> ModifierKeyEventState::isKeyDown(const KeyInputEvent& event) {
    auto bit = flagBit(event.keyCode);
    if (!bit) return std::nullopt;
    return (event.modifierFlags & *bit) != 0;
}

KeyCodeSet ModifierKeyEventState::pressedModifierKeyCodes(const KeyInputEvent& event,
                                                          std::optional<bool> trustedFunctionKeyIsDown) {
    KeyCodeSet held;
    for (const auto& [code, bit] : kFlagBits) {
        if (code == ShortcutKeyCode::kFunction) continue;
        if (event.modifierFlags & bit) held.insert(code);
    }
    const bool functionDown =
        trustedFunctionKeyIsDown ? *trustedFunctionKeyIsDown : (event.modifierFlags & kFunctionFlag) != 0;
    if (functionDown) held.insert(ShortcutKeyCode::kFunction);
    return held;
}

} // namespace talvora
