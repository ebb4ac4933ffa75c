#pragma once

#include "platform/DesktopShortcuts.h"

#include <functional>
#include <string_view>

namespace talvora {

// Which way the global shortcuts come in, chosen once at start-up from what the session offers:
// - an X11 session: the X server's keyboard grabs;
// - a Wayland session whose desktop portal has global shortcuts: the portal;
// - otherwise the keyboards' input devices when the user may read one;
// - otherwise none.
namespace GlobalShortcutRoute {

enum class SessionType { X11, Wayland, Other };

// From $XDG_SESSION_TYPE, or, when it names neither (a session started from a text console says
// "tty"), from which display variables are set; null or empty values count as unset.
SessionType sessionType(const char* xdgSessionType, const char* waylandDisplay, const char* display);
SessionType sessionTypeOfEnvironment();

// The probes run only when the answer depends on them, in this order: the portal (Wayland sessions
// only), then the input devices.
DesktopShortcutsState::Route choose(SessionType session, const std::function<bool()>& portalOffersShortcuts,
                                    const std::function<bool()>& inputDevicesReadable);

std::string_view name(DesktopShortcutsState::Route route);

} // namespace GlobalShortcutRoute
} // namespace talvora
