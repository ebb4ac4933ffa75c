#pragma once

#include <cstdint>
#include <ostream>
#include <set>

namespace talvora {

// Key codes as stored in bindings: the 16-bit virtual key codes of the keyboard layout our stored
// shortcuts were first written with (see ShortcutKeyCode.h for the table and the Linux mapping).
using KeyCode = std::uint16_t;
using KeyCodeSet = std::set<KeyCode>;

// Logical modifiers that must be held for a shortcut. Stored as a bare JSON integer (the raw value),
// so unknown bits read from storage are kept as they are.
struct ShortcutModifiers {
    std::int64_t rawValue = 0;

    static constexpr std::int64_t kCommand = 1;
    static constexpr std::int64_t kControl = 2;
    static constexpr std::int64_t kOption = 4;
    static constexpr std::int64_t kShift = 8;
    static constexpr std::int64_t kFunction = 16;

    constexpr ShortcutModifiers() = default;
    constexpr explicit ShortcutModifiers(std::int64_t raw) : rawValue(raw) {}

    static constexpr ShortcutModifiers none() { return ShortcutModifiers(0); }
    static constexpr ShortcutModifiers command() { return ShortcutModifiers(kCommand); }
    static constexpr ShortcutModifiers control() { return ShortcutModifiers(kControl); }
    static constexpr ShortcutModifiers option() { return ShortcutModifiers(kOption); }
    static constexpr ShortcutModifiers shift() { return ShortcutModifiers(kShift); }
    static constexpr ShortcutModifiers function() { return ShortcutModifiers(kFunction); }

    constexpr bool isEmpty() const { return rawValue == 0; }
    // Every bit of `other` is set here (true for an empty `other`).
    constexpr bool contains(ShortcutModifiers other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool intersects(ShortcutModifiers other) const { return (rawValue & other.rawValue) != 0; }
    constexpr ShortcutModifiers unionWith(ShortcutModifiers other) const {
        return ShortcutModifiers(rawValue | other.rawValue);
    }
    constexpr ShortcutModifiers subtracting(ShortcutModifiers other) const {
        return ShortcutModifiers(rawValue & ~other.rawValue);
    }

    constexpr ShortcutModifiers operator|(ShortcutModifiers other) const { return unionWith(other); }
    constexpr ShortcutModifiers& operator|=(ShortcutModifiers other) {
        rawValue |= other.rawValue;
        return *this;
    }
    constexpr bool operator==(const ShortcutModifiers&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, ShortcutModifiers modifiers) {
    return out << "ShortcutModifiers(" << modifiers.rawValue << ")";
}

} // namespace talvora
