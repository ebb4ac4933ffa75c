#pragma once

#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "platform/InstanceChannel.h"

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace talvora {

// The launch channel on the desktop session's D-Bus: the running copy owns the well-known name (the
// application identifier) and answers three methods on its object, Version() → s, Open(s request) and
// OpenActivated(s request, s activationToken), the last for a launch the desktop gave a token.
// Both sides check the other is run by this user: a launch hands over only to a holder of this user,
// and the holder takes requests only from this user's programs.
//
// claim, holderVersion and handOver block the calling thread for at most the call time-out (start-up
// only); once serving, a worker thread answers the bus and posts requests to `main`.
class DBusInstanceChannel : public InstanceChannel {
public:
    static constexpr const char* kInterface = "com.talvora.Talvora.Instance";
    static constexpr std::uint64_t kCallTimeoutMicroseconds = 2'000'000;

    // `name`: the well-known name (the application identifier); `busAddress`: empty for the session bus
    // of DBUS_SESSION_BUS_ADDRESS.
    DBusInstanceChannel(Scheduler& main, std::string name, std::string busAddress = {});
    ~DBusInstanceChannel() override;
    DBusInstanceChannel(const DBusInstanceChannel&) = delete;
    DBusInstanceChannel& operator=(const DBusInstanceChannel&) = delete;

    Claim claim() override;
    std::optional<std::string> holderVersion() override;
    bool handOver(LaunchRequest request, const std::string& activationToken = {}) override;
    void serve(std::string version, RequestHandler onRequest) override;
    // Stops answering and lets go of the name (the application is quitting: a launch from now on starts a
    // copy of its own rather than handing its request to this one).
    void release();

    // "/com/talvora/Talvora" for "com.talvora.Talvora".
    static std::string objectPath(std::string_view name);

    // Who sent a request, as far as the bus could say when it was read.
    enum class Sender { ThisUser, AnotherUser, Gone, Unknown };
    // Who can connect to the bus. A socket that only this user's files lead to keeps others out whatever
    // the bus admits. Elsewhere (an abstract socket, TCP, a shared folder such as /tmp, where
    // `dbus-daemon --session` puts its socket), it is what the bus admits: a dbus-daemon run by this user
    // admits this user alone unless its configuration names users or groups to admit or lets anonymous
    // clients in. Anything that cannot be read (another bus program, a configuration not read whole, a
    // path that cannot be followed) may admit others.
    enum class Reach { ThisUserOnly, OtherUsers };
    // Whether a request is taken. A sender that left before it could be identified is taken only where
    // no other user could have sent it.
    static bool accepts(Sender sender, Reach reach);
    // The reach of a bus at `address` (a D-Bus address list; every address in it must be this user's
    // alone). `runtimeDirectory` stands for $XDG_RUNTIME_DIR in "unix:runtime=yes".
    static Reach reachOf(std::string_view address, std::string_view runtimeDirectory);
    // Whom a dbus-daemon run by this user admits, from its command line (the configuration it names, with
    // --session or --config-file) and the files that configuration includes. `root` is the file system as
    // the daemon sees it ("/proc/<pid>/root"). The daemon runs the rules it read when it started
    // (`daemonStartedAt`, seconds since the epoch): a file changed since then may not be what it runs.
    static Reach reachOfDaemon(const std::vector<std::string>& commandLine, const std::filesystem::path& root,
                               double daemonStartedAt);
    // When the process `pid` started, in seconds since the epoch; nothing when the system cannot tell.
    static std::optional<double> startTimeOf(pid_t pid);

private:
    struct Served;
    static const sd_bus_vtable* methods();
    bool connect();
    // The holder's unique connection name when this user runs it; nothing otherwise.
    std::optional<std::string> holderOfThisUser();
    void run();
    Reach reach() const;
    // The bus daemon's process, when the bus says this user runs it.
    std::optional<pid_t> daemonOfThisUser();

    Scheduler& main_;
    std::string name_;
    std::string address_;
    std::string connectedAddress_;
    std::string path_;
    sd_bus* bus_ = nullptr;
    bool connectTried_ = false;
    std::optional<pid_t> daemon_;
    std::unique_ptr<Served> served_;
    sd_bus_slot* slot_ = nullptr;
    int wakeFd_ = -1;
    std::thread worker_;
    Logger log_{"SingleInstance"};
};

} // namespace talvora
