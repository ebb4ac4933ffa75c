#pragma once

#include "platform/DesktopKind.h"

#include <string>

namespace talvora {

// What the running desktop offers, named as that desktop names it, for every text that sends the user
// to the desktop's own settings or panels. A desktop we do not know gets words that name no program.
struct DesktopPlaces {
    // Where the user assigns global shortcut keys ("System Settings ▸ Shortcuts" on KDE).
    static std::string shortcutSettings(DesktopKind desktop);
    // The desktop's shortcut service assigned no key to start a dictation.
    static std::string noShortcutKeyAssigned(DesktopKind desktop);
    // The desktop shows no status icons, so the tray icon is not there: what adds them.
    static std::string noStatusIcons(DesktopKind desktop);
};

} // namespace talvora
