#pragma once

#include "ShortcutCore/ShortcutModifiers.h"

#include <ostream>

namespace talvora {

// One change of the keyboard as an input backend reports it to the shortcut matcher.
struct ShortcutInputEvent {
    enum class Kind {
        // One modifier key went down or up.
        ModifierChanged,
        // A fresh reading of every held modifier key, sent with each ordinary key event.
        ModifierSnapshot,
        // An ordinary key went down (possibly an auto-repeat) or up.
        KeyChanged,
        // The backend lost track of the keyboard and cannot read it (started, stopped): forget every
        // held key, which ends whatever shortcut was active.
        BackendReset,
        // The backend missed events for a while (its observation was interrupted and has recovered)
        // and read the keys held now: every key no longer held is released, so a release lost during
        // the gap cannot keep a shortcut active. Keys pressed during the gap are not added: their
        // press was never seen (nor swallowed), so they must not start anything.
        KeyboardResynchronized,
    };

    Kind kind = Kind::BackendReset;
    KeyCode keyCode = 0;
    bool isDown = false;
    bool isRepeat = false;
    // ModifierSnapshot: the held modifier key codes. KeyboardResynchronized: every key held now,
    // ordinary and modifier keys alike.
    KeyCodeSet keyCodes;

    static ShortcutInputEvent modifierChanged(KeyCode keyCode, bool isDown) {
        return {Kind::ModifierChanged, keyCode, isDown, false, {}};
    }
    static ShortcutInputEvent modifierSnapshot(KeyCodeSet heldModifierKeyCodes) {
        return {Kind::ModifierSnapshot, 0, false, false, std::move(heldModifierKeyCodes)};
    }
    static ShortcutInputEvent keyChanged(KeyCode keyCode, bool isDown, bool isRepeat = false) {
        return {Kind::KeyChanged, keyCode, isDown, isRepeat, {}};
    }
    static ShortcutInputEvent backendReset() { return {Kind::BackendReset, 0, false, false, {}}; }
    static ShortcutInputEvent keyboardResynchronized(KeyCodeSet heldKeyCodes) {
        return {Kind::KeyboardResynchronized, 0, false, false, std::move(heldKeyCodes)};
    }

    bool operator==(const ShortcutInputEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ShortcutInputEvent& event) {
    auto codes = [&out](const KeyCodeSet& set) {
        out << "{";
        const char* separator = "";
        for (KeyCode code : set) {
            out << separator << code;
            separator = ",";
        }
        out << "}";
    };
    switch (event.kind) {
    case ShortcutInputEvent::Kind::ModifierChanged:
        return out << "modifierChanged(" << event.keyCode << (event.isDown ? ", down)" : ", up)");
    case ShortcutInputEvent::Kind::ModifierSnapshot:
        out << "modifierSnapshot(";
        codes(event.keyCodes);
        return out << ")";
    case ShortcutInputEvent::Kind::KeyChanged:
        return out << "keyChanged(" << event.keyCode << (event.isDown ? ", down" : ", up")
                   << (event.isRepeat ? ", repeat)" : ")");
    case ShortcutInputEvent::Kind::BackendReset: return out << "backendReset";
    case ShortcutInputEvent::Kind::KeyboardResynchronized:
        out << "keyboardResynchronized(";
        codes(event.keyCodes);
        return out << ")";
    }
    return out;
}

// What the backend does with the raw event it reported.
enum class ShortcutConsumeDecision {
    Consume,     // swallow it: no application sees it
    Passthrough, // let it reach the applications
};

inline std::ostream& operator<<(std::ostream& out, ShortcutConsumeDecision decision) {
    return out << (decision == ShortcutConsumeDecision::Consume ? "consume" : "passthrough");
}

} // namespace talvora
