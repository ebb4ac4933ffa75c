#pragma once

// What the tests' fake desktop portals share: a bus connection served on a thread of its own, the
// options dictionaries of portal calls, and the Request/Response answer. Header only.

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace talvora::testing::portalbus {

// The object path the desktop portal serves its interfaces at.
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// An a{sv} of a portal call, as far as the tests read them.
using Vardict = std::map<std::string, std::variant<std::string, std::uint32_t, bool>>;

inline int readOptions(sd_bus_message* m, Vardict& out) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        const char* contents = nullptr;
        char type = 0;
        sd_bus_message_read(m, "s", &key);
        sd_bus_message_peek_type(m, &type, &contents);
        const std::string inner(contents ? contents : "");
        if (inner == "s") {
            const char* text = nullptr;
            r = sd_bus_message_read(m, "v", "s", &text);
            out[key] = std::string(text);
        } else if (inner == "u") {
            std::uint32_t number = 0;
            r = sd_bus_message_read(m, "v", "u", &number);
            out[key] = number;
        } else if (inner == "b") {
            int flag = 0;
            r = sd_bus_message_read(m, "v", "b", &flag);
            out[key] = flag != 0;
        } else {
            r = sd_bus_message_skip(m, "v");
        }
        if (r >= 0) r = sd_bus_message_exit_container(m);
    }
    return r < 0 ? r : sd_bus_message_exit_container(m);
}

template <class T> std::optional<T> get(const Vardict& dict, const char* key) {
    auto it = dict.find(key);
    if (it == dict.end() || !std::holds_alternative<T>(it->second)) return std::nullopt;
    return std::get<T>(it->second);
}

// The caller's unique name as portal object paths write it (":1.42" -> "1_42").
inline std::string senderPart(sd_bus_message* m) {
    std::string sender = sd_bus_message_get_sender(m);
    sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return sender;
}

// The Request object a call with these options answers on.
inline std::string requestPath(sd_bus_message* m, const Vardict& options) {
    return "/org/freedesktop/portal/desktop/request/" + senderPart(m) + "/" +
           get<std::string>(options, "handle_token").value_or("none");
}

// Replies with the request's path, then answers on it; `appendResults` fills the results' a{sv}.
inline int answer(sd_bus* bus, sd_bus_message* call, const Vardict& options, std::uint32_t code,
                  const std::function<int(sd_bus_message*)>& appendResults) {
    const std::string path = requestPath(call, options);
    int r = sd_bus_reply_method_return(call, "o", path.c_str());
    if (r < 0) return r;
    sd_bus_message* signal = nullptr;
    r = sd_bus_message_new_signal(bus, &signal, path.c_str(), "org.freedesktop.portal.Request", "Response");
    if (r >= 0) r = sd_bus_message_append(signal, "u", code);
    if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "{sv}");
    if (r >= 0 && appendResults) r = appendResults(signal);
    if (r >= 0) r = sd_bus_message_close_container(signal);
    if (r >= 0) r = sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
    return r;
}

// A connection to the bus at `address`, served on a thread of its own from serve() until destroyed.
// Work handed to post() runs on that thread between messages.
class ServedBus {
public:
    ServedBus() = default;
    ~ServedBus() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    ServedBus(const ServedBus&) = delete;
    ServedBus& operator=(const ServedBus&) = delete;

    // Negative: the error number.
    int connect(const std::string& address) {
        int r = sd_bus_new(&bus_);
        if (r >= 0) r = sd_bus_set_address(bus_, address.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
        if (r >= 0) r = sd_bus_start(bus_);
        return r;
    }
    void serve() {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                {
                    std::lock_guard lock(queueMutex_);
                    for (auto& task : queued_) task();
                    queued_.clear();
                }
                const int r = sd_bus_process(bus_, nullptr);
                if (r < 0) return;
                if (r == 0) sd_bus_wait(bus_, 20'000); // wakes to look at stop_ and the posted work
            }
        });
    }
    void post(std::function<void()> task) {
        std::lock_guard lock(queueMutex_);
        queued_.push_back(std::move(task));
    }
    sd_bus* bus() const { return bus_; }

private:
    sd_bus* bus_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex queueMutex_;
    std::vector<std::function<void()>> queued_;
};

} // namespace talvora::testing::portalbus
