#pragma once

#include <cstdint>
#include <optional>
#include <set>

namespace talvora {

// One reading of the keyboard in use, for choosing shortcuts that can fire on it and take no key the
// user types with.
struct KeyboardMapReading {
    // Every key some physical key sends, in shortcut key codes (ShortcutCore/ShortcutKeyCode.h).
    std::set<std::uint16_t> keyCodes;
    // The layout puts a character chooser (AltGr, third level, mode switch, compose) on the right Alt
    // key, so people type with it.
    bool rightAltTypesCharacters = false;

    bool operator==(const KeyboardMapReading&) const = default;
};

// The keyboard map of the session.
class KeyboardMap {
public:
    virtual ~KeyboardMap() = default;

    // The map in use now; nothing when it cannot be read (no display).
    virtual std::optional<KeyboardMapReading> read() const = 0;
};

} // namespace talvora
