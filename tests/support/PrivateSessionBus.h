#pragma once

// A D-Bus session bus of a test's own, so that what the test switches (the accessibility flag, a portal
// it plays) never reaches the tests running beside it on the shared session bus. Ended, with every
// service it started, when destroyed. Header only.

#include "support/ProcessSpawn.h"
#include "support/TestSupport.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace talvora::testing {

class PrivateSessionBus {
public:
    enum class Services {
        Standard, // the desktop's session services start on demand (the accessibility bus among them)
        None,     // a bare bus: nothing but what the test registers itself
        // A bare bus that every user may reach: its socket lies in a folder anyone may enter and its
        // policy admits every user.
        OpenToOtherUsers,
        // The distribution's session bus (dbus-daemon --session), its socket in a folder every user may
        // write to, as /tmp is: the file system lets anyone reach it, the daemon admits only its user.
        SessionInSharedFolder,
    };

    explicit PrivateSessionBus(Services services = Services::Standard)
        : folder_(services == Services::OpenToOtherUsers || services == Services::SessionInSharedFolder
                      ? std::filesystem::path(kSharedFolder)
                      : std::filesystem::temp_directory_path()) {
        std::vector<std::string> arguments{"dbus-daemon", "--nofork", "--nopidfile", "--print-address=1"};
        if (services == Services::Standard) {
            arguments.push_back("--session");
        } else if (services == Services::SessionInSharedFolder) {
            std::filesystem::permissions(folder_.path(), std::filesystem::perms(01777));
            arguments.insert(arguments.end(), {"--session", "--address=unix:dir=" + folder_.path().string()});
        } else {
            const bool open = services == Services::OpenToOtherUsers;
            if (open) std::filesystem::permissions(folder_.path(), std::filesystem::perms(0755));
            const auto config = folder_.path() / "session.conf";
            writeFile(config,
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>unix:dir=" +
                          folder_.path().string() +
                          "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                          "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>" +
                          std::string(open ? "<allow user=\"*\"/>" : "") + "</policy></busconfig>\n");
            arguments.push_back("--config-file=" + config.string());
        }
        start(arguments,
              services == Services::OpenToOtherUsers || services == Services::SessionInSharedFolder);
    }

    // A daemon run with the configuration `configFile`; its sockets are opened to every user, so that its
    // policy alone decides who is let in.
    explicit PrivateSessionBus(const std::filesystem::path& configFile)
        : folder_(std::filesystem::temp_directory_path()) {
        start({"dbus-daemon", "--nofork", "--nopidfile", "--print-address=1",
               "--config-file=" + configFile.string()},
              true);
    }
    ~PrivateSessionBus() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the bus did not start.
    const std::string& address() const { return address_; }
    // The daemon's process.
    pid_t pid() const { return pid_; }

    // A folder every user may enter (the temporary folder may be closed to them).
    static constexpr const char* kSharedFolder = "/var/tmp";

    // A new folder in `base`, removed with its contents when destroyed.
    class OwnFolder {
    public:
        explicit OwnFolder(const std::filesystem::path& base) {
            std::string pattern = (base / "talvora-test-XXXXXX").string();
            if (mkdtemp(pattern.data())) path_ = pattern;
        }
        ~OwnFolder() {
            std::error_code error;
            if (!path_.empty()) std::filesystem::remove_all(path_, error);
        }
        OwnFolder(const OwnFolder&) = delete;
        OwnFolder& operator=(const OwnFolder&) = delete;
        const std::filesystem::path& path() const { return path_; }
        std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    private:
        std::filesystem::path path_;
    };

private:
    void start(const std::vector<std::string>& arguments, bool openSockets) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        // Its own process group, so that the services it starts end with it.
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        SpawnOptions options;
        options.standardOutput = fds[1];
        options.standardError = devNull;
        options.ownProcessGroup = true;
        options.searchPath = true;
        pid_ = spawnProcess(arguments, ownBusEnvironment(folder_.path() / "run"), options);
        close(devNull);
        close(fds[1]);
        pollfd descriptor{fds[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && poll(&descriptor, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        close(fds[0]);
        // The daemon's socket follows the umask; the bus is meant to let every user connect.
        if (!openSockets) return;
        const auto socket = address_.rfind("unix:path=", 0) == 0
                                ? std::filesystem::path(address_.substr(10, address_.find(',') - 10))
                                : std::filesystem::path();
        std::error_code error;
        if (!socket.empty()) std::filesystem::permissions(socket, std::filesystem::perms::all, error);
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path(), error))
            if (entry.is_socket()) std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
    }

    OwnFolder folder_;
    pid_t pid_ = -1;
    std::string address_;
};

// Points DBUS_SESSION_BUS_ADDRESS elsewhere (or nowhere) for a scope, and back afterwards.
class ScopedSessionBusAddress {
public:
    explicit ScopedSessionBusAddress(const std::optional<std::string>& address) {
        if (const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = saved;
        if (address)
            setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~ScopedSessionBusAddress() {
        if (saved_)
            setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ScopedSessionBusAddress(const ScopedSessionBusAddress&) = delete;
    ScopedSessionBusAddress& operator=(const ScopedSessionBusAddress&) = delete;

private:
    std::optional<std::string> saved_;
};

} // namespace talvora::testing
