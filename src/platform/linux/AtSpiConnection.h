#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _AtspiAccessible;
struct _GMainContext;
struct _GMainLoop;
struct DBusConnection;

namespace talvora {

// The process's one connection to the AT-SPI accessibility bus. libatspi keeps process-wide state, is not
// thread-safe and ends the process when it cannot reach a bus, so:
// - it is used from one thread of its own, which runs a private GLib main context (never the default one
//   the Qt event loop may run): every libatspi call goes through run() or post();
// - before the first libatspi call the thread checks that a D-Bus session bus and the accessibility bus
//   answer; when they do not, the connection stays unavailable and libatspi is never called;
// - every call to another application is bounded (atspi_set_timeout), and callers wait at most
//   kRequestBound for a request, so an application that hangs costs a bounded time.
// Created on first use and kept for the life of the process.
class AtSpiConnection {
public:
    static constexpr int kCallTimeoutMs = 400;
    static constexpr double kRequestBound = 1.5;
    // After an application let a call time out, calls to it fail at once for this long.
    static constexpr double kUnresponsivePause = 2.0;

    static std::shared_ptr<AtSpiConnection> shared();
    // A connection that never reaches a bus (and never calls libatspi), for platforms without one and for
    // tests of what happens then.
    static std::shared_ptr<AtSpiConnection> unavailable(std::string reason);
    // Why accessibility cannot work with this session bus address (null: none), or nothing when the
    // session bus and the accessibility bus both answer.
    static std::optional<std::string> whyUnavailable(const char* sessionBusAddress);
    AtSpiConnection(const AtSpiConnection&) = delete;
    AtSpiConnection& operator=(const AtSpiConnection&) = delete;

    bool isAvailable() const { return available_; }
    // Why the connection is unavailable (empty when it is available).
    const std::string& unavailableReason() const { return unavailableReason_; }

    // Runs the task on the accessibility thread and waits for it at most kRequestBound. Nothing when the
    // connection is unavailable or the task did not finish in time (it is then skipped if it has not
    // started, or its result dropped). Called on the accessibility thread itself, it runs the task at once.
    template <class T> std::optional<T> run(std::function<T()> task) const {
        auto result = std::make_shared<std::optional<T>>();
        if (!runAndWait([result, task = std::move(task)] { *result = task(); })) return std::nullopt;
        return std::move(*result);
    }
    // Queues the task on the accessibility thread without waiting (dropped when unavailable).
    void post(std::function<void()> task) const;
    bool isCurrentThread() const;

    // ---- On the accessibility thread only ----
    _AtspiAccessible* desktop() const { return desktop_; }
    // The accessibility bus's "IsEnabled" flag: whether toolkits are asked to expose their trees.
    std::optional<bool> accessibilityEnabled() const;
    bool setAccessibilityEnabled(bool enabled) const;
    // Unresponsive applications, by bus name.
    void noteUnresponsive(const std::string& busName) const;
    bool isUnresponsive(const std::string& busName) const;

private:
    AtSpiConnection();
    void start();
    void threadMain();
    bool openStatusConnection();
    bool runAndWait(std::function<void()> task) const;

    std::atomic<bool> available_{false};
    std::string unavailableReason_;
    _GMainContext* context_ = nullptr;
    _GMainLoop* loop_ = nullptr;
    _AtspiAccessible* desktop_ = nullptr;
    DBusConnection* session_ = nullptr; // private, for the accessibility bus's status
    std::atomic<unsigned long> threadId_{0};
    mutable std::mutex unresponsiveMutex_;
    mutable std::vector<std::pair<std::string, double>> unresponsive_; // bus name, until (monotonic s)
};

} // namespace talvora
