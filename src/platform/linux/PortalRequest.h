#pragma once

#include "foundation/Result.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace talvora::portal {

// The desktop portal's object and the interfaces every portal conversation uses.
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
inline constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
inline constexpr const char* kDesktopService = "org.freedesktop.portal.Desktop";
// Consent that lasts until the user takes it back in the desktop's settings.
inline constexpr std::uint32_t kPersistUntilRevoked = 2;

using OptionValue = std::variant<std::string, std::uint32_t, bool>;
using Vardict = std::map<std::string, OptionValue>;
using OptionList = std::vector<std::pair<std::string, OptionValue>>;

// The entries of an a{sv} whose values are strings, object paths, unsigned numbers or booleans; others
// are skipped. False when the message is not an a{sv} there.
bool readVardict(sd_bus_message* message, Vardict& out);
// Appends `options` as an a{sv}; a negative errno on failure.
int appendOptions(sd_bus_message* message, const OptionList& options);

template <class T> std::optional<T> entry(const Vardict& dict, const std::string& key) {
    auto it = dict.find(key);
    if (it == dict.end()) return std::nullopt;
    if (const T* value = std::get_if<T>(&it->second)) return *value;
    return std::nullopt;
}

// The error's message, else its name, else the errno.
std::string errorText(const sd_bus_error& error, int r);

// Where the portal puts the Request object for `token` of the client `uniqueName` (":1.42"): the name
// without its colon, dots as underscores.
std::string requestPath(std::string_view uniqueName, std::string_view token);

// A portal request's answer: 0 the user allowed it, 1 the user cancelled, 2 anything else.
struct Response {
    std::uint32_t code = 2;
    Vardict results;
    // The whole answer, for results richer than readVardict keeps (rewind it to read them).
    std::shared_ptr<sd_bus_message> message;
};

// A private connection to the session bus for one portal client, used from one worker thread only
// (`stopping` excepted). Requests follow the portal's pattern: the answer is listened for on the
// request's path before the method is called, then waited for in slices, so that a quitting application
// or a portal that leaves the bus ends the wait.
class Connection {
public:
    explicit Connection(std::string tokenPrefix = "talvora");
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the connection unless it is open. An empty address: DBUS_SESSION_BUS_ADDRESS.
    Result<void, std::string> connect(const std::string& busAddress, const std::string& service,
                                      std::uint64_t callTimeoutMicroseconds);
    sd_bus* bus() const { return bus_; }
    const std::string& service() const { return service_; }

    // An unsigned property of the portal's `interface`.
    Result<std::uint32_t, std::string> property(const char* interface, const char* name);
    // Whether the last property read failed only because the portal did not answer in time (a busy
    // desktop, or a portal still being started): a reason to ask again, not an answer.
    bool lastReadTimedOut() const { return lastReadTimedOut_; }

    // Calls `method` of `interface` and waits for its Response. `build` appends the arguments and is given
    // the handle token to put into the options. `waitMicroseconds` bounds the wait for the answer (0: until
    // it comes, the portal leaves or the application quits); a request that runs out of time is closed,
    // which takes its dialog off the screen.
    Result<Response, std::string> request(const char* interface, const char* method,
                                          const std::function<int(sd_bus_message*, const std::string&)>& build,
                                          std::uint64_t waitMicroseconds = 0);

    // Handles what arrived since the last look (signals such as a session being closed).
    void drain();
    // Closes the portal session `handle` (when not empty) and forgets it.
    void closeSession(std::string& handle);

    std::atomic<bool> stopping{false};

private:
    std::string tokenPrefix_;
    sd_bus* bus_ = nullptr;
    std::string service_;
    unsigned nextToken_ = 0;
    bool lastReadTimedOut_ = false;
};

} // namespace talvora::portal
