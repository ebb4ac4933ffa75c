#include "platform/linux/PortalRequest.h"

#include <systemd/sd-bus.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace talvora::portal {

namespace {

// How often a wait for the portal's answer looks whether the application is quitting.
constexpr std::uint64_t kWaitSliceMicroseconds = 200'000;

std::uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

struct Pending {
    bool arrived = false;
    Response response;
};

int onResponse(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* pending = static_cast<Pending*>(userdata);
    std::uint32_t code = 2;
    if (sd_bus_message_read(message, "u", &code) < 0 || !readVardict(message, pending->response.results)) code = 2;
    pending->response.code = code;
    pending->response.message.reset(sd_bus_message_ref(message), sd_bus_message_unref);
    pending->arrived = true;
    return 0;
}

// The portal left the bus while a request was open (it crashed or the session is ending): no answer
// will come.
int onPortalGone(sd_bus_message* message, void* userdata, sd_bus_error*) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0 || (newOwner && *newOwner)) return 0;
    auto* pending = static_cast<Pending*>(userdata);
    pending->response.code = 2;
    pending->arrived = true;
    return 0;
}

struct SlotGuard {
    sd_bus_slot*& slot;
    ~SlotGuard() { sd_bus_slot_unref(slot); }
};

} // namespace

bool readVardict(sd_bus_message* message, Vardict& out) {
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return false;
    int r = 0;
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0) return false;
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(message, &type, &contents) < 0 || !contents) return false;
        const std::string inner = contents;
        if (inner == "s" || inner == "o") {
            const char* text = nullptr;
            if (sd_bus_message_read(message, "v", inner.c_str(), &text) < 0) return false;
            out[key] = std::string(text ? text : "");
        } else if (inner == "u") {
            std::uint32_t number = 0;
            if (sd_bus_message_read(message, "v", "u", &number) < 0) return false;
            out[key] = number;
        } else if (inner == "b") {
            int flag = 0;
            if (sd_bus_message_read(message, "v", "b", &flag) < 0) return false;
            out[key] = flag != 0;
        } else if (sd_bus_message_skip(message, "v") < 0) {
            return false;
        }
        if (sd_bus_message_exit_container(message) < 0) return false;
    }
    return r >= 0 && sd_bus_message_exit_container(message) >= 0;
}

int appendOptions(sd_bus_message* message, const OptionList& options) {
    int r = sd_bus_message_open_container(message, 'a', "{sv}");
    for (const auto& [key, value] : options) {
        if (r < 0) return r;
        if (const auto* text = std::get_if<std::string>(&value))
            r = sd_bus_message_append(message, "{sv}", key.c_str(), "s", text->c_str());
        else if (const auto* number = std::get_if<std::uint32_t>(&value))
            r = sd_bus_message_append(message, "{sv}", key.c_str(), "u", *number);
        else
            r = sd_bus_message_append(message, "{sv}", key.c_str(), "b", std::get<bool>(value) ? 1 : 0);
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(message);
}

std::string errorText(const sd_bus_error& error, int r) {
    if (error.message) return error.message;
    if (error.name) return error.name;
    return std::string("error ") + std::to_string(-r);
}

std::string requestPath(std::string_view uniqueName, std::string_view token) {
    std::string sender(uniqueName);
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + std::string(token);
}

Connection::Connection(std::string tokenPrefix) : tokenPrefix_(std::move(tokenPrefix)) {}

Connection::~Connection() {
    if (bus_) sd_bus_flush_close_unref(bus_);
}

Result<void, std::string> Connection::connect(const std::string& busAddress, const std::string& service,
                                              std::uint64_t callTimeoutMicroseconds) {
    if (bus_ && sd_bus_is_open(bus_) > 0) return {};
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
    std::string address = busAddress;
    if (address.empty()) {
        const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (env) address = env;
    }
    if (address.empty()) return fail(std::string("no session bus"));
    sd_bus* opened = nullptr;
    if (sd_bus_new(&opened) < 0) return fail(std::string("no memory for a bus connection"));
    int r = sd_bus_set_address(opened, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(opened, 1);
    if (r >= 0) r = sd_bus_start(opened);
    if (r < 0) {
        sd_bus_unref(opened);
        return fail("cannot connect to the session bus (error " + std::to_string(-r) + ")");
    }
    sd_bus_set_method_call_timeout(opened, callTimeoutMicroseconds);
    bus_ = opened;
    service_ = service;
    return {};
}

Result<std::uint32_t, std::string> Connection::property(const char* interface, const char* name) {
    std::uint32_t value = 0;
    sd_bus_error error{};
    const int r =
        sd_bus_get_property_trivial(bus_, service_.c_str(), kPortalPath, interface, name, &error, 'u', &value);
    const std::string problem = r < 0 ? errorText(error, r) : std::string();
    // The bus's own time-outs, and a service it started that did not answer in time.
    lastReadTimedOut_ = r == -ETIMEDOUT || sd_bus_error_has_names(&error, SD_BUS_ERROR_NO_REPLY, SD_BUS_ERROR_TIMEOUT,
                                                                  "org.freedesktop.DBus.Error.TimedOut");
    sd_bus_error_free(&error);
    if (r < 0) return fail(problem);
    return value;
}

Result<Response, std::string> Connection::request(const char* interface, const char* method,
                                                  const std::function<int(sd_bus_message*, const std::string&)>& build,
                                                  std::uint64_t waitMicroseconds) {
    const std::string token = tokenPrefix_ + std::to_string(++nextToken_);
    const char* unique = nullptr;
    sd_bus_get_unique_name(bus_, &unique);
    const std::string expectedPath = requestPath(unique ? unique : "", token);
    Pending pending;
    // Subscribed before the call, so an answer that comes at once is not missed.
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_match_signal(bus_, &slot, service_.c_str(), expectedPath.c_str(), kRequestInterface, "Response",
                                onResponse, &pending);
    if (r < 0) return fail("cannot listen for the portal's answer (error " + std::to_string(-r) + ")");
    SlotGuard guard{slot};
    sd_bus_slot* goneSlot = nullptr;
    const std::string goneRule = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                 "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
                                 service_ + "'";
    r = sd_bus_add_match(bus_, &goneSlot, goneRule.c_str(), onPortalGone, &pending);
    SlotGuard goneGuard{goneSlot};
    if (r < 0) return fail("cannot watch the portal (error " + std::to_string(-r) + ")");

    sd_bus_message* call = nullptr;
    r = sd_bus_message_new_method_call(bus_, &call, service_.c_str(), kPortalPath, interface, method);
    if (r >= 0) r = build(call, token);
    sd_bus_error error{};
    sd_bus_message* reply = nullptr;
    if (r >= 0) r = sd_bus_call(bus_, call, 0, &error, &reply);
    sd_bus_message_unref(call);
    const char* handle = nullptr;
    if (r >= 0) r = sd_bus_message_read(reply, "o", &handle);
    std::string problem = r < 0 ? errorText(error, r) : std::string();
    const std::string returned = r >= 0 && handle ? handle : "";
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r < 0) return fail(std::string(method) + " failed: " + problem);

    // Portals that predate handle tokens pick the path themselves.
    sd_bus_slot* returnedSlot = nullptr;
    if (returned != expectedPath)
        sd_bus_match_signal(bus_, &returnedSlot, service_.c_str(), returned.c_str(), kRequestInterface, "Response",
                            onResponse, &pending);
    SlotGuard returnedGuard{returnedSlot};

    const std::uint64_t deadline = waitMicroseconds ? monotonicMicroseconds() + waitMicroseconds : 0;
    while (!pending.arrived) {
        if (stopping.load()) return fail(std::string("the application is quitting"));
        r = sd_bus_process(bus_, nullptr);
        if (r < 0) return fail("the session bus connection broke (error " + std::to_string(-r) + ")");
        if (r > 0) continue;
        std::uint64_t slice = kWaitSliceMicroseconds;
        if (deadline) {
            const std::uint64_t now = monotonicMicroseconds();
            if (now >= deadline) {
                // Nobody answered in time: the request (and any dialog it shows) is withdrawn.
                sd_bus_call_method(bus_, service_.c_str(), returned.c_str(), kRequestInterface, "Close", nullptr,
                                   nullptr, "");
                return fail(std::string(method) + " got no answer in time");
            }
            slice = std::min(slice, deadline - now);
        }
        r = sd_bus_wait(bus_, slice);
        if (r < 0 && r != -EINTR) return fail("the session bus connection broke (error " + std::to_string(-r) + ")");
    }
    return std::move(pending.response);
}

void Connection::drain() {
    while (bus_ && sd_bus_process(bus_, nullptr) > 0) {
    }
}

void Connection::closeSession(std::string& handle) {
    if (bus_ && !handle.empty())
        sd_bus_call_method(bus_, service_.c_str(), handle.c_str(), kSessionInterface, "Close", nullptr, nullptr, "");
    handle.clear();
}

} // namespace talvora::portal
