#include "platform/linux/GlobalShortcutsPortal.h"

#include "foundation/Log.h"

#include <systemd/sd-bus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace talvora {

namespace {

const Logger& logger() {
    static const Logger log("Shortcuts");
    return log;
}

constexpr const char* kDesktopPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

struct BusRelease {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusRelease>;

struct MessageRelease {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageRelease>;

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
    sd_bus_error error_{};
};

// A private connection to the session bus, ready for calls; null with `error` set when it cannot be
// reached within `timeoutMs`.
Bus connect(const std::string& configuredAddress, int timeoutMs, std::string& error) {
    std::string address = configuredAddress;
    if (address.empty())
        if (const char* fromEnvironment = std::getenv("DBUS_SESSION_BUS_ADDRESS")) address = fromEnvironment;
    if (address.empty()) {
        error = "there is no D-Bus session bus";
        return nullptr;
    }
    sd_bus* raw = nullptr;
    int r = sd_bus_new(&raw);
    Bus bus(raw);
    if (r >= 0) r = sd_bus_set_address(raw, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(raw, 1);
    if (r >= 0) r = sd_bus_set_method_call_timeout(raw, static_cast<std::uint64_t>(timeoutMs) * 1000);
    if (r >= 0) r = sd_bus_start(raw);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (r >= 0 && (r = sd_bus_is_ready(raw)) == 0) {
        r = sd_bus_process(raw, nullptr);
        if (r > 0) continue;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (r >= 0 && left.count() <= 0) r = -ETIMEDOUT;
        if (r >= 0) r = sd_bus_wait(raw, static_cast<std::uint64_t>(left.count()));
    }
    if (r < 0) {
        error = std::string("the D-Bus session bus does not answer: ") + std::strerror(-r);
        return nullptr;
    }
    return bus;
}

// Reads a variant holding a string or an object path; skips anything else. Nothing when unreadable.
std::optional<std::string> readStringVariant(sd_bus_message* m) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) < 0 || type != 'v' || !contents) return std::nullopt;
    if (std::strcmp(contents, "s") != 0 && std::strcmp(contents, "o") != 0) {
        if (sd_bus_message_skip(m, "v") < 0) return std::nullopt;
        return std::string();
    }
    const char* value = nullptr;
    if (sd_bus_message_enter_container(m, 'v', contents) < 0 ||
        sd_bus_message_read_basic(m, contents[0], &value) < 0 || sd_bus_message_exit_container(m) < 0)
        return std::nullopt;
    return std::string(value ? value : "");
}

// An a{sv} of which only string values are wanted: key → value. Nothing when malformed.
std::optional<std::map<std::string, std::string>> readStringDictionary(sd_bus_message* m) {
    std::map<std::string, std::string> values;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return std::nullopt;
    for (;;) {
        int r = sd_bus_message_enter_container(m, 'e', "sv");
        if (r < 0) return std::nullopt;
        if (r == 0) break;
        const char* key = nullptr;
        if (sd_bus_message_read_basic(m, 's', &key) < 0) return std::nullopt;
        auto value = readStringVariant(m);
        if (!value || sd_bus_message_exit_container(m) < 0) return std::nullopt;
        values[key ? key : ""] = std::move(*value);
    }
    if (sd_bus_message_exit_container(m) < 0) return std::nullopt;
    return values;
}

// An a(sa{sv}) list of shortcuts. Nothing when malformed.
std::optional<std::vector<PortalShortcutInfo>> readShortcutList(sd_bus_message* m) {
    std::vector<PortalShortcutInfo> shortcuts;
    if (sd_bus_message_enter_container(m, 'a', "(sa{sv})") < 0) return std::nullopt;
    for (;;) {
        int r = sd_bus_message_enter_container(m, 'r', "sa{sv}");
        if (r < 0) return std::nullopt;
        if (r == 0) break;
        const char* id = nullptr;
        if (sd_bus_message_read_basic(m, 's', &id) < 0) return std::nullopt;
        auto values = readStringDictionary(m);
        if (!values || sd_bus_message_exit_container(m) < 0) return std::nullopt;
        shortcuts.push_back({id ? id : "", (*values)["description"], (*values)["trigger_description"]});
    }
    if (sd_bus_message_exit_container(m) < 0) return std::nullopt;
    return shortcuts;
}

} // namespace

struct DBusGlobalShortcutsPortal::Session : std::enable_shared_from_this<Session> {
    enum class Step { CreateSession, Bind, List };

    Session(Scheduler& main, Options options, std::vector<PortalShortcutRequest> shortcuts, Events events)
        : scheduler(main), options(std::move(options)), shortcuts(std::move(shortcuts)),
          events(std::move(events)) {
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~Session() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    Scheduler& scheduler;
    const Options options;
    const std::vector<PortalShortcutRequest> shortcuts;
    // Main thread only.
    Events events;
    std::atomic<bool> closed{false};
    int wakeFd = -1;
    std::thread thread;

    // ---- The thread's own ----
    Bus bus;
    std::string sender;        // our unique name as the request paths spell it
    std::string sessionHandle; // once created
    // The unique name of the connection that answered our first call: the only one whose signals count
    // (any client on the bus can send a signal with the portal's paths and interfaces).
    std::string portalOwner;
    std::map<std::string, Step> pending;
    int nextToken = 0;
    bool failed = false;

    void start() {
        thread = std::thread([self = shared_from_this()] { self->run(); });
    }

    void stop() {
        closed = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(wakeFd, &one, sizeof one);
    }

    // Runs `fn` with the events on the main thread, unless the session was closed by then.
    void deliver(std::function<void(Events&)> fn) {
        scheduler.post([self = shared_from_this(), fn = std::move(fn)] {
            if (!self->closed) fn(self->events);
        });
    }

    void fail(std::string reason) {
        if (failed) return;
        failed = true;
        logger().error("Desktop shortcut service: %s", reason.c_str());
        deliver([reason](Events& e) {
            if (e.onFailed) e.onFailed(reason);
        });
    }

    std::string token() { return "talvora_" + std::to_string(getpid()) + "_" + std::to_string(++nextToken); }
    std::string requestPath(const std::string& handleToken) const {
        return std::string(kDesktopPath) + "/request/" + sender + "/" + handleToken;
    }

    static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
        static_cast<Session*>(userdata)->handleSignal(m);
        return 0;
    }

    void run() {
        std::string error;
        bus = connect(options.busAddress, kCallTimeoutMs, error);
        if (!bus) {
            fail(error);
            return;
        }
        const char* unique = nullptr;
        if (sd_bus_get_unique_name(bus.get(), &unique) < 0 || !unique) {
            fail("the D-Bus session bus gave no name");
            return;
        }
        sender = unique[0] == ':' ? unique + 1 : unique;
        for (char& c : sender)
            if (c == '.') c = '_';

        // Every subscription before the first call, so no answer can be missed. Which connection may
        // send them is checked on arrival (see handleSignal).
        const std::string rules[] = {
            "type='signal',interface='" + std::string(kRequestInterface) +
                "',member='Response',path_namespace='" + std::string(kDesktopPath) + "/request/" + sender +
                "'",
            "type='signal',interface='" + std::string(kShortcutsInterface) + "',path='" + kDesktopPath + "'",
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='"
            "NameOwnerChanged',arg0='" +
                options.serviceName + "'",
            "type='signal',interface='" + std::string(kSessionInterface) + "',member='Closed'",
        };
        for (const auto& rule : rules) {
            if (int r = sd_bus_add_match(bus.get(), nullptr, rule.c_str(), &Session::onSignal, this); r < 0) {
                fail(std::string("cannot listen to the desktop portal: ") + std::strerror(-r));
                return;
            }
        }
        request(Step::CreateSession);
        loop();
        if (!sessionHandle.empty() && bus) {
            sd_bus_call_method_async(bus.get(), nullptr, options.serviceName.c_str(), sessionHandle.c_str(),
                                     kSessionInterface, "Close", nullptr, nullptr, "");
            sd_bus_flush(bus.get());
        }
        bus.reset();
    }

    void loop() {
        while (!closed && !failed) {
            int r = sd_bus_process(bus.get(), nullptr);
            if (r < 0) {
                fail(std::string("lost the D-Bus session bus: ") + std::strerror(-r));
                return;
            }
            if (r > 0) continue;
            pollfd fds[2] = {{sd_bus_get_fd(bus.get()), static_cast<short>(sd_bus_get_events(bus.get())), 0},
                             {wakeFd, POLLIN, 0}};
            std::uint64_t until = 0;
            int timeoutMs = -1;
            if (sd_bus_get_timeout(bus.get(), &until) > 0 && until != UINT64_MAX) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000 +
                                            static_cast<std::uint64_t>(now.tv_nsec) / 1000;
                timeoutMs = until <= nowUs ? 0 : static_cast<int>((until - nowUs + 999) / 1000);
            }
            if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
                fail(std::string("cannot wait for the D-Bus session bus: ") + std::strerror(errno));
                return;
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] ssize_t n = read(wakeFd, &count, sizeof count);
            }
        }
    }

    // Calls the method of `step`; its answer comes in a Response signal on the request's path.
    void request(Step step) {
        const std::string handleToken = token();
        const std::string expected = requestPath(handleToken);
        pending[expected] = step;

        sd_bus_message* raw = nullptr;
        const char* member = step == Step::CreateSession ? "CreateSession"
                             : step == Step::Bind        ? "BindShortcuts"
                                                         : "ListShortcuts";
        int r = sd_bus_message_new_method_call(bus.get(), &raw, options.serviceName.c_str(), kDesktopPath,
                                               kShortcutsInterface, member);
        Message call(raw);
        if (r >= 0 && step != Step::CreateSession) r = sd_bus_message_append(raw, "o", sessionHandle.c_str());
        if (r >= 0 && step == Step::Bind) r = appendShortcuts(raw);
        if (r >= 0 && step == Step::Bind) r = sd_bus_message_append(raw, "s", "");
        if (r >= 0 && step == Step::CreateSession) {
            // The list goes in the session's options as well: some desktops (Plasma 5.27) register only
            // what they find there and answer BindShortcuts with an empty list otherwise.
            const std::string& sessionToken = options.sessionToken;
            r = sd_bus_message_open_container(raw, 'a', "{sv}");
            if (r >= 0)
                r = sd_bus_message_append(raw, "{sv}{sv}", "handle_token", "s", handleToken.c_str(),
                                          "session_handle_token", "s", sessionToken.c_str());
            if (r >= 0) r = sd_bus_message_open_container(raw, 'e', "sv");
            if (r >= 0) r = sd_bus_message_append(raw, "s", "shortcuts");
            if (r >= 0) r = sd_bus_message_open_container(raw, 'v', "a(sa{sv})");
            if (r >= 0) r = appendShortcuts(raw);
            if (r >= 0) r = sd_bus_message_close_container(raw);
            if (r >= 0) r = sd_bus_message_close_container(raw);
            if (r >= 0) r = sd_bus_message_close_container(raw);
        } else if (r >= 0) {
            r = sd_bus_message_append(raw, "a{sv}", 1, "handle_token", "s", handleToken.c_str());
        }
        BusError error;
        sd_bus_message* replyRaw = nullptr;
        if (r >= 0) r = sd_bus_call(bus.get(), raw, 0, error.get(), &replyRaw);
        Message reply(replyRaw);
        const char* handle = nullptr;
        if (r >= 0) r = sd_bus_message_read(replyRaw, "o", &handle);
        if (r < 0) {
            pending.erase(expected);
            fail(std::string("the desktop portal refused ") + member + ": " + error.describe(r));
            return;
        }
        if (portalOwner.empty())
            if (const char* owner = sd_bus_message_get_sender(replyRaw)) portalOwner = owner;
        // Older services chose the path themselves.
        if (handle && expected != handle) {
            pending.erase(expected);
            pending[handle] = step;
        }
    }

    int appendShortcuts(sd_bus_message* m) const {
        int r = sd_bus_message_open_container(m, 'a', "(sa{sv})");
        for (const auto& shortcut : shortcuts) {
            if (r >= 0) r = sd_bus_message_open_container(m, 'r', "sa{sv}");
            if (r >= 0) r = sd_bus_message_append(m, "s", shortcut.id.c_str());
            if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
            if (r >= 0)
                r = sd_bus_message_append(m, "{sv}", "description", "s", shortcut.description.c_str());
            if (r >= 0 && !shortcut.preferredTrigger.empty())
                r = sd_bus_message_append(m, "{sv}", "preferred_trigger", "s",
                                          shortcut.preferredTrigger.c_str());
            if (r >= 0) r = sd_bus_message_close_container(m);
            if (r >= 0) r = sd_bus_message_close_container(m);
        }
        if (r >= 0) r = sd_bus_message_close_container(m);
        return r;
    }

    void handleSignal(sd_bus_message* m) {
        if (closed || failed) return;
        const char* interface = sd_bus_message_get_interface(m);
        const char* member = sd_bus_message_get_member(m);
        const char* path = sd_bus_message_get_path(m);
        if (!interface || !member || !path) return;
        const char* from = sd_bus_message_get_sender(m);
        const bool fromPortal = from && !portalOwner.empty() && portalOwner == from;
        const bool fromBus = from && std::strcmp(from, "org.freedesktop.DBus") == 0;
        if (std::strcmp(interface, "org.freedesktop.DBus") == 0 ? !fromBus : !fromPortal) return;
        if (std::strcmp(interface, kRequestInterface) == 0) {
            handleResponse(path, m);
        } else if (std::strcmp(interface, "org.freedesktop.DBus") == 0) {
            const char* name = nullptr;
            const char* oldOwner = nullptr;
            const char* newOwner = nullptr;
            if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) >= 0 && newOwner && !*newOwner)
                fail("the desktop portal stopped");
        } else if (std::strcmp(interface, kSessionInterface) == 0) {
            if (!sessionHandle.empty() && sessionHandle == path)
                fail("the desktop closed the shortcut session");
        } else if (std::strcmp(interface, kShortcutsInterface) == 0) {
            handleShortcutSignal(member, m);
        }
    }

    void handleShortcutSignal(const char* member, sd_bus_message* m) {
        const char* session = nullptr;
        if (sessionHandle.empty() || sd_bus_message_read(m, "o", &session) < 0 || !session ||
            sessionHandle != session)
            return;
        const bool activated = std::strcmp(member, "Activated") == 0;
        if (activated || std::strcmp(member, "Deactivated") == 0) {
            const char* id = nullptr;
            if (sd_bus_message_read(m, "s", &id) < 0 || !id) return;
            deliver([id = std::string(id), activated](Events& e) {
                auto& handler = activated ? e.onActivated : e.onDeactivated;
                if (handler) handler(id);
            });
        } else if (std::strcmp(member, "ShortcutsChanged") == 0) {
            auto list = readShortcutList(m);
            if (!list) {
                logger().error("Desktop shortcut service: unreadable list of changed shortcuts ignored");
                return;
            }
            report(std::move(*list), false);
        }
    }

    void report(std::vector<PortalShortcutInfo> list, bool complete) {
        deliver([list = std::move(list), complete](Events& e) {
            if (e.onShortcuts) e.onShortcuts(list, complete);
        });
    }

    void handleResponse(const char* path, sd_bus_message* m) {
        auto found = pending.find(path);
        if (found == pending.end()) return;
        const Step step = found->second;
        pending.erase(found);
        std::uint32_t response = 2;
        if (sd_bus_message_read(m, "u", &response) < 0) {
            fail("the desktop portal sent an unreadable answer");
            return;
        }
        if (response != 0) {
            fail(response == 1 ? "the shortcuts were not bound: the request was dismissed"
                               : "the desktop portal could not bind the shortcuts");
            return;
        }
        // The results: one a{sv}; only the session handle or the shortcut list matters.
        if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) {
            fail("the desktop portal sent an unreadable answer");
            return;
        }
        std::optional<std::vector<PortalShortcutInfo>> list;
        for (;;) {
            int r = sd_bus_message_enter_container(m, 'e', "sv");
            if (r <= 0) break;
            const char* key = nullptr;
            if (sd_bus_message_read_basic(m, 's', &key) < 0 || !key) break;
            if (step == Step::CreateSession && std::strcmp(key, "session_handle") == 0) {
                if (auto handle = readStringVariant(m)) sessionHandle = *handle;
            } else if (step != Step::CreateSession && std::strcmp(key, "shortcuts") == 0) {
                if (sd_bus_message_enter_container(m, 'v', "a(sa{sv})") >= 0) {
                    list = readShortcutList(m);
                    sd_bus_message_exit_container(m);
                } else {
                    sd_bus_message_skip(m, "v");
                }
            } else {
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        switch (step) {
        case Step::CreateSession:
            if (sessionHandle.empty()) {
                fail("the desktop portal created no shortcut session");
                return;
            }
            request(Step::Bind);
            break;
        case Step::Bind:
            report(list.value_or(std::vector<PortalShortcutInfo>{}), false);
            request(Step::List);
            break;
        case Step::List:
            if (list) report(std::move(*list), true);
            break;
        }
    }
};

DBusGlobalShortcutsPortal::DBusGlobalShortcutsPortal(Scheduler& mainScheduler, Options options)
    : scheduler_(mainScheduler), options_(std::move(options)) {}

DBusGlobalShortcutsPortal::DBusGlobalShortcutsPortal(Scheduler& mainScheduler)
    : DBusGlobalShortcutsPortal(mainScheduler, Options{}) {}

DBusGlobalShortcutsPortal::~DBusGlobalShortcutsPortal() {
    close();
    for (auto& session : closing_)
        if (session->thread.joinable()) session->thread.join();
}

void DBusGlobalShortcutsPortal::open(std::vector<PortalShortcutRequest> shortcuts, Events events) {
    close();
    session_ = std::make_shared<Session>(scheduler_, options_, std::move(shortcuts), std::move(events));
    session_->start();
}

void DBusGlobalShortcutsPortal::close() {
    if (!session_) return;
    session_->stop();
    // Its thread finishes on its own (after at most one call's time-out); joined at destruction.
    closing_.push_back(std::move(session_));
    session_.reset();
}

std::string DBusGlobalShortcutsPortal::sessionTokenFor(const std::string& name) {
    std::string token;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        token += plain ? c : '_';
    }
    return token.empty() ? std::string("talvora_shortcuts") : token;
}

std::optional<std::uint32_t> DBusGlobalShortcutsPortal::version(const Options& options, int timeoutMs) {
    std::string error;
    Bus bus = connect(options.busAddress, timeoutMs, error);
    if (!bus) return std::nullopt;
    BusError busError;
    std::uint32_t value = 0;
    const int r = sd_bus_get_property_trivial(bus.get(), options.serviceName.c_str(), kDesktopPath,
                                              kShortcutsInterface, "version", busError.get(), 'u', &value);
    if (r < 0) {
        logger().info("No desktop shortcut service: %s", busError.describe(r).c_str());
        return std::nullopt;
    }
    return value;
}

} // namespace talvora
