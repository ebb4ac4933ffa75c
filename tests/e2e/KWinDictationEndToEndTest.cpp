// Dictation on KDE Plasma's Wayland desktop (KWin 5.27 with its portal): a first launch binds its hold
// shortcut through the desktop's shortcut service, KWin takes the key that was asked for, and holding it
// (keys played through KWin's own fake input, as a keyboard's) starts a dictation whose text arrives in a
// native Wayland GTK text view when it is let go. Started again, the application finds its key again.
// With the dashboard open, dictations by the key, from the dashboard's buttons and ended by the pill's
// finish button (clicked through KWin, as the user's mouse) land in the text view too.

// Before the X11 headers, whose macros clash with its names.
#include "support/PrivateSessionBus.h"

#include "e2e/FocusLayoutWindow.h"
#include "e2e/KWinDesktop.h"
#include "e2e/NativeNextDictation.h"
#include "e2e/PillFinishButton.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"
#include "support/TestPaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <linux/input-event-codes.h>
#include <sstream>

namespace talvora::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

class KWinDictationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startDesktop());
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(startTarget());
    }
    // The compositor with its session, or the test skipped where it cannot run here.
    void startDesktop() {
        if (!soundServerAvailable()) GTEST_SKIP() << "needs the sound server of the test script";
        if (!spokenAudio())
            GTEST_SKIP() << "espeak-ng is not installed (test.sh installs it): nothing to say";
        if (access(TALVORA_APP_PATH, X_OK) != 0) GTEST_SKIP() << "the application was not built";
        std::string whyNot;
        bool failed = false;
        desktop_ = KWinDesktop::start(whyNot, failed, layouts_);
        if (!desktop_ && !failed) GTEST_SKIP() << whyNot;
        ASSERT_TRUE(desktop_) << whyNot;
    }
    void TearDown() override {
        // Where the desktop stopped taking the test's keys and clicks, what KWin said of it tells why.
        if (HasFailure() && desktop_) {
            const std::string logs = desktop_->logs();
            constexpr size_t kTail = 40000;
            std::printf("the desktop's logs%s:\n%s\n", logs.size() > kTail ? " (their end)" : "",
                        logs.substr(logs.size() > kTail ? logs.size() - kTail : 0).c_str());
            // An X client holding the keyboard or the pointer would have them passed to it by KWin.
            if (x_) {
                auto said = [](int status) {
                    return status == GrabSuccess      ? "free"
                           : status == AlreadyGrabbed ? "held by another X client"
                           : status == GrabFrozen     ? "frozen by another X client's grab"
                                                      : "not asked (error)";
                };
                const Window root = DefaultRootWindow(x_);
                const int keyboard =
                    XGrabKeyboard(x_, root, x11::kFalse, GrabModeAsync, GrabModeAsync, CurrentTime);
                if (keyboard == GrabSuccess) XUngrabKeyboard(x_, CurrentTime);
                const int pointer = XGrabPointer(x_, root, x11::kFalse, ButtonPressMask, GrabModeAsync,
                                                 GrabModeAsync, x11::kNone, x11::kNone, CurrentTime);
                if (pointer == GrabSuccess) XUngrabPointer(x_, CurrentTime);
                XSync(x_, x11::kFalse);
                std::printf("on KWin's X server the keyboard is %s, the pointer %s\n", said(keyboard),
                            said(pointer));
            }
            std::fflush(stdout);
        }
        app_.reset();
        if (x_) XCloseDisplay(x_);
    }

    // The native Wayland text view, in front.
    void startTarget() {
        targetText_ = desktop_->folder() / "target.txt";
        targetActive_ = desktop_->folder() / "target-active.txt";
        auto environment = desktop_->environment();
        environment.push_back("GDK_BACKEND=wayland");
        std::string failure;
        target_ = SpawnedProgram::start(
            {"/usr/bin/python3",
             std::string(TALVORA_TEST_HELPERS_SOURCE_DIR) + "/talvora_test_text_view_gtk.py", "--output",
             targetText_.string(), "--active-output", targetActive_.string()},
            environment, desktop_->folder() / "target.log", failure);
        ASSERT_TRUE(target_) << failure;
        ASSERT_TRUE(waitUntil(std::chrono::seconds(15), [&] { return std::filesystem::exists(targetText_); }))
            << "the GTK text view did not start on KWin:\n"
            << desktop_->logs();
    }

    // The keys pressed in turn and let go in reverse, each held a moment as a user's finger holds it.
    bool tapKeys(std::vector<int> keys) const {
        std::vector<std::string> commands;
        for (int key : keys) commands.insert(commands.end(), {"down", std::to_string(key), "wait", "40"});
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            commands.insert(commands.end(), {"up", std::to_string(*it), "wait", "40"});
        return desktop_->keys(commands);
    }

    std::string targetText() const {
        std::ifstream in(targetText_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Whether the text view has the keyboard, as GTK tells it (within a moment: KWin hands it over).
    bool targetActive(std::chrono::milliseconds within = seconds(3)) const {
        return waitUntil(within, [&] {
            std::ifstream in(targetActive_);
            return std::string(std::istreambuf_iterator<char>(in), {}) == "active";
        });
    }
    bool recording() const { return std::filesystem::exists(dataDirectory_ / "is-recording"); }
    static bool microphoneOpen() {
        std::string output;
        return runProgram({"pactl", "list", "short", "source-outputs"}, &output) == 0 && !output.empty();
    }

    // The application's environment on the desktop, with its own profile.
    std::vector<std::string> appEnvironment() const {
        const auto home = profile_.path() / "home";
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
        environment.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
        environment.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
        environment.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
        // Its windows in the accessibility tree, where the tests find their buttons.
        environment.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        return environment;
    }

    // Runs the application's program again on the desktop, as its launcher or a terminal does; its exit
    // status (-1: not ended within 20 s).
    int launchAgain(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{TALVORA_APP_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const pid_t pid = spawnProcess(argv, appEnvironment(), {.output = desktop_->folder() / "again.log"});
        int status = 0;
        if (pid <= 0 || !waitUntil(seconds(20), [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            if (pid > 0) kill(pid, SIGKILL);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The text view's text once it changed from `before` and settled; nothing when it did not change.
    std::optional<std::string> arrivedText(const std::string& before) const {
        if (!waitUntil(
                seconds(60), [&] { return targetText() != before; }, std::chrono::milliseconds(10)))
            return std::nullopt;
        std::string last = targetText();
        auto stableSince = Clock::now();
        waitUntil(seconds(5), [&] {
            const std::string current = targetText();
            if (current != last) {
                last = current;
                stableSince = Clock::now();
            }
            return Clock::now() - stableSince >= std::chrono::milliseconds(300);
        });
        return last;
    }

    // Where the application's log goes: the test output folder, one file for each start of it in each test
    // (a failure's log is read there whole, beyond the lines printed).
    std::filesystem::path appLogFile() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("kwin-e2e-app-") + test->test_suite_name() + "." + test->name();
        if (++launches_ > 1) name += "-" + std::to_string(launches_);
        std::replace(name.begin(), name.end(), '/', '-');
        return DictationHarness::outputFolder() / (name + ".log");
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
        std::string failure;
        app_ = ApplicationProcess::start(TALVORA_APP_PATH, {"--report-main-thread-stalls"}, appEnvironment(),
                                         appLogFile(), failure);
        ASSERT_TRUE(app_) << failure;
        const auto unfinished = app_->waitForLaunch();
        ASSERT_FALSE(unfinished) << *unfinished << desktop_->logs();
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

    // Hold Control + Alt + Space, speak, let go; the text arrives where `text` reads (the text view unless
    // told).
    Dictation dictate(const std::function<std::string()>& text = {}) {
        const auto read = [&] { return text ? text() : targetText(); };
        Dictation result;
        const std::string before = read();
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
                now = read();
                return now != before;
            },
            std::chrono::milliseconds(2));
        result.releaseToText = elapsedMilliseconds(Clock::now() - released);
        if (!arrived) {
            result.failure = "no text arrived:\n" + app_->tail() + desktop_->logs();
            return result;
        }
        // Settled: unchanged for a moment, and the recording over.
        std::string last = now;
        auto stableSince = Clock::now();
        waitUntil(std::chrono::seconds(5), [&] {
            const std::string current = read();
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

    std::string layouts_; // the desktop's keyboard layouts ("ru,il"); empty: KWin's default
    std::unique_ptr<KWinDesktop> desktop_;
    std::unique_ptr<SpawnedProgram> target_;
    std::filesystem::path targetText_;
    std::filesystem::path targetActive_;
    TempDir profile_;
    std::filesystem::path dataDirectory_;
    std::unique_ptr<ApplicationProcess> app_;
    int launches_ = 0; // starts of the application in this test, for its log's name
    Display* x_ = nullptr;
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

// The dashboard open (a second start opens it) while the user types in the native text view. The first
// dictation after the start, by the key, lands in the field: where the desktop asks its consent to type,
// our windows step aside for its dialog and come back without the keyboard. Start and Stop Dictating,
// clicked in the dashboard (KWin brings it in front for the clicks), land there too: the dashboard steps
// aside, KWin gives the keyboard back to the text view, and the dashboard comes back behind it. A
// dictation started by the toggle command ends with a click on the pill's finish button, which shows when
// the pointer is over the pill.
TEST_F(KWinDictationEndToEnd,
       WithTheDashboardOpenTheKeyItsButtonsAndThePillsFinishButtonDictateIntoTheField) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ScopedSessionBusAddress bus(desktop_->busAddress());
    x_ = XOpenDisplay(desktop_->xDisplay().c_str());
    ASSERT_NE(x_, nullptr) << "KWin's X server " << desktop_->xDisplay();
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    UiDriver ui(x_, app_->pid());
    ASSERT_TRUE(ui.available()) << "the desktop's accessibility bus did not answer";

    ASSERT_EQ(launchAgain({}), 0);
    auto dashboard = ui.waitFor(dashboardSidebar(), seconds(15));
    ASSERT_TRUE(dashboard) << "the second start did not open the dashboard; on screen:\n" << ui.dump();
    // Back to the text view (KWin may have kept it in front): the dashboard stays open behind it.
    if (!targetActive(std::chrono::milliseconds(500))) {
        ASSERT_TRUE(tapKeys({KEY_LEFTALT, KEY_TAB}));
        ASSERT_TRUE(targetActive()) << "Alt+Tab did not bring the text view back";
    }

    // The first dictation after the start, by the key.
    const auto first = dictate();
    ASSERT_TRUE(first.failure.empty()) << first.failure;
    EXPECT_TRUE(ui.waitFor(dashboardSidebar(), seconds(5))) << "the dashboard did not come back";
    EXPECT_TRUE(targetActive()) << "the dashboard took the keyboard when it came back";

    // Start and Stop Dictating in the dashboard.
    auto clickIn = [&](const std::string& name) {
        auto element = ui.waitFor(within(labelled(name), dashboard->windowObject), seconds(10));
        return element && desktop_->click(element->centreX(), element->centreY());
    };
    ASSERT_TRUE(clickIn("Start Dictating")) << ui.dump();
    ASSERT_TRUE(waitUntil(seconds(15), [&] { return recording(); })) << "the button started no dictation\n"
                                                                     << app_->tail();
    EXPECT_TRUE(waitUntil(seconds(5), [&] { return !targetActive(std::chrono::milliseconds(0)); }))
        << "the click did not bring the dashboard in front";
    ASSERT_TRUE(waitUntil(
        seconds(10), [] { return microphoneOpen(); }, std::chrono::milliseconds(20)));
    ASSERT_EQ(runProgram({"paplay", "--device=speaker", spokenAudio()->file16k.string()}), 0);
    ASSERT_TRUE(clickIn("Stop Dictating")) << ui.dump();
    const auto stopped = arrivedText(first.text);
    ASSERT_TRUE(stopped) << "the dictation stopped in the dashboard never arrived in the text view\n"
                         << app_->tail() << desktop_->logs();
    EXPECT_GT(stopped->size(), first.text.size());
    EXPECT_TRUE(targetActive()) << "the text view does not have the keyboard after the paste";
    EXPECT_TRUE(ui.waitFor(dashboardSidebar(), seconds(5))) << "the dashboard did not come back";
    EXPECT_TRUE(targetActive()) << "the dashboard took the keyboard again when it came back";

    // Started by the toggle command, ended by the pill's finish button.
    ASSERT_EQ(launchAgain({"--toggle-dictation"}), 0);
    ASSERT_TRUE(waitUntil(seconds(15), [&] { return recording(); })) << app_->tail();
    ASSERT_TRUE(waitUntil(
        seconds(10), [] { return microphoneOpen(); }, std::chrono::milliseconds(20)));
    ASSERT_EQ(runProgram({"paplay", "--device=speaker", spokenAudio()->file16k.string()}), 0);
    const std::string failure = clickPillFinishButton(
        x_, app_->pid(), [&](int x, int y) { return desktop_->pointTo(x, y); },
        [&](int x, int y) { return desktop_->click(x, y); });
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(waitUntil(seconds(5), [&] { return !recording(); }))
        << "the click on the finish button did not end the dictation\n"
        << app_->tail();
    const auto finished = arrivedText(*stopped);
    ASSERT_TRUE(finished) << "the dictation ended on the pill never arrived in the text view\n"
                          << app_->tail();
    EXPECT_GT(finished->size(), stopped->size());
    EXPECT_TRUE(targetActive()) << "the click on the pill took the keyboard from the text view";
    EXPECT_FALSE(app_->exited()) << app_->tail();
}

// Layouts whose keys type no Latin "v" in any group: Russian, then Hebrew. Control with the key at the US
// "v" place would be Control+м there (the user's own Control+V types nothing either), so the paste goes as
// Shift+Insert, which GTK and Qt fields take as paste: the text lands in the text view, logged as pasted.
class KWinDictationInLayouts : public KWinDictationEndToEnd {
protected:
    KWinDictationInLayouts() { layouts_ = "ru,il"; }
};

TEST_F(KWinDictationInLayouts, WithoutAVInTheLayoutTheDictationIsPastedWithShiftInsert) {
    ASSERT_NO_FATAL_FAILURE(launch());
    for (unsigned layout : {0u, 1u}) {
        SCOPED_TRACE(layout == 0 ? "ru" : "il");
        ASSERT_TRUE(layout == 0 || desktop_->switchLayout(layout)) << desktop_->logs();
        ASSERT_EQ(desktop_->activeLayout(), std::optional<unsigned>(layout));
        const std::string before = targetText();
        const size_t pastes = app_->linesContaining("paste keys posted").size();
        const size_t byInsert = app_->linesContaining("pasting with Shift+Insert").size();
        const auto dictation = dictate();
        ASSERT_TRUE(dictation.failure.empty()) << dictation.failure;
        std::cout << (layout == 0 ? "ru" : "il") << ": \"" << dictation.text << "\"\n";
        ASSERT_TRUE(dictation.text.starts_with(before)) << dictation.text;
        EXPECT_GT(trimmed(dictation.text.substr(before.size())).size(), 3u) << dictation.text;
        EXPECT_EQ(app_->linesContaining("paste keys posted").size(), pastes + 1) << app_->tail();
        EXPECT_EQ(app_->linesContaining("pasting with Shift+Insert").size(), byInsert + 1) << app_->tail();
        EXPECT_TRUE(app_->linesContaining("offering it for copying").empty()) << app_->tail();
    }

    // Russian beside US: "v" is on its US key in the second group, and Control with that key pastes.
    ASSERT_TRUE(desktop_->setLayouts("ru,us"));
    ASSERT_TRUE(waitUntil(seconds(10), [&] {
        std::string layouts;
        return desktop_->run({"gdbus", "call", "--session", "--dest", "org.kde.keyboard", "--object-path",
                              "/Layouts", "--method", "org.kde.KeyboardLayouts.getLayoutsList"},
                             &layouts) == 0 &&
               layouts.find("'us'") != std::string::npos;
    }));
    ASSERT_EQ(desktop_->activeLayout(), std::optional<unsigned>(0));
    const std::string before = targetText();
    const size_t pastes = app_->linesContaining("paste keys posted").size();
    const auto dictation = dictate();
    ASSERT_TRUE(dictation.failure.empty()) << dictation.failure;
    std::cout << "ru,us: \"" << dictation.text << "\"\n";
    ASSERT_TRUE(dictation.text.starts_with(before)) << dictation.text;
    EXPECT_GT(trimmed(dictation.text.substr(before.size())).size(), 3u) << dictation.text;
    EXPECT_EQ(app_->linesContaining("paste keys posted").size(), pastes + 1) << app_->tail();
    EXPECT_FALSE(app_->exited()) << app_->tail();
}

// After each way into our windows or overlays that KWin shows (there is no tray here), the next dictation
// by the key goes to the application the user clicked into then: the Qt 6 field on KWin's X server. The
// native text view the way in was used over keeps what it had (the way in's own text, where it made one).
enum class KWinWayIn { DashboardStartStopAndClose, PillFinishButton, PillCancelButton };

struct KWinNextDictationCase {
    const char* name;
    KWinWayIn way;
};

void PrintTo(const KWinNextDictationCase& c, std::ostream* os) { *os << c.name; }

class KWinNextDictationEndToEnd : public KWinDictationEndToEnd,
                                  public ::testing::WithParamInterface<KWinNextDictationCase> {
protected:
    // The text view in front again, through KWin's window switcher where it is not. The switcher lists
    // the windows by when they last had the keyboard: one Tab with Alt held reaches the window before,
    // two the one before that. On a busy machine KWin may give a new window the keyboard late, after the
    // text view, which is then third: the user tabs on to it.
    // The view is in front when GTK says it has the keyboard and KWin no longer names the field's X window
    // active: while KWin still does, a dictation started then can find the field with the keyboard.
    void backToTheTextView() {
        const auto inTheTextView = [&] {
            return targetActive(std::chrono::milliseconds(0)) && !fieldActive();
        };
        if (waitUntil(seconds(2), inTheTextView)) return;
        for (int tabs : {1, 2, 2}) {
            ASSERT_TRUE(switchWindows(tabs));
            if (waitUntil(seconds(10), inTheTextView)) return;
        }
        FAIL() << "Alt+Tab did not bring the text view back (GTK says it "
               << (targetActive(std::chrono::milliseconds(0)) ? "has" : "does not have")
               << " the keyboard; KWin names the field " << (fieldActive() ? "" : "not ") << "active)";
    }
    // Alt held while Tab is tapped `tabs` times, each key held a moment.
    bool switchWindows(int tabs) const {
        const std::string alt = std::to_string(KEY_LEFTALT), tab = std::to_string(KEY_TAB);
        std::vector<std::string> commands{"down", alt, "wait", "40"};
        for (int i = 0; i < tabs; ++i)
            commands.insert(commands.end(), {"down", tab, "wait", "40", "up", tab, "wait", "40"});
        commands.insert(commands.end(), {"up", alt, "wait", "40"});
        return desktop_->keys(commands);
    }
    bool fieldActive() const { return netActiveWindow(x_) == field_->window(); }
    // Where a click went on KWin's X server: the point, our windows there and the top window under it.
    std::string whereClicked(const std::string& name, int x, int y) const {
        std::ostringstream out;
        out << "clicked \"" << name << "\" at " << x << "," << y << "; our windows on KWin's X server:";
        std::vector<ProcessWindowOnScreen> windows;
        processWindowsOnScreen(x_, DefaultRootWindow(x_), app_->pid(), 0, windows);
        for (const auto& w : windows) out << " " << w.width << "x" << w.height << "+" << w.x << "+" << w.y;
        int unusedX = 0, unusedY = 0;
        Window top = 0;
        XTranslateCoordinates(x_, DefaultRootWindow(x_), DefaultRootWindow(x_), x, y, &unusedX, &unusedY,
                              &top);
        out << "; the top X window there 0x" << std::hex << top << ", KWin's active X window 0x"
            << netActiveWindow(x_);
        return out.str();
    }
    std::string fieldText() {
        auto field = field_->field();
        return field ? field->text : std::string();
    }
    // The user clicks into the field's window, through KWin's pointer.
    void clickIntoTheField() {
        const auto centre = windowCentre(x_, field_->window());
        ASSERT_TRUE(centre);
        ASSERT_TRUE(desktop_->click(centre->first, centre->second));
        ASSERT_TRUE(waitUntil(seconds(5), [&] { return fieldActive(); }))
            << "the click did not activate the field";
        ASSERT_TRUE(waitUntil(seconds(5), [&] { return !targetActive(std::chrono::milliseconds(0)); }))
            << "the text view kept the keyboard after the click into the field";
    }
    void speakWhileRecording() {
        ASSERT_TRUE(waitUntil(seconds(15), [&] { return recording(); })) << app_->tail();
        ASSERT_TRUE(waitUntil(
            seconds(10), [] { return microphoneOpen(); }, std::chrono::milliseconds(20)));
        ASSERT_EQ(runProgram({"paplay", "--device=speaker", spokenAudio()->file16k.string()}), 0);
    }
    // Uses our interface the case's way over the text view; the text view's text afterwards.
    void useTheWayIn(KWinWayIn way, UiDriver& ui, std::string& textViewText) {
        // The user is in the text view (on a busy machine KWin may have handed the field the keyboard
        // after the switch back).
        ASSERT_NO_FATAL_FAILURE(backToTheTextView());
        const std::string before = targetText();
        bool pastes = true;
        switch (way) {
        case KWinWayIn::DashboardStartStopAndClose: {
            ASSERT_EQ(launchAgain({}), 0);
            auto dashboard = ui.waitFor(dashboardSidebar(), seconds(15));
            ASSERT_TRUE(dashboard) << "the second start did not open the dashboard; on screen:\n"
                                   << ui.dump();
            // KWin may keep the text view in front; where it hands the dashboard the keyboard, that may
            // come a moment after the dashboard shows.
            ui.waitForActiveWindow(dashboard->windowObject, seconds(5));
            ASSERT_NO_FATAL_FAILURE(backToTheTextView());
            std::string clicked;
            auto clickIn = [&](const std::string& name) {
                auto element = ui.waitFor(within(labelled(name), dashboard->windowObject), seconds(10));
                if (!element) return false;
                clicked = whereClicked(name, element->centreX(), element->centreY());
                return desktop_->click(element->centreX(), element->centreY());
            };
            ASSERT_TRUE(clickIn("Start Dictating")) << ui.dump();
            {
                SCOPED_TRACE(clicked);
                ASSERT_NO_FATAL_FAILURE(speakWhileRecording());
            }
            ASSERT_TRUE(clickIn("Stop Dictating")) << ui.dump();
            const auto stopped = arrivedText(before);
            ASSERT_TRUE(stopped) << "the dictation stopped in the dashboard never arrived in the text view\n"
                                 << app_->tail();
            // The dashboard in front again (another start brings it), then closed.
            ASSERT_EQ(launchAgain({}), 0);
            ASSERT_TRUE(ui.waitForActiveWindow(dashboard->windowObject, seconds(10))) << ui.dump();
            ASSERT_TRUE(tapKeys({KEY_LEFTALT, KEY_F4}));
            ASSERT_TRUE(ui.waitUntilGone(dashboardSidebar(), seconds(10))) << ui.dump();
            break;
        }
        case KWinWayIn::PillFinishButton:
        case KWinWayIn::PillCancelButton: {
            ASSERT_EQ(launchAgain({"--toggle-dictation"}), 0);
            ASSERT_NO_FATAL_FAILURE(speakWhileRecording());
            const bool finish = way == KWinWayIn::PillFinishButton;
            pastes = finish;
            ASSERT_EQ(clickPillButton(
                          x_, app_->pid(), [&](int x, int y) { return desktop_->pointTo(x, y); },
                          [&](int x, int y) { return desktop_->click(x, y); },
                          finish ? PillButton::Finish : PillButton::Cancel),
                      "");
            ASSERT_TRUE(waitUntil(seconds(10), [&] { return !recording(); }))
                << "the click on the pill did not end the dictation\n"
                << app_->tail();
            break;
        }
        }
        if (pastes) {
            const auto pasted = arrivedText(before);
            ASSERT_TRUE(pasted) << "the way in's own dictation never arrived in the text view (it "
                                << (targetActive(std::chrono::milliseconds(0)) ? "has" : "does not have")
                                << " the keyboard; the Qt 6 field holds \"" << fieldText() << "\")\n"
                                << app_->tail();
        }
        textViewText = targetText();
    }

    std::unique_ptr<TextFieldHelper> field_;
};

TEST_P(KWinNextDictationEndToEnd, TheKeyDictationAfterTheWayInLandsInTheApplicationClickedInto) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ScopedSessionBusAddress bus(desktop_->busAddress());
    x_ = XOpenDisplay(desktop_->xDisplay().c_str());
    ASSERT_NE(x_, nullptr) << "KWin's X server " << desktop_->xDisplay();
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    UiDriver ui(x_, app_->pid());
    ASSERT_TRUE(ui.available()) << "the desktop's accessibility bus did not answer";
    std::string whyNot;
    field_ = TextFieldHelper::start({"--window-title", "Second application"}, whyNot, desktop_->xDisplay());
    ASSERT_TRUE(field_) << whyNot;
    // KWin gives the new window the keyboard once it is mapped, which on a busy machine comes a while
    // after it is listed; the switch back waits for that.
    waitUntil(seconds(30), [&] { return fieldActive(); });
    ASSERT_NO_FATAL_FAILURE(backToTheTextView());

    std::string textViewText;
    ASSERT_NO_FATAL_FAILURE(useTheWayIn(GetParam().way, ui, textViewText));
    EXPECT_EQ(fieldText(), "");

    ASSERT_NO_FATAL_FAILURE(clickIntoTheField());
    const size_t linesBefore = app_->lineCount();
    const auto dictation = dictate([&] { return fieldText(); });
    ASSERT_TRUE(dictation.failure.empty())
        << "the dictation never arrived in the Qt 6 field: " << dictation.failure;
    EXPECT_NE(dictation.text, "");
    EXPECT_TRUE(fieldActive()) << "another window was brought in front of the Qt 6 field";
    EXPECT_EQ(targetText(), textViewText) << "the text view got text it was not given";
    EXPECT_TRUE(app_->linesContaining("for the paste", linesBefore).empty())
        << "a window was activated for a dictation into the window in front:\n"
        << app_->tail();
    std::printf("KWin %s: the key dictation landed in the Qt 6 field (the GTK text view untouched)\n",
                GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    WaysIn, KWinNextDictationEndToEnd,
    ::testing::Values(KWinNextDictationCase{"DashboardStartStopDictatingAndClose",
                                            KWinWayIn::DashboardStartStopAndClose},
                      KWinNextDictationCase{"PillFinishButton", KWinWayIn::PillFinishButton},
                      KWinNextDictationCase{"PillCancelButton", KWinWayIn::PillCancelButton}),
    [](const ::testing::TestParamInfo<KWinNextDictationCase>& info) { return std::string(info.param.name); });

// The same with two native Wayland editors, A and B, in both orders: after each way in KWin has (the
// dashboard's buttons, Settings, a second launch's dashboard, the pill's ✓ and ✗), used over A, the key
// dictation into B lands in B, A keeps exactly what it had, and the next one into A lands in A. All ways
// in run on one desktop for each order.
// KWrite (Qt 5's KTextEditor) as a native Wayland client: its containers and its document's tab hand
// their focus on to the view and are marked focused with it. A dictation by the held shortcut lands in
// the view, not in the copy prompt.
class KWinEditorDictationEndToEnd : public KWinDictationEndToEnd {
protected:
    // The desktop alone: the editor is the application typed in.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startDesktop()); }
    void TearDown() override {
        editor_.reset();
        KWinDictationEndToEnd::TearDown();
    }
    std::unique_ptr<NativeEditor> editor_;
};

TEST_F(KWinEditorDictationEndToEnd, AHeldShortcutDictationLandsInKWrite) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ScopedSessionBusAddress bus(desktop_->busAddress());
    x_ = XOpenDisplay(desktop_->xDisplay().c_str());
    ASSERT_NE(x_, nullptr) << "KWin's X server " << desktop_->xDisplay();
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::string failure;
    editor_ = NativeEditor::start(NativeEditorKind::KWrite, desktop_->environment(), desktop_->folder(), x_,
                                  failure);
    ASSERT_TRUE(editor_) << failure;
    ASSERT_TRUE(editor_->active(seconds(15))) << "KWrite did not get the keyboard";
    const auto dictation = dictate([&] { return editor_->text(); });
    ASSERT_TRUE(dictation.failure.empty()) << dictation.failure;
    std::printf("KWrite on KWin shows: \"%s\"\n", dictation.text.c_str());
    EXPECT_FALSE(trimmed(dictation.text).empty());
    EXPECT_TRUE(app_->linesContaining("focused element not editable").empty()) << app_->tail();
    EXPECT_TRUE(app_->linesContaining("offering the dictation for copying").empty()) << app_->tail();
    // KWin's clipboard cannot see the paste: the editor's report of the text inserted tells it arrived.
    EXPECT_TRUE(app_->waitForLine("paste taken by the application", seconds(10))) << app_->tail();
    EXPECT_FALSE(app_->exited()) << app_->tail();
}

// Qt windows where more than the field is marked focused, as native Wayland clients: a Qt Quick TextArea
// in a ScrollView, a TextField in a Page (their focus scopes have the active focus too), and a Qt Widgets
// editor whose container and status-bar button hand their focus on to the text view. A dictation by the
// held shortcut lands in each field in turn and is stored; none is taken for a field that takes no text.
class KWinFocusLayoutDictationEndToEnd : public KWinDictationEndToEnd {
protected:
    // The desktop alone: the layouts are the applications typed in.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startDesktop()); }
};

TEST_F(KWinFocusLayoutDictationEndToEnd, AHeldShortcutDictationLandsInEachQtFocusLayout) {
    ASSERT_NO_FATAL_FAILURE(launch());
    size_t runs = storedRunTexts(dataDirectory_).size();
    for (TargetApplication kind : FocusLayoutWindow::kLayouts) {
        SCOPED_TRACE(targetName(kind));
        std::string failure;
        auto window = FocusLayoutWindow::start(kind, desktop_->environment(), desktop_->folder(), failure);
        ASSERT_TRUE(window) << failure;
        ASSERT_TRUE(window->active(seconds(15))) << targetName(kind) << " did not get the keyboard";
        const size_t linesBefore = app_->lineCount();
        const auto dictation = dictate([&] { return window->text(); });
        ASSERT_TRUE(dictation.failure.empty()) << dictation.failure;
        std::printf("%s on KWin shows: \"%s\"\n", targetName(kind), dictation.text.c_str());
        EXPECT_FALSE(trimmed(dictation.text).empty());
        std::vector<std::string> stored;
        ASSERT_TRUE(waitUntil(seconds(10), [&] {
            return (stored = storedRunTexts(dataDirectory_)).size() > runs;
        })) << "the run is not in the history";
        runs = stored.size();
        EXPECT_EQ(trimmed(dictation.text), trimmed(stored.front()));
        // Read as an editable field through the accessibility tree, not pasted blindly as where there is
        // none.
        EXPECT_TRUE(app_->linesContaining("focused element unknown", linesBefore).empty()) << app_->tail();
        EXPECT_TRUE(app_->linesContaining("focused element not editable", linesBefore).empty())
            << app_->tail();
        EXPECT_TRUE(app_->linesContaining("offering the dictation for copying", linesBefore).empty())
            << app_->tail();
        EXPECT_FALSE(window->exited());
        ASSERT_FALSE(app_->exited()) << app_->tail();
    }
}

class KWinNativeNextDictationEndToEnd : public KWinDictationEndToEnd,
                                        public ::testing::WithParamInterface<NativeEditorOrder> {
protected:
    // The desktop alone: the editors are the applications typed in.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startDesktop()); }
    void TearDown() override {
        a_.reset();
        b_.reset();
        KWinDictationEndToEnd::TearDown();
    }
    std::unique_ptr<NativeEditor> a_, b_;
};

TEST_P(KWinNativeNextDictationEndToEnd, EachWayInLeavesTheNextKeyDictationToTheEditorClickedInto) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ScopedSessionBusAddress bus(desktop_->busAddress());
    x_ = XOpenDisplay(desktop_->xDisplay().c_str());
    ASSERT_NE(x_, nullptr) << "KWin's X server " << desktop_->xDisplay();
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    UiDriver ui(x_, app_->pid());
    ASSERT_TRUE(ui.available()) << "the desktop's accessibility bus did not answer";
    std::string failure;
    // B first, then A, which comes in front over it.
    b_ = NativeEditor::start(GetParam().b, desktop_->environment(), desktop_->folder(), x_, failure);
    ASSERT_TRUE(b_) << failure;
    a_ = NativeEditor::start(GetParam().a, desktop_->environment(), desktop_->folder(), x_, failure);
    ASSERT_TRUE(a_) << failure;

    NativeDesktopHands hands;
    hands.desktop = "KWin";
    hands.switchWindow = [&] { return tapKeys({KEY_LEFTALT, KEY_TAB}); };
    hands.closeFrontWindow = [&] { return tapKeys({KEY_LEFTALT, KEY_F4}); };
    hands.pointTo = [&](int x, int y) { return desktop_->pointTo(x, y); };
    hands.click = [&](int x, int y) { return desktop_->click(x, y); };
    // The hold shortcut: held while speaking.
    hands.startByKey = [&] {
        return desktop_->keys({"down", std::to_string(KEY_LEFTCTRL), "down", std::to_string(KEY_LEFTALT),
                               "down", std::to_string(KEY_SPACE)});
    };
    hands.stopByKey = [&] {
        return desktop_->keys({"up", std::to_string(KEY_SPACE), "up", std::to_string(KEY_LEFTALT), "up",
                               std::to_string(KEY_LEFTCTRL)});
    };
    hands.launchAgain = [&](const std::vector<std::string>& arguments) { return launchAgain(arguments); };
    NativeNextDictation next(hands, ui, *app_, x_, dataDirectory_ / "is-recording");

    for (NativeWayIn way : {NativeWayIn::DashboardStartStopAndClose, NativeWayIn::SettingsOpenedAndClosed,
                            NativeWayIn::SecondLaunchDashboardClosed, NativeWayIn::PillFinishButton,
                            NativeWayIn::PillCancelButton}) {
        next.run(way, *a_, *b_);
        ASSERT_FALSE(app_->exited()) << app_->tail();
    }
    // From gedit into Mousepad and at once to our dashboard (one order is enough: the switch is the same).
    if (GetParam().a == NativeEditorKind::Mousepad) next.run(NativeWayIn::SwitchThenDashboard, *a_, *b_);
}

INSTANTIATE_TEST_SUITE_P(
    Editors, KWinNativeNextDictationEndToEnd,
    ::testing::Values(NativeEditorOrder{NativeEditorKind::Mousepad, NativeEditorKind::Gedit},
                      NativeEditorOrder{NativeEditorKind::Gedit, NativeEditorKind::Mousepad}),
    nativeEditorOrderName);

} // namespace
} // namespace talvora::testing
