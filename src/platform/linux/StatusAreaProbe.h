#pragma once

#include <optional>
#include <string>

namespace talvora {

// Whether the desktop shows status icons: a status notifier host registered with the watcher on the
// session bus (what Qt's tray icon uses where present), or an X11 system tray (the manager selection of
// the screen). Each look blocks for at most a short bus time-out: run it off the main thread.
namespace StatusAreaProbe {

struct Answer {
    // Nothing: that side could not be asked (no session bus, no X display).
    std::optional<bool> notifierHost;
    std::optional<bool> xTray;
    // Present when either side has one; absent when every side that answered has none; nothing when no
    // side answered.
    std::optional<bool> present() const;
};

// `busAddress` empty: DBUS_SESSION_BUS_ADDRESS; `display` empty: DISPLAY.
Answer look(const std::string& busAddress = {}, const std::string& display = {});
std::optional<bool> notifierHostRegistered(const std::string& busAddress);
std::optional<bool> xSystemTrayOwned(const std::string& display);

} // namespace StatusAreaProbe
} // namespace talvora
