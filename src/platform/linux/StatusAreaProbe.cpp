#include "platform/linux/StatusAreaProbe.h"

#include "platform/linux/X11Headers.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdlib>

namespace talvora::StatusAreaProbe {

namespace {
constexpr std::uint64_t kBusTimeoutMicroseconds = 1'000'000;
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
} // namespace

std::optional<bool> Answer::present() const {
    if (notifierHost.value_or(false) || xTray.value_or(false)) return true;
    if (notifierHost || xTray) return false;
    return std::nullopt;
}

std::optional<bool> notifierHostRegistered(const std::string& busAddress) {
    std::string address = busAddress;
    if (address.empty())
        if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS")) address = env;
    if (address.empty()) return std::nullopt;
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return std::nullopt;
    int r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r < 0) {
        sd_bus_unref(bus);
        return std::nullopt;
    }
    sd_bus_set_method_call_timeout(bus, kBusTimeoutMicroseconds);
    std::optional<bool> registered;
    // No watcher on the bus: nobody shows status notifier icons.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error, &reply, "s", kWatcherName);
    int owned = 0;
    if (r >= 0 && sd_bus_message_read(reply, "b", &owned) > 0) {
        registered = false;
        if (owned) {
            int host = 0;
            sd_bus_error propertyError = SD_BUS_ERROR_NULL;
            if (sd_bus_get_property_trivial(bus, kWatcherName, kWatcherPath, kWatcherName,
                                            "IsStatusNotifierHostRegistered", &propertyError, 'b',
                                            &host) >= 0)
                registered = host != 0;
            sd_bus_error_free(&propertyError);
        }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return registered;
}

std::optional<bool> xSystemTrayOwned(const std::string& display) {
    std::string name = display;
    if (name.empty())
        if (const char* env = std::getenv("DISPLAY")) name = env;
    if (name.empty()) return std::nullopt;
    Display* x = XOpenDisplay(name.c_str());
    if (!x) return std::nullopt;
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    const Atom atom = XInternAtom(x, selection.c_str(), x11::kFalse);
    const bool owned = XGetSelectionOwner(x, atom) != x11::kNone;
    XCloseDisplay(x);
    return owned;
}

Answer look(const std::string& busAddress, const std::string& display) {
    return Answer{notifierHostRegistered(busAddress), xSystemTrayOwned(display)};
}

} // namespace talvora::StatusAreaProbe
