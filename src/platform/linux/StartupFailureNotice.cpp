#include "platform/linux/StartupFailureNotice.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace talvora {

void reportStartupFailure(const std::string& applicationName, const std::string& message) {
    std::cerr << message << std::endl;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return;
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address);
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_set_method_call_timeout(bus, 1'000'000);
    if (r >= 0) r = sd_bus_start(bus);
    if (r >= 0) {
        const std::string summary = applicationName + " could not start";
        // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
        r = sd_bus_call_method(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify", nullptr, nullptr, "susssasa{sv}i",
                               applicationName.c_str(), std::uint32_t{0}, "dialog-error", summary.c_str(),
                               message.c_str(), 0, 1, "urgency", "y", std::uint8_t{2}, std::int32_t{-1});
    }
    sd_bus_flush_close_unref(bus);
}

} // namespace talvora
