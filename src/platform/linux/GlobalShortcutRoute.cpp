#include "platform/linux/GlobalShortcutRoute.h"

#include <cstdlib>
#include <string_view>

namespace talvora::GlobalShortcutRoute {

namespace {
bool isSet(const char* value) { return value && *value; }
} // namespace

SessionType sessionType(const char* xdgSessionType, const char* waylandDisplay, const char* display) {
    const std::string_view declared = isSet(xdgSessionType) ? xdgSessionType : "";
    if (declared == "x11") return SessionType::X11;
    if (declared == "wayland") return SessionType::Wayland;
    // The compatibility X server of a Wayland session sets DISPLAY too: Wayland first.
    if (isSet(waylandDisplay)) return SessionType::Wayland;
    if (isSet(display)) return SessionType::X11;
    return SessionType::Other;
}

SessionType sessionTypeOfEnvironment() {
    return sessionType(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"),
                       std::getenv("DISPLAY"));
}

DesktopShortcutsState::Route choose(SessionType session, const std::function<bool()>& portalOffersShortcuts,
                                    const std::function<bool()>& inputDevicesReadable) {
    using Route = DesktopShortcutsState::Route;
    if (session == SessionType::X11) return Route::KeyboardGrabs;
    if (session == SessionType::Wayland && portalOffersShortcuts && portalOffersShortcuts())
        return Route::DesktopPortal;
    if (inputDevicesReadable && inputDevicesReadable()) return Route::InputDevices;
    return Route::Unavailable;
}

std::string_view name(DesktopShortcutsState::Route route) {
    switch (route) {
    case DesktopShortcutsState::Route::KeyboardGrabs: return "X11 keyboard grabs";
    case DesktopShortcutsState::Route::DesktopPortal: return "desktop portal";
    case DesktopShortcutsState::Route::InputDevices: return "input devices";
    case DesktopShortcutsState::Route::Unavailable: return "unavailable";
    }
    return "unavailable";
}

} // namespace talvora::GlobalShortcutRoute
