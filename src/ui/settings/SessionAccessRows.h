#pragma once

#include "platform/DesktopShortcuts.h"
#include "platform/SessionAccess.h"

#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// A permission row of a Wayland session, as setup and the Permissions page show it: what the session
// allows, in the desktop's words, and the action that helps when it is not allowed.
struct SessionAccessRow {
    std::string id;     // "typing", "shortcuts"
    std::string title;
    std::string symbol;
    bool granted = false;
    std::string detail;      // what it means, or the step that allows it
    std::string actionTitle; // the button; empty: there is nothing to press here

    bool operator==(const SessionAccessRow&) const = default;
};

// The rows for a Wayland session: typing into other applications, and the global shortcuts.
std::vector<SessionAccessRow> sessionAccessRows(TypingAccess typing, const DesktopShortcutsState& shortcuts,
                                                std::string_view appDisplayName);

} // namespace talvora
