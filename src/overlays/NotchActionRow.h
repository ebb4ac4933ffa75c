#pragma once

#include "overlays/NotchQuickAction.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// One quick action of the expanded island: a full-width button with the action's symbol, its title
// and, when the action has a shortcut, a key cap with the shortcut's text.
struct NotchActionRow {
    NotchQuickAction action = NotchQuickAction::NewDictation;
    // The key-cap text; none (or an empty text) for no key cap.
    std::optional<std::string> hint;

    std::string_view symbol() const { return symbolName(action); }
    std::string_view titleText() const { return title(action); }
    bool showsKeycap() const { return hint && !hint->empty(); }
    // The key cap shows its text verbatim.
    std::string_view keycapText() const {
        return showsKeycap() ? std::string_view(*hint) : std::string_view();
    }
};

} // namespace talvora
