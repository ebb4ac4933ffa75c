#pragma once

// The whole application, started the way a user starts it, driven the way a user drives it: on an X
// display of its own (so the keyboard focus is ours alone), with private settings and data folders, a
// text field in front to dictate into, the hold shortcut pressed through XTest and speech played into
// the virtual microphone of the test script's sound server. Shared by the end-to-end test and the
// latency benchmark (header only). Every wait has a deadline; nothing sleeps to make a result true.

#include "BuildConfig.h"
#include "ShortcutCore/ShortcutBinding.h"
#include "foundation/SettingsStore.h"
#include "platform/linux/PulseTestSupport.h"
#include "platform/linux/SpeechFixtures.h"
#include "platform/linux/TextFieldHelper.h"
#include "support/TestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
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
        std::vector<std::string> argvStrings{program};
        argvStrings.insert(argvStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : argvStrings) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment;
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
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
    size_t lineCount() const {
        std::lock_guard lock(mutex_);
        return lines_.size();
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

class DictationHarness {
public:
    static constexpr const char* kClipboardBefore = "clipboard before the dictation";

    // Everything set up and the application launched with its shortcuts on; empty with `whyNot` set when
    // the machine cannot run it (the caller skips). `settings` come on top of the harness's own.
    static std::unique_ptr<DictationHarness>
    start(std::string& whyNot, const std::vector<std::pair<std::string, Value>>& settings = {}) {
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
        if (!harness->setUp(whyNot, settings)) return nullptr;
        return harness;
    }

    ~DictationHarness() {
        app_.reset(); // before its display goes
        field_.reset();
        if (x_) XCloseDisplay(x_);
    }

    TextFieldHelper& field() { return *field_; }
    ApplicationProcess& app() { return *app_; }
    const std::filesystem::path& dataDirectory() const { return dataDirectory_; }
    std::filesystem::path audioDirectory() const { return dataDirectory_ / "audio"; }
    std::filesystem::path recordingFlag() const { return dataDirectory_ / "is-recording"; }

    bool pressHoldKey(bool down) {
        const KeyCode code = XKeysymToKeycode(x_, XK_F5);
        if (code == 0) return false;
        const bool sent = XTestFakeKeyEvent(x_, code, down ? True : False, CurrentTime) != 0;
        XSync(x_, False);
        return sent;
    }

    // Presses the hold shortcut and waits until the application records from the microphone.
    bool startRecording(std::string& failure) {
        if (!pressHoldKey(true)) {
            failure = "XTest did not take the key press";
            return false;
        }
        if (!waitUntil(std::chrono::seconds(15), [&] { return std::filesystem::exists(recordingFlag()); })) {
            failure = "the application did not start recording on the hold shortcut";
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

    // The current text of the field; nothing when the helper does not answer.
    std::optional<std::string> fieldText() {
        auto state = field_->field();
        if (!state) return std::nullopt;
        return state->text;
    }

    std::optional<std::string> clipboardText() {
        for (const auto& [type, value] : field_->readClipboard())
            if (type == "text/plain") return value;
        return std::nullopt;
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

private:
    DictationHarness() = default;

    // Whether a capture stream reads from the sound server now (only the application records here).
    static bool recordingStreamOpen() {
        std::string output;
        if (runProgram({"pactl", "list", "short", "source-outputs"}, &output) != 0) return false;
        return output.find_first_not_of(" \n\t") != std::string::npos;
    }

    bool setUp(std::string& whyNot, const std::vector<std::pair<std::string, Value>>& settings) {
        display_ = PrivateDisplay::start(whyNot);
        if (!display_) return false;
        x_ = XOpenDisplay(display_->name().c_str());
        int event = 0, error = 0, major = 0, minor = 0;
        if (!x_ || !XTestQueryExtension(x_, &event, &error, &major, &minor)) {
            whyNot = "the private X server has no XTEST extension";
            return false;
        }

        // Private folders, as a fresh user account has them.
        const auto& root = folders_.path();
        const auto home = root / "home", config = home / ".config", data = home / ".local/share",
                   cache = home / ".cache", runtime = root / "run";
        for (const auto& folder : {config, data, cache, runtime}) std::filesystem::create_directories(folder);
        chmod(runtime.c_str(), 0700);
        dataDirectory_ = data / TALVORA_DISPLAY_NAME;

        {
            // Setup done (so the shortcuts run from the start), F5 held to dictate, no stop delay, no
            // sounds and no muting (both would reach the virtual microphone), the clipboard preserved.
            SettingsStore defaults(config / TALVORA_BUNDLE_ID / "defaults.json");
            defaults.set("hasCompletedSetup", true);
            defaults.set("hold_shortcut", ShortcutBinding::forPreset(ShortcutPreset::F5).encodedData());
            defaults.set("shortcut_stop_delay", 0.0);
            defaults.set("alert_sounds_enabled", false);
            defaults.set("dictation_audio_interruption_enabled", false);
            defaults.set("preserve_clipboard", true);
            for (const auto& [key, value] : settings) defaults.set(key, value);
            defaults.flush();
        }

        field_ = TextFieldHelper::start({"--window-title", "Dictation target"}, whyNot, display_->name());
        if (!field_) return false;
        if (!field_->writeClipboard(kClipboardBefore, {})) {
            whyNot = "the text field could not take the clipboard";
            return false;
        }

        const auto replaced = [](const std::string& entry) {
            for (const char* name :
                 {"DISPLAY=", "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                  "XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM=", "PULSE_SERVER="})
                if (entry.starts_with(name)) return true;
            return false;
        };
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (!replaced(*e)) environment.push_back(*e);
        // The sound server stays the test script's, found through its socket.
        std::string pulseServer;
        if (const char* server = std::getenv("PULSE_SERVER")) {
            pulseServer = server;
        } else if (const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR")) {
            pulseServer = std::string("unix:") + runtimeDir + "/pulse/native";
        }
        if (!pulseServer.empty()) environment.push_back("PULSE_SERVER=" + pulseServer);
        environment.push_back("DISPLAY=" + display_->name());
        environment.push_back("HOME=" + home.string());
        environment.push_back("XDG_CONFIG_HOME=" + config.string());
        environment.push_back("XDG_DATA_HOME=" + data.string());
        environment.push_back("XDG_CACHE_HOME=" + cache.string());
        environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());

        app_ = ApplicationProcess::start(TALVORA_APP_PATH, {"--accept-synthetic-keys"}, environment,
                                         logFile(), whyNot);
        if (!app_) return false;
        if (!app_->waitForLine("launch finished", std::chrono::seconds(60))) {
            whyNot.clear(); // not a reason to skip: the application is broken
            failure_ = "the application did not finish launching:\n" + app_->tail();
            return true;
        }
        // The field is in front again (the application's windows never take the focus, but make sure).
        field_->activate();
        return true;
    }

public:
    // Set when the application started but did not launch properly.
    const std::string& launchFailure() const { return failure_; }
    // Where the application's log goes (kept in the test output folder when there is one).
    static std::filesystem::path logFile() {
        const char* output = std::getenv("TALVORA_TEST_OUTPUT");
        std::filesystem::path folder = output ? output : std::filesystem::temp_directory_path();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        return folder / "dictation-e2e-app.log";
    }

private:
    TempDir folders_;
    std::unique_ptr<PrivateDisplay> display_;
    Display* x_ = nullptr;
    std::filesystem::path dataDirectory_;
    std::unique_ptr<TextFieldHelper> field_;
    std::unique_ptr<ApplicationProcess> app_;
    std::string failure_;
};

} // namespace talvora::testing
