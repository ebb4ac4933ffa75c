#pragma once

#include "platform/DesktopKind.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// What kind of graphical session the application was started in. Decided once at start-up; the
// platform pieces that differ between X11 and Wayland are chosen from it.
enum class DesktopSessionKind {
    X11,          // an X server is the display
    WaylandWithX, // a Wayland compositor that also runs an X compatibility server
    Wayland,      // a Wayland compositor without an X server
    None,         // no graphical session (a console, a service)
};

struct DesktopSession {
    DesktopSessionKind kind = DesktopSessionKind::None;
    // The desktop's names from XDG_CURRENT_DESKTOP ("ubuntu:GNOME" names two).
    std::vector<std::string> desktopNames;
    // Sway's command socket is named (SWAYSOCK): sway runs the session.
    bool swaySocket = false;

    // Reads XDG_SESSION_TYPE, WAYLAND_DISPLAY, DISPLAY, XDG_CURRENT_DESKTOP and SWAYSOCK through `env`
    // (getenv by default).
    static DesktopSession detect(const std::function<std::optional<std::string>(const char*)>& env = {});

    bool isWayland() const {
        return kind == DesktopSessionKind::Wayland || kind == DesktopSessionKind::WaylandWithX;
    }
    // Whether an X server is there to talk to (the display itself or the compatibility server).
    bool hasXServer() const { return kind == DesktopSessionKind::X11 || kind == DesktopSessionKind::WaylandWithX; }
    // The Qt platform plugin our windows should use, when it must be chosen for Qt: "xcb" on a Wayland
    // session that also runs an X server, so overlays keep their absolute placement, stay above other
    // windows and never take the focus (the Wayland protocol lets a client do none of that).
    std::optional<std::string> preferredQtPlatform() const;
    // Whether the desktop calls itself `name` ("GNOME"), among its names.
    bool isDesktop(std::string_view name) const;
    // Which desktop's settings and panels the advice names.
    DesktopKind desktopKind() const { return desktopKindOf(desktopNames, swaySocket); }
    // For the log: "X11", "Wayland with an X server", ...
    std::string description() const;
    // Whether our windows go to an X server: they do in an X11 session, and on a Wayland session with an
    // X server unless the environment chose a Qt platform (`chosenQtPlatform`, QT_QPA_PLATFORM) other
    // than "xcb".
    bool windowsNeedXServer(const std::optional<std::string>& chosenQtPlatform) const;
    // What to tell the user when the X server our windows need does not answer (`display`: $DISPLAY):
    // without it the application cannot show anything, so it stops.
    static std::string unreachableXServerMessage(DesktopSessionKind kind, const std::string& display,
                                                 const std::string& appDisplayName);
};

} // namespace talvora
