#pragma once

#include "ShortcutCore/ShortcutConfiguration.h"
#include "ShortcutCore/ShortcutInputEvent.h"

#include <ostream>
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
struct ShortcutMatcher {
    static ShortcutMatchResult reduce(const ShortcutInputState& state, const ShortcutInputEvent& event,
                                      const ShortcutConfiguration& configuration);
};

} // namespace talvora
