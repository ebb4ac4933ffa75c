#pragma once

#include "platform/DesktopShortcuts.h"

#include <string>
#include <string_view>

namespace talvora {

// The line under the shortcut editor (settings and setup) saying how this session's desktop lets the
// shortcuts through: who owns the keys, what the desktop assigned, what to do when nothing can see the
// keyboard. Nothing in an X11 session, where the recorded keys simply work.
struct DesktopShortcutsNote {
    std::string text;
    // Shortcuts do not work until the user acts.
    bool isWarning = false;

    static DesktopShortcutsNote of(const DesktopShortcutsState& state, std::string_view appDisplayName);
};

} // namespace talvora
