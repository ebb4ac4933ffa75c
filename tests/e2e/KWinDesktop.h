#pragma once

// KDE Plasma's Wayland desktop as Debian 12 ships it, headless, for one test: KWin (virtual output, its
// Xwayland, its global-shortcut service) on a D-Bus session bus of its own, with the desktop portal and
// its KDE back end (global shortcuts, remote desktop). The user's keyboard is played through KWin's
// fake-input global. Header only; every wait has a deadline.
//
// KWin's installed binary carries a file capability, which a process in this container may not take
// on: a copy without it runs instead. The copy keeps the name "kwin_wayland", which KWin's own Qt
// platform plugin checks.

#include "e2e/DictationHarness.h"
#include "support/TestPaths.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora::testing {

class KWinDesktop {
public:
    static constexpr const char* kKWin = "/usr/bin/kwin_wayland";
    static constexpr const char* kPortal = "/usr/libexec/xdg-desktop-portal";
    static constexpr const char* kKdePortal = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";
    // What xdg-desktop-portal-kde, a Qt 5 program, needs to reach the compositor.
    static constexpr const char* kQt5Wayland =
        "/usr/lib/x86_64-linux-gnu/qt5/plugins/platforms/libqwayland-generic.so";
    static constexpr const char* kSocket = "wayland-kwin";

    // Running and answering, or nothing with `whyNot` set: a missing package (the caller skips) or a
    // desktop that did not come up (`failed` set too). `layouts`: the keyboard layouts KWin starts with
    // ("ru,il"; the first active), as the user's keyboard settings keep them; empty: KWin's default.
    static std::unique_ptr<KWinDesktop> start(std::string& whyNot, bool& failed,
                                              const std::string& layouts = {}) {
        failed = false;
        const std::pair<const char*, const char*> needed[] = {
            {kKWin, "kwin-wayland"},
            {"/usr/bin/Xwayland", "xwayland"},
            {kPortal, "xdg-desktop-portal"},
            {kKdePortal, "xdg-desktop-portal-kde"},
            {kQt5Wayland, "qtwayland5"},
            {"/usr/bin/dbus-daemon", "dbus"},
            {"/usr/bin/gdbus", "libglib2.0-bin"},
        };
        for (const auto& [program, package] : needed) {
            if (access(program, R_OK) != 0) {
                whyNot = std::string(program) + " is missing: install " + package + " (test.sh installs it)";
                return nullptr;
            }
        }
        if (access(keyHelper().c_str(), X_OK) != 0) {
            whyNot = "the key helper " + keyHelper() + " was not built";
            return nullptr;
        }
        std::unique_ptr<KWinDesktop> desktop(new KWinDesktop);
        desktop->layouts_ = layouts;
        failed = true;
        if (!desktop->startBus(whyNot) || !desktop->startKWin(whyNot) || !desktop->startPortals(whyNot))
            return nullptr;
        failed = false;
        return desktop;
    }

    ~KWinDesktop() {
        portal_.reset();
        kdePortal_.reset();
        kwin_.reset();
        if (busPid_ > 0) {
            kill(busPid_, SIGTERM);
            waitpid(busPid_, nullptr, 0);
        }
    }

    static std::string keyHelper() {
        return std::string(TALVORA_TEST_HELPERS_DIR) + "/talvora_test_fake_input_wayland";
    }

    const std::filesystem::path& folder() const { return folder_.path(); }
    // A client's environment on this desktop: its Wayland socket and X server, its session bus.
    std::vector<std::string> environment() const {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view e(*entry);
            bool replaced = false;
            for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "XDG_SESSION_TYPE=",
                                     "XDG_CURRENT_DESKTOP=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_DATA_DIRS=",
                                     "QT_QPA_PLATFORM=", "GDK_BACKEND="})
                replaced = replaced || e.starts_with(name);
            if (!replaced) environment.emplace_back(e);
        }
        environment.push_back("XDG_RUNTIME_DIR=" + (folder() / "run").string());
        environment.push_back(std::string("WAYLAND_DISPLAY=") + kSocket);
        environment.push_back("XDG_SESSION_TYPE=wayland");
        environment.push_back("XDG_CURRENT_DESKTOP=KDE");
        environment.push_back("XDG_DATA_DIRS=" + (folder() / "share").string() +
                              ":/usr/local/share:/usr/share");
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
        if (!xDisplay_.empty()) environment.push_back("DISPLAY=" + xDisplay_);
        return environment;
    }
    int run(const std::vector<std::string>& arguments, std::string* output = nullptr) const {
        const auto file = folder() / "run.out";
        const pid_t pid = spawnProcess(arguments, environment(), {.output = file, .searchPath = true});
        if (pid <= 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        if (output) {
            std::ifstream in(file);
            output->assign(std::istreambuf_iterator<char>(in), {});
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Keys as the user presses them ("down", 29, "down", 57, "wait", 500, "up", 57, ...): the Linux input
    // codes go through KWin as a keyboard's. The mouse too ("move", x, y, "press", 272, "release", 272).
    bool keys(const std::vector<std::string>& commands) const {
        std::vector<std::string> arguments{keyHelper()};
        arguments.insert(arguments.end(), commands.begin(), commands.end());
        return run(arguments) == 0;
    }
    // The pointer moved to a point of the desktop, through KWin as the mouse's.
    bool pointTo(int x, int y) const { return keys({"move", std::to_string(x), std::to_string(y)}); }
    // A click of the first button there: KWin activates the window under it, as for the user's click.
    bool click(int x, int y) const {
        const std::string left = std::to_string(0x110); // BTN_LEFT
        return keys({"move", std::to_string(x), std::to_string(y), "wait", "60", "press", left, "wait", "30",
                     "release", left});
    }
    // KWin's X server, for X clients, and the desktop's session bus.
    const std::string& xDisplay() const { return xDisplay_; }
    const std::string& busAddress() const { return busAddress_; }
    // KWin's global-shortcut settings file, where the shortcuts the portal bound are kept.
    // Makes the layout at `index` of those KWin started with the active one, as the layout switcher does.
    bool switchLayout(unsigned index) const {
        std::string output;
        return run({"gdbus", "call", "--session", "--dest", "org.kde.keyboard", "--object-path", "/Layouts",
                    "--method", "org.kde.KeyboardLayouts.setLayout", std::to_string(index)},
                   &output) == 0 &&
               output.find("true") != std::string::npos;
    }
    // Gives KWin other keyboard layouts ("ru,us"), as the keyboard settings do when the user changes
    // them; the first is active.
    bool setLayouts(const std::string& layouts) const {
        {
            std::ofstream settings(folder() / "home/.config/kxkbrc");
            settings << "[Layout]\nLayoutList=" << layouts << "\nUse=true\n";
        }
        return run({"dbus-send", "--session", "--type=signal", "/Layouts",
                    "org.kde.keyboard.reloadConfig"}) == 0;
    }
    // The index of the active layout, as KWin tells it (nothing when it does not answer).
    std::optional<unsigned> activeLayout() const {
        std::string output;
        if (run({"gdbus", "call", "--session", "--dest", "org.kde.keyboard", "--object-path", "/Layouts",
                 "--method", "org.kde.KeyboardLayouts.getLayout"},
                &output) != 0)
            return std::nullopt;
        const auto number = output.find("uint32 "); // "(uint32 1,)"
        if (number == std::string::npos) return std::nullopt;
        return static_cast<unsigned>(std::stoul(output.substr(number + 7)));
    }
    std::string globalShortcutsFile() const { return readAll(folder() / "home/.config/kglobalshortcutsrc"); }
    std::string logs() const {
        return "KWin:\n" + readAll(folder() / "kwin.log") + "\nKDE portal:\n" +
               readAll(folder() / "portal-kde.log") + "\nportal:\n" + readAll(folder() / "portal.log");
    }

private:
    KWinDesktop() = default;

    static std::string readAll(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The desktop's own environment (KWin, the portals): its folders, its bus, KDE's session variables.
    std::vector<std::string> desktopEnvironment() const {
        std::vector<std::string> environment;
        for (auto& entry : this->environment())
            if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_CONFIG_HOME=") &&
                !entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("XDG_CACHE_HOME="))
                environment.push_back(entry);
        const auto home = folder() / "home";
        environment.push_back("HOME=" + home.string());
        environment.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
        environment.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
        environment.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
        environment.push_back("KDE_FULL_SESSION=true");
        environment.push_back("KDE_SESSION_VERSION=5");
        return environment;
    }

    bool startBus(std::string& whyNot) {
        const auto runtime = folder() / "run";
        for (const auto& sub :
             {runtime, folder() / "home/.config", folder() / "share/applications", folder() / "bin"})
            std::filesystem::create_directories(sub);
        chmod(runtime.c_str(), 0700);
        const auto socket = folder() / "bus";
        busAddress_ = "unix:path=" + socket.string();
        busPid_ = spawnProcess(
            {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress_},
            ownBusEnvironment(runtime), {.output = folder() / "bus.log"});
        if (busPid_ <= 0 ||
            !waitUntil(std::chrono::seconds(10), [&] { return std::filesystem::exists(socket); })) {
            whyNot = "the desktop's session bus did not start";
            return false;
        }
        return true;
    }

    bool startKWin(std::string& whyNot) {
        // The key helper may use KWin's fake input: KWin grants it to programs a desktop entry names.
        {
            std::ofstream entry(folder() / "share/applications/talvora-test-fake-input.desktop");
            entry << "[Desktop Entry]\nType=Application\nName=Talvora test keyboard\nNoDisplay=true\nExec="
                  << keyHelper() << "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
        }
        if (!layouts_.empty()) {
            std::ofstream settings(folder() / "home/.config/kxkbrc");
            settings << "[Layout]\nLayoutList=" << layouts_ << "\nUse=true\n";
        }
        const auto kwin = folder() / "bin/kwin_wayland";
        std::error_code ec;
        std::filesystem::copy_file(kKWin, kwin, ec);
        if (ec) {
            whyNot = "cannot copy KWin: " + ec.message();
            return false;
        }
        const auto displayFile = folder() / "run/x-display";
        // Started by KWin once Xwayland runs, so it has the X server's display in its environment.
        const std::string report = "sh -c 'echo $DISPLAY > " + displayFile.string() + ".part && mv " +
                                   displayFile.string() + ".part " + displayFile.string() + "'";
        kwin_ = SpawnedProgram::start({kwin.string(), "--virtual", "--xwayland", "--socket", kSocket,
                                       "--width", "1280", "--height", "800", report},
                                      desktopEnvironment(), folder() / "kwin.log", whyNot);
        if (!kwin_) return false;
        if (!waitUntil(std::chrono::seconds(30), [&] {
                return std::filesystem::exists(folder() / "run" / kSocket) &&
                       std::filesystem::exists(displayFile);
            })) {
            whyNot =
                "KWin did not open its socket and X server within 30 s:\n" + readAll(folder() / "kwin.log");
            return false;
        }
        xDisplay_ = readAll(displayFile);
        while (!xDisplay_.empty() && (xDisplay_.back() == '\n' || xDisplay_.back() == ' '))
            xDisplay_.pop_back();
        return !xDisplay_.empty();
    }

    bool nameOwned(const char* name) const {
        std::string output;
        return run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name},
                   &output) == 0 &&
               output.find("true") != std::string::npos;
    }

    bool startPortals(std::string& whyNot) {
        auto environment = desktopEnvironment();
        environment.push_back("QT_QPA_PLATFORM=wayland");
        // The back end first: the portal offers only the interfaces of back ends present when it starts.
        kdePortal_ = SpawnedProgram::start({kKdePortal}, environment, folder() / "portal-kde.log", whyNot);
        if (!kdePortal_ || !waitUntil(std::chrono::seconds(20),
                                      [&] { return nameOwned("org.freedesktop.impl.portal.desktop.kde"); })) {
            whyNot = "the KDE portal back end did not start:\n" + logs();
            return false;
        }
        portal_ = SpawnedProgram::start({kPortal}, environment, folder() / "portal.log", whyNot);
        // It may first wait out D-Bus activations of other desktops' back ends installed beside KDE's.
        if (!portal_ || !waitUntil(std::chrono::seconds(60),
                                   [&] { return nameOwned("org.freedesktop.portal.Desktop"); })) {
            whyNot = "the desktop portal did not start:\n" + logs();
            return false;
        }
        return true;
    }

    TempDir folder_;
    std::string busAddress_;
    pid_t busPid_ = -1;
    std::string xDisplay_;
    std::string layouts_;
    std::unique_ptr<SpawnedProgram> kwin_;
    std::unique_ptr<SpawnedProgram> kdePortal_;
    std::unique_ptr<SpawnedProgram> portal_;
};

} // namespace talvora::testing
