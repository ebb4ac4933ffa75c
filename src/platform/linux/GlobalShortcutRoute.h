#pragma once

#include "platform/DesktopShortcuts.h"
#include "platform/linux/DesktopSession.h"

#include <functional>
#include <string_view>

namespace talvora {

// Which way the global shortcuts come in, chosen once at start-up from what the session offers:
// - an X11 session: the X server's keyboard grabs (on a Wayland session, the compatibility X server
//   sees only the keys typed into X clients, so it is never used there);
// - a Wayland session whose desktop portal has global shortcuts: the portal;
// - otherwise the keyboards' input devices when the user may read one;
// - otherwise none.
namespace GlobalShortcutRoute {

// The probes run only when the answer depends on them, in this order: the portal (Wayland sessions
// only), then the input devices.
DesktopShortcutsState::Route choose(DesktopSessionKind session,
                                    const std::function<bool()>& portalOffersShortcuts,
                                    const std::function<bool()>& inputDevicesReadable);

// How the shortcuts come in, for the log ("through the desktop's shortcut service (portal)").
std::string_view name(DesktopShortcutsState::Route route);

} // namespace GlobalShortcutRoute
} // namespace talvora
