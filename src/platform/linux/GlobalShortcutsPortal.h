#pragma once

#include "foundation/Scheduler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// A shortcut the application asks the desktop's shortcut service to bind.
struct PortalShortcutRequest {
    std::string id;
    std::string description;
    // In the desktop's trigger syntax ("CTRL+SHIFT+d"); empty: let the user choose.
    std::string preferredTrigger;
    bool operator==(const PortalShortcutRequest&) const = default;
};

// A shortcut as the desktop reports it.
struct PortalShortcutInfo {
    std::string id;
    std::string description;
    // Empty when the desktop gives none (no key assigned).
    std::string triggerDescription;
    bool operator==(const PortalShortcutInfo&) const = default;
};

// One session with the desktop's global shortcut service (the GlobalShortcuts desktop portal). Main
// thread only; every event arrives on the main scheduler, never after close().
class GlobalShortcutsPortal {
public:
    struct Events {
        // What the desktop reports: the bound shortcuts after binding, the full list after listing
        // (`complete`), or the shortcuts whose triggers the user changed.
        std::function<void(const std::vector<PortalShortcutInfo>&, bool complete)> onShortcuts;
        std::function<void(const std::string& id)> onActivated;
        std::function<void(const std::string& id)> onDeactivated;
        // The session could not be set up, or ended (the service stopped, closed it, or refused the
        // binding); `reason` is a sentence for the log and the settings.
        std::function<void(const std::string& reason)> onFailed;
    };

    virtual ~GlobalShortcutsPortal() = default;
    // Creates a session, binds the shortcuts and lists what the desktop assigned. Closes any open session
    // first.
    virtual void open(std::vector<PortalShortcutRequest> shortcuts, Events events) = 0;
    // Ends the session; no event is delivered afterwards. Idempotent.
    virtual void close() = 0;
};

// The portal over the D-Bus session bus, spoken through a private connection on a thread of its own
// (one per session), so no call ever waits on the main thread.
class DBusGlobalShortcutsPortal final : public GlobalShortcutsPortal {
public:
    static constexpr const char* kDesktopPortal = "org.freedesktop.portal.Desktop";
    // Method calls wait at most this long for the service (binding returns at once; the user's answer
    // comes later in a signal).
    static constexpr int kCallTimeoutMs = 3000;

    struct Options {
        // Empty: $DBUS_SESSION_BUS_ADDRESS.
        std::string busAddress;
        // The portal's bus name (tests run a service of their own under another name).
        std::string serviceName = kDesktopPortal;
        // The session's token, the same at every launch: a desktop that cannot tell which application
        // asks (Plasma 5.27, for programs outside a sandbox) files the shortcuts under it, so the keys
        // the user assigned come back with the next launch; a new token each time would file them anew,
        // and keys the earlier launches hold would be given to nobody. Letters, digits and "_" only.
        std::string sessionToken = "talvora_shortcuts";
    };

    // A session token made of `name` ("com.example.Talvora" -> "com_example_Talvora").
    static std::string sessionTokenFor(const std::string& name);

    DBusGlobalShortcutsPortal(Scheduler& mainScheduler, Options options);
    explicit DBusGlobalShortcutsPortal(Scheduler& mainScheduler);
    ~DBusGlobalShortcutsPortal() override;
    DBusGlobalShortcutsPortal(const DBusGlobalShortcutsPortal&) = delete;
    DBusGlobalShortcutsPortal& operator=(const DBusGlobalShortcutsPortal&) = delete;

    void open(std::vector<PortalShortcutRequest> shortcuts, Events events) override;
    void close() override;

    // The version of the service's global shortcut interface, or nothing when the service or the
    // interface is missing. Blocks for at most `timeoutMs` (a start-up decision, before the event loop).
    static std::optional<std::uint32_t> version(const Options& options, int timeoutMs);

    struct Session;

private:
    Scheduler& scheduler_;
    Options options_;
    std::shared_ptr<Session> session_;
    // Sessions that were closed and whose thread may still be finishing; joined at destruction.
    std::vector<std::shared_ptr<Session>> closing_;
};

} // namespace talvora
