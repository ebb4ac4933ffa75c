#pragma once

// The whole application, started the way a user starts it, driven the way a user drives it: on an X
// display of its own (so the keyboard focus is ours alone) with a window manager and a tray host, with
// private settings and data folders, an application in front to dictate into (a GTK 3 text view, a Qt
// text field, a terminal, xterm or a browser's text area, all with accessibility on), the hold shortcut
// pressed through XTest and speech played into the virtual microphone of the test script's sound
// server. The application runs with its main-thread heartbeat, so every stall of its main thread shows
// in its log. Shared by the end-to-end tests and the latency benchmark (header only). Every wait has a
// deadline; nothing sleeps to make a result true.

#include "BuildConfig.h"
#include "ShortcutCore/ShortcutBinding.h"
#include "e2e/UiDriver.h"
#include "foundation/SettingsStore.h"
#include "platform/linux/PulseTestSupport.h"
#include "platform/linux/SpeechFixtures.h"
#include "platform/linux/TextFieldHelper.h"
#include "support/ChromiumArguments.h"
#include "support/ProcessSpawn.h"
#include "support/TestPaths.h"
#include "support/TestSupport.h"

#include "platform/linux/X11Headers.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace talvora::testing {

using SteadyTime = std::chrono::steady_clock::time_point;

// Polls `condition` every `interval` until it holds or `limit` has passed; whether it held.
template <typename Condition>
bool waitUntil(std::chrono::milliseconds limit, Condition condition,
               std::chrono::milliseconds interval = std::chrono::milliseconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}

// A span of time in milliseconds, as the tests report latencies.
inline double elapsedMilliseconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// Sets an environment variable for the test's life (the application inherits the test's environment).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* previous = std::getenv(name)) previous_ = previous;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// The test's own keyboard on the display (XTest): a key pressed or let go, a tap, a chord of one modifier.
inline void xtestKey(Display* display, KeySym keysym, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? x11::kTrue : x11::kFalse,
                      CurrentTime);
    XSync(display, x11::kFalse);
}
inline void xtestTap(Display* display, KeySym keysym) {
    xtestKey(display, keysym, true);
    xtestKey(display, keysym, false);
}
inline void xtestChord(Display* display, KeySym modifier, KeySym keysym) {
    xtestKey(display, modifier, true);
    xtestTap(display, keysym);
    xtestKey(display, modifier, false);
}

// One row of the run history, as the application stored it.
struct HistoryRow {
    std::string rawTranscript;
    std::string postProcessedTranscript;
    std::string postProcessingStatus;
    std::optional<std::string> audioFileName;
};

// The application as a child process; its standard error is read line by line, each line stamped with
// the moment it arrived (the application writes its log there unbuffered).
class ApplicationProcess {
public:
    struct Line {
        SteadyTime arrived;
        std::string text;
    };

    static std::unique_ptr<ApplicationProcess> start(const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     const std::vector<std::string>& environment,
                                                     const std::filesystem::path& logCopy,
                                                     std::string& whyNot) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            whyNot = "cannot create a pipe";
            return nullptr;
        }
        std::vector<std::string> arguments{program};
        arguments.insert(arguments.end(), args.begin(), args.end());
        const pid_t pid = spawnProcess(arguments, environment, {.standardError = fds[1]});
        const bool spawned = pid > 0;
        close(fds[1]);
        if (!spawned) {
            close(fds[0]);
            whyNot = "cannot start " + program;
            return nullptr;
        }
        return std::unique_ptr<ApplicationProcess>(new ApplicationProcess(pid, fds[0], logCopy));
    }

    ~ApplicationProcess() {
        if (!exited()) {
            kill(pid_, SIGTERM); // it saves its state and quits
            if (!waitUntil(std::chrono::seconds(10), [this] { return exited(); })) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (reader_.joinable()) reader_.join();
        close(fd_);
    }

    pid_t pid() const { return pid_; }
    bool exited() {
        if (exited_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
        return exited_;
    }

    // The first line from `from` on that contains `fragment`, waiting up to `limit`.
    std::optional<Line> waitForLine(const std::string& fragment, std::chrono::milliseconds limit,
                                    size_t from = 0) {
        std::unique_lock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (size_t i = from; i < lines_.size(); ++i)
                if (lines_[i].text.find(fragment) != std::string::npos) return lines_[i];
            if (closed_) return std::nullopt;
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
                for (size_t i = from; i < lines_.size(); ++i)
                    if (lines_[i].text.find(fragment) != std::string::npos) return lines_[i];
                return std::nullopt;
            }
        }
    }
    // Every line from `from` on that contains `fragment`.
    std::vector<std::string> linesContaining(const std::string& fragment, size_t from = 0) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].text.find(fragment) != std::string::npos) found.push_back(lines_[i].text);
        return found;
    }
    size_t lineCount() const {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }
    // Where each of the application's threads is now, for a failure message about an application that
    // hangs (empty where gdb is not installed).
    std::string stacks() const {
        if (access("/usr/bin/gdb", X_OK) != 0 || exited_) return {};
        const std::string command = "timeout 60 /usr/bin/gdb -p " + std::to_string(pid_) +
                                    " -batch -ex 'thread apply all bt 30' 2>&1";
        FILE* gdb = popen(command.c_str(), "r");
        if (!gdb) return {};
        std::string out = "the application's threads (gdb):\n";
        char buffer[4096];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, gdb)) > 0;) out.append(buffer, got);
        pclose(gdb);
        return out;
    }
    // Waits for the launch to finish: nothing once it has, else a failure message that says where it hangs.
    std::optional<std::string> waitForLaunch(std::chrono::seconds limit = std::chrono::seconds(60)) {
        if (waitForLine("launch finished", limit)) return std::nullopt;
        return "the application did not finish launching:\n" + tail() + stacks();
    }
    // The last lines, for failure messages.
    std::string tail(size_t count = 40) const {
        std::lock_guard lock(mutex_);
        std::string out;
        for (size_t i = lines_.size() > count ? lines_.size() - count : 0; i < lines_.size(); ++i)
            out += lines_[i].text + "\n";
        return out;
    }

private:
    ApplicationProcess(pid_t pid, int fd, const std::filesystem::path& logCopy) : pid_(pid), fd_(fd) {
        reader_ = std::thread([this, logCopy] {
            std::ofstream copy(logCopy);
            std::string pending;
            char buffer[4096];
            for (;;) {
                const ssize_t got = read(fd_, buffer, sizeof buffer);
                if (got <= 0) break;
                const auto now = std::chrono::steady_clock::now();
                pending.append(buffer, static_cast<size_t>(got));
                size_t newline;
                std::lock_guard lock(mutex_);
                while ((newline = pending.find('\n')) != std::string::npos) {
                    lines_.push_back({now, pending.substr(0, newline)});
                    copy << lines_.back().text << '\n';
                    pending.erase(0, newline + 1);
                }
                copy.flush();
                changed_.notify_all();
            }
            std::lock_guard lock(mutex_);
            closed_ = true;
            changed_.notify_all();
        });
    }

    pid_t pid_;
    int fd_;
    bool exited_ = false;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Line> lines_;
    bool closed_ = false;
};

// The length of a stall in one of the heartbeat's lines ("main thread stalled for N ms [so far]").
inline long stallMilliseconds(const std::string& line) {
    static const std::regex pattern(R"(main thread (?:stalled for|longest stall) ([0-9]+) ms)");
    std::smatch match;
    return std::regex_search(line, match, pattern) ? std::stol(match[1]) : 0;
}

// A program the harness runs beside the application (the window manager, the tray host, the application
// dictated into), in a process group of its own with its output in a log file. Ended when destroyed: its
// group gets SIGTERM, then SIGKILL if the program is still there a few seconds later.
class SpawnedProgram {
public:
    static std::unique_ptr<SpawnedProgram> start(const std::vector<std::string>& args,
                                                 const std::vector<std::string>& environment,
                                                 const std::filesystem::path& log, std::string& whyNot) {
        const pid_t pid =
            spawnProcess(args, environment,
                         {.output = log, .appendOutput = true, .ownProcessGroup = true, .searchPath = true});
        if (pid <= 0) {
            whyNot = args[0] + " is not installed (test.sh installs it)";
            return nullptr;
        }
        return std::unique_ptr<SpawnedProgram>(new SpawnedProgram(pid));
    }
    ~SpawnedProgram() {
        if (!exited()) {
            kill(-pid_, SIGTERM);
            if (!waitUntil(std::chrono::seconds(5), [this] { return exited(); })) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        kill(-pid_, SIGKILL); // whatever it started and left behind
    }
    bool exited() {
        if (!exited_ && waitpid(pid_, nullptr, WNOHANG) == pid_) exited_ = true;
        return exited_;
    }
    pid_t pid() const { return pid_; }

private:
    explicit SpawnedProgram(pid_t pid) : pid_(pid) {}
    pid_t pid_;
    bool exited_ = false;
};

// The applications the end-to-end tests dictate into. Each shows one window whose text the test reads:
// the GTK 3 text view and the terminals write it to a file, the Qt field answers on its pipe, the browser
// puts its text area's value (URI-encoded) into its window title, the Qt 5 editor saves its file on
// Control+S. NoTarget: the tests that work the application's own windows run nothing beside it.
// Some show no accessibility tree at all: the browser without its accessibility switch, and st (a
// terminal without any); the Qt 5 editor (FeatherPad) shows one, as Qt 5 programs do on a desktop whose
// root window names the accessibility bus. ChromiumPageWithoutField is
// the browser with its tree, on a page of plain text: nothing editable has the focus.
// Others mark more than their field focused, or mark only their window showing: KWrite and Kate (Qt 5's
// KTextEditor, whose containers and tab hand their focus on to the view) and GNOME Text Editor (GTK 4),
// whose documents are read through the accessibility bus; a Qt Quick TextArea in a ScrollView, a Qt Quick
// TextField in a Page and a Qt Widgets editor whose container and status-bar button have the text view as
// their focus proxy (a helper of the tests each, writing its text to a file).
enum class TargetApplication {
    GtkTextView,
    QtTextField,
    Terminal,
    Xterm,
    Chromium,
    FeatherPad,
    ChromiumWithoutAccessibility,
    St,
    ChromiumPageWithoutField,
    KWrite,
    Kate,
    GnomeTextEditor,
    QtQuickScrollView,
    QtQuickPage,
    QtWidgetsFocusProxy,
    // The GTK 3 text view beside a table of 100,000 rows (first in the window's tree), answering pings.
    GtkTextViewBesideTable,
    // LibreOffice's spreadsheet on its GTK 3 back end (as on GNOME), the caret in its formula bar beside a
    // sheet that says it holds billions of cells; the bar's text is read through the accessibility bus.
    LibreOfficeCalc,
    NoTarget
};

// The application dictated into first, and the other one beside it (Options::secondTarget).
enum class TargetSlot { First, Second };

inline const char* targetName(TargetApplication target) {
    switch (target) {
    case TargetApplication::GtkTextView: return "GtkTextView";
    case TargetApplication::QtTextField: return "QtTextField";
    case TargetApplication::Terminal: return "Terminal";
    case TargetApplication::Xterm: return "Xterm";
    case TargetApplication::Chromium: return "Chromium";
    case TargetApplication::FeatherPad: return "FeatherPad";
    case TargetApplication::ChromiumWithoutAccessibility: return "ChromiumWithoutAccessibility";
    case TargetApplication::St: return "St";
    case TargetApplication::ChromiumPageWithoutField: return "ChromiumPageWithoutField";
    case TargetApplication::KWrite: return "KWrite";
    case TargetApplication::Kate: return "Kate";
    case TargetApplication::GnomeTextEditor: return "GnomeTextEditor";
    case TargetApplication::QtQuickScrollView: return "QtQuickScrollView";
    case TargetApplication::QtQuickPage: return "QtQuickPage";
    case TargetApplication::QtWidgetsFocusProxy: return "QtWidgetsFocusProxy";
    case TargetApplication::GtkTextViewBesideTable: return "GtkTextViewBesideTable";
    case TargetApplication::LibreOfficeCalc: return "LibreOfficeCalc";
    case TargetApplication::NoTarget: return "NoTarget";
    }
    return "?";
}

// The toolkits' names of the role of a text view: GTK 4 says "text box", the others "text".
inline bool isTextRoleName(const std::string& role) { return role == "text" || role == "text box"; }

// The window manager's active window on the X server `x` (0: none named), and a window's centre on the
// screen.
inline Window netActiveWindow(Display* x) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window window = 0;
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_ACTIVE_WINDOW", x11::kFalse), 0, 1,
                           x11::kFalse, XA_WINDOW, &type, &format, &count, &after, &data) == x11::kSuccess &&
        data && format == 32 && count == 1)
        window = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return window;
}

// The process a window of the X server `x` names as its own (_NET_WM_PID); nothing where it names none.
inline std::optional<long> windowProcessOf(Display* x, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_PID", x11::kFalse), 0, 1, x11::kFalse,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == x11::kSuccess &&
        data && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}
inline std::optional<std::pair<int, int>> windowCentre(Display* x, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, window, &attributes)) return std::nullopt;
    int centreX = 0, centreY = 0;
    Window child = 0;
    XTranslateCoordinates(x, window, DefaultRootWindow(x), attributes.width / 2, attributes.height / 2,
                          &centreX, &centreY, &child);
    return std::make_pair(centreX, centreY);
}

// Whether a program of this name is on the PATH.
inline bool programInstalled(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const auto end = folders.find(':');
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, end)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        if (end == std::string_view::npos) break;
        folders.remove_prefix(end + 1);
    }
    return false;
}

inline std::string uriDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

class DictationHarness {
public:
    static constexpr const char* kClipboardBefore = "clipboard before the dictation";
    static constexpr const char* kStallLine = "main thread stalled for";
    // A stall this long that has not ended yet: the main thread is stuck, waiting longer only loses time.
    static constexpr long kFrozenMs = 2000;
    // The application reports every stretch of main-thread work over 100 ms. On a shared test machine,
    // first overlay shows and X round trips to a busy server reach 100-180 ms, so the tests fail on a stall
    // a user would take for a hang.
    static constexpr long kLongestAcceptableStallMs = 250;

    struct Options {
        std::vector<std::pair<std::string, Value>> settings; // on top of the harness's own
        TargetApplication target = TargetApplication::QtTextField;
        bool targetStartsFirst = true; // the target runs before the application starts, or starts after it
        // A new user's first launch: nothing stored (setup not done, no shortcuts chosen) but `settings`.
        bool freshProfile = false;
        // Answers every request to the language model with this file's text (the development build's
        // stand-in model); none: the system's own, which this system does not have.
        std::optional<std::filesystem::path> modelReplyFile;
        // Fills the application's data folder (given) before it starts, as an earlier use would have.
        std::function<void(const std::filesystem::path&)> prepareData;
        // The program to start (a copy of the built one in an application folder, say); empty: the built one.
        std::filesystem::path program;
        // More of the development build's switches, after the harness's own.
        std::vector<std::string> extraArguments;
        // The main thread's heartbeat (it wakes the application): off for measuring the idle application.
        bool reportMainThreadStalls = true;
        // A tray for the status icon; without one the dashboard offers Start and Stop Dictating.
        bool trayHost = true;
        // Another application to dictate into beside `target` (a different kind), started before it and left
        // behind it; NoTarget: none.
        TargetApplication secondTarget = TargetApplication::NoTarget;
        // More switches for the first target (the Qt text field, or the GTK text view's stand-ins for
        // other programs).
        std::vector<std::string> targetArguments;
        // The key pressHoldKey holds; with another than F5, `settings` binds the hold shortcut to it.
        KeySym holdKey = XK_F5;
        // Two monitors side by side (1024 x 768 each, the left one primary), as RandR reports them.
        bool twoMonitors = false;
        // fcitx5 runs as the desktop's input method on its keyboard engine, and every program talks to it
        // through its toolkit's module (GTK's "fcitx"), as on a desktop set up for it.
        bool fcitx5 = false;
    };

    // Everything set up and the application launched with its shortcuts on; empty with `whyNot` set when
    // the machine cannot run it (the caller skips).
    static std::unique_ptr<DictationHarness> start(std::string& whyNot, const Options& options) {
        if (!soundServerAvailable()) {
            whyNot =
                "needs the sound server of the test script (TALVORA_TEST_PULSE=1 is not set); run ./test.sh "
                "or start_headless_services from tests/support/headless-services.sh";
            return nullptr;
        }
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            whyNot = "needs a D-Bus session bus with AT-SPI: run through ./test.sh, which starts one";
            return nullptr;
        }
        if (std::string(TALVORA_DISPLAY_NAME) != "Talvora Dev") {
            whyNot = "needs the development build (TALVORA_DEV_BUILD=ON) to press its shortcut through XTest";
            return nullptr;
        }
        if (access(TALVORA_APP_PATH, X_OK) != 0) {
            whyNot = "the application was not built";
            return nullptr;
        }
        if (!spokenAudio()) {
            whyNot = "espeak-ng is not installed (test.sh installs it): nothing to say";
            return nullptr;
        }
        std::unique_ptr<DictationHarness> harness(new DictationHarness);
        if (!harness->setUp(whyNot, options)) return nullptr;
        return harness;
    }
    static std::unique_ptr<DictationHarness>
    start(std::string& whyNot, const std::vector<std::pair<std::string, Value>>& settings = {}) {
        Options options;
        options.settings = settings;
        return start(whyNot, options);
    }

    ~DictationHarness() {
        app_.reset(); // before its display goes
        for (auto& target : targets_) {
            target.program.reset();
            target.field.reset();
        }
        clipboard_.reset();
        trayHost_.reset();
        windowManager_.reset();
        if (x_) XCloseDisplay(x_);
    }

    ApplicationProcess& app() { return *app_; }

    // Ends the application at once, as a crash or a power cut does (SIGKILL), and waits until it is gone.
    void killApplication() {
        if (!app_->exited()) kill(app_->pid(), SIGKILL);
        waitUntil(std::chrono::seconds(10), [&] { return app_->exited(); });
        app_.reset();
    }
    // Starts the application again on the same desktop, with the same profile and switches; does not
    // wait for its launch to finish. False with `failure` set when it cannot be started.
    bool launchAgain(std::string& failure) {
        const std::string program = options_.program.empty() ? TALVORA_APP_PATH : options_.program.string();
        app_ = ApplicationProcess::start(program, launchArguments_, environment_, logFile(), failure);
        return app_ != nullptr;
    }
    // The test display (the harness's own connection; use it on the test's thread only) and its name.
    Display* display() const { return x_; }
    std::string displayName() const { return display_->name(); }
    // The application's stored settings, as it writes them.
    std::filesystem::path defaultsFile() const {
        return folders_.path() / "home/.config" / TALVORA_BUNDLE_ID / "defaults.json";
    }
    // The private home folder the application runs with.
    std::filesystem::path homeDirectory() const { return folders_.path() / "home"; }
    // The user's data home (XDG_DATA_HOME), where the speech models go.
    std::filesystem::path dataHome() const { return folders_.path() / "home/.local/share"; }
    // The centre of the application's status icon in the tray on screen, once the tray shows it.
    std::optional<std::pair<int, int>> waitForStatusIcon(std::chrono::milliseconds limit) {
        std::optional<std::pair<int, int>> centre;
        waitUntil(
            limit,
            [&] {
                centre = statusIconCentre(DefaultRootWindow(x_), 0);
                return centre.has_value();
            },
            std::chrono::milliseconds(50));
        return centre;
    }
    // Whether a pop-up of the application (a menu: an unmanaged window of its own on top) is on screen
    // within the limit.
    bool waitForPopup(std::chrono::milliseconds limit) {
        return waitUntil(
            limit,
            [&] {
                Window root = 0, parent = 0;
                Window* children = nullptr;
                unsigned int count = 0;
                bool found = false;
                if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return false;
                for (unsigned int i = 0; i < count && !found; ++i) {
                    XWindowAttributes attributes{};
                    found = XGetWindowAttributes(x_, children[i], &attributes) &&
                            attributes.map_state == IsViewable && attributes.override_redirect &&
                            attributes.width > 64 && attributes.height > 64 &&
                            windowProcess(children[i]) == app_->pid();
                }
                if (children) XFree(children);
                return found;
            },
            std::chrono::milliseconds(20));
    }
    // The application's windows on screen wider than its status icon (a panel, a prompt, a menu), in the
    // root window's coordinates.
    struct ScreenArea {
        int x = 0, y = 0, width = 0, height = 0;
        int centreX() const { return x + width / 2; }
    };
    std::vector<ScreenArea> applicationWindowAreas() const {
        std::vector<ScreenArea> found;
        collectApplicationWindows(DefaultRootWindow(x_), 0, found);
        return found;
    }
    // Moves the target's window (its frame follows), as the user dragging it would.
    bool moveTarget(int x, int y, TargetSlot slot = TargetSlot::First) {
        const Window window = targetWindow(slot);
        XMoveWindow(x_, window, x, y);
        XSync(x_, x11::kFalse);
        return waitUntil(
            std::chrono::seconds(5),
            [&] {
                int rootX = 0, rootY = 0;
                Window child = 0;
                return XTranslateCoordinates(x_, window, DefaultRootWindow(x_), 0, 0, &rootX, &rootY, &child) &&
                       std::abs(rootX - x) < 64 && std::abs(rootY - y) < 64;
            },
            std::chrono::milliseconds(20));
    }
    // Whether a window of the application bigger than its status icon (a panel, a prompt, a menu) is on
    // screen within the limit, wherever the window manager put it.
    bool waitForApplicationWindow(std::chrono::milliseconds limit) {
        return waitUntil(
            limit, [&] { return applicationWindowUnder(DefaultRootWindow(x_), 0); },
            std::chrono::milliseconds(20));
    }
    // Saves a picture of the whole test display in the test output folder; its path, or nothing. `settle`
    // lets an animation on screen end first (for the picture only: nothing the test checks waits on it).
    std::optional<std::filesystem::path>
    saveScreenshot(const std::string& name,
                   std::chrono::milliseconds settle = std::chrono::milliseconds(0)) const {
        std::this_thread::sleep_for(settle);
        const auto file = outputFolder() / (name + ".png");
        if (runProgram({"import", "-display", display_->name(), "-window", "root", file.string()}) != 0)
            return std::nullopt;
        return file;
    }
    // Starts the application's program once more, as the user starting it again from the desktop would
    // (the same account and session), and waits for that launch to end. Its exit status (-1: still running
    // after `limit`, then ended), its output in `output`.
    int launchAgain(const std::vector<std::string>& arguments, std::string* output = nullptr,
                    std::chrono::seconds limit = std::chrono::seconds(20),
                    const std::vector<std::string>& extraEnvironment = {}) {
        std::vector<std::string> argv{options_.program.empty() ? TALVORA_APP_PATH
                                                               : options_.program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto file = outputFolder() / "launch-again.log";
        std::vector<std::string> environment = environment_;
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        const pid_t pid = spawnProcess(argv, environment, {.output = file});
        if (pid <= 0) return -1;
        int status = 0;
        const bool ended = waitUntil(
            limit, [&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::milliseconds(10));
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        if (output) {
            std::ifstream in(file);
            *output = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    TargetApplication target(TargetSlot slot = TargetSlot::First) const { return targets_[index(slot)].kind; }
    // The environment the application runs with (its desktop, folders and buses), for another launch.
    const std::vector<std::string>& environment() const { return environment_; }
    const std::filesystem::path& dataDirectory() const { return dataDirectory_; }
    std::filesystem::path audioDirectory() const { return dataDirectory_ / "audio"; }
    std::filesystem::path recordingFlag() const { return dataDirectory_ / "is-recording"; }
    // Waits until a recording started otherwise than by the shortcut (a menu, a button) reads from the
    // microphone.
    bool waitForRecording(std::chrono::milliseconds limit) {
        return waitUntil(limit, [&] { return std::filesystem::exists(recordingFlag()); }) &&
               waitUntil(
                   std::chrono::seconds(10), [] { return recordingStreamOpen(); },
                   std::chrono::milliseconds(20));
    }

    bool pressHoldKey(bool down) {
        const KeyCode code = XKeysymToKeycode(x_, options_.holdKey);
        if (code == 0) return false;
        const bool sent = XTestFakeKeyEvent(x_, code, down ? x11::kTrue : x11::kFalse, CurrentTime) != 0;
        XSync(x_, x11::kFalse);
        return sent;
    }

    // Presses the hold shortcut and waits until the application records from the microphone.
    bool startRecording(std::string& failure) {
        if (!pressHoldKey(true)) {
            failure = "XTest did not take the key press";
            return false;
        }
        if (!waitUntil(std::chrono::seconds(15),
                       [&] { return std::filesystem::exists(recordingFlag()) || frozen(); })) {
            failure = "the application did not start recording on the hold shortcut";
            return false;
        }
        if (frozen()) {
            failure = "the application's main thread is stuck: " + frozenLine();
            return false;
        }
        // The flag goes up as the recording starts; the capture stream opens a moment later.
        if (!waitUntil(
                std::chrono::seconds(10), [] { return recordingStreamOpen(); },
                std::chrono::milliseconds(20))) {
            failure = "the microphone did not open";
            return false;
        }
        return true;
    }

    // Plays the spoken sentence into the sound server's sink; its monitor is the virtual microphone.
    bool speak() { return runProgram({"paplay", "--device=speaker", spokenAudio()->file16k.string()}) == 0; }

    // When a dictation let go of the key and when its text first showed in the target.
    struct DictationTimes {
        SteadyTime released;
        SteadyTime arrived;
    };

    // One whole dictation: holds the shortcut, speaks, lets go, and waits for the target's text to change
    // and settle in the target (the first one unless told). The text after it, or nothing with `failure`
    // set.
    std::optional<std::string> dictate(std::string& failure, DictationTimes* times = nullptr,
                                       TargetSlot slot = TargetSlot::First) {
        const std::string before = targetText(slot).value_or("");
        const size_t runsBefore = history().size();
        if (!startRecording(failure)) return std::nullopt;
        if (!speak()) {
            failure = "paplay could not play the sentence";
            return std::nullopt;
        }
        const auto released = std::chrono::steady_clock::now();
        pressHoldKey(false);
        std::string now = before;
        std::optional<SteadyTime> runStored;
        auto nextHistoryCheck = released;
        const bool changed = waitUntil(
            std::chrono::seconds(60),
            [&] {
                now = targetText(slot).value_or(before);
                if (now != before || frozen()) return true;
                // Once the run is stored, the text has a few seconds to show up.
                const auto time = std::chrono::steady_clock::now();
                if (!runStored && time >= nextHistoryCheck) {
                    if (history().size() > runsBefore) runStored = time;
                    nextHistoryCheck = time + std::chrono::milliseconds(250);
                }
                return runStored && time - *runStored > std::chrono::seconds(8);
            },
            std::chrono::milliseconds(2));
        const auto arrived = std::chrono::steady_clock::now();
        if (now == before || frozen()) {
            if (frozen())
                failure = "the application's main thread is stuck: " + frozenLine();
            else if (runStored)
                failure = "the run was stored (\"" +
                          (history().empty() ? "" : history().front().postProcessedTranscript) +
                          "\") but its text never arrived in " + targetName(target(slot));
            else
                failure = changed ? "no text arrived" : "no text arrived within 60 s";
            failure += "\n" + app_->tail();
            return std::nullopt;
        }
        if (times) *times = {released, arrived};
        // A terminal may take a paste in pieces: the text is complete once it stops changing.
        std::string last = now;
        auto stableSince = std::chrono::steady_clock::now();
        waitUntil(
            std::chrono::seconds(5),
            [&] {
                const std::string current = targetText(slot).value_or(last);
                const auto time = std::chrono::steady_clock::now();
                if (current != last) {
                    last = current;
                    stableSince = time;
                }
                return time - stableSince >= std::chrono::milliseconds(300);
            },
            std::chrono::milliseconds(20));
        return last;
    }

    // Whether the clipboard holds what it held before the dictations, within a few seconds.
    bool clipboardRestored(std::optional<std::string>& clipboard) {
        return waitUntil(
            std::chrono::seconds(10),
            [&] {
                clipboard = clipboardText();
                return clipboard == std::string(kClipboardBefore);
            },
            std::chrono::milliseconds(50));
    }

    // The text the target shows now; nothing when it cannot be read.
    std::optional<std::string> targetText(TargetSlot slot = TargetSlot::First) {
        const Target& target = targets_[index(slot)];
        switch (target.kind) {
        case TargetApplication::QtTextField: {
            auto state = target.field->field();
            if (!state) return std::nullopt;
            return state->text;
        }
        case TargetApplication::NoTarget: return std::nullopt;
        case TargetApplication::FeatherPad: return featherPadText(target);
        case TargetApplication::KWrite:
        case TargetApplication::Kate:
        case TargetApplication::GnomeTextEditor: return documentText(target);
        case TargetApplication::LibreOfficeCalc:
            if (!target.ui || !target.document) return std::nullopt;
            return target.ui->text(*target.document);
        case TargetApplication::Chromium:
        case TargetApplication::ChromiumWithoutAccessibility:
        case TargetApplication::ChromiumPageWithoutField: {
            const std::string title = windowName(target.window);
            if (!title.starts_with("text:"))
                return title == target.pageTitle ? std::optional<std::string>("") : std::nullopt;
            return uriDecoded(title.substr(5));
        }
        default:
            if (!std::filesystem::exists(target.textFile)) return std::nullopt;
            return readFile(target.textFile);
        }
    }
    // The process of the target (none for the Qt field, which the harness runs otherwise).
    std::optional<pid_t> targetPid(TargetSlot slot = TargetSlot::First) const {
        const Target& target = targets_[index(slot)];
        if (!target.program) return std::nullopt;
        return target.program->pid();
    }
    // The folder of the test's files (the targets' text files and the like).
    std::filesystem::path testFolder() const { return folders_.path(); }
    // The name kept for the single-field test.
    std::optional<std::string> fieldText() { return targetText(); }

    std::optional<std::string> clipboardText() {
        for (const auto& [type, value] : clipboard_->readClipboard())
            if (type == "text/plain") return value;
        return std::nullopt;
    }

    // The heartbeat's lines for the stalls of the main thread so far.
    std::vector<std::string> stalls() const { return app_->linesContaining(kStallLine); }
    // Whether the main thread is stuck now (a stall that has lasted kFrozenMs and not ended).
    bool frozen() const { return !frozenLine().empty(); }
    std::string frozenLine() const {
        for (const auto& line : app_->linesContaining(" ms so far"))
            if (stallMilliseconds(line) >= kFrozenMs) return line;
        return {};
    }
    // The longest stall of the main thread so far, a stall going on now included, as the application
    // reports it on request; nothing when it does not answer.
    std::optional<long> longestStall() {
        const size_t from = app_->lineCount();
        if (app_->exited() || kill(app_->pid(), SIGUSR1) != 0) return std::nullopt;
        auto line = app_->waitForLine("main thread longest stall", std::chrono::seconds(5), from);
        if (!line) return std::nullopt;
        return stallMilliseconds(line->text);
    }

    // The window the dictations go to, and whether it is the window manager's active window now.
    // The Unix socket at which the target answers pings from its main loop (GtkTextViewBesideTable).
    std::filesystem::path targetPingSocket() const { return folders_.path() / "target-ping"; }
    // Whether the target's toolkit says its window has the keyboard (GtkTextViewBesideTable).
    bool targetReportsActive() const {
        const auto file = folders_.path() / "target-active";
        return std::filesystem::exists(file) && readFile(file) == "active";
    }

    unsigned long targetWindow(TargetSlot slot = TargetSlot::First) const {
        return targets_[index(slot)].window;
    }
    bool targetIsActive(TargetSlot slot = TargetSlot::First) { return activeWindow() == targetWindow(slot); }
    // Has the window manager activate the target (as a click on it would) and waits until it is active.
    bool activateTarget(TargetSlot slot = TargetSlot::First) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = targetWindow(slot);
        event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager: the user's own choice
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x_, DefaultRootWindow(x_), x11::kFalse, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XSync(x_, x11::kFalse);
        return waitUntil(
            std::chrono::seconds(5), [&] { return targetIsActive(slot); }, std::chrono::milliseconds(20));
    }

    // The stored run history, newest first (read-only: the application owns the file).
    std::vector<HistoryRow> history() const {
        std::vector<HistoryRow> rows;
        const auto file = dataDirectory_ / "PipelineHistory.sqlite";
        if (!std::filesystem::exists(file)) return rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return rows;
        }
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        const char* sql =
            "SELECT rawTranscript, postProcessedTranscript, postProcessingStatus, audioFileName "
            "FROM PipelineHistoryEntry ORDER BY timestamp DESC";
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            auto text = [statement](int column) -> std::optional<std::string> {
                const unsigned char* value = sqlite3_column_text(statement, column);
                if (!value) return std::nullopt;
                return std::string(reinterpret_cast<const char*>(value));
            };
            while (sqlite3_step(statement) == SQLITE_ROW)
                rows.push_back({text(0).value_or(""), text(1).value_or(""), text(2).value_or(""), text(3)});
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }

    // Set when the application started but did not launch properly, or its target could not be used.
    const std::string& launchFailure() const { return failure_; }
    // Where the application's log goes (kept in the test output folder when there is one), one file for
    // each target and order.
    std::filesystem::path logFile() const {
        return outputFolder() /
               ("dictation-e2e-app-" + std::string(targetName(options_.target)) +
                (options_.targetStartsFirst ? "-running-before" : "-started-after") + ".log");
    }
    static std::filesystem::path outputFolder() {
        const char* output = std::getenv("TALVORA_TEST_OUTPUT");
        std::filesystem::path folder = output ? output : std::filesystem::temp_directory_path();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        return folder;
    }

private:
    // One application dictated into, as it runs.
    struct Target {
        TargetApplication kind = TargetApplication::NoTarget;
        std::unique_ptr<TextFieldHelper> field;  // the Qt field
        std::unique_ptr<SpawnedProgram> program; // any other
        Window window = 0;
        std::filesystem::path textFile;              // where its text is written (not the browser's)
        std::string pageTitle;                       // the browser's page
        std::unique_ptr<UiDriver> ui;                // the editors read through the accessibility bus
        mutable std::optional<AtSpiObject> document; // found once, read again and again
    };
    static size_t index(TargetSlot slot) { return slot == TargetSlot::First ? 0 : 1; }

    DictationHarness() = default;

    // The Qt 5 editor marks its title with a star while it has unsaved edits: they are saved (Control+S)
    // and the file read. Saving needs the keyboard, so the editor is read only while it is active.
    std::optional<std::string> featherPadText(const Target& target) {
        if (windowName(target.window).starts_with("*")) {
            if (activeWindow() != target.window) return std::nullopt;
            xtestChord(x_, XK_Control_L, XK_s);
            if (!waitUntil(
                    std::chrono::seconds(5), [&] { return !windowName(target.window).starts_with("*"); },
                    std::chrono::milliseconds(20)))
                return std::nullopt;
        }
        if (!std::filesystem::exists(target.textFile)) return std::nullopt;
        return readFile(target.textFile);
    }

    // An editor's document, read through the accessibility bus: its largest element of text (the editors
    // keep search fields beside it). GTK 4 marks no element below its window showing, so every element
    // of the tree counts, on screen or not.
    std::optional<std::string> documentText(const Target& target) const {
        if (!target.ui) return std::nullopt;
        if (target.document)
            if (auto text = target.ui->text(*target.document)) return text;
        std::optional<UiElement> largest;
        for (auto& element : target.ui->elements())
            if (isTextRoleName(element.role) &&
                (!largest || element.width * element.height > largest->width * largest->height))
                largest = std::move(element);
        if (!largest) return std::nullopt;
        target.document = largest->object;
        return target.ui->text(largest->object);
    }

    // Clicks into the spreadsheet's formula bar (the paragraph of the panel named "Input line") and
    // keeps it as the text the test reads; sets `failure_` where the bar is not found or takes no caret.
    // The window's process is the one the launcher started, which lives on beside it.
    void putCaretInFormulaBar(Target& target) {
        const auto process = windowProcess(target.window);
        target.ui = std::make_unique<UiDriver>(x_, static_cast<int>(process.value_or(target.program->pid())));
        std::optional<UiElement> line;
        waitUntil(
            std::chrono::seconds(60),
            [&] {
                const auto elements = target.ui->elements();
                for (size_t i = 0; i < elements.size() && !line; ++i) {
                    if (elements[i].name != "Input line") continue;
                    for (size_t j = i + 1; j < elements.size() && elements[j].depth > elements[i].depth; ++j)
                        if (elements[j].role == "paragraph" && elements[j].onScreen()) line = elements[j];
                }
                return line.has_value();
            },
            std::chrono::milliseconds(500));
        if (!line) {
            failure_ = "LibreOffice Calc's formula bar did not show on the accessibility bus; its windows "
                       "hold:\n" + target.ui->dump();
            return;
        }
        target.document = line->object;
        const bool focused = waitUntil(
            std::chrono::seconds(20),
            [&] {
                if (auto now = target.ui->read(line->object); now && now->focused) return true;
                target.ui->click(*line);
                return false;
            },
            std::chrono::milliseconds(1000));
        if (!focused) failure_ = "a click into LibreOffice Calc's formula bar did not give it the caret";
    }

    // The managed window of the process `pid`, once the window manager lists it.
    Window waitForWindowOf(pid_t pid, std::chrono::milliseconds limit) {
        Window found = 0;
        waitUntil(
            limit,
            [&] {
                for (Window window : windowsIn(DefaultRootWindow(x_), "_NET_CLIENT_LIST"))
                    if (windowProcess(window) == pid) found = window;
                return found != 0;
            },
            std::chrono::milliseconds(25));
        return found;
    }

    // Whether a capture stream reads from the sound server now (only the application records here).
    static bool recordingStreamOpen() {
        std::string output;
        if (runProgram({"pactl", "list", "short", "source-outputs"}, &output) != 0) return false;
        return output.find_first_not_of(" \n\t") != std::string::npos;
    }

    Atom atom(const char* name) const { return XInternAtom(x_, name, x11::kFalse); }
    // The windows a property lists (or names), read from `window`.
    std::vector<Window> windowsIn(Window window, const char* property) const {
        std::vector<Window> out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_, window, atom(property), 0, 4096, x11::kFalse, XA_WINDOW, &type, &format,
                               &count, &after, &data) == x11::kSuccess &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i)
                out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
        if (data) XFree(data);
        return out;
    }
    Window activeWindow() const { return netActiveWindow(x_); }
    std::string windowName(Window window) const {
        if (!window) return {};
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(x_, window, atom("_NET_WM_NAME"), 0, 65536, x11::kFalse, atom("UTF8_STRING"),
                               &type, &format, &count, &after, &data) == x11::kSuccess &&
            data && format == 8)
            name.assign(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        if (name.empty()) {
            char* legacy = nullptr;
            if (XFetchName(x_, window, &legacy) && legacy) name = legacy;
            if (legacy) XFree(legacy);
        }
        return name;
    }
    void collectApplicationWindows(Window window, int depth, std::vector<ScreenArea>& found) const {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (depth > 2 || !XQueryTree(x_, window, &root, &parent, &children, &count)) return;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(x_, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            if (attributes.width > 64 && windowProcess(children[i]) == app_->pid()) {
                ScreenArea area{0, 0, attributes.width, attributes.height};
                Window child = 0;
                XTranslateCoordinates(x_, children[i], root, 0, 0, &area.x, &area.y, &child);
                found.push_back(area);
            } else {
                collectApplicationWindows(children[i], depth + 1, found);
            }
        }
        if (children) XFree(children);
    }
    bool applicationWindowUnder(Window window, int depth) const {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (depth > 4 || !XQueryTree(x_, window, &root, &parent, &children, &count)) return false;
        bool found = false;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(x_, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            found = (attributes.width > 64 && attributes.height > 64 &&
                     windowProcess(children[i]) == app_->pid()) ||
                    applicationWindowUnder(children[i], depth + 1);
        }
        if (children) XFree(children);
        return found;
    }
    // The tray embeds the status icon's window in its own: a small viewable window of the application
    // below another client's window.
    std::optional<std::pair<int, int>> statusIconCentre(Window window, int depth) const {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (depth > 12 || !XQueryTree(x_, window, &root, &parent, &children, &count)) return std::nullopt;
        std::optional<std::pair<int, int>> found;
        for (unsigned int i = 0; i < count && !found; ++i) {
            const Window child = children[i];
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(x_, child, &attributes) || attributes.map_state != IsViewable) continue;
            if (depth >= 2 && attributes.width <= 64 && attributes.height <= 64 &&
                windowProcess(child) == app_->pid()) {
                int x = 0, y = 0;
                Window ignored = 0;
                XTranslateCoordinates(x_, child, DefaultRootWindow(x_), attributes.width / 2,
                                      attributes.height / 2, &x, &y, &ignored);
                found = std::make_pair(x, y);
            } else {
                found = statusIconCentre(child, depth + 1);
            }
        }
        if (children) XFree(children);
        return found;
    }
    std::optional<long> windowProcess(Window window) const { return windowProcessOf(x_, window); }

    // The managed window with this title, once the window manager lists it.
    Window waitForWindow(const std::string& title, std::chrono::milliseconds limit) {
        Window found = 0;
        waitUntil(
            limit,
            [&] {
                for (Window window : windowsIn(DefaultRootWindow(x_), "_NET_CLIENT_LIST"))
                    if (windowName(window) == title) found = window;
                return found != 0;
            },
            std::chrono::milliseconds(25));
        return found;
    }

    std::filesystem::path programLog(const std::string& name) const {
        return outputFolder() /
               ("dictation-e2e-" + name +
                (options_.targetStartsFirst ? "-running-before" : "-started-after") + ".log");
    }

    // Starts the application dictated into and finds its window; false with `whyNot` (skip) or
    // `failure_` (the target is broken) set.
    bool startTarget(TargetSlot slot, std::string& whyNot) {
        Target& target = targets_[index(slot)];
        target.kind = slot == TargetSlot::First ? options_.target : options_.secondTarget;
        std::string title = std::string("Dictation target ") + targetName(target.kind);
        const auto& root = folders_.path();
        target.textFile = root / (slot == TargetSlot::First ? "target-text" : "second-target-text");
        const std::string catInto = "stty -echo -icanon; exec cat > '" + target.textFile.string() + "'";
        std::vector<std::string> args;
        std::vector<std::string> environment = targetEnvironment_;
        switch (target.kind) {
        case TargetApplication::NoTarget: return true;
        case TargetApplication::QtTextField: {
            std::vector<std::string> fieldArguments{"--window-title", title};
            fieldArguments.insert(fieldArguments.end(), options_.targetArguments.begin(),
                                  options_.targetArguments.end());
            target.field = TextFieldHelper::start(fieldArguments, whyNot, display_->name());
            if (!target.field) return false;
            target.window = target.field->window();
            return true;
        }
        case TargetApplication::GtkTextView:
        case TargetApplication::GtkTextViewBesideTable:
            args = {"/usr/bin/python3",
                    std::string(TALVORA_TEST_HELPERS_SOURCE_DIR) + "/talvora_test_text_view_gtk.py",
                    "--window-title",
                    title,
                    "--output",
                    target.textFile.string()};
            if (target.kind == TargetApplication::GtkTextViewBesideTable)
                args.insert(args.end(), {"--table-rows", "100000", "--ping-socket", targetPingSocket().string(),
                                         "--active-output", (root / "target-active").string()});
            if (slot == TargetSlot::First)
                args.insert(args.end(), options_.targetArguments.begin(), options_.targetArguments.end());
            if (runProgram({"/usr/bin/python3", "-c", "import gi; gi.require_version('Gtk', '3.0')"}) != 0) {
                whyNot = "python3-gi with GTK 3 (gir1.2-gtk-3.0) is not installed (test.sh installs it)";
                return false;
            }
            break;
        case TargetApplication::Terminal:
            args = {"lxterminal", "--no-remote", "-t", title, "-e", "sh", "-c", catInto};
            break;
        case TargetApplication::Xterm: args = {"xterm", "-title", title, "-e", "sh", "-c", catInto}; break;
        case TargetApplication::St:
            if (!programInstalled("st")) {
                whyNot = "st is not installed (the package stterm; test.sh installs it)";
                return false;
            }
            args = {"st", "-t", title, "-e", "sh", "-c", catInto};
            break;
        case TargetApplication::FeatherPad:
            if (!programInstalled("featherpad")) {
                whyNot = "featherpad is not installed (test.sh installs it)";
                return false;
            }
            // Saved as it stands: by default it adds a line break at the end of the document when saving
            // (the test saves to read the text), and the caret then sits after it.
            std::filesystem::create_directories(root / "home/.config/featherpad");
            std::ofstream(root / "home/.config/featherpad/fp.conf")
                << "[text]\nappendEmptyLine=false\nremoveTrailingSpaces=false\n";
            // Its window is titled with the file's path.
            std::ofstream(target.textFile).flush();
            title = target.textFile.string();
            args = {"featherpad", "--standalone", target.textFile.string()};
            break;
        case TargetApplication::Chromium:
        case TargetApplication::ChromiumWithoutAccessibility: {
            target.pageTitle = title;
            const auto page = root / "textarea.html";
            std::ofstream(page)
                << "<!doctype html><html><head><meta charset=\"utf-8\"><title>" << title
                << "</title></head><body>"
                   "<textarea id=\"text\" rows=\"8\" cols=\"60\" autofocus></textarea><script>"
                   "const area = document.getElementById('text');"
                   "area.addEventListener('input', () => {"
                   "  document.title = 'text:' + encodeURIComponent(area.value); });"
                   "window.addEventListener('focus', () => area.focus());"
                   "area.focus();</script></body></html>\n";
            args = chromiumArguments("chromium", root / "chromium", page,
                                     target.kind == TargetApplication::Chromium);
            break;
        }
        case TargetApplication::ChromiumPageWithoutField: {
            target.pageTitle = title;
            const auto page = root / "page.html";
            std::ofstream(page) << "<!doctype html><html><head><meta charset=\"utf-8\"><title>" << title
                                << "</title></head><body><h1>Release notes</h1><p>Nothing here takes "
                                   "text: the page is only read.</p></body></html>\n";
            args = chromiumArguments("chromium", root / "chromium", page);
            break;
        }
        case TargetApplication::KWrite:
            if (!programInstalled("kwrite")) {
                whyNot = "kwrite is not installed (test.sh installs it)";
                return false;
            }
            // A document of its own, empty, so its view (not the welcome page) has the keyboard.
            std::ofstream(target.textFile).flush();
            args = {"kwrite", target.textFile.string()};
            break;
        case TargetApplication::Kate:
            if (!programInstalled("kate")) {
                whyNot = "kate is not installed (test.sh installs it)";
                return false;
            }
            // Its document as KWrite's; a window of its own, not one of an instance already running.
            std::ofstream(target.textFile).flush();
            args = {"kate", "--new", target.textFile.string()};
            break;
        case TargetApplication::GnomeTextEditor:
            if (!programInstalled("gnome-text-editor")) {
                whyNot = "gnome-text-editor is not installed (test.sh installs it)";
                return false;
            }
            // A process of its own, not a window of one already on the session bus.
            args = {"gnome-text-editor", "--standalone"};
            environment.push_back("GDK_BACKEND=x11");
            // Drawn without OpenGL, which the test's X server does not have.
            environment.push_back("GSK_RENDERER=cairo");
            break;
        case TargetApplication::QtQuickScrollView:
        case TargetApplication::QtQuickPage:
        case TargetApplication::QtWidgetsFocusProxy:
            args = {std::string(TALVORA_TEST_HELPERS_DIR) + "/talvora_test_focus_layouts_quick_qt",
                    "--layout",
                    target.kind == TargetApplication::QtQuickScrollView ? "quick-scroll-view"
                    : target.kind == TargetApplication::QtQuickPage     ? "quick-page"
                                                                        : "widgets-focus-proxy",
                    "--window-title",
                    title,
                    "--output",
                    target.textFile.string()};
            break;
        case TargetApplication::LibreOfficeCalc: {
            const std::filesystem::path program = "/usr/lib/libreoffice/program";
            if (!std::filesystem::exists(program / "soffice") ||
                !std::filesystem::exists(program / "libvclplug_gtk3lo.so") ||
                !std::filesystem::exists(program / "libsclo.so")) {
                whyNot = "LibreOffice Calc with its GTK 3 back end is not installed (libreoffice-calc, "
                         "libreoffice-gtk3; test.sh installs them)";
                return false;
            }
            // A profile of its own that shows no tip of the day at the start.
            const auto profile = root / "libreoffice";
            std::filesystem::create_directories(profile / "user");
            std::ofstream(profile / "user/registrymodifications.xcu")
                << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                   "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                   "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" "
                   "oor:op=\"fuse\"><value>false</value></prop></item>\n"
                   "</oor:items>\n";
            title = "Untitled 1 - LibreOffice Calc";
            args = {(program / "soffice").string(), "--calc", "--norestore", "--nologo",
                    "-env:UserInstallation=file://" + profile.string()};
            environment.push_back("SAL_USE_VCLPLUGIN=gtk3");
            break;
        }
        }
        target.program =
            SpawnedProgram::start(args, environment, programLog(targetName(target.kind)), whyNot);
        if (!target.program) return false;
        const bool editor = target.kind == TargetApplication::KWrite ||
                            target.kind == TargetApplication::Kate ||
                            target.kind == TargetApplication::GnomeTextEditor;
        // The editors title their windows themselves. LibreOffice sets up its new profile first and starts
        // again (half a minute on a loaded machine).
        target.window = editor ? waitForWindowOf(target.program->pid(), std::chrono::seconds(30))
                               : waitForWindow(title, std::chrono::seconds(
                                                          target.kind == TargetApplication::LibreOfficeCalc ? 120
                                                                                                           : 30));
        if (!target.window) {
            failure_ = std::string(targetName(target.kind)) + " showed no window" +
                       (editor ? std::string() : " titled \"" + title + "\"") + " (see " +
                       programLog(targetName(target.kind)).string() + ")";
            return true;
        }
        if (target.kind == TargetApplication::LibreOfficeCalc) {
            putCaretInFormulaBar(target);
            return true;
        }
        if (editor) {
            target.ui = std::make_unique<UiDriver>(x_, target.program->pid());
            if (!waitUntil(
                    std::chrono::seconds(30), [&] { return documentText(target).has_value(); },
                    std::chrono::milliseconds(100))) {
                size_t elements = 0;
                for (const auto& element : target.ui->elements()) elements += element.role.empty() ? 0 : 1;
                failure_ = std::string(targetName(target.kind)) +
                           "'s document did not show on the accessibility bus (" + std::to_string(elements) +
                           " elements of its windows there)";
                return true;
            }
            return true;
        }
        const bool writesAFile = target.kind != TargetApplication::Chromium &&
                                 target.kind != TargetApplication::ChromiumWithoutAccessibility &&
                                 target.kind != TargetApplication::ChromiumPageWithoutField;
        if (writesAFile &&
            !waitUntil(std::chrono::seconds(10), [&] { return std::filesystem::exists(target.textFile); })) {
            failure_ = std::string(targetName(target.kind)) + " did not open its text file";
            return true;
        }
        return true;
    }

public:
    // Setup done (so the shortcuts run from the start), F5 held to dictate, no stop delay, no sounds and
    // no muting (both would reach the virtual microphone), the clipboard preserved.
    static void setUpDictationDefaults(SettingsStore& defaults) {
        defaults.set("hasCompletedSetup", true);
        defaults.set("hold_shortcut", ShortcutBinding::forPreset(ShortcutPreset::F5).encodedData());
        defaults.set("shortcut_stop_delay", 0.0);
        defaults.set("alert_sounds_enabled", false);
        defaults.set("dictation_audio_interruption_enabled", false);
        defaults.set("preserve_clipboard", true);
    }

private:
    bool setUp(std::string& whyNot, const Options& options) {
        options_ = options;
        display_ = PrivateDisplay::start(whyNot, options.twoMonitors ? "2048x768x24" : "1024x768x24");
        if (!display_) return false;
        if (options.twoMonitors) {
            std::string monitors;
            if (runProgram({"xrandr", "--display", display_->name(), "--setmonitor", "LEFT",
                            "1024/271x768/203+0+0", "screen"}) != 0 ||
                runProgram({"xrandr", "--display", display_->name(), "--setmonitor", "RIGHT",
                            "1024/271x768/203+1024+0", "none"}) != 0 ||
                runProgram({"xrandr", "--display", display_->name(), "--listmonitors"}, &monitors) != 0 ||
                monitors.find("Monitors: 2") == std::string::npos) {
                whyNot = "the private X server was not split into two monitors (xrandr: x11-xserver-utils)";
                return false;
            }
        }
        x_ = XOpenDisplay(display_->name().c_str());
        int event = 0, error = 0, major = 0, minor = 0;
        if (!x_ || !XTestQueryExtension(x_, &event, &error, &major, &minor)) {
            whyNot = "the private X server has no XTEST extension";
            return false;
        }
        // A window that goes away while its properties are read is no reason to end the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

        // Private folders, as a fresh user account has them.
        const auto& root = folders_.path();
        const auto home = root / "home", config = home / ".config", data = home / ".local/share",
                   cache = home / ".cache", state = home / ".local/state", runtime = root / "run";
        for (const auto& folder : {config, data, cache, state, runtime})
            std::filesystem::create_directories(folder);
        chmod(runtime.c_str(), 0700);
        dataDirectory_ = data / TALVORA_DISPLAY_NAME;
        if (options.prepareData) {
            std::filesystem::create_directories(dataDirectory_);
            options.prepareData(dataDirectory_);
        }

        if (!options.freshProfile || !options.settings.empty()) {
            SettingsStore defaults(config / TALVORA_BUNDLE_ID / "defaults.json");
            if (!options.freshProfile) setUpDictationDefaults(defaults);
            for (const auto& [key, value] : options.settings) defaults.set(key, value);
            defaults.flush();
        }
        const auto replaced = [](const std::string& entry) {
            for (const char* name :
                 {"DISPLAY=", "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                  "XDG_STATE_HOME=", "XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM=", "PULSE_SERVER=", "NO_AT_BRIDGE=",
                  "QT_LINUX_ACCESSIBILITY_ALWAYS_ON="})
                if (entry.starts_with(name)) return true;
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!replaced(*e)) environment_.push_back(*e);
        // The sound server stays the test script's, found through its socket.
        std::string pulseServer;
        if (const char* server = std::getenv("PULSE_SERVER")) {
            pulseServer = server;
        } else if (const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR")) {
            pulseServer = std::string("unix:") + runtimeDir + "/pulse/native";
        }
        if (!pulseServer.empty()) environment_.push_back("PULSE_SERVER=" + pulseServer);
        environment_.push_back("DISPLAY=" + display_->name());
        environment_.push_back("HOME=" + home.string());
        environment_.push_back("XDG_CONFIG_HOME=" + config.string());
        environment_.push_back("XDG_DATA_HOME=" + data.string());
        environment_.push_back("XDG_CACHE_HOME=" + cache.string());
        environment_.push_back("XDG_STATE_HOME=" + state.string());
        environment_.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        // Qt applications build their accessibility tree for AT-SPI only when asked to; GTK ones always do.
        // The application's own windows are found through theirs by the tests that work them.
        environment_.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        targetEnvironment_ = environment_;

        // Accessibility on, as a desktop with a screen reader has it (toolkits ask the accessibility bus).
        runProgram({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                    "variant:boolean:true"},
                   &ignoredOutput_);
        publishAccessibilityBus();

        // The desktop: a window manager (it keeps the active window, as on a user's desktop) and a tray
        // host for the status icon.
        windowManager_ =
            SpawnedProgram::start({"openbox", "--sm-disable"}, environment_, programLog("openbox"), whyNot);
        if (!windowManager_) return false;
        if (!waitUntil(std::chrono::seconds(10), [&] {
                return !windowsIn(DefaultRootWindow(x_), "_NET_SUPPORTING_WM_CHECK").empty();
            })) {
            whyNot = "the window manager (openbox) did not start";
            return false;
        }
        std::string noTray;
        if (options.trayHost)
            trayHost_ =
                SpawnedProgram::start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                       "--width", "120", "--height", "28", "--transparent", "false"},
                                      environment_, programLog("trayer"), noTray);

        if (options.fcitx5 && !startFcitx5(whyNot)) return false;

        // The clipboard is owned, read and checked by a helper of its own with no window.
        clipboard_ = TextFieldHelper::start({"--hidden"}, whyNot, display_->name());
        if (!clipboard_) return false;
        if (!clipboard_->writeClipboard(kClipboardBefore, {})) {
            whyNot = "the clipboard helper could not take the clipboard";
            return false;
        }

        // The second one first, so that the first one comes in front as a new window does and keeps what
        // it focused then (a browser's page loses it to an activation by the window manager).
        if (options.secondTarget != TargetApplication::NoTarget) {
            if (!startTarget(TargetSlot::Second, whyNot)) return false;
            // The window manager gives a new window the keyboard once it is mapped, which may come after
            // it is listed.
            waitUntil(
                std::chrono::seconds(5), [&] { return targetIsActive(TargetSlot::Second); },
                std::chrono::milliseconds(20));
        }
        if (options.targetStartsFirst && !startTarget(TargetSlot::First, whyNot)) return false;

        std::vector<std::string> arguments{"--accept-synthetic-keys"};
        if (options.reportMainThreadStalls) arguments.push_back("--report-main-thread-stalls");
        if (options.modelReplyFile)
            arguments.push_back("--scripted-language-model=" + options.modelReplyFile->string());
        arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());
        launchArguments_ = arguments;
        const std::string program = options.program.empty() ? TALVORA_APP_PATH : options.program.string();
        app_ = ApplicationProcess::start(program, arguments, environment_, logFile(), whyNot);
        if (!app_) return false;
        if (auto unfinished = app_->waitForLaunch()) {
            whyNot.clear(); // not a reason to skip: the application is broken
            failure_ = *unfinished;
            return true;
        }
        // The launch's last step, preparing the windows, keeps the main thread busy a moment after "launch
        // finished" (seconds on a loaded machine); a shortcut key the main thread does not answer within
        // half a second is let through to the application in front as well. The dictations start once it
        // is done, as a user's start after the application came up.
        if (options.reportMainThreadStalls)
            app_->waitForLine("main thread watched", std::chrono::seconds(30));
        if (!failure_.empty()) return true;

        if (!options.targetStartsFirst && !startTarget(TargetSlot::First, whyNot)) return false;

        if (!failure_.empty() || options_.target == TargetApplication::NoTarget) return true;
        // The target in front, as the user's click on it would put it (the application's windows never
        // take the focus, but make sure).
        if (!activateTarget())
            failure_ = std::string(targetName(options_.target)) + " did not become the active window";
        return true;
    }

    // fcitx5 on this display and this test's session bus, with the toolkit modules pointed at it; false
    // with `whyNot` (skip) where it or its GTK module is not installed or it does not come up.
    bool startFcitx5(std::string& whyNot) {
        bool gtkModule = false;
        for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"})
            gtkModule = gtkModule || std::filesystem::exists(std::filesystem::path(folder) /
                                                             "gtk-3.0/3.0.0/immodules/im-fcitx5.so");
        if (!gtkModule) {
            whyNot = "fcitx5's GTK 3 module is not installed (fcitx5-frontend-gtk3)";
            return false;
        }
        for (auto* environment : {&environment_, &targetEnvironment_})
            for (const char* variable : {"GTK_IM_MODULE=fcitx", "QT_IM_MODULE=fcitx", "XMODIFIERS=@im=fcitx"})
                environment->push_back(variable);
        // With the add-ons a user's fcitx5 has (its clipboard history among them), and the keys it sees
        // in its log.
        inputMethod_ = SpawnedProgram::start({"fcitx5", "--verbose=key_trace=5"}, environment_,
                                             programLog("fcitx5"), whyNot);
        if (!inputMethod_) return false;
        const bool running = waitUntil(
            std::chrono::seconds(15),
            [&] {
                std::string answer;
                return runProgram({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                   "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                   "string:org.fcitx.Fcitx5"},
                                  &answer) == 0 &&
                       answer.find("boolean true") != std::string::npos;
            },
            std::chrono::milliseconds(100));
        if (!running) whyNot = "fcitx5 did not come up on the session bus";
        return running;
    }

    // A desktop session's accessibility bus launcher puts the bus's address on its display's root window
    // (AT_SPI_BUS), where toolkits look first. The session bus's launcher started before this X server and
    // put it on another display, so it goes on this one as the launcher would have put it. Qt 5 needs it:
    // left to ask the session bus, it sets up its bridge before the answer arrives and never joins the
    // bus (its applications then show no tree at all).
    void publishAccessibilityBus() {
        std::string address;
        if (runProgram({"dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                       &address) != 0)
            return;
        address = trimmed(address);
        if (address.empty()) return;
        XChangeProperty(x_, DefaultRootWindow(x_), atom("AT_SPI_BUS"), XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(address.data()),
                        static_cast<int>(address.size()));
        XSync(x_, x11::kFalse);
    }

    Options options_;
    TempDir folders_;
    std::unique_ptr<PrivateDisplay> display_;
    Display* x_ = nullptr;
    std::vector<std::string> environment_;       // the application's
    std::vector<std::string> targetEnvironment_; // the target's: the same with accessibility on
    std::filesystem::path dataDirectory_;
    std::unique_ptr<SpawnedProgram> windowManager_;
    std::unique_ptr<SpawnedProgram> trayHost_;
    std::unique_ptr<SpawnedProgram> inputMethod_;
    std::unique_ptr<TextFieldHelper> clipboard_;
    Target targets_[2];
    std::unique_ptr<ApplicationProcess> app_;
    std::vector<std::string> launchArguments_;
    std::string failure_;
    std::string ignoredOutput_;
};

} // namespace talvora::testing

// Starts the application for a test, as `name`: the test is skipped where this machine cannot run it (and
// says why), and fails where the application did not start.
#define TALVORA_START_HARNESS(name, options)                                                                 \
    std::string name##WhyNot;                                                                                \
    auto name = ::talvora::testing::DictationHarness::start(name##WhyNot, options);                          \
    if (!name && !name##WhyNot.empty()) GTEST_SKIP() << name##WhyNot;                                        \
    ASSERT_TRUE(name);                                                                                       \
    ASSERT_TRUE(name->launchFailure().empty()) << name->launchFailure()
