#pragma once

#include "ShortcutCore/ShortcutRole.h"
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
    // The line under one shortcut's recorder where the desktop owns the keys: "Your desktop: Ctrl+Alt+
    // Space", or that it assigned none. Empty while it has not answered, for a shortcut not asked for, and
    // where the recorded keys are the keys.
    static std::string keyLine(const DesktopShortcutsState& state, ShortcutRole role);
    // The id the desktop knows a shortcut by (the shortcut service's own: "hold", "toggle", ...).
    static const char* shortcutId(ShortcutRole role);
};

} // namespace talvora
