#pragma once

// A small desktop shortcut service for tests: it owns a bus name of its own on the test session bus and
// speaks the GlobalShortcuts portal interface there (sessions, binding, listing, activation signals,
// changed triggers), on a thread of its own.

#include <systemd/sd-bus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talvora::testing {

// Where a desktop's service reads the shortcuts to bind.
enum class TestShortcutPortalShape {
    // The published interface: the list in BindShortcuts.
    Final,
    // Plasma 5.27: the list in CreateSession's options ("shortcuts"), registered there and answered in
    // CreateSession's results too; BindShortcuts' own list is ignored, so a client that sends it only
    // there gets "shortcuts: []" from every call.
    Plasma527,
};

// Plasma 5.27's answers, as recorded on KWin 5.27.5 with xdg-desktop-portal-kde 5.27.5 (a client outside
// a sandbox, hold asked for "CTRL+ALT+space" and toggle for "CTRL+ALT+LOGO+space"):
//   list only in BindShortcuts:
//     CreateSession -> (0, {'shortcuts': [], 'session_handle': ...})
//     BindShortcuts -> (0, {'shortcuts': []})        ListShortcuts -> (0, {'shortcuts': []})
//   list in CreateSession's options as well:
//     CreateSession -> (0, {'shortcuts': [('toggle', {'description': ..., 'trigger_description':
//                          'Meta+Ctrl+Alt+Space'}), ('hold', {..., 'trigger_description':
//                          'Ctrl+Alt+Space'})], 'session_handle': ...})
//     BindShortcuts and ListShortcuts -> the same list
//   a shortcut asked for without a trigger -> 'trigger_description': ''
// Activated arrives at the key press and again with every auto-repeat, Deactivated at the release.
// How it words the triggers it assigned: the key names of its own settings, Meta for LOGO.
inline const std::map<std::string, std::string> kPlasma527TriggerWords{
    {"CTRL+ALT+space", "Ctrl+Alt+Space"}, {"CTRL+ALT+LOGO+space", "Meta+Ctrl+Alt+Space"}, {"F5", "F5"}};

// What the service answers.
struct TestShortcutPortalScript {
    std::uint32_t version = 1;
    // 0 bound, 1 dismissed by the user, 2 failed.
    std::uint32_t bindResponse = 0;
    // The trigger the desktop assigns: the preferred one, else this.
    std::string fallbackTrigger = "Unassigned";
    // The bus name to take; empty: one of its own.
    std::string busName;
    TestShortcutPortalShape shape = TestShortcutPortalShape::Final;
    // How the desktop words a preferred trigger it assigned ("CTRL+ALT+space" -> "Ctrl+Alt+Space");
    // a trigger not listed is reported as it was asked for.
    std::map<std::string, std::string> triggerDescriptions;
};

class TestShortcutPortal {
public:
    struct Bound {
        std::string id;
        std::string description;
        std::string preferredTrigger;
    };

    using Script = TestShortcutPortalScript;

    TestShortcutPortal() : TestShortcutPortal(Script{}) {}
    // Nothing runs when there is no session bus; check ok().
    explicit TestShortcutPortal(Script script) : script_(std::move(script)) {
        name_ = !script_.busName.empty() ? script_.busName
                                         : "org.talvora.TestPortal.p" + std::to_string(getpid()) + "_" +
                                               std::to_string(++instances());
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address || !*address) return;
        if (sd_bus_new(&bus_) < 0) return;
        if (sd_bus_set_address(bus_, address) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
            sd_bus_start(bus_) < 0)
            return;
        if (sd_bus_request_name(bus_, name_.c_str(), 0) < 0) return;
        if (sd_bus_add_object(bus_, nullptr, kPath, &TestShortcutPortal::onCall, this) < 0) return;
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ok_ = true;
        thread_ = std::thread([this] { run(); });
    }
    ~TestShortcutPortal() { shutDown(); }
    TestShortcutPortal(const TestShortcutPortal&) = delete;
    TestShortcutPortal& operator=(const TestShortcutPortal&) = delete;

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }

    // ---- What the client did ----
    int sessionsCreated() const {
        std::lock_guard lock(mutex_);
        return sessionsCreated_;
    }
    std::vector<Bound> bound() const {
        std::lock_guard lock(mutex_);
        return bound_;
    }
    int sessionsClosed() const {
        std::lock_guard lock(mutex_);
        return sessionsClosed_;
    }
    // The shortcuts CreateSession's options carried (in the order sent), and its session token.
    std::vector<Bound> offeredAtCreation() const {
        std::lock_guard lock(mutex_);
        return offeredAtCreation_;
    }
    std::string sessionToken() const {
        std::lock_guard lock(mutex_);
        return sessionToken_;
    }

    // ---- The desktop's side ----
    void activate(const std::string& id) { emitShortcutSignal("Activated", id, session()); }
    void deactivate(const std::string& id) { emitShortcutSignal("Deactivated", id, session()); }
    // An activation or deactivation ("Activated", "Deactivated") for a session that is not the client's.
    void signalOtherSession(const char* member, const std::string& id) {
        emitShortcutSignal(member, id, std::string(kPath) + "/session/someone/else");
    }
    // The client's session handle (empty before one was created).
    std::string sessionHandle() const { return session(); }
    // The user chose another key for a shortcut in the desktop's settings.
    void changeTrigger(const std::string& id, const std::string& trigger) {
        run([this, id, trigger] {
            std::string session;
            {
                std::lock_guard lock(mutex_);
                triggers_[id] = trigger;
                session = session_;
            }
            sd_bus_message* m = nullptr;
            sd_bus_message_new_signal(bus_, &m, kPath, kInterface, "ShortcutsChanged");
            sd_bus_message_append(m, "o", session.c_str());
            appendShortcuts(m, {id});
            sd_bus_send(bus_, m, nullptr);
            sd_bus_message_unref(m);
        });
    }
    // The service goes away (its connection closes, so its name is released).
    void shutDown() {
        if (!ok_) return;
        ok_ = false;
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
        if (thread_.joinable()) thread_.join();
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
        close(wakeFd_);
    }

private:
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

    static int& instances() {
        static int count = 0;
        return count;
    }

    std::string session() const {
        std::lock_guard lock(mutex_);
        return session_;
    }

    void run(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    }

    void emitShortcutSignal(const char* member, const std::string& id, const std::string& session) {
        run([this, member, id, session] {
            sd_bus_emit_signal(bus_, kPath, kInterface, member, "osta{sv}", session.c_str(), id.c_str(),
                               std::uint64_t{1234}, 0);
        });
    }

    void run() {
        while (!stopping_) {
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard lock(mutex_);
                tasks.swap(tasks_);
            }
            for (auto& task : tasks) task();
            sd_bus_flush(bus_);
            pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                             {wakeFd_, POLLIN, 0}};
            poll(fds, 2, 200);
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
            }
        }
    }

    // The request object path of a call: /org/freedesktop/portal/desktop/request/<sender>/<token>.
    static std::string requestPath(sd_bus_message* call, const std::string& token) {
        std::string sender = sd_bus_message_get_sender(call);
        if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
        for (char& c : sender)
            if (c == '.') c = '_';
        return std::string(kPath) + "/request/" + sender + "/" + token;
    }

    // Reads an a(sa{sv}) list of shortcuts.
    static std::vector<Bound> readShortcuts(sd_bus_message* m) {
        std::vector<Bound> shortcuts;
        sd_bus_message_enter_container(m, 'a', "(sa{sv})");
        while (sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
            const char* id = nullptr;
            sd_bus_message_read(m, "s", &id);
            auto values = readOptions(m);
            shortcuts.push_back({id, values["description"], values["preferred_trigger"]});
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        return shortcuts;
    }

    // Reads an a{sv} of string values; a shortcut list under "shortcuts" goes to `shortcuts`.
    static std::map<std::string, std::string> readOptions(sd_bus_message* m,
                                                          std::vector<Bound>* shortcuts = nullptr) {
        std::map<std::string, std::string> options;
        sd_bus_message_enter_container(m, 'a', "{sv}");
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            const char* contents = nullptr;
            char type = 0;
            sd_bus_message_peek_type(m, &type, &contents);
            if (contents && std::strcmp(contents, "s") == 0) {
                const char* value = nullptr;
                sd_bus_message_read(m, "v", "s", &value);
                options[key] = value;
            } else if (shortcuts && contents && std::strcmp(contents, "a(sa{sv})") == 0 &&
                       std::strcmp(key, "shortcuts") == 0) {
                sd_bus_message_enter_container(m, 'v', contents);
                *shortcuts = readShortcuts(m);
                sd_bus_message_exit_container(m);
            } else {
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        return options;
    }

    // Registers `shortcuts` as the desktop does: the preferred trigger, worded its way, else the
    // fallback.
    void registerShortcuts(const std::vector<Bound>& shortcuts) {
        std::lock_guard lock(mutex_);
        bound_ = shortcuts;
        for (const auto& b : shortcuts) {
            auto worded = script_.triggerDescriptions.find(b.preferredTrigger);
            triggers_[b.id] = b.preferredTrigger.empty()                    ? script_.fallbackTrigger
                              : worded != script_.triggerDescriptions.end() ? worded->second
                                                                            : b.preferredTrigger;
        }
    }

    void appendShortcutResults(sd_bus_message* r) {
        sd_bus_message_open_container(r, 'e', "sv");
        sd_bus_message_append(r, "s", "shortcuts");
        sd_bus_message_open_container(r, 'v', "a(sa{sv})");
        appendShortcuts(r, boundIds());
        sd_bus_message_close_container(r);
        sd_bus_message_close_container(r);
    }

    void appendShortcuts(sd_bus_message* m, const std::vector<std::string>& ids) {
        sd_bus_message_open_container(m, 'a', "(sa{sv})");
        for (const auto& id : ids) {
            std::string description;
            std::string trigger;
            {
                std::lock_guard lock(mutex_);
                for (const auto& b : bound_)
                    if (b.id == id) description = b.description;
                trigger = triggers_[id];
            }
            sd_bus_message_open_container(m, 'r', "sa{sv}");
            sd_bus_message_append(m, "s", id.c_str());
            sd_bus_message_append(m, "a{sv}", 2, "description", "s", description.c_str(),
                                  "trigger_description", "s", trigger.c_str());
            sd_bus_message_close_container(m);
        }
        sd_bus_message_close_container(m);
    }

    void respond(const std::string& path, std::uint32_t response,
                 const std::function<void(sd_bus_message*)>& results) {
        sd_bus_message* m = nullptr;
        sd_bus_message_new_signal(bus_, &m, path.c_str(), "org.freedesktop.portal.Request", "Response");
        sd_bus_message_append(m, "u", response);
        sd_bus_message_open_container(m, 'a', "{sv}");
        if (results) results(m);
        sd_bus_message_close_container(m);
        sd_bus_send(bus_, m, nullptr);
        sd_bus_message_unref(m);
    }

    std::vector<std::string> boundIds() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> ids;
        for (const auto& b : bound_) ids.push_back(b.id);
        return ids;
    }

    static int onCall(sd_bus_message* m, void* userdata, sd_bus_error*) {
        return static_cast<TestShortcutPortal*>(userdata)->handle(m);
    }

    int handle(sd_bus_message* m) {
        const char* interface = sd_bus_message_get_interface(m);
        const char* member = sd_bus_message_get_member(m);
        if (!interface || !member) return 0;
        if (std::strcmp(interface, "org.freedesktop.DBus.Properties") == 0 &&
            std::strcmp(member, "Get") == 0) {
            const char* iface = nullptr;
            const char* property = nullptr;
            sd_bus_message_read(m, "ss", &iface, &property);
            if (std::strcmp(iface, kInterface) != 0 || std::strcmp(property, "version") != 0) return 0;
            return sd_bus_reply_method_return(m, "v", "u", script_.version);
        }
        if (std::strcmp(interface, kInterface) != 0) return 0;
        if (std::strcmp(member, "CreateSession") == 0) {
            std::vector<Bound> offered;
            auto options = readOptions(m, &offered);
            const std::string request = requestPath(m, options["handle_token"]);
            std::string sender = sd_bus_message_get_sender(m);
            sender.erase(0, 1);
            for (char& c : sender)
                if (c == '.') c = '_';
            const std::string session =
                std::string(kPath) + "/session/" + sender + "/" + options["session_handle_token"];
            {
                std::lock_guard lock(mutex_);
                ++sessionsCreated_;
                session_ = session;
                offeredAtCreation_ = offered;
                sessionToken_ = options["session_handle_token"];
            }
            const bool registersNow = script_.shape == TestShortcutPortalShape::Plasma527;
            if (registersNow) registerShortcuts(offered);
            sd_bus_add_object(bus_, nullptr, session.c_str(), &TestShortcutPortal::onSessionCall, this);
            sd_bus_reply_method_return(m, "o", request.c_str());
            respond(request, 0, [&](sd_bus_message* r) {
                if (registersNow) appendShortcutResults(r);
                sd_bus_message_append(r, "{sv}", "session_handle", "s", session.c_str());
            });
            return 1;
        }
        if (std::strcmp(member, "BindShortcuts") == 0) {
            const char* session = nullptr;
            sd_bus_message_read(m, "o", &session);
            const std::vector<Bound> requested = readShortcuts(m);
            const char* parent = nullptr;
            sd_bus_message_read(m, "s", &parent);
            auto options = readOptions(m);
            const std::string request = requestPath(m, options["handle_token"]);
            if (script_.shape == TestShortcutPortalShape::Final) registerShortcuts(requested);
            sd_bus_reply_method_return(m, "o", request.c_str());
            respond(request, script_.bindResponse, [&](sd_bus_message* r) {
                if (script_.bindResponse == 0) appendShortcutResults(r);
            });
            return 1;
        }
        if (std::strcmp(member, "ListShortcuts") == 0) {
            const char* session = nullptr;
            sd_bus_message_read(m, "o", &session);
            auto options = readOptions(m);
            const std::string request = requestPath(m, options["handle_token"]);
            sd_bus_reply_method_return(m, "o", request.c_str());
            respond(request, 0, [&](sd_bus_message* r) { appendShortcutResults(r); });
            return 1;
        }
        return 0;
    }

    static int onSessionCall(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestShortcutPortal*>(userdata);
        const char* member = sd_bus_message_get_member(m);
        if (!member || std::strcmp(member, "Close") != 0) return 0;
        {
            std::lock_guard lock(self->mutex_);
            ++self->sessionsClosed_;
        }
        return sd_bus_reply_method_return(m, "");
    }

    Script script_;
    std::string name_;
    sd_bus* bus_ = nullptr;
    int wakeFd_ = -1;
    std::atomic<bool> ok_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::string session_;
    int sessionsCreated_ = 0;
    int sessionsClosed_ = 0;
    std::vector<Bound> bound_;
    std::vector<Bound> offeredAtCreation_;
    std::string sessionToken_;
    std::map<std::string, std::string> triggers_;
};

} // namespace talvora::testing
