#include "platform/linux/GlobalShortcutRoute.h"

namespace talvora::GlobalShortcutRoute {

DesktopShortcutsState::Route choose(DesktopSessionKind session,
                                    const std::function<bool()>& portalOffersShortcuts,
                                    const std::function<bool()>& inputDevicesReadable) {
    using Route = DesktopShortcutsState::Route;
    if (session == DesktopSessionKind::X11) return Route::KeyboardGrabs;
    const bool wayland =
        session == DesktopSessionKind::Wayland || session == DesktopSessionKind::WaylandWithX;
    if (wayland && portalOffersShortcuts && portalOffersShortcuts()) return Route::DesktopPortal;
    if (inputDevicesReadable && inputDevicesReadable()) return Route::InputDevices;
    return Route::Unavailable;
}

std::string_view name(DesktopShortcutsState::Route route) {
    switch (route) {
    case DesktopShortcutsState::Route::KeyboardGrabs: return "through the X server's keyboard grabs";
    case DesktopShortcutsState::Route::DesktopPortal:
        return "through the desktop's shortcut service (portal)";
    case DesktopShortcutsState::Route::InputDevices: return "read from the keyboard devices (/dev/input)";
    case DesktopShortcutsState::Route::Unavailable:
        return "unavailable: the desktop has no shortcut service and the keyboard devices are not readable";
    }
    return "unavailable";
}

} // namespace talvora::GlobalShortcutRoute
