#pragma once

// A GNOME session for a test, as Debian's desktop runs it: gnome-shell headless on Wayland with its X
// server for X clients and its input method (IBus, which the shell starts), the settings daemon's media keys
// (which run the commands of custom shortcuts), the desktop portal with GNOME's back end (started on demand),
// on a session bus and a system bus of its own. gnome-shell looks for systemd: it runs in a mount namespace
// where /run/systemd is empty. Keys are pressed on the session's seat through the compositor's remote-desktop
// interface, where a keyboard stays plugged in (a headless shell has none, and without one no window ever has
// the keyboard focus); the shell has left its overview, as the user does after logging in. Ended, with
// everything it started, when destroyed. Header only.

#include "support/ProcessSpawn.h"
#include "support/TestPaths.h"
#include "support/TestSupport.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace talvora::testing {

class GnomeSession {
public:
    // Started with its shell answering, or nothing with `whyNot` set: a missing package (the caller skips)
    // or a desktop that did not come up (`failed` set too). A loaded machine now and then leaves a shell
    // stuck on its way up; that one is ended and a fresh session started once more before it counts.
    static std::unique_ptr<GnomeSession> start(std::string& whyNot, bool& failed) {
        failed = false;
        for (const char* program :
             {"/usr/bin/gnome-shell", "/usr/bin/ibus-daemon", "/usr/libexec/gsd-media-keys",
              "/usr/libexec/xdg-desktop-portal-gnome", "/usr/bin/unshare", "/usr/bin/dbus-daemon",
              "/usr/bin/gsettings", "/usr/bin/python3", "/usr/bin/dbus-update-activation-environment"}) {
            if (access(program, X_OK) != 0) {
                whyNot = std::string(program) +
                         " is not installed (test.sh installs gnome-shell, gnome-settings-daemon, ibus and "
                         "xdg-desktop-portal-gnome)";
                return nullptr;
            }
        }
        std::string firstTry;
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::unique_ptr<GnomeSession> session(new GnomeSession);
            if (session->launch(whyNot)) return session;
            if (attempt == 0) {
                firstTry = whyNot;
                std::fprintf(stderr, "the GNOME session did not come up; starting a fresh one: %s\n",
                             firstTry.c_str());
            }
        }
        failed = true;
        whyNot = "the GNOME session did not come up twice; first: " + firstTry + "\nthen: " + whyNot;
        return nullptr;
    }

    ~GnomeSession() {
        // The media keys and the shell first, then the buses (the services they started end with them).
        for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
            kill(-*it, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(*it, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (waitpid(*it, &status, WNOHANG) == 0) {
                kill(-*it, SIGKILL);
                waitpid(*it, &status, 0);
            }
        }
    }

    const std::filesystem::path& folder() const { return folder_.path(); }
    const std::filesystem::path& home() const { return home_; }
    const std::string& xDisplay() const { return xDisplay_; }
    // The X server lets in only clients with its cookie, kept in this file.
    const std::filesystem::path& xAuthority() const { return xAuthority_; }
    std::string shellLog() const { return readAll(folder_ / "shell.log"); }

    // The session's environment, as an application started in it has it.
    std::vector<std::string> environment() const {
        std::vector<std::string> environment;
        const auto replaced = [](std::string_view entry) {
            for (const char* name :
                 {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "XDG_SESSION_TYPE=",
                  "XDG_CURRENT_DESKTOP=", "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                  "DBUS_SESSION_BUS_ADDRESS=", "DBUS_SYSTEM_BUS_ADDRESS=", "GSETTINGS_BACKEND=",
                  "QT_QPA_PLATFORM=", "GDK_BACKEND="})
                if (entry.starts_with(name)) return true;
            return false;
        };
        for (char** entry = environ; *entry; ++entry)
            if (!replaced(*entry)) environment.emplace_back(*entry);
        environment.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
        environment.push_back("XDG_SESSION_TYPE=wayland");
        environment.push_back("XDG_CURRENT_DESKTOP=GNOME");
        environment.push_back("HOME=" + home_.string());
        environment.push_back("XDG_CONFIG_HOME=" + (home_ / ".config").string());
        environment.push_back("XDG_DATA_HOME=" + (home_ / ".local/share").string());
        environment.push_back("XDG_CACHE_HOME=" + (home_ / ".cache").string());
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder_ / "bus").string());
        environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" +
                              (folder_ / "system_bus_socket").string());
        environment.push_back("XDG_DESKTOP_PORTAL_DIR=" + (folder_ / "portals").string());
        if (running_) {
            environment.push_back("WAYLAND_DISPLAY=wayland-0");
            if (!xDisplay_.empty()) environment.push_back("DISPLAY=" + xDisplay_);
            if (!xAuthority_.empty()) environment.push_back("XAUTHORITY=" + xAuthority_.string());
        }
        return environment;
    }

    // The session's IBus daemon (the one on its session bus), if it runs.
    std::optional<pid_t> inputMethodProcess() const {
        const std::string bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder_ / "bus").string();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string command = readAll(entry.path() / "comm");
            if (!command.starts_with("ibus-daemon")) continue;
            const std::string environment = readAll(entry.path() / "environ");
            std::size_t at = 0;
            for (std::size_t end; (end = environment.find('\0', at)) != std::string::npos; at = end + 1)
                if (environment.compare(at, end - at, bus) == 0) return static_cast<pid_t>(std::stoi(name));
        }
        return std::nullopt;
    }

    // Runs a program in the session and waits for it (at most `limit`); its exit status (-1: not started
    // or stopped), its output in `output` when given.
    int run(const std::vector<std::string>& arguments, std::string* output = nullptr,
            std::chrono::seconds limit = std::chrono::seconds(15)) const {
        const auto file = folder_ / ("run-" + std::to_string(++runs_) + ".out");
        const pid_t pid = spawnProcess(arguments, environment(), {.output = file, .searchPath = true});
        if (pid <= 0) return -1;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (output) *output = readAll(file);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Presses a chord on the seat ("Control_L", "Alt_L", "space"), as the user's keyboard would.
    bool pressKeys(const std::vector<std::string>& keys) const { return pressKeysAt(keys).has_value(); }
    // The same, with the time the whole chord was down (not started, or not pressed: nothing).
    std::optional<std::chrono::steady_clock::time_point>
    pressKeysAt(const std::vector<std::string>& keys) const {
        std::vector<std::string> arguments{"/usr/bin/python3", std::string(TALVORA_TEST_HELPERS_SOURCE_DIR) +
                                                                   "/talvora_test_gnome_keys.py"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        std::string output;
        if (run(arguments, &output) != 0) return std::nullopt;
        const auto at = output.find("pressed ");
        if (at == std::string::npos) return std::nullopt;
        // Both clocks are the system's monotonic clock.
        const double seconds = std::strtod(output.c_str() + at + 8, nullptr);
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(seconds)));
    }

    // A value of the desktop's settings, as its own tool prints it.
    std::string setting(const std::string& schemaAndPath, const std::string& key) const {
        std::string output;
        run({"gsettings", "get", schemaAndPath, key}, &output);
        while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
        return output;
    }

private:
    GnomeSession() = default;

    static std::string readAll(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    pid_t spawn(const std::vector<std::string>& arguments, const std::string& log) {
        const pid_t pid = spawnProcess(
            arguments, environment(), {.output = folder_ / log, .ownProcessGroup = true, .searchPath = true});
        if (pid > 0) pids_.push_back(pid);
        return pid;
    }

    template <typename Condition> static bool waitFor(std::chrono::seconds limit, Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    bool launch(std::string& whyNot) {
        runtime_ = folder_ / "run";
        home_ = folder_ / "home";
        for (const auto& folder : {runtime_, home_ / ".config", home_ / ".local/share", home_ / ".cache"})
            std::filesystem::create_directories(folder);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);

        // The system bus: the shell asks it for logind, accounts and the like, and does without them.
        {
            std::ofstream out(folder_ / "system.conf");
            out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>system</type><listen>unix:path="
                << (folder_ / "system_bus_socket").string()
                << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n";
        }
        // GNOME's own portal back ends only, as on a GNOME install (another desktop's, installed beside
        // them here, would offer what GNOME does not).
        const auto portals = folder_ / "portals";
        std::filesystem::create_directories(portals);
        for (const char* backend : {"gnome.portal", "gtk.portal"}) {
            std::error_code ec;
            std::filesystem::copy_file(std::filesystem::path("/usr/share/xdg-desktop-portal/portals") /
                                           backend,
                                       portals / backend, ec);
        }
        // Both buses start services with the session's environment: the settings service then writes where
        // the session's programs read.
        if (spawn({"dbus-daemon", "--config-file=" + (folder_ / "system.conf").string(), "--nofork",
                   "--nopidfile"},
                  "system-bus.log") <= 0 ||
            spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                   "--address=unix:path=" + (folder_ / "bus").string()},
                  "session-bus.log") <= 0 ||
            !waitFor(std::chrono::seconds(10), [&] {
                return std::filesystem::exists(folder_ / "bus") &&
                       std::filesystem::exists(folder_ / "system_bus_socket");
            })) {
            whyNot = "the session's buses did not start";
            return false;
        }
        // Accessibility on, as a desktop with a screen reader has it.
        run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
             "variant:boolean:true"});

        const std::string shell =
            "if [ -d /run/systemd ]; then mount -t tmpfs tmpfs /run/systemd || exit 97; fi; "
            "exec gnome-shell --headless --wayland --virtual-monitor 1280x800";
        if (spawn({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", shell},
                  "shell.log") <= 0) {
            whyNot = "gnome-shell could not be started";
            return false;
        }
        const std::regex display("Using public X11 display (:[0-9]+)");
        std::smatch match;
        if (!waitFor(std::chrono::seconds(40), [&] {
                const std::string log = shellLog();
                if (std::filesystem::exists(runtime_ / "wayland-0") &&
                    std::regex_search(log, match, display)) {
                    xDisplay_ = match[1];
                    return log.find("GNOME Shell started") != std::string::npos;
                }
                return false;
            })) {
            whyNot = "gnome-shell did not start in this container:\n" + shellLog();
            return false;
        }
        for (const auto& entry : std::filesystem::directory_iterator(runtime_))
            if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth."))
                xAuthority_ = entry.path();
        running_ = true;
        // As a desktop session does: the services the buses start from now on (the portal) find the
        // compositor and its X server.
        run({"dbus-update-activation-environment", "WAYLAND_DISPLAY=wayland-0", "DISPLAY=" + xDisplay_,
             "XAUTHORITY=" + xAuthority_.string()});
        // The shell starts the input method wherever IBus is installed, as on Debian's GNOME: key events
        // then pass through it, asynchronously. A session without it would test another desktop.
        if (!waitFor(std::chrono::seconds(20), [&] { return inputMethodProcess().has_value(); })) {
            whyNot = "gnome-shell did not start ibus-daemon:\n" + shellLog();
            return false;
        }
        // A keyboard on the seat, as a desktop has one: without it no window gets the keyboard focus.
        if (spawn({"/usr/bin/python3",
                   std::string(TALVORA_TEST_HELPERS_SOURCE_DIR) + "/talvora_test_gnome_keys.py",
                   "--keyboard"},
                  "keyboard.log") <= 0 ||
            !waitFor(std::chrono::seconds(15), [&] {
                return readAll(folder_ / "keyboard.log").find("keyboard plugged in") != std::string::npos;
            })) {
            whyNot =
                "no keyboard could be plugged into the shell's seat:\n" + readAll(folder_ / "keyboard.log");
            return false;
        }
        // The shell opens on its overview, as after a login; the user leaves it for the desktop, where a
        // window that opens gets the keyboard.
        if (!pressKeys({"Escape"}) || !waitFor(std::chrono::seconds(10), [&] {
                std::string active;
                return run({"gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                            "/org/gnome/Shell", "--method", "org.freedesktop.DBus.Properties.Get",
                            "org.gnome.Shell", "OverviewActive"},
                           &active) == 0 &&
                       active.find("false") != std::string::npos;
            })) {
            whyNot = "the shell did not leave its overview";
            return false;
        }
        // The media keys run the commands of the custom shortcuts (a desktop session starts them itself).
        if (spawn({"/usr/libexec/gsd-media-keys"}, "media-keys.log") <= 0 ||
            !waitFor(std::chrono::seconds(15), [&] {
                return run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                            "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetNameOwner",
                            "org.gnome.SettingsDaemon.MediaKeys"}) == 0;
            })) {
            whyNot = "the settings daemon's media keys did not start";
            return false;
        }
        // The desktop portal is running in a desktop session by the time the user starts an application.
        if (run({"gdbus", "call", "--session", "--timeout", "60", "--dest", "org.freedesktop.portal.Desktop",
                 "--object-path", "/org/freedesktop/portal/desktop", "--method",
                 "org.freedesktop.DBus.Properties.Get", "org.freedesktop.portal.RemoteDesktop", "version"},
                nullptr, std::chrono::seconds(70)) != 0) {
            whyNot = "GNOME's desktop portal did not start";
            return false;
        }
        return true;
    }

    TempDir folder_;
    std::filesystem::path runtime_;
    std::filesystem::path home_;
    std::string xDisplay_;
    std::filesystem::path xAuthority_;
    bool running_ = false;
    std::vector<pid_t> pids_;
    mutable int runs_ = 0;
};

} // namespace talvora::testing
