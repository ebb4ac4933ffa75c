#pragma once

#include "ShortcutCore/ShortcutModifiers.h"

#include <array>
#include <optional>
#include <span>

namespace talvora {

// The key codes the shortcut engine works with. Stored bindings were first written on a keyboard
// whose virtual key codes name physical key positions (US layout); we keep those codes so that stored
// and synced bindings stay valid, and every input backend translates its own key numbers into them.
//
// On Linux the translation is by physical key: the kernel's input key code (X11 key code minus 8 on
// evdev/libinput servers, XInput2 raw events included) maps through kLinuxKeyCodeTable below. A
// backend must produce:
//   - the modifier codes for Shift/Control/Alt/Super on both sides (Super stands for Command, Alt for
//     Option, so Right Alt is 61 "Right Option"), and 63 when the keyboard reports its Fn key at all;
//   - every other key of the table for key-down/key-up (letters, digits, punctuation, Return, Tab,
//     Space, BackSpace, Escape, Delete, arrows, Home/End/Page Up/Page Down, F1 to F20, keypad);
//   - nothing for Caps Lock as a modifier (57 is an ordinary key code, never a modifier);
//   - nothing at all for keys without a row (they cannot be part of a shortcut).
namespace ShortcutKeyCode {

inline constexpr KeyCode kA = 0, kS = 1, kD = 2, kF = 3, kH = 4, kG = 5, kZ = 6, kX = 7, kC = 8, kV = 9;
inline constexpr KeyCode kB = 11, kQ = 12, kW = 13, kE = 14, kR = 15, kY = 16, kT = 17;
inline constexpr KeyCode k1 = 18, k2 = 19, k3 = 20, k4 = 21, k6 = 22, k5 = 23, kEqual = 24, k9 = 25, k7 = 26;
inline constexpr KeyCode kMinus = 27, k8 = 28, k0 = 29, kRightBracket = 30, kO = 31, kU = 32;
inline constexpr KeyCode kLeftBracket = 33, kI = 34, kP = 35, kReturn = 36, kL = 37, kJ = 38;
inline constexpr KeyCode kQuote = 39, kK = 40, kSemicolon = 41, kBackslash = 42, kComma = 43, kSlash = 44;
inline constexpr KeyCode kN = 45, kM = 46, kPeriod = 47, kTab = 48, kSpace = 49, kGrave = 50;
inline constexpr KeyCode kDelete = 51; // Backspace
inline constexpr KeyCode kEscape = 53;
inline constexpr KeyCode kRightCommand = 54, kCommand = 55, kShift = 56, kCapsLock = 57, kOption = 58;
inline constexpr KeyCode kControl = 59, kRightShift = 60, kRightOption = 61, kRightControl = 62;
inline constexpr KeyCode kFunction = 63;
inline constexpr KeyCode kF17 = 64, kKeypadDecimal = 65, kKeypadMultiply = 67, kKeypadPlus = 69;
inline constexpr KeyCode kKeypadClear = 71, kVolumeUp = 72, kVolumeDown = 73, kMute = 74;
inline constexpr KeyCode kKeypadDivide = 75, kKeypadEnter = 76, kKeypadMinus = 78, kF18 = 79, kF19 = 80;
inline constexpr KeyCode kKeypadEquals = 81, kKeypad0 = 82, kKeypad1 = 83, kKeypad2 = 84, kKeypad3 = 85;
inline constexpr KeyCode kKeypad4 = 86, kKeypad5 = 87, kKeypad6 = 88, kKeypad7 = 89, kF20 = 90;
inline constexpr KeyCode kKeypad8 = 91, kKeypad9 = 92, kIsoSection = 10;
inline constexpr KeyCode kF5 = 96, kF6 = 97, kF7 = 98, kF3 = 99, kF8 = 100, kF9 = 101, kF11 = 103;
inline constexpr KeyCode kF13 = 105, kF16 = 106, kF14 = 107, kF10 = 109, kF12 = 111, kF15 = 113;
inline constexpr KeyCode kHelp = 114; // the Insert position on full-size keyboards
inline constexpr KeyCode kHome = 115, kPageUp = 116, kForwardDelete = 117, kF4 = 118, kEnd = 119;
inline constexpr KeyCode kF2 = 120, kPageDown = 121, kF1 = 122, kLeftArrow = 123, kRightArrow = 124;
inline constexpr KeyCode kDownArrow = 125, kUpArrow = 126;

// One physical key: the Linux input key code (as in <linux/input-event-codes.h>) and our key code.
struct LinuxKeyCodeMapping {
    std::uint16_t linuxKeyCode;
    KeyCode keyCode;
};

// Every key a Linux backend reports, one row per physical key.
std::span<const LinuxKeyCodeMapping> linuxKeyCodeTable();

// Our key code for a Linux input key code, or nothing for a key shortcuts do not use.
std::optional<KeyCode> fromLinuxKeyCode(std::uint16_t linuxKeyCode);
// The Linux input key code of one of our key codes (the first row that has it): for injecting keys.
std::optional<std::uint16_t> toLinuxKeyCode(KeyCode keyCode);

// X servers using the evdev/libinput key codes number keys 8 above the kernel.
inline constexpr std::uint16_t kX11KeyCodeOffset = 8;

} // namespace ShortcutKeyCode
} // namespace talvora
