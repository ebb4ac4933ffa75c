// Dictation on GNOME as Debian ships it (gnome-shell 43, whose portal has no global shortcuts, no status
// icons, no access to the keyboard devices): starting the application again opens its dashboard; from
// there the user adds the dictation shortcut to GNOME's own keyboard settings; then that key, pressed on
// the seat, starts and stops a dictation whose text lands in a native Wayland GTK text view. The same
// holds for the toggle command run from a terminal. The first dictation asks GNOME's consent to type, in
// a dialog that must show in front. Also measures key → recording and key → text.

// Before the X11 headers, whose macros clash with its names.
#include "support/PrivateSessionBus.h"

#include "e2e/DictationHarness.h"
#include "e2e/FocusLayoutWindow.h"
#include "e2e/NativeNextDictation.h"
#include "e2e/PillFinishButton.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"
#include "support/ChromiumArguments.h"
#include "support/GnomeSession.h"
#include "support/TestPaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <thread>

namespace talvora::testing {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

const std::string kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const std::string kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
const std::vector<std::string> kDictationKey{"Control_L", "Alt_L", "space"};

class GnomeDictationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!soundServerAvailable()) GTEST_SKIP() << "needs the sound server of the test script";
        if (!spokenAudio()) GTEST_SKIP() << "espeak-ng is not installed (test.sh installs it)";
        if (access(TALVORA_APP_PATH, X_OK) != 0) GTEST_SKIP() << "the application was not built";
        std::string whyNot;
        bool failed = false;
        session_ = GnomeSession::start(whyNot, failed);
        if (!session_ && !failed) GTEST_SKIP() << whyNot;
        ASSERT_TRUE(session_) << whyNot;
    }
    void TearDown() override {
        app_.reset();
        target_.reset();
        if (x_) XCloseDisplay(x_);
        session_.reset();
    }

    std::vector<std::string> appEnvironment() const {
        auto environment = session_->environment();
        if (const char* server = std::getenv("PULSE_SERVER"))
            environment.push_back(std::string("PULSE_SERVER=") + server);
        else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
            environment.push_back(std::string("PULSE_SERVER=unix:") + runtime + "/pulse/native");
        environment.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        return environment;
    }

    // A GTK text view as a native Wayland client; `name` names its files in the session's folder.
    void startTextView(const std::string& name, std::unique_ptr<SpawnedProgram>& program,
                       std::filesystem::path& text, std::filesystem::path& active) {
        text = session_->folder() / (name + ".txt");
        active = session_->folder() / (name + "-active.txt");
        auto environment = session_->environment();
        environment.push_back("GDK_BACKEND=wayland");
        std::string failure;
        program = SpawnedProgram::start(
            {"/usr/bin/python3",
             std::string(TALVORA_TEST_HELPERS_SOURCE_DIR) + "/talvora_test_text_view_gtk.py", "--output",
             text.string(), "--active-output", active.string()},
            environment, session_->folder() / (name + ".log"), failure);
        ASSERT_TRUE(program) << failure;
        ASSERT_TRUE(waitUntil(seconds(20), [&] { return std::filesystem::exists(text); }))
            << "the GTK text view did not start on GNOME";
    }
    void startTarget() { startTextView("target", target_, targetText_, targetActive_); }
    static std::string fileText(const std::filesystem::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string targetText() const { return fileText(targetText_); }
    // Whether the text view has the keyboard, as GTK tells it (within a moment: the shell hands it over,
    // which on a loaded machine takes seconds).
    static bool viewActive(const std::filesystem::path& active, std::chrono::milliseconds within) {
        return waitUntil(within, [&] { return fileText(active) == "active"; });
    }
    bool targetActive(std::chrono::milliseconds within = seconds(10)) const {
        return viewActive(targetActive_, within);
    }
    // Back to the text view from the dashboard in front, through GNOME's window switcher; the dashboard
    // stays open behind it. A switch the busy shell missed is asked for again while the dashboard still has
    // the keyboard. Whether the view has it is what GTK tells, not the dashboard's accessibility tree, which
    // a loaded machine can leave unanswered for seconds.
    void switchBackFromTheDashboard(UiDriver& ui, const UiElement& dashboard) const {
        ASSERT_TRUE(session_->pressKeys({"Alt_L", "Tab"}));
        if (!targetActive() && ui.waitForActiveWindow(dashboard.windowObject, seconds(1))) {
            ASSERT_TRUE(session_->pressKeys({"Alt_L", "Tab"}));
        }
        ASSERT_TRUE(targetActive()) << "the text view did not get the keyboard back";
    }
    // Whether the text view has lost the keyboard, within a moment.
    bool targetInactive(std::chrono::milliseconds within = seconds(5)) const {
        return waitUntil(within, [&] { return fileText(targetActive_) != "active"; });
    }

    void startApplication() {
        const auto config = session_->home() / ".config";
        dataDirectory_ = session_->home() / ".local/share" / TALVORA_DISPLAY_NAME;
        {
            SettingsStore defaults(config / TALVORA_BUNDLE_ID / "defaults.json");
            DictationHarness::setUpDictationDefaults(defaults);
            defaults.flush();
        }
        std::string failure;
        app_ = ApplicationProcess::start(TALVORA_APP_PATH, {"--report-main-thread-stalls"}, appEnvironment(),
                                         session_->folder() / "app.log", failure);
        ASSERT_TRUE(app_) << failure;
        const auto unfinished = app_->waitForLaunch();
        ASSERT_FALSE(unfinished) << *unfinished;
    }

    // GNOME asks the user whether the application may type (its remote desktop dialog, shown when the
    // first dictation needs it, in front with the keyboard): the user allows the keyboard and shares.
    bool allowTyping(std::string& failure) {
        return answerTypingDialog({"--on", "Allow remote interaction", "Share"}, "ready", failure);
    }
    // The user presses Cancel in it.
    bool refuseTyping(std::string& failure) { return answerTypingDialog({"Cancel"}, "refused", failure); }

    // Presses `buttons` in GNOME's remote desktop dialog until the application hears the answer: a press
    // that reaches the dialog while it is still being shown does nothing, so it is pressed again.
    bool answerTypingDialog(const std::vector<std::string>& buttons, const std::string& answer,
                            std::string& failure) {
        const std::string helper =
            std::string(TALVORA_TEST_HELPERS_SOURCE_DIR) + "/talvora_test_atspi_press.py";
        std::vector<std::string> press{"/usr/bin/python3", helper, "--in-front"};
        press.insert(press.end(), buttons.begin(), buttons.end());
        const std::size_t from = app_->lineCount();
        int pressed = -1;
        const std::string heard = "remote desktop keyboard: ";
        const auto deadline = Clock::now() + seconds(60);
        std::optional<ApplicationProcess::Line> answered;
        while (!(answered = app_->waitForLine(heard, std::chrono::milliseconds(0), from)) &&
               Clock::now() < deadline) {
            if ((pressed = session_->run(press)) == 0)
                app_->waitForLine(heard, seconds(3), from);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        if (!answered) {
            if (pressed == 2) {
                failure = "GNOME's remote desktop dialog showed behind another window\n" + app_->tail();
                return false;
            }
            std::string tree;
            session_->run({"/usr/bin/python3", helper, "--dump"}, &tree);
            failure =
                "GNOME's remote desktop dialog was not answered; on screen:\n" + tree + "\n" + app_->tail();
            return false;
        }
        if (answered->text.find(heard + answer) == std::string::npos) {
            failure = "the application heard another answer: " + answered->text;
            return false;
        }
        return true;
    }

    // Start Dictating clicked in the dashboard (which comes in front for it), the sentence spoken, Stop
    // Dictating clicked: the text arrives in the text view.
    void dictateWithTheDashboardsButtons(UiDriver& ui, const UiElement& dashboard) {
        auto clickIn = [&](const std::string& name) {
            auto element = ui.waitFor(within(labelled(name), dashboard.windowObject), seconds(10));
            return element && ui.click(*element);
        };
        const std::string before = targetText();
        ASSERT_TRUE(clickIn("Start Dictating")) << ui.dump();
        ASSERT_TRUE(waitUntil(seconds(15), [&] { return recording(); }))
            << "the button started no dictation\n"
            << app_->tail();
        EXPECT_TRUE(targetInactive()) << "the click did not bring the dashboard in front";
        ASSERT_TRUE(waitUntil(
            seconds(10), [] { return microphoneOpen(); }, std::chrono::milliseconds(20)));
        ASSERT_EQ(runProgram({"paplay", "--device=speaker", spokenAudio()->file16k.string()}), 0);
        ASSERT_TRUE(clickIn("Stop Dictating")) << ui.dump();
        ASSERT_TRUE(waitUntil(
            seconds(60), [&] { return targetText() != before; }, std::chrono::milliseconds(10)))
            << "the dictation stopped in the dashboard never arrived in the text view\n"
            << app_->tail();
    }

    // Our windows as the user reaches them, through the session's accessibility bus and X server: null,
    // with the test failed, when either does not answer.
    struct SessionUi {
        ScopedSessionBusAddress bus;
        ScopedEnvironment xAuthority;
        std::optional<UiDriver> driver;
    };
    std::unique_ptr<SessionUi> sessionUi() {
        const std::string bus = "unix:path=" + (session_->folder() / "bus").string();
        std::unique_ptr<SessionUi> reached(
            new SessionUi{ScopedSessionBusAddress(bus),
                          ScopedEnvironment("XAUTHORITY", session_->xAuthority().string()), std::nullopt});
        x_ = XOpenDisplay(session_->xDisplay().c_str());
        if (!x_) {
            ADD_FAILURE() << "the session's X server " << session_->xDisplay() << " did not answer";
            return nullptr;
        }
        reached->driver.emplace(x_, app_->pid());
        if (!reached->driver->available()) {
            ADD_FAILURE() << "the session's accessibility bus did not answer";
            return nullptr;
        }
        return reached;
    }

    // Runs the application's program again in the session, as the desktop or a terminal does.
    int launchAgain(const std::vector<std::string>& arguments, std::string* output = nullptr) {
        std::vector<std::string> argv{TALVORA_APP_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto file = session_->folder() / "again.log";
        const pid_t pid = spawnProcess(argv, appEnvironment(), {.output = file});
        int status = 0;
        if (pid <= 0 || !waitUntil(seconds(20), [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            if (pid > 0) kill(pid, SIGKILL);
            return -1;
        }
        if (output) {
            std::ifstream in(file);
            *output = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The keys the seat holds down, by name, as the session's X server has them. It has them while one of
    // its windows has the keyboard; with a native window in front it holds none.
    std::vector<std::string> heldKeys() const {
        char keys[32] = {};
        XQueryKeymap(x_, keys);
        std::vector<std::string> held;
        for (int code = 8; code < 256; ++code) {
            if (!(keys[code / 8] & (1 << (code % 8)))) continue;
            const char* name = XKeysymToString(XkbKeycodeToKeysym(x_, static_cast<KeyCode>(code), 0, 0));
            held.push_back(name ? name : "keycode " + std::to_string(code));
        }
        return held;
    }
    // Whether the window manager gives the keyboard to a window of our application.
    bool ourWindowActive() const {
        const Window active = netActiveWindow(x_);
        return active && windowProcessOf(x_, active) == static_cast<long>(app_->pid());
    }
    // Alt+F4 on our window in front, pressed as the user presses it: once the desktop gave that window the
    // keyboard (our window reads as active through the accessibility bus as soon as it is shown again, a
    // moment before that; an Alt+F4 pressed then goes to the window the user was in), and with no other
    // key down. The paste of a dictation holds its Control a moment after the text arrived (for the input
    // method), and an Alt+F4 pressed within that moment is Control+Alt+F4, which closes nothing. The X
    // server shows that Control only once the keyboard reached its window, which the window manager
    // names as active a moment earlier: a press that closed nothing is pressed again once the same window
    // is seen still in front with the keyboard, as the user would. Whether the window went is the
    // caller's to check.
    bool closeOurWindowInFront(std::string& failure) const {
        if (!waitUntil(seconds(10), [&] { return ourWindowActive(); })) {
            failure = "the desktop did not give our window the keyboard";
            return false;
        }
        const Window window = netActiveWindow(x_);
        for (int press = 0; press < 2; ++press) {
            std::vector<std::string> held;
            if (!waitUntil(seconds(5), [&] { return (held = heldKeys()).empty(); })) {
                failure = "keys stayed held on the seat:";
                for (const auto& key : held) failure += " " + key;
                return false;
            }
            if (press > 0) std::printf("Alt+F4 closed nothing: pressed again on our window still in front\n");
            if (!session_->pressKeys({"Alt_L", "F4"})) {
                failure = "Alt+F4 could not be pressed";
                return false;
            }
            if (waitUntil(seconds(3), [&] { return netActiveWindow(x_) != window; })) break;
        }
        return true;
    }

    // A picture of our window whose title holds `title` (the X server of a GNOME session draws no root
    // window of its own to take).
    void harnessScreenshot(const std::string& name, const std::string& title) const {
        std::string tree;
        if (runProgram({"xwininfo", "-display", session_->xDisplay(), "-root", "-tree"}, &tree) != 0) return;
        std::istringstream lines(tree);
        for (std::string line; std::getline(lines, line);) {
            const auto id = line.find("0x");
            if (id == std::string::npos || line.find(title) == std::string::npos) continue;
            runProgram({"import", "-display", session_->xDisplay(), "-window",
                        line.substr(id, line.find(' ', id) - id),
                        (DictationHarness::outputFolder() / (name + ".png")).string()});
            return;
        }
    }

    bool recording() const { return std::filesystem::exists(dataDirectory_ / "is-recording"); }

    static bool microphoneOpen() {
        std::string output;
        return runProgram({"pactl", "list", "short", "source-outputs"}, &output) == 0 && !output.empty();
    }

    // One dictation started and stopped by `toggle`: its times, or a failure.
    struct Times {
        double toRecording = 0;
        double stopToText = 0;
    };
    // `expectText`: the text view has the keyboard, so the text must arrive there; otherwise only the
    // recording's start and end are checked (the time then runs to the end of the recording).
    // `toggle` presses the key (or runs the command) and returns when that happened; `whileRecording` runs
    // once the recording started, before the speech.
    using Toggle = std::function<std::optional<Clock::time_point>()>;
    std::optional<Times> dictate(const Toggle& toggle, std::string& failure, bool expectText = true,
                                 const std::function<bool(std::string&)>& whileRecording = {}) {
        Times times;
        const std::string before = targetText();
        auto pressed = toggle();
        if (!pressed) {
            failure = "the key could not be pressed";
            return std::nullopt;
        }
        if (!waitUntil(
                seconds(15), [&] { return recording(); }, std::chrono::milliseconds(2))) {
            failure = "no recording started\n" + app_->tail();
            return std::nullopt;
        }
        times.toRecording = elapsedMilliseconds(Clock::now() - *pressed);
        if (!waitUntil(
                seconds(10), [] { return microphoneOpen(); }, std::chrono::milliseconds(20))) {
            failure = "the microphone was not opened";
            return std::nullopt;
        }
        if (whileRecording && !whileRecording(failure)) return std::nullopt;
        if (runProgram({"paplay", "--device=speaker", spokenAudio()->file16k.string()}) != 0) {
            failure = "paplay could not speak";
            return std::nullopt;
        }
        pressed = toggle();
        if (!pressed) {
            failure = "the key could not be pressed again";
            return std::nullopt;
        }
        if (!expectText) {
            if (!waitUntil(
                    seconds(30), [&] { return !recording(); }, std::chrono::milliseconds(2))) {
                failure = "the recording did not stop\n" + app_->tail();
                return std::nullopt;
            }
            times.stopToText = elapsedMilliseconds(Clock::now() - *pressed);
            return times;
        }
        if (!waitUntil(
                seconds(60), [&] { return targetText() != before; }, std::chrono::milliseconds(2))) {
            failure = "no text arrived in the GTK text view\n" + app_->tail();
            return std::nullopt;
        }
        times.stopToText = elapsedMilliseconds(Clock::now() - *pressed);
        waitUntil(seconds(20), [&] { return !recording(); });
        return times;
    }

    // Makes `layout` the desktop's one input source. The shell loads it; the keyboard map of its X server,
    // which follows it, shows when it did (`symbol`, one of its letters as the map names it; empty: not
    // waited for). That takes 0.1-0.3 s, on a loaded machine too. Where it is not there in 10 s, a further
    // look tells a slow switch from a lost one. The milliseconds it took, or nothing with the test failed.
    std::optional<long> switchLayout(const std::string& layout, const std::string& symbol) {
        const std::string sources = "[('xkb', '" + layout + "')]";
        if (session_->run({"gsettings", "set", "org.gnome.desktop.input-sources", "sources", sources}) != 0) {
            ADD_FAILURE() << "the input sources could not be set to " << sources;
            return std::nullopt;
        }
        std::string keymap;
        const auto switched = Clock::now();
        const auto keymapHasLayout = [&] {
            return symbol.empty() ||
                   (session_->run({"xkbcomp", "-xkb", session_->xDisplay(), "-"}, &keymap) == 0 &&
                    keymap.find(symbol) != std::string::npos);
        };
        const auto sinceSwitch = [&] {
            return static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - switched).count());
        };
        if (!waitUntil(seconds(10), keymapHasLayout)) {
            const bool late = waitUntil(seconds(20), keymapHasLayout);
            ADD_FAILURE() << "the layout was not in the X server's keyboard map within 10 s; "
                          << (late ? "it came after " + std::to_string(sinceSwitch()) + " ms"
                                   : std::string("nor 30 s after the switch"))
                          << "\n"
                          << keymap;
            return std::nullopt;
        }
        return sinceSwitch();
    }

    std::unique_ptr<GnomeSession> session_;
    std::unique_ptr<SpawnedProgram> target_;
    std::filesystem::path targetText_;
    std::filesystem::path targetActive_;
    std::filesystem::path dataDirectory_;
    std::unique_ptr<ApplicationProcess> app_;
    Display* x_ = nullptr;
    bool typingAllowed_ = false;
};

TEST_F(GnomeDictationEndToEnd, TheShortcutAddedToGnomesSettingsAndTheToggleCommandDictateIntoANativeField) {
    ASSERT_NO_FATAL_FAILURE(startTarget());
    ASSERT_NO_FATAL_FAILURE(startApplication());
    EXPECT_NE(app_->tail().find("global shortcuts"), std::string::npos);

    // Five dictations (start, speak, stop): `what` starts and stops each.
    auto fiveDictations = [&](const char* what, const Toggle& toggle, bool expectText) {
        std::vector<double> toRecording, toEnd;
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(std::string(what) + " dictation " + std::to_string(i + 1));
            std::string why;
            // The first dictation asks GNOME's consent.
            std::function<bool(std::string&)> consent;
            if (!typingAllowed_)
                consent = [&](std::string& failure) { return typingAllowed_ = allowTyping(failure); };
            auto times = dictate(toggle, why, expectText, consent);
            ASSERT_TRUE(times) << why;
            toRecording.push_back(times->toRecording);
            toEnd.push_back(times->stopToText);
        }
        std::printf("[ figure ] GNOME %s -> recording: median %.0f ms; second %s -> %s: median %.0f ms "
                    "(5 dictations)\n",
                    what, median(toRecording), what, expectText ? "text in the GTK field" : "recording ended",
                    median(toEnd));
    };
    // The command a terminal, a script or a launcher runs, with the text view in front.
    ASSERT_NO_FATAL_FAILURE(fiveDictations(
        "toggle command",
        [&]() -> std::optional<Clock::time_point> {
            const auto started = Clock::now();
            if (launchAgain({"--toggle-dictation"}) != 0) return std::nullopt;
            return started;
        },
        true));

    // No status icon here: starting the application again is the way to its windows.
    const auto reached = sessionUi();
    ASSERT_TRUE(reached);
    UiDriver& ui = *reached->driver;
    std::string output;
    ASSERT_EQ(launchAgain({}, &output), 0) << output;
    auto dashboard = ui.waitFor(dashboardSidebar(), seconds(15));
    ASSERT_TRUE(dashboard) << "the second launch did not open the dashboard; on screen:\n" << ui.dump();
    // A loaded desktop may not answer for the dashboard's content at first: waited for, not read once.
    EXPECT_TRUE(ui.waitFor(within(labelled("Start Dictating"), dashboard->windowObject), seconds(10)))
        << "no status area, yet no dictation offered:\n"
        << ui.dump();

    // Settings ▸ Shortcuts & Input offers GNOME's own shortcut; the user agrees.
    std::string failure;
    ASSERT_TRUE(ui.click(within(labelled("Settings"), dashboard->windowObject), seconds(10), failure))
        << failure;
    auto sidebar = ui.waitFor(settingsSidebar(), seconds(15));
    ASSERT_TRUE(sidebar) << ui.dump();
    ASSERT_TRUE(showSidebarPage(ui, sidebar->windowObject, "Shortcuts & Input")) << ui.dump();
    EXPECT_EQ(session_->setting(kListSchema, "custom-keybindings"), "@as []")
        << "written before the user agreed";
    // Nothing sees the keyboard yet: the page says so.
    const UiQuery notWorking = within(labelled("Shortcuts aren't working"), sidebar->windowObject);
    EXPECT_TRUE(ui.waitFor(notWorking, seconds(5))) << ui.dump();
    // The button sits under the note, further down the page.
    const UiQuery addButton = within(labelled("Add Keyboard Shortcut"), sidebar->windowObject);
    auto frame = ui.read(sidebar->windowObject);
    ASSERT_TRUE(frame);
    // Adding is safe to ask for again (the one entry is kept): a click a busy desktop missed is
    // repeated while the button still shows, until the desktop's list names the entry.
    std::string list;
    const auto listNamesOurs = [&] {
        list = session_->setting(kListSchema, "custom-keybindings");
        return list.find("custom0/") != std::string::npos;
    };
    bool added = false;
    for (int click = 0; click < 3 && !added; ++click) {
        auto button = ui.scrollTo(addButton, frame->x + frame->width * 2 / 3, frame->y + frame->height / 2);
        if (!button && click > 0) break; // gone: the first click was taken
        ASSERT_TRUE(button) << ui.dump();
        ASSERT_TRUE(ui.click(*button));
        added = waitUntil(seconds(8), listNamesOurs);
    }
    if (!added) added = waitUntil(seconds(10), listNamesOurs);
    ASSERT_TRUE(added) << list;
    EXPECT_EQ(list.find("custom1/"), std::string::npos) << "a repeated click added a second entry: " << list;
    const std::string path = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
    EXPECT_NE(session_->setting(kEntrySchema + ":" + path, "command").find("--toggle-dictation"),
              std::string::npos);
    EXPECT_EQ(session_->setting(kEntrySchema + ":" + path, "binding"), "'<Control><Alt>space'");
    UiQuery named;
    named.nameContains = "Press Ctrl+Alt+Space to start dictating";
    EXPECT_TRUE(ui.waitFor(named, seconds(5))) << ui.dump();
    // The desktop's key, read back, starts dictation: the warning goes.
    EXPECT_TRUE(UiDriver::poll(seconds(5), [&] { return !ui.find(notWorking); })) << ui.dump();
    harnessScreenshot("gnome-shortcut-added", "Shortcuts & Input");

    // Back to the text view: the windows close, GNOME gives the keyboard to the window below.
    for (const UiQuery& window : {settingsSidebar(), dashboardSidebar()}) {
        auto shown = ui.find(window);
        if (!shown) continue;
        ui.click(*shown); // the window takes the keyboard, then GNOME closes it
        ASSERT_TRUE(session_->pressKeys({"Alt_L", "F4"}));
        UiDriver::poll(seconds(5), [&] { return !ui.find(window); });
    }

    // The desktop's own key now starts and stops dictation. The text goes into the text view when it has
    // the keyboard again; where one of the application's windows kept it, the text goes to the clipboard
    // (the application is in front), so only the recording is checked.
    // A tree that did not answer in time reads as empty, so one still there is given a moment to show.
    const bool ownWindowShown =
        UiDriver::poll(seconds(2), [&] { return ui.find(settingsSidebar()) || ui.find(dashboardSidebar()); });
    ASSERT_NO_FATAL_FAILURE(fiveDictations(
        "Ctrl+Alt+Space", [&] { return session_->pressKeysAt(kDictationKey); }, !ownWindowShown));
    EXPECT_FALSE(app_->exited()) << app_->tail();
}

// The dashboard open (starting the application again opens it) while the user types in the text view:
// the first dictation after the start asks GNOME's consent, for whose dialog the dashboard steps aside; it
// comes back without taking the keyboard, so the text lands in the field the user dictated into. Start
// and Stop Dictating, clicked in the dashboard (it comes in front for the clicks), land there too: the
// dashboard steps aside, the shell gives the keyboard back to the text view, and the dashboard comes back
// behind it. A dictation started by the toggle command ends with a click on the pill's finish button.
TEST_F(GnomeDictationEndToEnd,
       WithTheDashboardOpenTheKeyItsButtonsAndThePillsFinishButtonDictateIntoTheField) {
    ASSERT_NO_FATAL_FAILURE(startTarget());
    ASSERT_NO_FATAL_FAILURE(startApplication());
    const auto reached = sessionUi();
    ASSERT_TRUE(reached);
    UiDriver& ui = *reached->driver;
    std::string output;
    ASSERT_EQ(launchAgain({}, &output), 0) << output;
    auto dashboard = ui.waitFor(dashboardSidebar(), seconds(15));
    ASSERT_TRUE(dashboard) << "the second launch did not open the dashboard; on screen:\n" << ui.dump();
    ASSERT_TRUE(ui.waitForActiveWindow(dashboard->windowObject, seconds(5))) << ui.dump();
    ASSERT_NO_FATAL_FAILURE(switchBackFromTheDashboard(ui, *dashboard));

    std::string why;
    const auto times = dictate(
        [&]() -> std::optional<Clock::time_point> {
            const auto started = Clock::now();
            if (launchAgain({"--toggle-dictation"}) != 0) return std::nullopt;
            return started;
        },
        why, true, [&](std::string& failure) { return typingAllowed_ = allowTyping(failure); });
    ASSERT_TRUE(times) << why;
    EXPECT_TRUE(ui.waitFor(dashboardSidebar(), seconds(5))) << "the dashboard did not come back";
    EXPECT_TRUE(targetActive()) << "the dashboard took the keyboard when it came back";

    // Start and Stop Dictating in the dashboard.
    ASSERT_NO_FATAL_FAILURE(dictateWithTheDashboardsButtons(ui, *dashboard));
    EXPECT_TRUE(targetActive()) << "the text view does not have the keyboard after the paste";
    EXPECT_TRUE(ui.waitFor(dashboardSidebar(), seconds(5))) << "the dashboard did not come back";
    EXPECT_TRUE(targetActive()) << "the dashboard took the keyboard again when it came back";

    // Started by the toggle command, ended by the pill's finish button.
    const std::string stopped = targetText();
    ASSERT_EQ(launchAgain({"--toggle-dictation"}), 0);
    ASSERT_TRUE(waitUntil(seconds(15), [&] { return recording(); })) << app_->tail();
    ASSERT_TRUE(waitUntil(
        seconds(10), [] { return microphoneOpen(); }, std::chrono::milliseconds(20)));
    ASSERT_EQ(runProgram({"paplay", "--device=speaker", spokenAudio()->file16k.string()}), 0);
    const std::string failure = clickPillFinishButton(
        x_, app_->pid(),
        [&](int x, int y) {
            const bool moved = XTestFakeMotionEvent(x_, DefaultScreen(x_), x, y, CurrentTime);
            XSync(x_, x11::kFalse);
            return moved;
        },
        [&](int x, int y) { return ui.clickAt(x, y); });
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(waitUntil(seconds(5), [&] { return !recording(); }))
        << "the click on the finish button did not end the dictation\n"
        << app_->tail();
    EXPECT_TRUE(waitUntil(
        seconds(60), [&] { return targetText() != stopped; }, std::chrono::milliseconds(10)))
        << "the dictation ended on the pill never arrived in the text view\n"
        << app_->tail();
    EXPECT_TRUE(targetActive()) << "the click on the pill took the keyboard from the text view";
    EXPECT_FALSE(app_->exited()) << app_->tail();
}

// Cancel in GNOME's remote desktop dialog is remembered for the login: the application started again asks
// nothing, and each dictation the shell's field does not get is offered in the copy prompt, which says that
// typing into other apps was not allowed (not "Select a textbox first") and whose Allow asks GNOME again.
// Allowed then, the next dictation lands in the field.
TEST_F(GnomeDictationEndToEnd, ARefusedConsentIsSaidAfterARestartAndAllowInThePromptAsksAgain) {
    ASSERT_NO_FATAL_FAILURE(startTarget());
    ASSERT_NO_FATAL_FAILURE(startApplication());
    const Toggle toggle = [&]() -> std::optional<Clock::time_point> {
        const auto started = Clock::now();
        if (launchAgain({"--toggle-dictation"}) != 0) return std::nullopt;
        return started;
    };
    const char* refusedLine = "typing into other applications was not allowed";
    const std::string before = targetText();
    std::string why;
    ASSERT_TRUE(dictate(toggle, why, false, [&](std::string& failure) { return refuseTyping(failure); }))
        << why;
    ASSERT_TRUE(app_->waitForLine(refusedLine, seconds(60))) << app_->tail();

    // Started again in the same login: no dialog, and the refusal still named.
    app_.reset();
    ASSERT_NO_FATAL_FAILURE(startApplication());
    ASSERT_TRUE(targetActive()) << "the text view does not have the keyboard";
    ASSERT_TRUE(dictate(toggle, why, false)) << why;
    ASSERT_TRUE(app_->waitForLine(refusedLine, seconds(60))) << app_->tail();
    EXPECT_TRUE(app_->linesContaining("remote desktop keyboard: ").empty()) << "GNOME was asked again";
    EXPECT_EQ(targetText(), before) << "text reached the field without the consent";

    const auto reached = sessionUi();
    ASSERT_TRUE(reached);
    UiDriver& ui = *reached->driver;
    ASSERT_TRUE(ui.waitFor(labelled("Typing into other apps was not allowed"), seconds(10))) << ui.dump();
    EXPECT_FALSE(ui.find(labelled("Select a textbox first, then dictate"))) << ui.dump();
    auto allow = ui.waitFor(button("Allow"), seconds(5));
    ASSERT_TRUE(allow) << ui.dump();
    ASSERT_TRUE(ui.click(*allow));
    ASSERT_TRUE(allowTyping(why)) << why;

    // The field gets the keyboard back once the dialog is gone; the next dictation lands there.
    ASSERT_TRUE(targetActive(seconds(10))) << "the text view did not get the keyboard back";
    ASSERT_TRUE(dictate(toggle, why, true)) << why; // the text arrived in the GTK text view
    EXPECT_NE(targetText(), before);
    EXPECT_FALSE(app_->exited()) << app_->tail();
}

// Russian, then Hebrew, each the one input source of the desktop: neither types a Latin "v", but GNOME
// puts a US group beside such a layout, whose "v" key the paste chord is pressed on (by its key code: the
// compositor finds a symbol in the active group only). The text lands in the text view, logged as pasted.
TEST_F(GnomeDictationEndToEnd, InCyrillicAndHebrewLayoutsTheDictationLandsInANativeField) {
    ASSERT_NO_FATAL_FAILURE(startTarget());
    ASSERT_NO_FATAL_FAILURE(startApplication());
    const Toggle toggle = [&]() -> std::optional<Clock::time_point> {
        const auto started = Clock::now();
        if (launchAgain({"--toggle-dictation"}) != 0) return std::nullopt;
        return started;
    };
    const struct {
        std::string layout;
        std::string symbol; // one of its letters, as the keyboard map names it
    } layouts[] = {{"ru", "Cyrillic_em"}, {"il", "hebrew_"}};
    for (const auto& c : layouts) {
        SCOPED_TRACE(c.layout);
        const auto keymapMs = switchLayout(c.layout, c.symbol);
        if (!keymapMs) return;
        const std::string before = targetText();
        const size_t pastes = app_->linesContaining("paste keys posted").size();
        std::string why;
        std::function<bool(std::string&)> consent;
        if (!typingAllowed_)
            consent = [&](std::string& failure) { return typingAllowed_ = allowTyping(failure); };
        ASSERT_TRUE(dictate(toggle, why, true, consent)) << why; // the text arrived in the text view
        const std::string after = targetText();
        std::cout << c.layout << " (in the X server's keyboard map after " << *keymapMs << " ms): \"" << after
                  << "\"\n";
        ASSERT_TRUE(after.starts_with(before)) << after;
        EXPECT_GT(trimmed(after.substr(before.size())).size(), 3u) << after;
        EXPECT_EQ(app_->linesContaining("paste keys posted").size(), pastes + 1) << app_->tail();
    }
    EXPECT_FALSE(app_->exited()) << app_->tail();
}

// GNOME as Debian runs it, with IBus between the compositor and the applications (it takes key events in
// turn, asynchronously, while the compositor applies a modifier at once): every dictation lands whole, never
// as the paste chord's bare letter ("v", or "м" in Russian), in a native GTK 3 field, in GNOME Text Editor
// (GTK 4) and in Chromium, with a US layout and with Russian as the one input source. Each target in turn
// has the keyboard; the dictations are started and stopped by the toggle command, as a desktop key runs it.
TEST_F(GnomeDictationEndToEnd, WithTheInputMethodRunningEveryDictationLandsWholeInUsAndInRussianAlone) {
    // Ten dictations into each target, half of them in each layout (each takes seconds on a loaded
    // machine: the suite's time is kept in mind).
    constexpr int kRounds = 5;
    ASSERT_TRUE(session_->inputMethodProcess()) << "the session runs no IBus";
    ASSERT_NO_FATAL_FAILURE(startApplication());
    ScopedSessionBusAddress bus(std::string("unix:path=") + (session_->folder() / "bus").string());
    ScopedEnvironment xAuthority("XAUTHORITY", session_->xAuthority().string());
    x_ = XOpenDisplay(session_->xDisplay().c_str());
    ASSERT_NE(x_, nullptr) << "the session's X server " << session_->xDisplay();
    const Toggle toggle = [&]() -> std::optional<Clock::time_point> {
        const auto started = Clock::now();
        if (launchAgain({"--toggle-dictation"}) != 0) return std::nullopt;
        return started;
    };

    // The field that has the keyboard: its name and its text now.
    struct Field {
        std::string name;
        std::function<std::string()> text;
    };
    // `kRounds` dictations in each layout; the text of each must arrive whole after the text before it.
    const auto dictateInto = [&](const Field& field) {
        for (const auto& [layout, symbol] :
             std::vector<std::pair<std::string, std::string>>{{"us", ""}, {"ru", "Cyrillic_em"}}) {
            SCOPED_TRACE(field.name + " in " + layout);
            ASSERT_TRUE(switchLayout(layout, symbol));
            int landed = 0;
            std::string missed;
            const auto started = Clock::now();
            for (int round = 1; round <= kRounds; ++round) {
                const std::string before = field.text();
                std::string why;
                std::function<bool(std::string&)> consent;
                if (!typingAllowed_)
                    consent = [&](std::string& failure) { return typingAllowed_ = allowTyping(failure); };
                const auto finished = [&] {
                    return app_->linesContaining("paste keys posted").size() +
                           app_->linesContaining("offering it for copying").size();
                };
                const std::size_t finishedBefore = finished();
                ASSERT_TRUE(dictate(toggle, why, false, consent)) << why;
                // The dictation is over (pasted or offered) before the next one starts.
                EXPECT_TRUE(waitUntil(seconds(60), [&] { return finished() > finishedBefore; }))
                    << "the dictation never finished\n"
                    << app_->tail();
                std::string after = before;
                waitUntil(
                    seconds(15), [&] { return (after = field.text()) != before; },
                    std::chrono::milliseconds(20));
                // The rest of a paste that is still arriving. An empty read of a field that had text is
                // one the loaded accessibility bus did not answer, not the field's text.
                int reads = 0;
                for (std::string last; last != after || after.empty();) {
                    last = after;
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    const std::string now = field.text();
                    if (!now.empty() || before.empty()) after = now;
                    if (after.empty() && before.empty()) break;
                    if (++reads > 50) break; // a field that stays unreadable for 15 s
                }
                const std::string added =
                    after.starts_with(before) ? trimmed(after.substr(before.size())) : "";
                if (after.starts_with(before) && added.size() > 3) {
                    ++landed;
                } else {
                    missed += "  dictation " + std::to_string(round) + ": \"" + after.substr(0, 300) + "\"\n";
                }
            }
            std::printf("%s in %s: %d of %d landed whole, %.1f s per dictation\n", field.name.c_str(),
                        layout.c_str(), landed, kRounds,
                        elapsedMilliseconds(Clock::now() - started) / 1000.0 / kRounds);
            EXPECT_EQ(landed, kRounds) << "missed:\n" << missed << app_->tail();
        }
    };

    // A native GTK 3 text view.
    ASSERT_NO_FATAL_FAILURE(startTarget());
    ASSERT_TRUE(targetActive(seconds(15))) << "the GTK text view did not get the keyboard";
    ASSERT_NO_FATAL_FAILURE(dictateInto({"the GTK 3 text view", [&] { return targetText(); }}));
    target_.reset();

    // GNOME Text Editor.
    std::string failure;
    auto editor = NativeEditor::start(NativeEditorKind::GnomeTextEditor, session_->environment(),
                                      session_->folder(), x_, failure);
    ASSERT_TRUE(editor) << failure;
    ASSERT_TRUE(editor->active(seconds(15))) << "GNOME Text Editor did not get the keyboard";
    ASSERT_NO_FATAL_FAILURE(dictateInto({"GNOME Text Editor", [&] { return editor->text(); }}));
    editor.reset();

    // Chromium, as Debian starts it on GNOME (a client of the X server), its page a text area that puts
    // its text into the window's title.
    const std::string pageTitle = "Talvora Chromium page";
    const auto page = session_->folder() / "textarea.html";
    std::ofstream(page) << "<!doctype html><html><head><meta charset=\"utf-8\"><title>" << pageTitle
                        << "</title></head><body><textarea id=\"text\" rows=\"8\" cols=\"60\" autofocus>"
                           "</textarea><script>const area = document.getElementById('text');"
                           "area.addEventListener('input', () => {"
                           "  document.title = 'text:' + encodeURIComponent(area.value); });"
                           "window.addEventListener('focus', () => area.focus());"
                           "area.focus();</script></body></html>\n";
    auto chromium =
        SpawnedProgram::start(chromiumArguments("chromium", session_->folder() / "chromium", page),
                              session_->environment(), session_->folder() / "chromium.log", failure);
    ASSERT_TRUE(chromium) << failure;
    // The page's title, as its window's name on the accessibility bus (Chromium is a native Wayland
    // client here, which the X server does not know).
    UiDriver chromiumUi(x_, chromium->pid());
    const auto chromiumTitle = [&]() -> std::optional<std::string> {
        for (const auto& title : chromiumUi.windowTitles())
            if (title.starts_with(pageTitle) || title.starts_with("text:")) return title;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil(seconds(60), [&] { return chromiumTitle().has_value(); }))
        << "Chromium's page did not open\n"
        << readFile(session_->folder() / "chromium.log");
    // Chromium marks no window of its own active: the shell gives the new window the keyboard, and the
    // page its text area, within a moment.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_NO_FATAL_FAILURE(dictateInto({"Chromium", [&] {
                                             const std::string title = chromiumTitle().value_or("");
                                             if (!title.starts_with("text:")) return std::string();
                                             std::string text = uriDecoded(title.substr(5));
                                             // A browser may add its own name after the page's title.
                                             if (const auto end = text.rfind(" - Chromium");
                                                 end != std::string::npos)
                                                 text.erase(end);
                                             return text;
                                         }}));
    EXPECT_FALSE(app_->exited()) << app_->tail();
}

// Our dashboard had the keyboard and closed (Alt+F4); the user then types in another native Wayland
// application, which the X server does not know: the X server names no window with the keyboard, so none
// of ours has it, and the key dictation lands in that application at once. (Qt still calls the closed
// dashboard its focus window; that must not keep the keyboard "ours".)
TEST_F(GnomeDictationEndToEnd, AfterTheDashboardClosedAKeyDictationLandsInAnotherNativeApplication) {
    ASSERT_NO_FATAL_FAILURE(startTarget());
    ASSERT_NO_FATAL_FAILURE(startApplication());
    const auto reached = sessionUi();
    ASSERT_TRUE(reached);
    UiDriver& ui = *reached->driver;
    const Toggle toggle = [&]() -> std::optional<Clock::time_point> {
        const auto started = Clock::now();
        if (launchAgain({"--toggle-dictation"}) != 0) return std::nullopt;
        return started;
    };
    // The first dictation, into the text view, asks GNOME's consent.
    std::string why;
    ASSERT_TRUE(dictate(toggle, why, true, [&](std::string& failure) {
        return typingAllowed_ = allowTyping(failure);
    })) << why;
    waitUntil(seconds(20), [&] { return !recording(); });

    // The dashboard, shown by a second launch, in front with the keyboard; then closed.
    std::string output;
    ASSERT_EQ(launchAgain({}, &output), 0) << output;
    auto dashboard = ui.waitFor(dashboardSidebar(), seconds(15));
    ASSERT_TRUE(dashboard) << ui.dump();
    ASSERT_TRUE(ui.waitForActiveWindow(dashboard->windowObject, seconds(10))) << ui.dump();
    ASSERT_TRUE(closeOurWindowInFront(why)) << why << "\n" << app_->tail();
    ASSERT_TRUE(UiDriver::poll(seconds(10), [&] { return !ui.find(dashboardSidebar()); }))
        << "Alt+F4 did not close the dashboard\n"
        << ui.dump() << "\n"
        << app_->tail();

    // Another native text view, which the user goes to.
    std::unique_ptr<SpawnedProgram> second;
    std::filesystem::path secondText, secondActive;
    ASSERT_NO_FATAL_FAILURE(startTextView("second", second, secondText, secondActive));
    if (!viewActive(secondActive, seconds(3))) {
        ASSERT_TRUE(session_->pressKeys({"Alt_L", "Tab"}));
    }
    ASSERT_TRUE(viewActive(secondActive, seconds(5))) << "the second text view did not get the keyboard";
    const std::string firstBefore = targetText();
    const std::string secondBefore = fileText(secondText);
    const size_t from = app_->lineCount();
    ASSERT_TRUE(dictate(toggle, why, false)) << why;
    EXPECT_TRUE(waitUntil(
        seconds(30), [&] { return fileText(secondText) != secondBefore; }, std::chrono::milliseconds(10)))
        << "the dictation never arrived in the second native text view\n"
        << app_->tail();
    EXPECT_EQ(targetText(), firstBefore) << "the first text view got text it was not given";
    EXPECT_TRUE(viewActive(secondActive, seconds(3)));
    for (const char* kept : {"ours steps aside", "our own window kept the keyboard", "for the paste"})
        EXPECT_TRUE(app_->linesContaining(kept, from).empty()) << kept << "\n" << app_->tail();
    EXPECT_FALSE(app_->exited()) << app_->tail();
}

// GNOME Text Editor, a native GTK 4 client: GTK 4 marks only its window showing and nothing below it, yet
// its document has the caret. A dictation by the desktop's key lands there, not in the copy prompt.
TEST_F(GnomeDictationEndToEnd, AKeyDictationLandsInGnomeTextEditor) {
    ASSERT_NO_FATAL_FAILURE(startApplication());
    ScopedSessionBusAddress bus(std::string("unix:path=") + (session_->folder() / "bus").string());
    ScopedEnvironment xAuthority("XAUTHORITY", session_->xAuthority().string());
    x_ = XOpenDisplay(session_->xDisplay().c_str());
    ASSERT_NE(x_, nullptr) << "the session's X server " << session_->xDisplay();
    std::string failure;
    auto editor = NativeEditor::start(NativeEditorKind::GnomeTextEditor, session_->environment(),
                                      session_->folder(), x_, failure);
    ASSERT_TRUE(editor) << failure;
    ASSERT_TRUE(editor->active(seconds(15))) << "GNOME Text Editor did not get the keyboard";
    const std::string before = editor->text();
    const Toggle toggle = [&]() -> std::optional<Clock::time_point> {
        const auto started = Clock::now();
        if (launchAgain({"--toggle-dictation"}) != 0) return std::nullopt;
        return started;
    };
    // The first dictation asks GNOME's consent to type.
    std::string why;
    ASSERT_TRUE(dictate(toggle, why, false, [&](std::string& failed) {
        return typingAllowed_ = allowTyping(failed);
    })) << why;
    const auto text = editor->changedFrom(before, seconds(30));
    ASSERT_TRUE(text) << "the dictation never arrived in GNOME Text Editor\n" << app_->tail();
    std::printf("GNOME Text Editor on GNOME shows: \"%s\"\n", text->c_str());
    EXPECT_FALSE(trimmed(*text).empty());
    EXPECT_TRUE(app_->linesContaining("focused element not editable").empty()) << app_->tail();
    EXPECT_TRUE(app_->linesContaining("offering the dictation for copying").empty()) << app_->tail();
    // GNOME's shell reads every new clipboard text itself: the editor's report of the text inserted is
    // what tells that the paste arrived, and lets the paste chord's Control go.
    EXPECT_TRUE(app_->waitForLine("paste taken by the application", seconds(10))) << app_->tail();
    EXPECT_FALSE(app_->exited()) << app_->tail();
}

// Qt windows where more than the field is marked focused, as native Wayland clients: a Qt Quick TextArea
// in a ScrollView, a TextField in a Page (their focus scopes have the active focus too), and a Qt Widgets
// editor whose container and status-bar button hand their focus on to the text view. A dictation by the
// desktop's key (the custom shortcut the user added in GNOME's settings, which runs the toggle command),
// pressed on the seat, lands in each field in turn and is stored; none is taken for a field that takes no
// text. The first asks GNOME's consent to type.
TEST_F(GnomeDictationEndToEnd, AKeyDictationLandsInEachQtFocusLayout) {
    // The shortcut as adding it in our settings leaves it, set before anything starts so that the media
    // keys have taken it by the first press.
    const std::string path = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"name", "'Dictation'"},
             {"command", std::string("'") + TALVORA_APP_PATH + " --toggle-dictation'"},
             {"binding", "'<Control><Alt>space'"}})
        ASSERT_EQ(session_->run({"gsettings", "set", kEntrySchema + ":" + path, key, value}), 0) << key;
    ASSERT_EQ(session_->run({"gsettings", "set", kListSchema, "custom-keybindings", "['" + path + "']"}), 0);
    ASSERT_NO_FATAL_FAILURE(startApplication());
    const Toggle toggle = [&] { return session_->pressKeysAt(kDictationKey); };
    size_t runs = storedRunTexts(dataDirectory_).size();
    for (TargetApplication kind : FocusLayoutWindow::kLayouts) {
        SCOPED_TRACE(targetName(kind));
        std::string failure;
        auto window = FocusLayoutWindow::start(kind, session_->environment(), session_->folder(), failure);
        ASSERT_TRUE(window) << failure;
        ASSERT_TRUE(window->active(seconds(15))) << targetName(kind) << " did not get the keyboard";
        const size_t linesBefore = app_->lineCount();
        std::string why;
        std::function<bool(std::string&)> consent;
        if (!typingAllowed_)
            consent = [&](std::string& failed) { return typingAllowed_ = allowTyping(failed); };
        ASSERT_TRUE(dictate(toggle, why, false, consent)) << why;
        const auto arrived = window->changedFrom("", seconds(30));
        ASSERT_TRUE(arrived) << "the dictation never arrived in " << targetName(kind) << "\n" << app_->tail();
        const std::string text = *arrived;
        std::printf("%s on GNOME shows: \"%s\"\n", targetName(kind), text.c_str());
        std::vector<std::string> stored;
        ASSERT_TRUE(waitUntil(seconds(10), [&] {
            return (stored = storedRunTexts(dataDirectory_)).size() > runs;
        })) << "the run is not in the history";
        runs = stored.size();
        EXPECT_EQ(trimmed(text), trimmed(stored.front()));
        // Read as an editable field through the accessibility tree, not pasted blindly as where there is
        // none.
        EXPECT_TRUE(app_->linesContaining("focused element unknown", linesBefore).empty()) << app_->tail();
        EXPECT_TRUE(app_->linesContaining("focused element not editable", linesBefore).empty())
            << app_->tail();
        EXPECT_TRUE(app_->linesContaining("offering the dictation for copying", linesBefore).empty())
            << app_->tail();
        EXPECT_TRUE(window->active()) << "another window was brought in front of the field";
        EXPECT_FALSE(window->exited());
        ASSERT_FALSE(app_->exited()) << app_->tail();
    }
}

// After each way into our windows and the desktop's dialog that GNOME shows (no tray here), the next
// dictation by the desktop's key (GNOME runs the toggle command for it) goes to the application the user
// clicked into then: the Qt 6 field on the session's X server. The native text view the way in was used
// over keeps the way in's own text and gets nothing more. The first dictation of each case, by the command
// into the text view, asks GNOME's consent to type in its dialog in front: that dialog is a way in of its
// own (the case that uses nothing else).
enum class GnomeWayIn { ConsentDialog, DashboardStartStopAndClose, PillFinishButton };

struct GnomeNextDictationCase {
    const char* name;
    GnomeWayIn way;
};

void PrintTo(const GnomeNextDictationCase& c, std::ostream* os) { *os << c.name; }

class GnomeNextDictationEndToEnd : public GnomeDictationEndToEnd,
                                   public ::testing::WithParamInterface<GnomeNextDictationCase> {
protected:
    void TearDown() override {
        field_.reset();
        GnomeDictationEndToEnd::TearDown();
    }
    bool fieldActive() const { return netActiveWindow(x_) == field_->window(); }
    std::string fieldText() {
        auto field = field_->field();
        return field ? field->text : std::string();
    }
    Toggle toggleCommand() {
        return [&]() -> std::optional<Clock::time_point> {
            const auto started = Clock::now();
            if (launchAgain({"--toggle-dictation"}) != 0) return std::nullopt;
            return started;
        };
    }
    void useTheWayIn(GnomeWayIn way, UiDriver& ui) {
        std::string why;
        switch (way) {
        case GnomeWayIn::ConsentDialog: break; // answered before every case
        case GnomeWayIn::DashboardStartStopAndClose: {
            std::string output;
            ASSERT_EQ(launchAgain({}, &output), 0) << output;
            auto dashboard = ui.waitFor(dashboardSidebar(), seconds(15));
            ASSERT_TRUE(dashboard) << "the second launch did not open the dashboard; on screen:\n"
                                   << ui.dump();
            ASSERT_TRUE(ui.waitForActiveWindow(dashboard->windowObject, seconds(5))) << ui.dump();
            ASSERT_NO_FATAL_FAILURE(switchBackFromTheDashboard(ui, *dashboard));
            ASSERT_NO_FATAL_FAILURE(dictateWithTheDashboardsButtons(ui, *dashboard));
            // The dashboard in front again (another start brings it), then closed.
            ASSERT_EQ(launchAgain({}, &output), 0) << output;
            ASSERT_TRUE(ui.waitForActiveWindow(dashboard->windowObject, seconds(10))) << ui.dump();
            ASSERT_TRUE(closeOurWindowInFront(why)) << why << "\n" << app_->tail();
            ASSERT_TRUE(UiDriver::poll(seconds(10), [&] { return !ui.find(dashboardSidebar()); }))
                << "Alt+F4 did not close the dashboard\n"
                << ui.dump() << "\n"
                << app_->tail();
            break;
        }
        case GnomeWayIn::PillFinishButton: {
            // Started by the command, ended on the pill.
            const std::string before = targetText();
            ASSERT_EQ(launchAgain({"--toggle-dictation"}), 0);
            ASSERT_TRUE(waitUntil(seconds(15), [&] { return recording(); })) << app_->tail();
            ASSERT_TRUE(waitUntil(
                seconds(10), [] { return microphoneOpen(); }, std::chrono::milliseconds(20)));
            ASSERT_EQ(runProgram({"paplay", "--device=speaker", spokenAudio()->file16k.string()}), 0);
            ASSERT_EQ(clickPillFinishButton(
                          x_, app_->pid(),
                          [&](int x, int y) {
                              const bool moved =
                                  XTestFakeMotionEvent(x_, DefaultScreen(x_), x, y, CurrentTime);
                              XSync(x_, x11::kFalse);
                              return moved;
                          },
                          [&](int x, int y) { return ui.clickAt(x, y); }),
                      "");
            ASSERT_TRUE(waitUntil(
                seconds(60), [&] { return targetText() != before; }, std::chrono::milliseconds(10)))
                << "the dictation ended on the pill never arrived in the text view\n"
                << app_->tail();
            break;
        }
        }
    }

    std::unique_ptr<TextFieldHelper> field_;
};

TEST_P(GnomeNextDictationEndToEnd, TheKeyDictationAfterTheWayInLandsInTheApplicationClickedInto) {
    ASSERT_NO_FATAL_FAILURE(startTarget());
    ASSERT_NO_FATAL_FAILURE(startApplication());
    ScopedSessionBusAddress bus(std::string("unix:path=") + (session_->folder() / "bus").string());
    ScopedEnvironment xAuthority("XAUTHORITY", session_->xAuthority().string());
    x_ = XOpenDisplay(session_->xDisplay().c_str());
    ASSERT_NE(x_, nullptr) << "the session's X server " << session_->xDisplay();
    UiDriver ui(x_, app_->pid());
    ASSERT_TRUE(ui.available()) << "the session's accessibility bus did not answer";
    // The first dictation, by the command into the text view, asks GNOME's consent in its dialog.
    std::string why;
    ASSERT_TRUE(dictate(toggleCommand(), why, true, [&](std::string& failure) {
        return typingAllowed_ = allowTyping(failure);
    })) << why;
    waitUntil(seconds(20), [&] { return !recording(); });
    std::string whyNot;
    field_ = TextFieldHelper::start({"--window-title", "Second application"}, whyNot, session_->xDisplay());
    ASSERT_TRUE(field_) << whyNot;
    // GNOME gives the new window the keyboard once it is mapped, which on a busy machine comes a while
    // after it is listed. Then back to the text view, through GNOME's window switcher.
    waitUntil(seconds(10), [&] { return fieldActive(); });
    if (!targetActive(std::chrono::milliseconds(500))) {
        ASSERT_TRUE(session_->pressKeys({"Alt_L", "Tab"}));
        ASSERT_TRUE(targetActive()) << "Alt+Tab did not bring the text view back";
    }

    ASSERT_NO_FATAL_FAILURE(useTheWayIn(GetParam().way, ui));
    waitUntil(seconds(20), [&] { return !recording(); });
    const std::string textViewText = targetText();
    EXPECT_EQ(fieldText(), "") << "the way in's text went to the Qt 6 field";

    // The user clicks into the field, then presses the desktop's key, speaks, presses it again.
    const auto centre = windowCentre(x_, field_->window());
    ASSERT_TRUE(centre);
    ASSERT_TRUE(ui.clickAt(centre->first, centre->second));
    ASSERT_TRUE(waitUntil(seconds(5), [&] { return fieldActive(); }))
        << "the click did not activate the field";
    ASSERT_TRUE(targetInactive()) << "the text view kept the keyboard after the click into the field";
    const size_t linesBefore = app_->lineCount();
    const std::string before = fieldText();
    ASSERT_TRUE(dictate(toggleCommand(), why, false)) << why;
    std::string text;
    EXPECT_TRUE(waitUntil(seconds(30), [&] { return (text = fieldText()) != before; }))
        << "the dictation never arrived in the Qt 6 field\n"
        << app_->tail();
    EXPECT_TRUE(fieldActive()) << "another window was brought in front of the Qt 6 field";
    EXPECT_EQ(targetText(), textViewText) << "the text view got text it was not given";
    EXPECT_TRUE(app_->linesContaining("for the paste", linesBefore).empty())
        << "a window was activated for a dictation into the window in front:\n"
        << app_->tail();
    std::printf("GNOME %s: the key dictation landed in the Qt 6 field (the GTK text view untouched)\n",
                GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(WaysIn, GnomeNextDictationEndToEnd,
                         ::testing::Values(GnomeNextDictationCase{"ConsentDialog", GnomeWayIn::ConsentDialog},
                                           GnomeNextDictationCase{"DashboardStartStopDictatingAndClose",
                                                                  GnomeWayIn::DashboardStartStopAndClose},
                                           GnomeNextDictationCase{"PillFinishButton",
                                                                  GnomeWayIn::PillFinishButton}),
                         [](const ::testing::TestParamInfo<GnomeNextDictationCase>& info) {
                             return std::string(info.param.name);
                         });

// The same with two native Wayland editors, A and B, in both orders: after each way in GNOME has (its
// consent dialog, the dashboard's buttons, Settings, a second launch's dashboard, the pill's ✓ and ✗), used
// over A, the key dictation into B lands in B, A keeps exactly what it had, and the next one into A lands
// in A. Native windows are the ones the X server does not name: which window of ours has the keyboard
// must not be guessed from what was seen before. All ways in run on one session for each order.
class GnomeNativeNextDictationEndToEnd : public GnomeDictationEndToEnd,
                                         public ::testing::WithParamInterface<NativeEditorOrder> {
protected:
    void TearDown() override {
        a_.reset();
        b_.reset();
        GnomeDictationEndToEnd::TearDown();
    }
    std::unique_ptr<NativeEditor> a_, b_;
};

TEST_P(GnomeNativeNextDictationEndToEnd, EachWayInLeavesTheNextKeyDictationToTheEditorClickedInto) {
    ASSERT_NO_FATAL_FAILURE(startApplication());
    ScopedSessionBusAddress bus(std::string("unix:path=") + (session_->folder() / "bus").string());
    ScopedEnvironment xAuthority("XAUTHORITY", session_->xAuthority().string());
    x_ = XOpenDisplay(session_->xDisplay().c_str());
    ASSERT_NE(x_, nullptr) << "the session's X server " << session_->xDisplay();
    UiDriver ui(x_, app_->pid());
    ASSERT_TRUE(ui.available()) << "the session's accessibility bus did not answer";
    std::string failure;
    // B first, then A, which comes in front over it.
    b_ = NativeEditor::start(GetParam().b, session_->environment(), session_->folder(), x_, failure);
    ASSERT_TRUE(b_) << failure;
    a_ = NativeEditor::start(GetParam().a, session_->environment(), session_->folder(), x_, failure);
    ASSERT_TRUE(a_) << failure;

    NativeDesktopHands hands;
    hands.desktop = "GNOME";
    hands.switchWindow = [&] { return session_->pressKeys({"Alt_L", "Tab"}); };
    hands.closeFrontWindow = [&] {
        std::string why;
        const bool pressed = closeOurWindowInFront(why);
        if (!pressed) ADD_FAILURE() << why << "\n" << app_->tail();
        return pressed;
    };
    hands.pointTo = [&](int x, int y) {
        const bool moved = XTestFakeMotionEvent(x_, DefaultScreen(x_), x, y, CurrentTime);
        XSync(x_, x11::kFalse);
        return moved;
    };
    hands.click = [&](int x, int y) { return ui.clickAt(x, y); };
    // GNOME's custom shortcut runs the toggle command.
    hands.startByKey = hands.stopByKey = [&] { return launchAgain({"--toggle-dictation"}) == 0; };
    hands.launchAgain = [&](const std::vector<std::string>& arguments) { return launchAgain(arguments); };
    hands.answerConsent = [&](std::string& why) { return typingAllowed_ = allowTyping(why); };
    NativeNextDictation next(hands, ui, *app_, x_, dataDirectory_ / "is-recording");

    // The consent dialog shows at the first dictation: that case comes first.
    for (NativeWayIn way : {NativeWayIn::ConsentDialog, NativeWayIn::DashboardStartStopAndClose,
                            NativeWayIn::SettingsOpenedAndClosed, NativeWayIn::SecondLaunchDashboardClosed,
                            NativeWayIn::PillFinishButton, NativeWayIn::PillCancelButton}) {
        next.run(way, *a_, *b_);
        if (way == NativeWayIn::ConsentDialog) {
            ASSERT_TRUE(typingAllowed_) << "GNOME's consent was not given";
        }
        ASSERT_FALSE(app_->exited()) << app_->tail();
    }
    // From gedit into Mousepad and at once to our dashboard (one order is enough: the switch is the same).
    if (GetParam().a == NativeEditorKind::Mousepad) next.run(NativeWayIn::SwitchThenDashboard, *a_, *b_);
}

INSTANTIATE_TEST_SUITE_P(
    Editors, GnomeNativeNextDictationEndToEnd,
    ::testing::Values(NativeEditorOrder{NativeEditorKind::Mousepad, NativeEditorKind::Gedit},
                      NativeEditorOrder{NativeEditorKind::Gedit, NativeEditorKind::Mousepad}),
    nativeEditorOrderName);

} // namespace
} // namespace talvora::testing
