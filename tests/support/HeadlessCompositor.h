#pragma once

// A Wayland session for a test: a headless compositor (sway, in a user namespace because it refuses to
// run as root) with its X server for X clients, in a private runtime folder. Clients reach it through
// environment(): XDG_RUNTIME_DIR and WAYLAND_DISPLAY, and DISPLAY for its X server. Header only.

#include "support/ProcessSpawn.h"
#include "support/TestSupport.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvora::testing {

class HeadlessCompositor {
public:
    // Started and answering, or nothing with `whyNot` set (the caller skips).
    static std::unique_ptr<HeadlessCompositor> start(std::string& whyNot) {
        for (const char* program : {"/usr/bin/sway", "/usr/bin/Xwayland", "/usr/bin/unshare"}) {
            if (access(program, X_OK) != 0) {
                whyNot = std::string(program) + " is not installed (test.sh installs sway and xwayland)";
                return nullptr;
            }
        }
        std::unique_ptr<HeadlessCompositor> compositor(new HeadlessCompositor);
        if (!compositor->launch(whyNot)) return nullptr;
        return compositor;
    }

    ~HeadlessCompositor() {
        if (pid_ > 0) {
            // The whole group: the compositor and the X server it started.
            kill(-pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
            kill(-pid_, SIGKILL);
        }
    }

    const std::filesystem::path& runtimeFolder() const { return runtime_; }
    // The compositor's command socket (as SWAYSOCK names it in a sway session); empty before it opened.
    std::filesystem::path commandSocket() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(runtime_, ec))
            if (entry.path().filename().string().starts_with("sway-ipc.")) return entry.path();
        return {};
    }
    const std::string& xDisplay() const { return xDisplay_; }
    std::string log() const { return readAll(folder_ / "compositor.log"); }

    // This process's environment pointed at the session (Wayland first, its X server for X clients).
    std::vector<std::string> environment() const {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view e(*entry);
            if (e.starts_with("DISPLAY=") || e.starts_with("WAYLAND_DISPLAY=") ||
                e.starts_with("XDG_RUNTIME_DIR=") || e.starts_with("XDG_SESSION_TYPE="))
                continue;
            environment.emplace_back(e);
        }
        environment.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
        environment.push_back("WAYLAND_DISPLAY=wayland-1");
        environment.push_back("XDG_SESSION_TYPE=wayland");
        environment.push_back("DISPLAY=" + xDisplay_);
        if (const auto socket = commandSocket(); !socket.empty())
            environment.push_back("SWAYSOCK=" + socket.string());
        return environment;
    }

    // Runs a program in the session and waits for it; its exit status (-1: not started), its output in
    // `output` when given.
    int run(const std::vector<std::string>& arguments, std::string* output = nullptr,
            std::chrono::seconds limit = std::chrono::seconds(10)) const {
        const auto file = folder_ / "run.out";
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
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (output) *output = readAll(file);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    HeadlessCompositor() = default;

    static std::string readAll(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool launch(std::string& whyNot) {
        runtime_ = folder_ / "run";
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        const auto config = folder_ / "sway.conf";
        const auto displayFile = runtime_ / "x-display";
        {
            std::ofstream out(config);
            out << "output HEADLESS-1 resolution 1280x800\n"
                << "xwayland force\n"
                // Started by the compositor, so it has the X server's display in its environment.
                << "exec sh -c 'echo $DISPLAY > " << displayFile.string() << ".part && mv "
                << displayFile.string() << ".part " << displayFile.string() << "'\n";
        }
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view e(*entry);
            if (e.starts_with("DISPLAY=") || e.starts_with("WAYLAND_DISPLAY=") || e.starts_with("HOME=") ||
                e.starts_with("XDG_RUNTIME_DIR="))
                continue;
            environment.emplace_back(e);
        }
        environment.push_back("HOME=" + runtime_.string());
        environment.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
        environment.push_back("WLR_BACKENDS=headless");
        environment.push_back("WLR_LIBINPUT_NO_DEVICES=1");
        environment.push_back("WLR_RENDERER=pixman");
        // The compositor drops its privileges and refuses to run as root: in a user namespace of its own
        // it runs as an ordinary user, and still reaches this test's folders.
        const std::vector<std::string> arguments{"/usr/bin/unshare", "--user", "--map-user=1000",
                                                 "--map-group=1000", "/usr/bin/sway", "-c", config.string()};
        pid_ = spawnProcess(arguments, environment, {.output = folder_ / "compositor.log", .ownProcessGroup = true});
        if (pid_ <= 0) {
            whyNot = "the compositor could not be started";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                whyNot = "the compositor stopped at once:\n" + log();
                return false;
            }
            if (std::filesystem::exists(runtime_ / "wayland-1") && std::filesystem::exists(displayFile)) {
                xDisplay_ = readAll(displayFile);
                while (!xDisplay_.empty() && (xDisplay_.back() == '\n' || xDisplay_.back() == ' '))
                    xDisplay_.pop_back();
                if (!xDisplay_.empty()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        whyNot = "the compositor did not open its socket and X server within 15 s:\n" + log();
        return false;
    }

    TempDir folder_;
    std::filesystem::path runtime_;
    std::string xDisplay_;
    pid_t pid_ = -1;
};

} // namespace talvora::testing
