#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sd_bus;
struct sd_bus_message;

namespace talvora {

// Releases a D-Bus message.
struct AtSpiMessageRelease {
    void operator()(sd_bus_message* message) const;
};
using AtSpiMessage = std::unique_ptr<sd_bus_message, AtSpiMessageRelease>;

// An object of another application's accessibility tree: its owner's name on the accessibility bus and
// its object path.
struct AtSpiObject {
    std::string bus;
    std::string path;
    bool operator==(const AtSpiObject&) const = default;
};

// The element each application last reported focused, by the application's name on the accessibility
// bus: what the toolkits' focus events say, kept as screen readers keep it. A report may be out of date
// (an application may not report every change): the element is checked before it is used. At most
// kMaxApplications are kept; the one that reported longest ago goes first.
class AtSpiFocusReports {
public:
    static constexpr size_t kMaxApplications = 256;
    // A focus event of `element`: it gained the focus, or lost it (which forgets it only if it is the
    // element remembered for its application: the next one may have reported first).
    void note(const AtSpiObject& element, bool gained);
    // The application left the bus.
    void forget(const std::string& bus);
    void clear();
    std::optional<AtSpiObject> of(const std::string& bus) const;
    size_t size() const { return reports_.size(); }

private:
    struct Report {
        std::string path;
        std::uint64_t sequence = 0;
    };
    std::map<std::string, Report> reports_;
    std::uint64_t sequence_ = 0;
};

// The process's connection to the AT-SPI accessibility bus, spoken directly over D-Bus:
// - one thread of its own owns two private D-Bus connections (to the session bus, for the accessibility
//   bus's address and status, and to the accessibility bus); nothing of them is ever shared with, or
//   dispatched by, another thread or event loop. Every accessibility request goes through run() or post();
// - every method call is bounded by kCallTimeoutMs, and callers wait at most kRequestBound for a
//   request, so an application that hangs costs a bounded time; an application that let a call time out
//   is not called again for kUnresponsivePause;
// - the toolkits' focus events are followed from the start (focusReports()), and applications leaving the
//   bus are forgotten;
// - the connections are opened on that thread; nothing waits for them but isAvailable(). Without a
//   session bus or an accessibility bus the connection stays unavailable and every request fails at once;
//   an accessibility bus lost later is reached again on a later request.
// run() refuses to wait on the thread that runs the application's event loop (and logs an error).
class AtSpiConnection {
public:
    static constexpr int kCallTimeoutMs = 400;
    static constexpr double kRequestBound = 1.5;
    // After an application let a call time out, calls to it fail at once for this long.
    static constexpr double kUnresponsivePause = 2.0;
    // Setting up a connection: the session bus may have to start the accessibility bus first.
    static constexpr int kConnectTimeoutMs = 2000;

    // How long a connection waits for the applications it calls. The application's own connection waits
    // as above: a hung program must cost the user little. An observer that must see every answer (a
    // tool driving the desktop on a loaded machine) waits longer and never leaves a program alone.
    struct Patience {
        int callTimeoutMs = kCallTimeoutMs;
        double requestBound = kRequestBound;
        double unresponsivePause = kUnresponsivePause;
    };

    // The process's connection (to the session bus named by DBUS_SESSION_BUS_ADDRESS), kept for the
    // life of the process.
    static std::shared_ptr<AtSpiConnection> shared();
    // A connection of its own through the session bus at this address (null: none).
    static std::shared_ptr<AtSpiConnection> open(const char* sessionBusAddress);
    static std::shared_ptr<AtSpiConnection> open(const char* sessionBusAddress, Patience patience);
    // A connection that never reaches a bus, for platforms without one and for tests of what happens then.
    static std::shared_ptr<AtSpiConnection> unavailable(std::string reason);
    // Why accessibility cannot work with this session bus address (null: none), or nothing when the
    // session bus and the accessibility bus both answer.
    static std::optional<std::string> whyUnavailable(const char* sessionBusAddress);
    ~AtSpiConnection();
    AtSpiConnection(const AtSpiConnection&) = delete;
    AtSpiConnection& operator=(const AtSpiConnection&) = delete;

    // Whether the accessibility bus was reached; waits (at most a few seconds) for the first attempt.
    bool isAvailable() const;
    // Why the connection is unavailable (empty when it is available).
    std::string unavailableReason() const;

    // Runs the task on the accessibility thread and waits for it at most kRequestBound. Nothing when the
    // connection is unavailable, the task did not finish in time (it is then skipped if it has not
    // started, or its result dropped), or the caller is the thread of the application's event loop.
    // Called on the accessibility thread itself, it runs the task at once.
    template <class T> std::optional<T> run(std::function<T()> task) const {
        auto result = std::make_shared<std::optional<T>>();
        if (!runAndWait([result, task = std::move(task)] { *result = task(); })) return std::nullopt;
        return std::move(*result);
    }
    // Queues the task on the accessibility thread without waiting (dropped when unavailable).
    void post(std::function<void()> task) const;
    // Follows the accessibility bus's signals that `match` (a D-Bus match rule) selects, from now on and
    // across reconnections: `handler` runs on the accessibility thread with each, while the bus's messages
    // are dispatched (it reads the message, and posts what takes calls). `events` are the AT-SPI event
    // names ("window:activate") the toolkits are asked to send: they send none nobody registered for.
    void watch(std::string match, std::vector<std::string> events,
               std::function<void(sd_bus_message*)> handler) const;
    bool isCurrentThread() const;

    // ---- On the accessibility thread only ----

    // A method call on the accessibility bus, bounded by the call time-out; `append` adds the arguments.
    // Null when it failed, timed out, or `destination` is resting after a time-out.
    AtSpiMessage call(const std::string& destination, const std::string& path, const char* interface,
                      const char* member, const std::function<int(sd_bus_message*)>& append = {}) const;
    // A method call sent without waiting for its answer (one that may run a modal loop before it
    // answers); false when it could not be sent.
    bool send(const std::string& destination, const std::string& path, const char* interface,
              const char* member, const std::function<int(sd_bus_message*)>& append = {}) const;
    // A property read (org.freedesktop.DBus.Properties.Get): the reply, entered into its value of the
    // given D-Bus type; null when it cannot be read.
    AtSpiMessage property(const std::string& destination, const std::string& path, const char* interface,
                          const char* name, const char* type) const;
    // The process identifier of a name's owner on the accessibility bus (answered by the bus itself).
    std::optional<int> processIdOf(const std::string& busName) const;
    // The accessibility bus's "IsEnabled" flag: whether toolkits are asked to expose their trees.
    std::optional<bool> accessibilityEnabled() const;
    bool setAccessibilityEnabled(bool enabled) const;
    // Unresponsive applications, by bus name.
    void noteUnresponsive(const std::string& busName) const;
    bool isUnresponsive(const std::string& busName) const;
    // Applications found before, by process identifier (a small cache of the element lookups).
    std::map<int, AtSpiObject>& knownApplications() const;
    // The element each application last reported focused, from the bus's focus events followed since the
    // connection opened. A report may be out of date: check that the element still has the focus first.
    const AtSpiFocusReports& focusReports() const;

private:
    // Everything the thread uses: shared with the thread, so the thread outlives the connection safely
    // when the connection's last reference goes on the thread itself.
    struct Core;
    AtSpiConnection();
    bool runAndWait(std::function<void()> task) const;

    std::shared_ptr<Core> core_;
};

} // namespace talvora
