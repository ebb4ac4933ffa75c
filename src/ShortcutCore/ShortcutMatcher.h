#pragma once

#include "ShortcutCore/ShortcutConfiguration.h"
#include "ShortcutCore/ShortcutInputEvent.h"

#include <ostream>
#include <set>
#include <string_view>
#include <vector>

namespace talvora {

// A role's binding became active or inactive.
enum class ShortcutEvent {
    HoldActivated,
    HoldDeactivated,
    ToggleActivated,
    ToggleDeactivated,
    CopyAgainTriggered
};

std::string_view toString(ShortcutEvent event);
inline std::ostream& operator<<(std::ostream& out, ShortcutEvent event) { return out << toString(event); }

// What the matcher knows about the keyboard between two events. The caller owns one per
// configuration, starts it empty and replaces it with the state of every result.
struct ShortcutInputState {
    KeyCodeSet pressedKeyCodes;         // ordinary keys held
    KeyCodeSet pressedModifierKeyCodes; // modifier keys held, side-specific
    bool holdIsActive = false;
    bool toggleIsActive = false;
    bool copyAgainIsActive = false;
    // Bindings whose keys are down but that do not count until those keys let them go: one that went
    // down together with a more specific binding on the same key (Super, then Right Alt: that chord is
    // the tap shortcut, not the hold too), and a tap shortcut pressed during a hold as part of a chord
    // with another key (Super+Space switching the layout).
    std::set<ShortcutRole> setAside;
    // The tap shortcut on the hold's key went down while the hold was active (its modifiers were added):
    // it counts once it is let go without another key pressed meanwhile, as a tap.
    bool toggleAwaitsRelease = false;

    bool operator==(const ShortcutInputState&) const = default;

    // Whether any key or modifier of the hold, toggle or paste-again shortcut is still held (the
    // controller waits for the user to let go before it pastes).
    bool hasPressedShortcutInputs(const ShortcutConfiguration& configuration) const;
};

struct ShortcutMatchResult {
    ShortcutInputState state;
    std::vector<ShortcutEvent> emittedEvents;
    ShortcutConsumeDecision consumeDecision = ShortcutConsumeDecision::Passthrough;

    bool operator==(const ShortcutMatchResult&) const = default;
};

// The pure reducer at the centre of the shortcut engine: folds one input event into the state against
// a configuration, reports the shortcuts that became active or inactive, and decides whether the raw
// event is swallowed. The keys that make up an active shortcut are swallowed (including the release
// that ends it); everything else reaches the applications. The cancel binding is never consulted here:
// the backend takes the cancel key before the matcher.
//
// Two rules keep chords from counting twice. One input that makes two bindings on the same key active
// is the more specific binding only. And a tap shortcut on the hold's own key, completed by its modifiers
// during a hold, is reported when it is let go (activation and deactivation together, before the hold's
// own release), and not at all when another key went down while it was held: a chord such as Super+Space
// is not the tap shortcut.
struct ShortcutMatcher {
    static ShortcutMatchResult reduce(const ShortcutInputState& state, const ShortcutInputEvent& event,
                                      const ShortcutConfiguration& configuration);
};

} // namespace talvora
