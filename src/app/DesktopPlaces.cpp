#include "app/DesktopPlaces.h"

namespace talvora {

std::string DesktopPlaces::shortcutSettings(DesktopKind desktop) {
    switch (desktop) {
    case DesktopKind::KDE: return "System Settings \u25B8 Shortcuts";
    // GNOME's program is called Settings: named as GNOME's, so it is not taken for ours.
    case DesktopKind::GNOME: return "GNOME's Settings \u25B8 Keyboard \u25B8 Keyboard Shortcuts";
    case DesktopKind::Sway: return "sway's config file";
    case DesktopKind::Other: break;
    }
    return "your desktop's keyboard shortcut settings";
}

std::string DesktopPlaces::noShortcutKeyAssigned(DesktopKind desktop) {
    return "No shortcut key assigned: set one in " + shortcutSettings(desktop);
}

std::string DesktopPlaces::noStatusIcons(DesktopKind desktop) {
    switch (desktop) {
    case DesktopKind::KDE: return "This desktop shows no status icons: add the System Tray widget to a panel";
    case DesktopKind::GNOME:
        return "GNOME shows no status icons by itself: Debian's gnome-shell-extension-appindicator adds them";
    case DesktopKind::Sway:
        return "Sway shows status icons only in a bar with a tray: add a bar to sway's config file";
    case DesktopKind::Other: break;
    }
    return "This desktop shows no status icons: a panel with a system tray adds them";
}

} // namespace talvora
