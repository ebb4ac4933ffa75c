#include "ShortcutCore/ShortcutKeyCode.h"

#include <linux/input-event-codes.h>

namespace talvora::ShortcutKeyCode {

namespace {

constexpr LinuxKeyCodeMapping kTable[] = {
    // Letters.
    {KEY_A, kA},
    {KEY_B, kB},
    {KEY_C, kC},
    {KEY_D, kD},
    {KEY_E, kE},
    {KEY_F, kF},
    {KEY_G, kG},
    {KEY_H, kH},
    {KEY_I, kI},
    {KEY_J, kJ},
    {KEY_K, kK},
    {KEY_L, kL},
    {KEY_M, kM},
    {KEY_N, kN},
    {KEY_O, kO},
    {KEY_P, kP},
    {KEY_Q, kQ},
    {KEY_R, kR},
    {KEY_S, kS},
    {KEY_T, kT},
    {KEY_U, kU},
    {KEY_V, kV},
    {KEY_W, kW},
    {KEY_X, kX},
    {KEY_Y, kY},
    {KEY_Z, kZ},
    // Digits and punctuation.
    {KEY_1, k1},
    {KEY_2, k2},
    {KEY_3, k3},
    {KEY_4, k4},
    {KEY_5, k5},
    {KEY_6, k6},
    {KEY_7, k7},
    {KEY_8, k8},
    {KEY_9, k9},
    {KEY_0, k0},
    {KEY_MINUS, kMinus},
    {KEY_EQUAL, kEqual},
    {KEY_LEFTBRACE, kLeftBracket},
    {KEY_RIGHTBRACE, kRightBracket},
    {KEY_BACKSLASH, kBackslash},
    {KEY_SEMICOLON, kSemicolon},
    {KEY_APOSTROPHE, kQuote},
    {KEY_COMMA, kComma},
    {KEY_DOT, kPeriod},
    {KEY_SLASH, kSlash},
    {KEY_GRAVE, kGrave},
    {KEY_102ND, kIsoSection},
    // Editing and navigation.
    {KEY_ENTER, kReturn},
    {KEY_TAB, kTab},
    {KEY_SPACE, kSpace},
    {KEY_BACKSPACE, kDelete},
    {KEY_ESC, kEscape},
    {KEY_DELETE, kForwardDelete},
    {KEY_INSERT, kHelp},
    {KEY_HOME, kHome},
    {KEY_END, kEnd},
    {KEY_PAGEUP, kPageUp},
    {KEY_PAGEDOWN, kPageDown},
    {KEY_LEFT, kLeftArrow},
    {KEY_RIGHT, kRightArrow},
    {KEY_DOWN, kDownArrow},
    {KEY_UP, kUpArrow},
    // Modifiers: Super is Command, Alt is Option.
    {KEY_LEFTMETA, kCommand},
    {KEY_RIGHTMETA, kRightCommand},
    {KEY_LEFTSHIFT, kShift},
    {KEY_RIGHTSHIFT, kRightShift},
    {KEY_LEFTALT, kOption},
    {KEY_RIGHTALT, kRightOption},
    {KEY_LEFTCTRL, kControl},
    {KEY_RIGHTCTRL, kRightControl},
    {KEY_FN, kFunction},
    {KEY_CAPSLOCK, kCapsLock},
    // Function keys.
    {KEY_F1, kF1},
    {KEY_F2, kF2},
    {KEY_F3, kF3},
    {KEY_F4, kF4},
    {KEY_F5, kF5},
    {KEY_F6, kF6},
    {KEY_F7, kF7},
    {KEY_F8, kF8},
    {KEY_F9, kF9},
    {KEY_F10, kF10},
    {KEY_F11, kF11},
    {KEY_F12, kF12},
    {KEY_F13, kF13},
    {KEY_F14, kF14},
    {KEY_F15, kF15},
    {KEY_F16, kF16},
    {KEY_F17, kF17},
    {KEY_F18, kF18},
    {KEY_F19, kF19},
    {KEY_F20, kF20},
    // Keypad.
    {KEY_KP0, kKeypad0},
    {KEY_KP1, kKeypad1},
    {KEY_KP2, kKeypad2},
    {KEY_KP3, kKeypad3},
    {KEY_KP4, kKeypad4},
    {KEY_KP5, kKeypad5},
    {KEY_KP6, kKeypad6},
    {KEY_KP7, kKeypad7},
    {KEY_KP8, kKeypad8},
    {KEY_KP9, kKeypad9},
    {KEY_KPDOT, kKeypadDecimal},
    {KEY_KPASTERISK, kKeypadMultiply},
    {KEY_KPPLUS, kKeypadPlus},
    {KEY_KPMINUS, kKeypadMinus},
    {KEY_KPSLASH, kKeypadDivide},
    {KEY_KPENTER, kKeypadEnter},
    {KEY_KPEQUAL, kKeypadEquals},
    {KEY_NUMLOCK, kKeypadClear},
    // Media keys on the function row.
    {KEY_MUTE, kMute},
    {KEY_VOLUMEDOWN, kVolumeDown},
    {KEY_VOLUMEUP, kVolumeUp},
};

} // namespace

std::span<const LinuxKeyCodeMapping> linuxKeyCodeTable() { return kTable; }

std::optional<KeyCode> fromLinuxKeyCode(std::uint16_t linuxKeyCode) {
    for (const auto& row : kTable)
        if (row.linuxKeyCode == linuxKeyCode) return row.keyCode;
    return std::nullopt;
}

std::optional<std::uint16_t> toLinuxKeyCode(KeyCode keyCode) {
    for (const auto& row : kTable)
        if (row.keyCode == keyCode) return row.linuxKeyCode;
    return std::nullopt;
}

} // namespace talvora::ShortcutKeyCode
