#pragma once

// Dictation in a Wayland session, as on the desktops most people run now: a headless compositor with its
// X server, the desktop portal's shortcut and remote-desktop services (the tests' own portal, speaking the
// portal's D-Bus interfaces on a private session bus, typing through a virtual keyboard that is on the
// seat from the start), and a native Wayland GTK text view in front. The application is started on it
// with a profile of its own and driven through the portal. Shared by the end-to-end test and the latency
// benchmark (header only); every wait has a deadline.

#include "e2e/DictationHarness.h"
#include "support/HeadlessCompositor.h"
#include "support/TestPaths.h"

#include <nlohmann/json.hpp>

namespace talvora::testing {

// What the user had on the clipboard before dictating.
inline constexpr const char* kUserClipboard = "clipboard before the dictation";

// The Wayland desktop of one test: the compositor, a session bus of its own, and the portal on it.
struct WaylandDesktopOptions {
    // Whether the portal offers remote desktop (the keyboard the application types with); sway's own
    // portal does not.
    bool remoteDesktop = true;
};

class WaylandDesktop {
public:
    using Options = WaylandDesktopOptions;
    static std::unique_ptr<WaylandDesktop> start(std::string& whyNot, Options options = {}) {
        for (const char* program : {"/usr/bin/dbus-daemon", "/usr/bin/gdbus", "/usr/bin/wl-paste"}) {
            if (access(program, X_OK) != 0) {
                whyNot = std::string(program) + " is not installed (test.sh installs it)";
                return nullptr;
            }
        }
        std::unique_ptr<WaylandDesktop> desktop(new WaylandDesktop);
        desktop->compositor_ = HeadlessCompositor::start(whyNot);
        if (!desktop->compositor_ || !desktop->startBus(whyNot) || !desktop->startPortal(options, whyNot))
            return nullptr;
        return desktop;
    }
    ~WaylandDesktop() {
        portal_.reset();
        if (busPid_ > 0) {
            kill(busPid_, SIGTERM);
            waitpid(busPid_, nullptr, 0);
        }
    }

    HeadlessCompositor& compositor() { return *compositor_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    // The compositor's environment on the desktop's own session bus.
    std::vector<std::string> environment() const {
        std::vector<std::string> environment;
        for (auto& entry : compositor_->environment())
            if (!entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) environment.push_back(entry);
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
        return environment;
    }
    int run(const std::vector<std::string>& arguments, std::string* output = nullptr) const {
        const auto file = folder_ / "run.out";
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
    // What a user does in the desktop: press or let go of a bound shortcut, answer the consent dialog.
    bool portal(const std::string& method, const std::vector<std::string>& arguments = {}) const {
        std::vector<std::string> call{"gdbus",
                                      "call",
                                      "--session",
                                      "--dest",
                                      "org.freedesktop.portal.Desktop",
                                      "--object-path",
                                      "/org/talvora/TestPortal",
                                      "--method",
                                      "org.talvora.TestPortal." + method};
        call.insert(call.end(), arguments.begin(), arguments.end());
        return run(call) == 0;
    }
    // What the portal saw: consent dialogs, sessions, keys, bound shortcuts.
    nlohmann::json portalState() const {
        std::string output;
        if (run({"gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                 "/org/talvora/TestPortal", "--method", "org.talvora.TestPortal.State"},
                &output) != 0)
            return {};
        // ('{...}',)
        const auto open = output.find('{');
        const auto close = output.rfind('}');
        if (open == std::string::npos || close == std::string::npos) return {};
        return nlohmann::json::parse(output.substr(open, close - open + 1), nullptr, false);
    }
    const std::string& busAddress() const { return busAddress_; }
    std::string portalLog() const {
        std::ifstream in(folder_ / "portal.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    WaylandDesktop() = default;

    bool startBus(std::string& whyNot) {
        const auto socket = folder_ / "bus";
        busAddress_ = "unix:path=" + socket.string();
        busPid_ = spawnProcess(
            {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress_},
            compositor_->environment(), {.output = folder_ / "bus.log"});
        if (busPid_ <= 0 ||
            !waitUntil(std::chrono::seconds(10), [&] { return std::filesystem::exists(socket); })) {
            whyNot = "the private session bus did not start";
            return false;
        }
        // Accessibility on, as a desktop with a screen reader has it (toolkits ask the accessibility bus).
        run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
             "variant:boolean:true"});
        return true;
    }
    bool startPortal(const Options& options, std::string& whyNot) {
        const auto ready = folder_ / "portal.ready";
        std::vector<std::string> arguments{
            "/usr/bin/python3",
            std::string(TALVORA_TEST_HELPERS_SOURCE_DIR) + "/talvora_test_portal.py",
            "--keyboard",
            std::string(TALVORA_TEST_HELPERS_DIR) + "/talvora_test_keyboard_wayland",
            "--tokens",
            (folder_ / "portal.tokens").string(),
            "--log",
            (folder_ / "portal.log").string(),
            "--ready",
            ready.string()};
        if (!options.remoteDesktop) arguments.emplace_back("--without-remote-desktop");
        portal_ = SpawnedProgram::start(arguments, environment(), folder_ / "portal.out", whyNot);
        if (!portal_) return false;
        if (!waitUntil(std::chrono::seconds(30), [&] { return std::filesystem::exists(ready); })) {
            whyNot = "the test portal did not start (python3-gi is needed; test.sh installs it)";
            return false;
        }
        return true;
    }

    TempDir folder_;
    std::unique_ptr<HeadlessCompositor> compositor_;
    std::string busAddress_;
    pid_t busPid_ = -1;
    std::unique_ptr<SpawnedProgram> portal_;
};

// The Wayland desktop with the text view in front and the application on it.
class WaylandDictationHarness {
public:
    // Nothing, with `skip` set, when this machine cannot run the desktop (a missing program, no sound
    // server); nothing, with `failure` set, when the desktop came up but the text view did not.
    static std::unique_ptr<WaylandDictationHarness> start(std::string& skip, std::string& failure,
                                                          WaylandDesktopOptions options = {}) {
        if (!soundServerAvailable()) {
            skip = "needs the sound server of the test script";
            return nullptr;
        }
        if (!spokenAudio()) {
            skip = "espeak-ng is not installed (test.sh installs it): nothing to say";
            return nullptr;
        }
        if (access(TALVORA_APP_PATH, X_OK) != 0) {
            skip = "the application was not built";
            return nullptr;
        }
        std::unique_ptr<WaylandDictationHarness> harness(new WaylandDictationHarness);
        harness->desktop_ = WaylandDesktop::start(skip, options);
        if (!harness->desktop_) return nullptr;
        // The user's clipboard, which each dictation must give back.
        if (harness->desktop_->run({"wl-copy", kUserClipboard}) != 0) {
            failure = "wl-copy could not set the user's clipboard";
            return nullptr;
        }
        if (!harness->startTarget(failure)) return nullptr;
        return harness;
    }

    WaylandDesktop& desktop() { return *desktop_; }
    ApplicationProcess& app() { return *app_; }

    std::string targetText() const {
        std::ifstream in(targetText_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Whether the text view has the keyboard, as GTK tells it (within `within`: the compositor hands it
    // over).
    bool targetActive(std::chrono::milliseconds within = std::chrono::seconds(3)) const {
        return waitUntil(within, [&] {
            std::ifstream in(targetActive_);
            return std::string(std::istreambuf_iterator<char>(in), {}) == "active";
        });
    }
    // A command to the compositor, as its keys or its command tool give it ("[pid=42] focus").
    bool compositorCommand(const std::string& command) const {
        return desktop_->run({"swaymsg", command}) == 0;
    }
    // The user brings the text view in front.
    bool focusTarget() const { return compositorCommand("[title=\"Talvora GTK text view\"] focus"); }
    // Runs the application's program again on the desktop, as its launcher or a terminal does; its exit
    // status (-1: not ended within 20 s).
    int launchAgain(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{TALVORA_APP_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const pid_t pid = spawnProcess(argv, appEnvironment_, {.output = desktop_->folder() / "again.log"});
        int status = 0;
        if (pid <= 0 ||
            !waitUntil(std::chrono::seconds(20), [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            if (pid > 0) kill(pid, SIGKILL);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool recording() const { return std::filesystem::exists(dataDirectory_ / "is-recording"); }

    // The application on the Wayland desktop, with a profile of its own (kept across restarts): started
    // (again), until it has bound its shortcuts with the portal. False, with `failure` set, otherwise.
    bool launch(std::string& failure) {
        app_.reset();
        const int bindsBefore = desktop_->portalState().value("binds", 0);
        const auto home = profile_.path() / "home";
        const auto config = home / ".config", data = home / ".local/share", cache = home / ".cache";
        for (const auto& folder : {config, data, cache}) std::filesystem::create_directories(folder);
        dataDirectory_ = data / TALVORA_DISPLAY_NAME;
        {
            SettingsStore defaults(config / TALVORA_BUNDLE_ID / "defaults.json");
            DictationHarness::setUpDictationDefaults(defaults);
            defaults.flush();
        }
        std::vector<std::string> environment;
        for (auto& entry : desktop_->environment()) {
            if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") ||
                entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_CACHE_HOME=") ||
                entry.starts_with("PULSE_SERVER=") || entry.starts_with("QT_QPA_PLATFORM="))
                continue;
            environment.push_back(entry);
        }
        if (const char* server = std::getenv("PULSE_SERVER"))
            environment.push_back(std::string("PULSE_SERVER=") + server);
        else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
            environment.push_back(std::string("PULSE_SERVER=unix:") + runtime + "/pulse/native");
        environment.push_back("HOME=" + home.string());
        environment.push_back("XDG_CONFIG_HOME=" + config.string());
        environment.push_back("XDG_DATA_HOME=" + data.string());
        environment.push_back("XDG_CACHE_HOME=" + cache.string());
        appEnvironment_ = environment;
        app_ = ApplicationProcess::start(TALVORA_APP_PATH, {"--report-main-thread-stalls"}, environment,
                                         desktop_->folder() / "app.log", failure);
        if (!app_) return false;
        if (auto unfinished = app_->waitForLaunch()) {
            failure = *unfinished;
            return false;
        }
        // The application binds its shortcuts with the portal (anew after each start).
        if (!waitUntil(std::chrono::seconds(15), [&] {
                const auto state = desktop_->portalState();
                return state.value("binds", 0) > bindsBefore && state.contains("bound") &&
                       state["bound"].contains("hold");
            })) {
            failure = "the hold shortcut was not bound through the portal:\n" + desktop_->portalLog() +
                      app_->tail();
            return false;
        }
        return true;
    }

    // One dictation through the portal: press, speak, let go. `text` is what the target shows once it has
    // settled; `failure` says what went wrong when the text did not change.
    struct Dictation {
        std::string text;
        std::string failure;
        std::chrono::steady_clock::duration releaseToText{};
    };
    Dictation dictate() {
        Dictation result;
        const std::string before = targetText();
        result.text = before;
        if (!desktop_->portal("Activate", {"hold"})) {
            result.failure = "the portal did not take the key press";
            return result;
        }
        const auto flag = dataDirectory_ / "is-recording";
        if (!waitUntil(std::chrono::seconds(15), [&] { return std::filesystem::exists(flag); })) {
            result.failure = "the portal's shortcut did not start a recording:\n" + app_->tail();
            return result;
        }
        if (!waitUntil(
                std::chrono::seconds(10), [] { return microphoneOpen(); }, std::chrono::milliseconds(20))) {
            result.failure = "the microphone was not opened";
            return result;
        }
        if (runProgram({"paplay", "--device=speaker", spokenAudio()->file16k.string()}) != 0) {
            result.failure = "paplay could not speak";
            return result;
        }
        const auto released = std::chrono::steady_clock::now();
        if (!desktop_->portal("Deactivate", {"hold"})) {
            result.failure = "the portal did not take the key release";
            return result;
        }
        std::string now = before;
        const bool arrived = waitUntil(
            std::chrono::seconds(60),
            [&] {
                now = targetText();
                return now != before;
            },
            std::chrono::milliseconds(2));
        result.releaseToText = std::chrono::steady_clock::now() - released;
        if (!arrived) {
            result.failure = "no text arrived in the Wayland text view (the run stored: " + lastRun() +
                             ")\nportal:\n" + desktop_->portalLog() + "\napplication:\n" + app_->tail();
            return result;
        }
        // Settled: unchanged for a moment.
        std::string last = now;
        auto stableSince = std::chrono::steady_clock::now();
        waitUntil(std::chrono::seconds(5), [&] {
            const std::string current = targetText();
            if (current != last) {
                last = current;
                stableSince = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - stableSince >= std::chrono::milliseconds(300);
        });
        result.text = last;
        return result;
    }

    // The Wayland clipboard as a native application sees it.
    std::optional<std::string> clipboard() {
        std::string output;
        if (desktop_->run({"wl-paste", "--no-newline"}, &output) != 0) return std::nullopt;
        return output;
    }
    // Whether the clipboard holds the user's text again (waits for it).
    bool clipboardRestored(std::optional<std::string>& now) {
        return waitUntil(std::chrono::seconds(10),
                         [&] { return (now = clipboard()) == std::string(kUserClipboard); });
    }

    // The newest stored run's texts and status, for a failure's message.
    std::string lastRun() const {
        const auto file = dataDirectory_ / "PipelineHistory.sqlite";
        sqlite3* db = nullptr;
        std::string out = "none";
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            const char* sql = "SELECT rawTranscript, postProcessedTranscript, postProcessingStatus FROM "
                              "PipelineHistoryEntry ORDER BY timestamp DESC LIMIT 1";
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                out.clear();
                for (int column = 0; column < 3; ++column) {
                    const unsigned char* value = sqlite3_column_text(statement, column);
                    out += std::string(column ? " | " : "") +
                           (value ? reinterpret_cast<const char*>(value) : "null");
                }
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return out;
    }

    static bool microphoneOpen() {
        std::string output;
        return runProgram({"pactl", "list", "short", "source-outputs"}, &output) == 0 && !output.empty();
    }

private:
    WaylandDictationHarness() = default;

    // The native Wayland text view in front.
    bool startTarget(std::string& failure) {
        targetText_ = desktop_->folder() / "target.txt";
        targetActive_ = desktop_->folder() / "target-active.txt";
        auto environment = desktop_->environment();
        environment.push_back("GDK_BACKEND=wayland");
        target_ = SpawnedProgram::start(
            {"/usr/bin/python3",
             std::string(TALVORA_TEST_HELPERS_SOURCE_DIR) + "/talvora_test_text_view_gtk.py", "--output",
             targetText_.string(), "--active-output", targetActive_.string()},
            environment, desktop_->folder() / "target.log", failure);
        if (!target_) return false;
        if (!waitUntil(std::chrono::seconds(15), [&] { return std::filesystem::exists(targetText_); })) {
            failure = "the GTK text view did not start on the compositor";
            return false;
        }
        return true;
    }

    std::unique_ptr<WaylandDesktop> desktop_;
    std::unique_ptr<SpawnedProgram> target_;
    std::filesystem::path targetText_;
    std::filesystem::path targetActive_;
    TempDir profile_;
    std::filesystem::path dataDirectory_;
    std::vector<std::string> appEnvironment_;
    std::unique_ptr<ApplicationProcess> app_;
};

} // namespace talvora::testing
