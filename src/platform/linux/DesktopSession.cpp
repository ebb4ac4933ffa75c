#include "platform/linux/DesktopSession.h"

#include <cstdlib>

namespace talvora {

namespace {

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

} // namespace

DesktopSession DesktopSession::detect(const std::function<std::optional<std::string>(const char*)>& env) {
    auto read = [&env](const char* name) {
        auto value = env ? env(name) : processEnvironment(name);
        return value && !value->empty() ? value : std::nullopt;
    };
    const auto type = read("XDG_SESSION_TYPE");
    const bool wayland = read("WAYLAND_DISPLAY").has_value();
    const bool x = read("DISPLAY").has_value();

    // The login manager's word counts first; a session it calls X11 may still have a nested compositor
    // around (WAYLAND_DISPLAY set), and our windows belong on the X server then. Without its word (a
    // session started from a console reads "tty"), the display variables tell.
    DesktopSession session;
    if (type == "x11")
        session.kind = x ? DesktopSessionKind::X11 : DesktopSessionKind::None;
    else if (type == "wayland" || wayland)
        session.kind = x ? DesktopSessionKind::WaylandWithX : DesktopSessionKind::Wayland;
    else if (x)
        session.kind = DesktopSessionKind::X11;
    if (const auto desktops = read("XDG_CURRENT_DESKTOP")) {
        std::string_view rest(*desktops);
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            if (colon != 0) session.desktopNames.emplace_back(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    session.swaySocket = read("SWAYSOCK").has_value();
    return session;
}

bool DesktopSession::isDesktop(std::string_view name) const {
    for (const auto& desktop : desktopNames)
        if (desktop == name) return true;
    return false;
}

std::optional<std::string> DesktopSession::preferredQtPlatform() const {
    if (kind == DesktopSessionKind::WaylandWithX) return std::string("xcb");
    return std::nullopt;
}

std::string DesktopSession::description() const {
    switch (kind) {
    case DesktopSessionKind::X11: return "X11";
    case DesktopSessionKind::WaylandWithX: return "Wayland with an X server";
    case DesktopSessionKind::Wayland: return "Wayland without an X server";
    case DesktopSessionKind::None: return "no graphical session";
    }
    return "unknown";
}

bool DesktopSession::windowsNeedXServer(const std::optional<std::string>& chosenQtPlatform) const {
    if (chosenQtPlatform && !chosenQtPlatform->empty()) return chosenQtPlatform->starts_with("xcb");
    return hasXServer();
}

std::string DesktopSession::unreachableXServerMessage(DesktopSessionKind kind, const std::string& display,
                                                      const std::string& appDisplayName) {
    const std::string where = display.empty() ? std::string("DISPLAY is empty") : "DISPLAY=" + display;
    if (kind == DesktopSessionKind::WaylandWithX)
        return appDisplayName + " cannot start: the X server of this Wayland session (Xwayland, " + where +
               ") does not answer, and " + appDisplayName +
               "'s windows need it. Check that Xwayland is installed and running (logging out and back in "
               "starts it again).";
    return appDisplayName + " cannot start: no X server answers (" + where + "), and " + appDisplayName +
           "'s windows need one.";
}

} // namespace talvora
