#include "platform/linux/LinuxPermissionService.h"

#include "foundation/Log.h"
#include "foundation/SerialQueue.h"
#include "platform/linux/PortalScreenCapture.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <optional>

namespace talvora {

namespace {

// A read of the flag never waits longer than this for the bus.
constexpr std::uint64_t kReadTimeoutMicroseconds = 500'000;

const Logger& permissionServiceLog() {
    static const Logger logger("Permissions");
    return logger;
}

} // namespace

// Shared with the worker's tasks. The bus connection is touched on the worker only.
struct LinuxPermissionService::InterfaceState {
    std::atomic<bool> enabled{false};
    std::atomic<bool> refreshQueued{false};
    sd_bus* bus = nullptr;
    ~InterfaceState() {
        if (bus) sd_bus_flush_close_unref(bus);
    }

    // The session bus, opened on first use; false when there is none.
    bool connect() {
        if (!bus) {
            const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            if (!address || !*address) return false;
            sd_bus* opened = nullptr;
            if (sd_bus_new(&opened) < 0) return false;
            if (sd_bus_set_address(opened, address) < 0 || sd_bus_set_bus_client(opened, 1) < 0 ||
                sd_bus_start(opened) < 0) {
                sd_bus_unref(opened);
                return false;
            }
            sd_bus_set_method_call_timeout(opened, kReadTimeoutMicroseconds);
            bus = opened;
        }
        return true;
    }
    // A connection that broke is opened afresh next time.
    void dropIfClosed() {
        if (bus && !sd_bus_is_open(bus)) {
            sd_bus_flush_close_unref(bus);
            bus = nullptr;
        }
    }

    // The flag as the bus says now; false when there is none to read (no session bus, no accessibility
    // bus), nothing when the bus did not answer in time (a busy desktop: asked again next time).
    std::optional<bool> read() {
        if (!connect()) return false;
        sd_bus_error error{};
        sd_bus_message* reply = nullptr;
        int value = 0;
        const int r = sd_bus_get_property(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                                          "IsEnabled", &error, &reply, "b");
        const bool ok = r >= 0 && sd_bus_message_read(reply, "b", &value) > 0;
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (r == -ETIMEDOUT) {
            permissionServiceLog().info("the accessibility bus did not say in time whether it is on; "
                                        "asked again on the next check");
            return std::nullopt;
        }
        if (!ok) dropIfClosed();
        return ok && value != 0;
    }
    // Keeps what the bus answered; an unanswered read leaves the last answer as it was (false: so it did).
    bool refresh() {
        auto answer = read();
        if (answer) enabled.store(*answer);
        return answer.has_value();
    }

    // Sets the flag; asking for the accessibility bus starts it when it is not running.
    bool enable() {
        if (!connect()) return false;
        sd_bus_error error{};
        const int r = sd_bus_set_property(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                                          "IsEnabled", &error, "b", 1);
        if (r < 0)
            permissionServiceLog().error("could not switch accessibility on: %s",
                                         error.message ? error.message : "no answer");
        sd_bus_error_free(&error);
        if (r < 0) {
            dropIfClosed();
            return false;
        }
        enabled.store(true);
        return true;
    }
};

LinuxPermissionService::LinuxPermissionService(DesktopSessionKind session, PortalScreenCapture* screenCast)
    : session_(session), screenCast_(screenCast), interface_(std::make_shared<InterfaceState>()),
      interfaceQueue_(std::make_unique<SerialQueue>("permissions.accessibility-interface")) {
    // Known before anything on screen asks. On Wayland the launch's own checks depend on it, so the first
    // read is waited for there (at most the bus's call time-out).
    if (DesktopSession{session_}.isWayland())
        interfaceQueue_->sync([state = interface_] {
            // No answer yet: the switch the user turned on (and the desktop keeps on) is taken as on
            // until the bus says otherwise, so that a busy bus does not stop the launch with an alert.
            if (!state->refresh()) state->enabled.store(true);
        });
    else
        refreshInterfaceState();
}

LinuxPermissionService::~LinuxPermissionService() = default;

bool LinuxPermissionService::isAccessibilityTrusted(bool prompt) {
    switch (session_) {
    case DesktopSessionKind::X11: return true;
    case DesktopSessionKind::None: return false;
    case DesktopSessionKind::Wayland:
    case DesktopSessionKind::WaylandWithX:
        if (isAccessibilityInterfaceEnabled()) return true;
        return prompt && enableAccessibilityInterface();
    }
    return false;
}

bool LinuxPermissionService::enableAccessibilityInterface() {
    // Asked for by a button: the answer decides what the user is told, so it is waited for (at most the
    // bus's call time-out). The bus connection stays on the worker.
    bool enabled = false;
    interfaceQueue_->sync([&enabled, state = interface_] { enabled = state->enable(); });
    return enabled;
}

bool LinuxPermissionService::isAccessibilityInterfaceEnabled() {
    refreshInterfaceState();
    return interface_->enabled.load();
}

void LinuxPermissionService::refreshInterfaceState() {
    // One read at a time: a bus that answers slowly does not pile requests up.
    if (interface_->refreshQueued.exchange(true)) return;
    const bool queued = interfaceQueue_->async([state = interface_] {
        state->refreshQueued.store(false);
        state->refresh();
    });
    if (!queued) interface_->refreshQueued.store(false);
}

MicrophoneAuthorization LinuxPermissionService::microphoneAuthorization() {
    return MicrophoneAuthorization::Authorized;
}

void LinuxPermissionService::requestMicrophoneAccess(std::function<void(bool)> answer) { answer(true); }

bool LinuxPermissionService::screenCapturePreflight() {
    if (session_ == DesktopSessionKind::X11) return true;
    return DesktopSession{session_}.isWayland() && screenCast_ && screenCast_->mayCapture();
}

void LinuxPermissionService::requestScreenCaptureAccess(std::function<void()> done) {
    if (DesktopSession{session_}.isWayland() && screenCast_ && !screenCast_->mayCapture()) {
        screenCast_->requestConsent(std::move(done));
        return;
    }
    done();
}

} // namespace talvora
