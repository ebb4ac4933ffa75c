#pragma once

#include "ShortcutCore/ShortcutModifiers.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct _XDisplay;

namespace talvora {

// Translates between the X server's key codes and the key codes shortcut bindings use
// (ShortcutCore/ShortcutKeyCode.h), for one reading of the server's keyboard map.
//
// A key counts as what it does where that matters and as where it sits otherwise:
// - a key whose first symbol is a modifier (Shift, Control, Alt, Super, Meta, Caps Lock, Fn) is that
//   modifier, on its side: Super is Command, Alt is Option, so Right Alt is 61 "Right Option", and a
//   Caps Lock key turned into Control is Control;
// - a key whose first symbol is a named key (Escape, Return, Tab, Backspace, Delete, arrows, Home, End,
//   Page Up/Down, Insert, F1 to F20) is that key, wherever the layout put it;
// - every other key (letters, digits, punctuation, keypad) is its physical position on a US keyboard,
//   from the kernel's key number (the X key code less 8 on evdev and libinput servers).
class X11KeyMap {
public:
    using KeySymbol = unsigned long;

    // Our key code for server key `xKeyCode` whose first symbol (first group, first level) is `keysym`
    // (0 when it has none); nothing for keys shortcuts do not use.
    static std::optional<KeyCode> shortcutKeyCode(unsigned xKeyCode, KeySymbol keysym);

    // The server's keyboard map now (a round trip). A server without the keyboard extension gives an
    // empty map and `error()` says so.
    static X11KeyMap read(_XDisplay* display);

    std::optional<KeyCode> toShortcutKeyCode(unsigned xKeyCode) const;
    // Every server key that counts as `keyCode` (several when the layout repeats a key).
    std::vector<unsigned> toXKeyCodes(KeyCode keyCode) const;
    // Our codes of a set of server keys, dropping keys without one.
    KeyCodeSet toShortcutKeyCodes(const std::vector<unsigned>& xKeyCodes) const;

    // A key that types `keysym` in layout group `group`: at the first level, else at the second (with
    // Shift); first by key code. Nothing when the group has no such key.
    struct TypingKey {
        unsigned xKeyCode = 0;
        bool needsShift = false;
    };
    std::optional<TypingKey> keyTyping(KeySymbol keysym, int group) const;
    // The layout groups some key has (1 for a single layout).
    int groupCount() const { return groupCount_; }
    // A key code the server accepts that no key of the map uses: one that can be lent a symbol the
    // layout lacks. Nothing when every key code is taken.
    std::optional<unsigned> spareKeyCode() const;

    // Whether server key `xKeyCode` chooses or composes characters in some group (AltGr, third or fifth
    // level, mode switch, compose, a dead key): people type with it, so it is no shortcut key.
    bool typesCharacters(unsigned xKeyCode) const {
        return xKeyCode < typesCharacters_.size() && typesCharacters_[xKeyCode];
    }

    // Every shortcut key code some server key sends.
    KeyCodeSet keyCodes() const;
    // Whether a key that counts as Right Option chooses characters in some layout group (AltGr, third
    // or fifth level, mode switch, compose) instead of being a plain Alt key.
    bool rightAltTypesCharacters() const { return rightAltTypesCharacters_; }

    // Whether the server numbers keys like the kernel does (positional keys rely on it).
    bool hasKernelKeyNumbers() const { return kernelKeyNumbers_; }
    const std::string& error() const { return error_; }

private:
    // Per server key: our code, and the first two levels of each group.
    std::array<std::optional<KeyCode>, 256> shortcutCodes_{};
    std::array<std::vector<std::array<KeySymbol, 2>>, 256> symbols_{};
    std::array<bool, 256> typesCharacters_{};
    unsigned minKeyCode_ = 0, maxKeyCode_ = 0;
    int groupCount_ = 1;
    bool kernelKeyNumbers_ = true;
    bool rightAltTypesCharacters_ = false;
    std::string error_;
};

} // namespace talvora
