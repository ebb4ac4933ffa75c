// Dictation on KDE Plasma's Wayland desktop (KWin 5.27 with its portal): a first launch binds its hold
// shortcut through the desktop's shortcut service, KWin takes the key that was asked for, and holding it
// (keys played through KWin's own fake input, as a keyboard's) starts a dictation whose text arrives in a
// native Wayland GTK text view when it is let go. Started again, the application finds its key again.
#include "e2e/KWinDesktop.h"
#include "support/TestPaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <linux/input-event-codes.h>

namespace talvora::testing {
namespace {

using Clock = std::chrono::steady_clock;

class KWinDictationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!soundServerAvailable()) GTEST_SKIP() << "needs the sound server of the test script";
        if (!spokenAudio())
            GTEST_SKIP() << "espeak-ng is not installed (test.sh installs it): nothing to say";
        if (access(TALVORA_APP_PATH, X_OK) != 0) GTEST_SKIP() << "the application was not built";
        std::string whyNot;
        bool failed = false;
        desktop_ = KWinDesktop::start(whyNot, failed);
        if (!desktop_ && !failed) GTEST_SKIP() << whyNot;
        ASSERT_TRUE(desktop_) << whyNot;
        ASSERT_NO_FATAL_FAILURE(startTarget());
    }

    // The native Wayland text view, in front.
    void startTarget() {
        targetText_ = desktop_->folder() / "target.txt";
        auto environment = desktop_->environment();
        environment.push_back("GDK_BACKEND=wayland");
        std::string failure;
        target_ = SpawnedProgram::start(
            {"/usr/bin/python3",
             std::string(TALVORA_TEST_HELPERS_SOURCE_DIR) + "/talvora_test_text_view_gtk.py", "--output",
             targetText_.string()},
            environment, desktop_->folder() / "target.log", failure);
        ASSERT_TRUE(target_) << failure;
        ASSERT_TRUE(waitUntil(std::chrono::seconds(15), [&] { return std::filesystem::exists(targetText_); }))
            << "the GTK text view did not start on KWin:\n"
            << desktop_->logs();
    }

    std::string targetText() const {
        std::ifstream in(targetText_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The application, with a profile of its own kept across restarts: the dictation settings the other
    // end-to-end tests use, but no stored shortcuts, so the first launch picks them for this desktop.
    void launch() {
        app_.reset();
        const auto home = profile_.path() / "home";
        const auto config = home / ".config", data = home / ".local/share", cache = home / ".cache";
        for (const auto& folder : {config, data, cache}) std::filesystem::create_directories(folder);
        dataDirectory_ = data / TALVORA_DISPLAY_NAME;
        if (!std::filesystem::exists(config / TALVORA_BUNDLE_ID / "defaults.json")) {
            SettingsStore defaults(config / TALVORA_BUNDLE_ID / "defaults.json");
            DictationHarness::setUpDictationDefaults(defaults);
            defaults.remove("hold_shortcut");
            defaults.flush();
        }
        std::vector<std::string> environment;
        for (auto& entry : desktop_->environment())
            if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_CONFIG_HOME=") &&
                !entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("XDG_CACHE_HOME=") &&
                !entry.starts_with("PULSE_SERVER="))
                environment.push_back(entry);
        if (const char* server = std::getenv("PULSE_SERVER"))
            environment.push_back(std::string("PULSE_SERVER=") + server);
        else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
            environment.push_back(std::string("PULSE_SERVER=unix:") + runtime + "/pulse/native");
        environment.push_back("HOME=" + home.string());
        environment.push_back("XDG_CONFIG_HOME=" + config.string());
        environment.push_back("XDG_DATA_HOME=" + data.string());
        environment.push_back("XDG_CACHE_HOME=" + cache.string());
        std::string failure;
        app_ = ApplicationProcess::start(TALVORA_APP_PATH, {"--report-main-thread-stalls"}, environment,
                                         desktop_->folder() / "app.log", failure);
        ASSERT_TRUE(app_) << failure;
        ASSERT_TRUE(app_->waitForLine("launch finished", std::chrono::seconds(60)))
            << "the application did not finish launching:\n"
            << app_->tail() << desktop_->logs();
        ASSERT_TRUE(app_->waitForLine("global shortcuts: through the desktop's shortcut service",
                                      std::chrono::seconds(1)))
            << app_->tail();
        // KWin keeps what the portal bound: our hold shortcut on the key asked for.
        ASSERT_TRUE(waitUntil(std::chrono::seconds(15),
                              [&] {
                                  return desktop_->globalShortcutsFile().find("hold=Ctrl+Alt+Space,") !=
                                         std::string::npos;
                              }))
            << "KWin bound no key to the hold shortcut:\n"
            << desktop_->globalShortcutsFile() << app_->tail() << desktop_->logs();
    }

    struct Dictation {
        std::string text;
        std::string failure;
        double pressToRecording = 0;
        double releaseToText = 0;
    };

    // Hold Control + Alt + Space, speak, let go.
    Dictation dictate() {
        Dictation result;
        const std::string before = targetText();
        result.text = before;
        const auto flag = dataDirectory_ / "is-recording";
        if (!desktop_->keys({"down", std::to_string(KEY_LEFTCTRL), "down", std::to_string(KEY_LEFTALT)})) {
            result.failure = "KWin did not take the modifier keys";
            return result;
        }
        const auto pressed = Clock::now();
        if (!desktop_->keys({"down", std::to_string(KEY_SPACE)})) {
            result.failure = "KWin did not take the key press";
            return result;
        }
        if (!waitUntil(
                std::chrono::seconds(15), [&] { return std::filesystem::exists(flag); },
                std::chrono::milliseconds(2))) {
            result.failure =
                "holding the shortcut did not start a recording:\n" + app_->tail() + desktop_->logs();
            desktop_->keys({"up", std::to_string(KEY_SPACE), "up", std::to_string(KEY_LEFTALT), "up",
                            std::to_string(KEY_LEFTCTRL)});
            return result;
        }
        result.pressToRecording = elapsedMilliseconds(Clock::now() - pressed);
        if (!waitUntil(std::chrono::seconds(10), [] {
                std::string output;
                return runProgram({"pactl", "list", "short", "source-outputs"}, &output) == 0 &&
                       !output.empty();
            })) {
            result.failure = "the microphone was not opened";
            return result;
        }
        if (runProgram({"paplay", "--device=speaker", spokenAudio()->file16k.string()}) != 0) {
            result.failure = "paplay could not speak";
            return result;
        }
        const auto released = Clock::now();
        if (!desktop_->keys({"up", std::to_string(KEY_SPACE), "up", std::to_string(KEY_LEFTALT), "up",
                             std::to_string(KEY_LEFTCTRL)})) {
            result.failure = "KWin did not take the key release";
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
        result.releaseToText = elapsedMilliseconds(Clock::now() - released);
        if (!arrived) {
            result.failure = "no text arrived in the Wayland text view:\n" + app_->tail() + desktop_->logs();
            return result;
        }
        // Settled: unchanged for a moment, and the recording over.
        std::string last = now;
        auto stableSince = Clock::now();
        waitUntil(std::chrono::seconds(5), [&] {
            const std::string current = targetText();
            if (current != last) {
                last = current;
                stableSince = Clock::now();
            }
            return Clock::now() - stableSince >= std::chrono::milliseconds(300) &&
                   !std::filesystem::exists(flag);
        });
        result.text = last;
        return result;
    }

    std::unique_ptr<KWinDesktop> desktop_;
    std::unique_ptr<SpawnedProgram> target_;
    std::filesystem::path targetText_;
    TempDir profile_;
    std::filesystem::path dataDirectory_;
    std::unique_ptr<ApplicationProcess> app_;
};

TEST_F(KWinDictationEndToEnd, TheHoldShortcutBoundThroughThePortalDictatesIntoANativeWaylandField) {
    ASSERT_NO_FATAL_FAILURE(launch());
    std::vector<double> pressToRecording, releaseToText;
    std::string last = targetText();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto dictation = dictate();
        ASSERT_TRUE(dictation.failure.empty()) << dictation.failure;
        EXPECT_GT(dictation.text.size(), last.size()) << "the text grows with each dictation";
        last = dictation.text;
        pressToRecording.push_back(dictation.pressToRecording);
        releaseToText.push_back(dictation.releaseToText);
    }
    std::printf("KWin: key press -> recording start: median %.0f ms; release -> text in the native field: "
                "median %.0f ms (5 dictations)\n",
                median(pressToRecording), median(releaseToText));
    RecordProperty("press_to_recording_ms", static_cast<int>(median(pressToRecording)));
    RecordProperty("release_to_text_ms", static_cast<int>(median(releaseToText)));

    // Started again, the application asks for its shortcuts anew and the desktop gives back the same key.
    ASSERT_NO_FATAL_FAILURE(launch());
    const auto again = dictate();
    ASSERT_TRUE(again.failure.empty()) << again.failure;
    EXPECT_GT(again.text.size(), last.size());
}

} // namespace
} // namespace talvora::testing
