#include "platform/linux/AtSpiConnection.h"

#include "foundation/Log.h"

#include <QCoreApplication>
#include <QThread>

#include <systemd/sd-bus.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace talvora {

namespace {

const Logger& log() {
    static const Logger logger("Accessibility");
    return logger;
}

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr const char* kA11yBusName = "org.a11y.Bus";
constexpr const char* kA11yBusPath = "/org/a11y/bus";

struct BusRelease {
    // Closed without flushing: a peer that stopped reading must not hold the thread.
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusRelease>;

class BusError {
public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &error_; }
    std::string describe(int result) const {
        if (error_.message && *error_.message) return error_.message;
        if (error_.name && *error_.name) return error_.name;
        return std::strerror(result < 0 ? -result : result);
    }

private:
    sd_bus_error error_{}; // SD_BUS_ERROR_NULL (its macro is a C compound literal)
};

// Processes the connection until it has said hello to the bus, at most `timeoutMs`.
int waitUntilReady(sd_bus* bus, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int r = sd_bus_is_ready(bus);
        if (r != 0) return r < 0 ? r : 0;
        r = sd_bus_process(bus, nullptr);
        if (r < 0) return r;
        if (r > 0) continue;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -ETIMEDOUT;
        r = sd_bus_wait(bus, static_cast<std::uint64_t>(left.count()));
        if (r < 0) return r;
    }
}

// A private client connection to the bus at `address`, ready for calls; null with `error` set when it
// cannot be reached.
Bus connectTo(const std::string& address, std::string& error) {
    sd_bus* raw = nullptr;
    int r = sd_bus_new(&raw);
    Bus bus(raw);
    if (r >= 0) r = sd_bus_set_address(raw, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(raw, 1);
    if (r >= 0) r = sd_bus_set_method_call_timeout(raw, AtSpiConnection::kCallTimeoutMs * 1000ULL);
    if (r >= 0) r = sd_bus_start(raw);
    if (r >= 0) r = waitUntilReady(raw, AtSpiConnection::kConnectTimeoutMs);
    if (r < 0) {
        error = std::strerror(-r);
        return nullptr;
    }
    return bus;
}

Bus connectToSession(const char* address, std::string& reason) {
    if (!address || !*address) {
        reason = "there is no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
        return nullptr;
    }
    std::string error;
    Bus session = connectTo(address, error);
    if (!session) reason = "the D-Bus session bus does not answer: " + error;
    return session;
}

// The accessibility bus's address, as the session bus's org.a11y.Bus gives it (it may start that bus).
std::optional<std::string> accessibilityBusAddress(sd_bus* session, std::string& reason) {
    BusError error;
    sd_bus_message* raw = nullptr;
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(session, &call, kA11yBusName, kA11yBusPath, kA11yBusName,
                                           "GetAddress");
    if (r >= 0)
        r = sd_bus_call(session, call, AtSpiConnection::kConnectTimeoutMs * 1000ULL, error.get(), &raw);
    sd_bus_message_unref(call);
    AtSpiMessage reply(raw);
    const char* address = nullptr;
    if (r >= 0) r = sd_bus_message_read(reply.get(), "s", &address);
    if (r < 0 || !address || !*address) {
        reason =
            "the accessibility bus is not available (" + (r < 0 ? error.describe(r) : "no address") + ")";
        return std::nullopt;
    }
    return std::string(address);
}

Bus connectToAccessibilityBus(sd_bus* session, std::string& reason) {
    auto address = accessibilityBusAddress(session, reason);
    if (!address) return nullptr;
    std::string error;
    Bus bus = connectTo(*address, error);
    if (!bus) reason = "the accessibility bus does not answer: " + error;
    return bus;
}

// Whether the caller is the thread that runs the application's event loop right now.
bool onApplicationEventLoop() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread() &&
           QThread::currentThread()->loopLevel() > 0;
}

} // namespace

void AtSpiMessageRelease::operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }

struct AtSpiConnection::Core {
    // Set once when the first connection attempt is over.
    std::mutex stateMutex;
    std::condition_variable stateChanged;
    bool settled = false;
    bool available = false;
    std::string unavailableReason;

    std::mutex queueMutex;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    int wakeFd = -1;
    std::thread thread;
    std::atomic<pthread_t> threadId{};
    std::atomic<bool> hasThread{false};

    // ---- The thread's own ----
    std::optional<std::string> sessionAddress;
    Bus session;
    Bus accessibility;
    double nextReconnect = 0;
    bool lost = false;
    std::map<int, AtSpiObject> knownApplications;
    Patience patience; // set before the thread starts
    AtSpiFocusReports focusReports;

    // Signals followed; added to each accessibility bus connected (the thread's own).
    struct Watch {
        std::string match;
        std::vector<std::string> events;
        std::function<void(sd_bus_message*)> handler;
    };
    std::vector<std::unique_ptr<Watch>> watches;

    static int onWatchedSignal(sd_bus_message* message, void* data, sd_bus_error*) {
        static_cast<Watch*>(data)->handler(message);
        return 0;
    }

    // Adds the match to the accessibility bus (its slot goes with the connection) and registers the
    // events with the registry, which tells the toolkits.
    void addWatch(Watch& watch) {
        sd_bus* bus = accessibility.get();
        if (!bus) return;
        if (const int r = sd_bus_add_match(bus, nullptr, watch.match.c_str(), &Core::onWatchedSignal, &watch);
            r < 0)
            log().error("cannot follow the accessibility bus's %s (error %d)", watch.match.c_str(), -r);
        for (const std::string& event : watch.events) {
            sd_bus_message* raw = nullptr;
            int r = sd_bus_message_new_method_call(bus, &raw, "org.a11y.atspi.Registry",
                                                   "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                                                   "RegisterEvent");
            AtSpiMessage message(raw);
            // The event, no properties to send along with it, from any application. Waited for: a toolkit
            // that starts afterwards reads the registered events once.
            if (r >= 0) r = sd_bus_message_append(message.get(), "sass", event.c_str(), 0, "");
            BusError error;
            sd_bus_message* reply = nullptr;
            if (r >= 0) r = sd_bus_call(bus, message.get(), kCallTimeoutMs * 1000ULL, error.get(), &reply);
            sd_bus_message_unref(reply);
            if (r < 0) log().error("cannot ask the toolkits for %s events (error %d)", event.c_str(), -r);
        }
    }
    void addWatches() {
        for (auto& watch : watches) addWatch(*watch);
    }

    std::mutex unresponsiveMutex;
    std::vector<std::pair<std::string, double>> unresponsive; // bus name, until (monotonic s)

    ~Core() {
        if (wakeFd >= 0) close(wakeFd);
    }

    void settle(bool isAvailable, std::string reason) {
        std::lock_guard lock(stateMutex);
        settled = true;
        available = isAvailable;
        unavailableReason = std::move(reason);
        stateChanged.notify_all();
    }

    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(wakeFd, &one, sizeof one);
    }

    bool isCurrentThread() const { return hasThread && pthread_equal(threadId.load(), pthread_self()); }

    void connect() {
        std::string reason;
        session = connectToSession(sessionAddress ? sessionAddress->c_str() : nullptr, reason);
        if (session) accessibility = connectToAccessibilityBus(session.get(), reason);
        if (!accessibility) {
            session.reset();
            log().info("accessibility unavailable: %s", reason.c_str());
        }
        addWatches();
        settle(accessibility != nullptr, accessibility ? std::string() : reason);
    }

    // The accessibility bus, connected again when it was lost (at most once a second).
    sd_bus* accessibilityBus() {
        if (accessibility && sd_bus_is_open(accessibility.get()) > 0) return accessibility.get();
        accessibility.reset();
        const double now = monotonicSeconds();
        if (now < nextReconnect) return nullptr;
        nextReconnect = now + 1.0;
        std::string reason;
        if (!session || sd_bus_is_open(session.get()) <= 0)
            session = connectToSession(sessionAddress ? sessionAddress->c_str() : nullptr, reason);
        if (session) accessibility = connectToAccessibilityBus(session.get(), reason);
        addWatches();
        // Said once when it goes, once when it is back.
        if (accessibility && lost) log().info("accessibility bus reached again");
        if (!accessibility && !lost) log().info("accessibility bus lost: %s", reason.c_str());
        lost = !accessibility;
        knownApplications.clear();
        focusReports.clear();
        return accessibility.get();
    }

    // Handles what arrived on our connections that no call waited for: the signals followed, the bus's
    // own messages and refusals of calls to us.
    void drainIncoming() {
        for (Bus* bus : {&session, &accessibility}) {
            if (!*bus) continue;
            int r = 0;
            for (int i = 0; i < 1000 && (r = sd_bus_process(bus->get(), nullptr)) > 0; ++i) {
            }
            if (r < 0) bus->reset(); // lost: connected again on the next request
        }
    }

    void waitForWork() {
        std::vector<pollfd> descriptors{{wakeFd, POLLIN, 0}};
        // Idle, the thread sleeps until a request or a message comes: no wake-ups while nothing happens.
        int timeoutMs = -1;
        for (Bus* bus : {&session, &accessibility}) {
            if (!*bus) continue;
            const int fd = sd_bus_get_fd(bus->get());
            const int events = sd_bus_get_events(bus->get());
            if (fd >= 0 && events >= 0) descriptors.push_back({fd, static_cast<short>(events), 0});
            std::uint64_t until = 0;
            if (sd_bus_get_timeout(bus->get(), &until) > 0 && until != UINT64_MAX) {
                const std::uint64_t now =
                    static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                   std::chrono::steady_clock::now().time_since_epoch())
                                                   .count());
                const int untilMs =
                    until > now ? static_cast<int>(std::min<std::uint64_t>((until - now) / 1000 + 1, 60000))
                                : 0;
                timeoutMs = timeoutMs < 0 ? untilMs : std::min(timeoutMs, untilMs);
            }
        }
        poll(descriptors.data(), descriptors.size(), timeoutMs);
        std::uint64_t count = 0;
        if (descriptors[0].revents & POLLIN) {
            [[maybe_unused]] ssize_t got = read(wakeFd, &count, sizeof count);
        }
    }

    void serve() {
        for (;;) {
            std::deque<std::function<void()>> batch;
            {
                std::lock_guard lock(queueMutex);
                if (stopping) return;
                batch.swap(queue);
            }
            for (auto& task : batch) {
                task();
                std::lock_guard lock(queueMutex);
                if (stopping) return;
            }
            drainIncoming();
            {
                std::lock_guard lock(queueMutex);
                if (stopping) return;
                if (!queue.empty()) continue;
            }
            waitForWork();
        }
    }
};

std::shared_ptr<AtSpiConnection> AtSpiConnection::shared() {
    // Kept until the process ends: its thread may be busy with another application when the process
    // exits, and nothing has to wait for it.
    static auto* connection =
        new std::shared_ptr<AtSpiConnection>(open(std::getenv("DBUS_SESSION_BUS_ADDRESS")));
    return *connection;
}

AtSpiConnection::AtSpiConnection() : core_(std::make_shared<Core>()) {}

std::shared_ptr<AtSpiConnection> AtSpiConnection::open(const char* sessionBusAddress) {
    return open(sessionBusAddress, Patience{});
}

std::shared_ptr<AtSpiConnection> AtSpiConnection::open(const char* sessionBusAddress, Patience patience) {
    std::shared_ptr<AtSpiConnection> connection(new AtSpiConnection());
    auto core = connection->core_;
    core->patience = patience;
    core->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (sessionBusAddress) core->sessionAddress = std::string(sessionBusAddress);
    if (core->wakeFd < 0) {
        core->settle(false, "cannot create the accessibility thread's wake-up event");
        return connection;
    }
    core->hasThread = true;
    core->thread = std::thread([core] {
        pthread_setname_np(pthread_self(), "talvora-atspi");
        core->threadId = pthread_self();
        core->connect();
        core->serve();
        // Lets go of the buses on their own thread.
        core->accessibility.reset();
        core->session.reset();
    });
    // Which element has the keyboard focus is known from the toolkits' reports, as screen readers know
    // it: asking an application to search its own tree can make it visit every cell of a sheet.
    Core* reports = core.get(); // the watches are the core's own
    connection->watch("type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged',"
                      "arg0='focused'",
                      {"object:state-changed:focused"}, [reports](sd_bus_message* message) {
                          const char* sender = sd_bus_message_get_sender(message);
                          const char* path = sd_bus_message_get_path(message);
                          const char* detail = nullptr;
                          std::int32_t gained = 0;
                          if (!sender || !*sender || !path ||
                              sd_bus_message_read(message, "si", &detail, &gained) <= 0)
                              return;
                          reports->focusReports.note(AtSpiObject{sender, path}, gained == 1);
                      });
    // An application that quit takes its report along.
    connection->watch("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                      "member='NameOwnerChanged',arg2=''",
                      {}, [reports](sd_bus_message* message) {
                          const char* name = nullptr;
                          const char* before = nullptr;
                          const char* after = nullptr;
                          if (sd_bus_message_read(message, "sss", &name, &before, &after) <= 0 || !name)
                              return;
                          reports->focusReports.forget(name);
                      });
    return connection;
}

std::shared_ptr<AtSpiConnection> AtSpiConnection::unavailable(std::string reason) {
    std::shared_ptr<AtSpiConnection> connection(new AtSpiConnection());
    connection->core_->settle(false, std::move(reason));
    return connection;
}

AtSpiConnection::~AtSpiConnection() {
    auto& core = *core_;
    {
        std::lock_guard lock(core.queueMutex);
        core.stopping = true;
        core.queue.clear();
    }
    if (!core.thread.joinable()) return;
    core.wake();
    // The last reference may go on the thread itself (a task's result that nobody waited for): the
    // thread then ends after that task, on its own.
    if (core.isCurrentThread())
        core.thread.detach();
    else
        core.thread.join();
}

std::optional<std::string> AtSpiConnection::whyUnavailable(const char* sessionBusAddress) {
    std::string reason;
    Bus session = connectToSession(sessionBusAddress, reason);
    if (!session) return reason;
    Bus bus = connectToAccessibilityBus(session.get(), reason);
    if (!bus) return reason;
    return std::nullopt;
}

bool AtSpiConnection::isAvailable() const {
    std::unique_lock lock(core_->stateMutex);
    core_->stateChanged.wait_for(lock, std::chrono::milliseconds(kConnectTimeoutMs * 2 + 500),
                                 [&] { return core_->settled; });
    return core_->available;
}

std::string AtSpiConnection::unavailableReason() const {
    if (isAvailable()) return {};
    std::lock_guard lock(core_->stateMutex);
    return core_->settled ? core_->unavailableReason : "the accessibility bus did not answer in time";
}

bool AtSpiConnection::isCurrentThread() const { return core_->isCurrentThread(); }

void AtSpiConnection::post(std::function<void()> task) const {
    if (!core_->hasThread) return;
    {
        std::lock_guard lock(core_->queueMutex);
        if (core_->stopping) return;
        core_->queue.push_back(std::move(task));
    }
    core_->wake();
}

void AtSpiConnection::watch(std::string match, std::vector<std::string> events,
                            std::function<void(sd_bus_message*)> handler) const {
    auto core = core_;
    post(
        [core, match = std::move(match), events = std::move(events), handler = std::move(handler)]() mutable {
            core->watches.push_back(std::make_unique<Core::Watch>(
                Core::Watch{std::move(match), std::move(events), std::move(handler)}));
            core->addWatch(*core->watches.back());
        });
}

bool AtSpiConnection::runAndWait(std::function<void()> task) const {
    if (isCurrentThread()) {
        task();
        return true;
    }
    if (onApplicationEventLoop()) {
        log().error("an accessibility request was made on the main thread: refused, it would block the "
                    "user interface");
        return false;
    }
    {
        std::lock_guard lock(core_->stateMutex);
        if (core_->settled && !core_->available) return false;
    }
    if (!core_->hasThread) return false;
    struct Wait {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::chrono::steady_clock::time_point deadline;
    };
    auto wait = std::make_shared<Wait>();
    wait->deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(core_->patience.requestBound));
    post([wait, task = std::move(task)] {
        // A request its caller gave up on is not started.
        if (std::chrono::steady_clock::now() > wait->deadline) return;
        task();
        std::lock_guard lock(wait->mutex);
        wait->done = true;
        wait->finished.notify_all();
    });
    std::unique_lock lock(wait->mutex);
    return wait->finished.wait_until(lock, wait->deadline, [&] { return wait->done; });
}

namespace {
// A method call with its arguments appended; null when it could not be made.
AtSpiMessage atSpiConnectionMethodCall(sd_bus* bus, const std::string& destination, const std::string& path,
                                       const char* interface, const char* member,
                                       const std::function<int(sd_bus_message*)>& append) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, destination.c_str(), path.c_str(), interface, member);
    AtSpiMessage message(raw);
    if (r >= 0 && append) r = append(message.get());
    if (r < 0) return nullptr;
    return message;
}
} // namespace

AtSpiMessage AtSpiConnection::call(const std::string& destination, const std::string& path,
                                   const char* interface, const char* member,
                                   const std::function<int(sd_bus_message*)>& append) const {
    if (destination.empty() || path.empty() || isUnresponsive(destination)) return nullptr;
    sd_bus* bus = core_->accessibilityBus();
    if (!bus) return nullptr;
    AtSpiMessage message = atSpiConnectionMethodCall(bus, destination, path, interface, member, append);
    if (!message) return nullptr;
    BusError error;
    sd_bus_message* reply = nullptr;
    const auto timeout = static_cast<std::uint64_t>(core_->patience.callTimeoutMs) * 1000ULL;
    int r = sd_bus_call(bus, message.get(), timeout, error.get(), &reply);
    if (r == -ETIMEDOUT) {
        log().info("%s did not answer %s in time: left alone for a moment", destination.c_str(), member);
        noteUnresponsive(destination);
    } else if (r < 0 && sd_bus_is_open(bus) <= 0) {
        core_->accessibility.reset(); // connected again on a later request
    }
    if (r < 0) return nullptr;
    return AtSpiMessage(reply);
}

bool AtSpiConnection::send(const std::string& destination, const std::string& path, const char* interface,
                           const char* member, const std::function<int(sd_bus_message*)>& append) const {
    if (destination.empty() || path.empty() || isUnresponsive(destination)) return false;
    sd_bus* bus = core_->accessibilityBus();
    if (!bus) return false;
    AtSpiMessage message = atSpiConnectionMethodCall(bus, destination, path, interface, member, append);
    if (!message) return false;
    int r = sd_bus_message_set_expect_reply(message.get(), 0);
    if (r >= 0) r = sd_bus_send(bus, message.get(), nullptr);
    if (r >= 0) r = sd_bus_flush(bus);
    return r >= 0;
}

AtSpiMessage AtSpiConnection::property(const std::string& destination, const std::string& path,
                                       const char* interface, const char* name, const char* type) const {
    AtSpiMessage reply = call(
        destination, path, "org.freedesktop.DBus.Properties", "Get",
        [interface, name](sd_bus_message* m) { return sd_bus_message_append(m, "ss", interface, name); });
    if (!reply || sd_bus_message_enter_container(reply.get(), 'v', type) <= 0) return nullptr;
    return reply;
}

std::optional<int> AtSpiConnection::processIdOf(const std::string& busName) const {
    AtSpiMessage reply = call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        [&busName](sd_bus_message* m) { return sd_bus_message_append(m, "s", busName.c_str()); });
    std::uint32_t pid = 0;
    if (!reply || sd_bus_message_read(reply.get(), "u", &pid) <= 0) return std::nullopt;
    return static_cast<int>(pid);
}

std::optional<bool> AtSpiConnection::accessibilityEnabled() const {
    sd_bus* session = core_->session.get();
    if (!session) return std::nullopt;
    BusError error;
    sd_bus_message* raw = nullptr;
    const int r = sd_bus_get_property(session, kA11yBusName, kA11yBusPath, "org.a11y.Status", "IsEnabled",
                                      error.get(), &raw, "b");
    AtSpiMessage reply(raw);
    int enabled = 0;
    if (r < 0 || sd_bus_message_read(reply.get(), "b", &enabled) <= 0) return std::nullopt;
    return enabled != 0;
}

bool AtSpiConnection::setAccessibilityEnabled(bool enabled) const {
    sd_bus* session = core_->session.get();
    if (!session) return false;
    BusError error;
    const int r = sd_bus_set_property(session, kA11yBusName, kA11yBusPath, "org.a11y.Status", "IsEnabled",
                                      error.get(), "b", enabled ? 1 : 0);
    if (r < 0) {
        log().error("could not switch accessibility on: %s", error.describe(r).c_str());
        return false;
    }
    return true;
}

void AtSpiConnection::noteUnresponsive(const std::string& busName) const {
    if (core_->patience.unresponsivePause <= 0) return;
    std::lock_guard lock(core_->unresponsiveMutex);
    const double until = monotonicSeconds() + core_->patience.unresponsivePause;
    for (auto& [name, time] : core_->unresponsive)
        if (name == busName) {
            time = until;
            return;
        }
    core_->unresponsive.emplace_back(busName, until);
}

bool AtSpiConnection::isUnresponsive(const std::string& busName) const {
    std::lock_guard lock(core_->unresponsiveMutex);
    const double now = monotonicSeconds();
    std::erase_if(core_->unresponsive, [now](const auto& entry) { return entry.second <= now; });
    for (const auto& entry : core_->unresponsive)
        if (entry.first == busName) return true;
    return false;
}

std::map<int, AtSpiObject>& AtSpiConnection::knownApplications() const { return core_->knownApplications; }

const AtSpiFocusReports& AtSpiConnection::focusReports() const { return core_->focusReports; }

void AtSpiFocusReports::note(const AtSpiObject& element, bool gained) {
    if (!gained) {
        if (auto it = reports_.find(element.bus); it != reports_.end() && it->second.path == element.path)
            reports_.erase(it);
        return;
    }
    if (reports_.size() >= kMaxApplications && !reports_.contains(element.bus)) {
        auto oldest = std::min_element(reports_.begin(), reports_.end(), [](const auto& a, const auto& b) {
            return a.second.sequence < b.second.sequence;
        });
        reports_.erase(oldest);
    }
    reports_[element.bus] = Report{element.path, ++sequence_};
}

void AtSpiFocusReports::forget(const std::string& bus) { reports_.erase(bus); }

void AtSpiFocusReports::clear() { reports_.clear(); }

std::optional<AtSpiObject> AtSpiFocusReports::of(const std::string& bus) const {
    auto it = reports_.find(bus);
    if (it == reports_.end()) return std::nullopt;
    return AtSpiObject{bus, it->second.path};
}

} // namespace talvora
