#pragma once

// The text-field helper programs (tests/helpers/: a Qt text field and a GTK 3 text view) as child processes
// the Linux-layer tests talk to, and the things the AT-SPI and clipboard tests share (header only).

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace talvora::testing {

inline std::string toHex(const std::string& bytes) {
    if (bytes.empty()) return "-";
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string fromHex(const std::string& hex) {
    if (hex == "-") return {};
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

inline std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        if (end > start) out.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Why the desktop services these tests need are missing, or nothing when they are there.
inline std::optional<std::string> missingDesktop() {
    if (!std::getenv("DISPLAY"))
        return "needs an X display (DISPLAY is unset): run through ./test.sh, which starts Xvfb";
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return "needs a D-Bus session bus with AT-SPI: run through ./test.sh, which starts one";
    return std::nullopt;
}

// An Xvfb of the test's own, so a test that moves the keyboard focus neither disturbs nor is disturbed by
// the tests that share the test script's display in parallel. Ended (by its id) when destroyed.
class PrivateDisplay {
public:
    // `screen`: Xvfb's screen, width x height x depth.
    static std::unique_ptr<PrivateDisplay> start(std::string& whyNot, const std::string& screen = "1024x768x24") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            whyNot = "cannot create a pipe";
            return nullptr;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                              screen.c_str(), "-nolisten",  "tcp", "-noreset", nullptr};
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            whyNot = "Xvfb is not installed (test.sh installs it)";
            return nullptr;
        }
        std::unique_ptr<PrivateDisplay> display(new PrivateDisplay(pid));
        std::string number;
        pollfd descriptor{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&descriptor, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            whyNot = "Xvfb did not start";
            return nullptr;
        }
        display->name_ = ":" + number;
        return display;
    }
    ~PrivateDisplay() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& name() const { return name_; }

private:
    explicit PrivateDisplay(pid_t pid) : pid_(pid) {}
    pid_t pid_;
    std::string name_;
};

// One running helper: a window with a focused text field. Ends the process (by its id) when destroyed.
class TextFieldHelper {
public:
    struct Field {
        std::string text;
        int cursor = 0;
        int selectionStart = 0;
        int selectionLength = 0;
    };

    // Empty with `whyNot` set when the helper cannot run. `display` empty: the test's own display.
    static std::unique_ptr<TextFieldHelper> start(const std::vector<std::string>& arguments,
                                                  std::string& whyNot, const std::string& display = {}) {
        const std::string program = std::string(TALVORA_TEST_HELPERS_DIR) + "/talvora_test_text_field_qt";
        if (access(program.c_str(), X_OK) != 0) {
            whyNot = "the text-field helper was not built";
            return nullptr;
        }
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
            whyNot = "cannot create pipes";
            return nullptr;
        }
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            if (!display.empty() && entry.starts_with("DISPLAY=")) continue;
            if (entry.starts_with("QT_QPA_PLATFORM=")) continue;
            environment.push_back(entry);
        }
        if (!display.empty()) environment.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> argvStrings{program};
        argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& arg : argvStrings) argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        if (spawned != 0) {
            close(toChild[1]);
            close(fromChild[0]);
            whyNot = "cannot start the text-field helper";
            return nullptr;
        }
        std::unique_ptr<TextFieldHelper> helper(new TextFieldHelper(pid, toChild[1], fromChild[0]));
        auto ready = helper->readLine(std::chrono::seconds(20));
        if (ready && *ready == "unavailable") {
            whyNot = "the text-field helper was built without Qt (its CMake line links Qt6::Widgets)";
            return nullptr;
        }
        auto parts = ready ? words(*ready) : std::vector<std::string>{};
        if (parts.size() != 3 || parts[0] != "ready") {
            whyNot = "the text-field helper did not start";
            return nullptr;
        }
        helper->window_ = std::stoul(parts[2]);
        return helper;
    }

    ~TextFieldHelper() {
        send("quit");
        close(in_);
        close(out_);
        // Gone within a moment on its own; ended if it is not.
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            usleep(20'000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    pid_t pid() const { return pid_; }
    unsigned long window() const { return window_; }

    void send(const std::string& command) {
        std::string line = command + "\n";
        [[maybe_unused]] ssize_t written = write(in_, line.data(), line.size());
    }
    // `pump` runs while the answer is awaited: the test's own event loop, when the helper needs an
    // answer from the test process (reading a clipboard the test owns).
    std::optional<std::string> ask(const std::string& command, const std::function<void()>& pump = {}) {
        send(command);
        return readLine(std::chrono::seconds(10), pump);
    }
    std::optional<Field> field() {
        auto reply = ask("state");
        auto parts = reply ? words(*reply) : std::vector<std::string>{};
        if (parts.size() != 5 || parts[0] != "state") return std::nullopt;
        return Field{fromHex(parts[1]), std::stoi(parts[2]), std::stoi(parts[3]), std::stoi(parts[4])};
    }
    bool activate() { return ask("activate") == "ok"; }
    bool writeClipboard(const std::string& text, const std::vector<std::string>& types) {
        std::string command = "clipboard-write " + toHex(text);
        for (const auto& type : types) command += " " + type;
        return ask(command) == "ok";
    }
    // The clipboard's types with their values, as the helper reads them.
    std::vector<std::pair<std::string, std::string>> readClipboard(const std::function<void()>& pump = {}) {
        std::vector<std::pair<std::string, std::string>> out;
        send("clipboard-read");
        while (auto line = readLine(std::chrono::seconds(10), pump)) {
            if (*line == "end") break;
            auto parts = words(*line);
            if (parts.size() == 3 && parts[0] == "type") out.emplace_back(parts[1], fromHex(parts[2]));
        }
        return out;
    }

    std::optional<std::string> readLine(std::chrono::milliseconds limit,
                                        const std::function<void()>& pump = {}) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd descriptor{out_, POLLIN, 0};
            const int ready = poll(&descriptor, 1, pump ? 5 : static_cast<int>(left.count()));
            if (ready < 0) return std::nullopt;
            if (ready == 0) {
                if (!pump) return std::nullopt;
                pump();
                continue;
            }
            char chunk[4096];
            const ssize_t got = read(out_, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    TextFieldHelper(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
    pid_t pid_;
    int in_;
    int out_;
    unsigned long window_ = 0;
    std::string buffer_;
};

// The GTK 3 text-view helper (tests/helpers/talvora_test_text_view_gtk.py) as a child process: a window
// with a focused multi-line text view and its AT-SPI bridge on, which writes its text to a file on every
// change. Ended (by its id) when destroyed, woken first if a test stopped it. Built where the test target
// says where the helpers' sources are (TALVORA_TEST_HELPERS_SOURCE_DIR).
#ifdef TALVORA_TEST_HELPERS_SOURCE_DIR
class GtkTextViewHelper {
public:
    static std::unique_ptr<GtkTextViewHelper> start(const std::string& display, const std::string& title,
                                                    const std::string& text, const std::string& outputPath,
                                                    std::string& whyNot,
                                                    const std::vector<std::string>& extraArguments = {}) {
        const std::string script = std::string(TALVORA_TEST_HELPERS_SOURCE_DIR) + "/talvora_test_text_view_gtk.py";
        const char* python = "/usr/bin/python3";
        if (access(python, X_OK) != 0 || access(script.c_str(), R_OK) != 0) {
            whyNot = "the GTK 3 helper needs /usr/bin/python3 (test.sh installs it with python3-gi)";
            return nullptr;
        }
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            if (entry.starts_with("DISPLAY=") || entry.starts_with("NO_AT_BRIDGE=") ||
                entry.starts_with("GTK_A11Y="))
                continue;
            environment.push_back(entry);
        }
        environment.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> argvStrings{python, script, "--title", title, "--output", outputPath, "--text", text};
        argvStrings.insert(argvStrings.end(), extraArguments.begin(), extraArguments.end());
        std::vector<char*> argv;
        for (auto& arg : argvStrings) argv.push_back(arg.data());
        argv.push_back(nullptr);
        unlink(outputPath.c_str());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, python, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            whyNot = "cannot start the GTK 3 helper";
            return nullptr;
        }
        std::unique_ptr<GtkTextViewHelper> helper(new GtkTextViewHelper(pid, outputPath));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!helper->text() && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                helper->pid_ = -1;
                whyNot = "the GTK 3 helper ended at once (is python3-gi with GTK 3 installed?)";
                return nullptr;
            }
            usleep(20'000);
        }
        if (!helper->text()) {
            whyNot = "the GTK 3 helper did not show its window";
            return nullptr;
        }
        return helper;
    }
    ~GtkTextViewHelper() {
        if (pid_ <= 0) return;
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            usleep(20'000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    // The text as the helper last wrote it; nothing before its window is shown.
    std::optional<std::string> text() const {
        const int fd = open(output_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        std::string out;
        char chunk[4096];
        ssize_t got = 0;
        while ((got = read(fd, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(got));
        close(fd);
        return out;
    }

private:
    GtkTextViewHelper(pid_t pid, std::string output) : pid_(pid), output_(std::move(output)) {}
    pid_t pid_;
    std::string output_;
};
#endif

// Keeps the tests that use the shared display's clipboard from running at the same time (ctest runs the
// tests of one program in parallel processes).
class ClipboardLock {
public:
    ClipboardLock() {
        const char* display = std::getenv("DISPLAY");
        std::string name = "/tmp/talvora-test-clipboard" + std::string(display ? display : "") + ".lock";
        fd_ = open(name.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~ClipboardLock() {
        if (fd_ >= 0) close(fd_);
    }
    ClipboardLock(const ClipboardLock&) = delete;
    ClipboardLock& operator=(const ClipboardLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace talvora::testing
