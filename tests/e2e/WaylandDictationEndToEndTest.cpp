// Dictation in a Wayland session: the shortcut comes from the desktop portal, the text goes into a native
// Wayland text view through the portal's keyboard and the compositor's clipboard, the user's clipboard is
// given back, and the consent given once is remembered across a restart; a dictation started and stopped
// in the dashboard lands there too. Where the desktop offers no way to type, the copy prompt shows and
// stays, and says how to allow typing.

// Before the X11 headers, whose macros clash with its names.
#include "support/PrivateSessionBus.h"

#include "e2e/PillFinishButton.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"
#include "e2e/WaylandDictationHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace talvora::testing {
namespace {

class WaylandDictationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip, failure;
        harness_ = WaylandDictationHarness::start(skip, failure);
        if (!harness_ && failure.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(harness_) << failure;
    }
    void launch() {
        std::string failure;
        ASSERT_TRUE(harness_->launch(failure)) << failure;
    }
    std::string dictate() {
        auto dictation = harness_->dictate();
        EXPECT_TRUE(dictation.failure.empty()) << dictation.failure;
        return dictation.text;
    }

    std::unique_ptr<WaylandDictationHarness> harness_;
};

TEST_F(WaylandDictationEndToEnd, ThePortalsShortcutDictatesIntoANativeWaylandFieldAndTheClipboardComesBack) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto& desktop = harness_->desktop();

    const std::string first = dictate();
    EXPECT_FALSE(first.empty());
    std::optional<std::string> now;
    EXPECT_TRUE(harness_->clipboardRestored(now))
        << "the clipboard holds \"" << now.value_or("(nothing)") << "\"";
    auto state = desktop.portalState();
    EXPECT_EQ(state.value("consent_dialogs", -1), 1) << desktop.portalLog();
    EXPECT_FALSE(state.value("keys", nlohmann::json::array()).empty()) << "no key went through the portal";

    // The next dictation asks for nothing again.
    const std::string second = dictate();
    EXPECT_GT(second.size(), first.size());
    EXPECT_EQ(desktop.portalState().value("consent_dialogs", -1), 1) << desktop.portalLog();

    // Started again, the application comes back with the consent the desktop remembers for it.
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::string third = dictate();
    EXPECT_GT(third.size(), second.size());
    state = desktop.portalState();
    EXPECT_EQ(state.value("consent_dialogs", -1), 1) << desktop.portalLog();
    EXPECT_EQ(state.value("restored", -1), 1) << desktop.portalLog();
}

// Start and Stop Dictating, clicked in the dashboard (which takes the keyboard for the clicks), with the
// sentence spoken between them. A click in the dashboard: sway gives it the keyboard (its headless seat
// has no pointer, so it is asked to), and the X server takes the click to the button.
class WaylandDashboardDictation {
public:
    WaylandDashboardDictation(WaylandDictationHarness& harness, UiDriver& ui, const UiElement& dashboard)
        : harness_(harness), ui_(ui), dashboard_(dashboard) {}

    bool clickIn(const std::string& name) {
        const std::string bringDashboard = "[pid=" + std::to_string(harness_.app().pid()) + "] focus";
        if (!harness_.compositorCommand(bringDashboard) ||
            !ui_.waitForActiveWindow(dashboard_.windowObject, std::chrono::seconds(5)))
            return false;
        auto element = ui_.waitFor(within(labelled(name), dashboard_.windowObject), std::chrono::seconds(10));
        return element && ui_.click(*element);
    }
    void startSpeakAndStop() {
        auto& app = harness_.app();
        ASSERT_TRUE(clickIn("Start Dictating")) << ui_.dump();
        ASSERT_TRUE(waitUntil(std::chrono::seconds(15), [&] { return harness_.recording(); }))
            << "the button started no dictation\n"
            << app.tail();
        ASSERT_TRUE(waitUntil(
            std::chrono::seconds(10), [] { return WaylandDictationHarness::microphoneOpen(); },
            std::chrono::milliseconds(20)));
        ASSERT_EQ(runProgram({"paplay", "--device=speaker", spokenAudio()->file16k.string()}), 0);
        ASSERT_TRUE(clickIn("Stop Dictating")) << ui_.dump();
    }

private:
    WaylandDictationHarness& harness_;
    UiDriver& ui_;
    const UiElement& dashboard_;
};

// The dashboard opened by a second launch, left open beside the text view, which has the keyboard again.
struct OpenDashboard {
    std::unique_ptr<Display, int (*)(Display*)> x{nullptr, XCloseDisplay};
    std::optional<UiDriver> ui;
    std::optional<UiElement> dashboard;
};
void openDashboardBesideTheTextView(WaylandDictationHarness& harness, OpenDashboard& open) {
    open.x.reset(XOpenDisplay(harness.desktop().compositor().xDisplay().c_str()));
    ASSERT_TRUE(open.x) << "the compositor's X server";
    open.ui.emplace(open.x.get(), harness.app().pid());
    ASSERT_TRUE(open.ui->available()) << "the session's accessibility bus did not answer";
    ASSERT_EQ(harness.launchAgain({}), 0);
    open.dashboard = open.ui->waitFor(dashboardSidebar(), std::chrono::seconds(15));
    ASSERT_TRUE(open.dashboard) << "the second launch did not open the dashboard; on screen:\n"
                                << open.ui->dump();
    // The user goes back to the text view; the dashboard stays open beside it.
    ASSERT_TRUE(harness.focusTarget());
    ASSERT_TRUE(harness.targetActive()) << "the text view did not get the keyboard";
}

// Sway has no shortcut service to bind a key with, so the dashboard's buttons are the way in there. With
// the dashboard open beside the text view the user types in, Start and Stop Dictating, clicked in the
// dashboard (which takes the keyboard for the clicks), land in the text view: the keyboard goes back to
// it, and the dashboard stays where it is (one stepping aside would take the keyboard again when shown).
TEST_F(WaylandDictationEndToEnd, TheDashboardsStartAndStopDictatingLandInTheFieldTheUserTypedIn) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto& app = harness_->app();
    ScopedSessionBusAddress bus(harness_->desktop().busAddress());
    OpenDashboard open;
    ASSERT_NO_FATAL_FAILURE(openDashboardBesideTheTextView(*harness_, open));
    UiDriver& ui = *open.ui;
    const std::string before = harness_->targetText();
    ASSERT_NO_FATAL_FAILURE(WaylandDashboardDictation(*harness_, ui, *open.dashboard).startSpeakAndStop());
    ASSERT_TRUE(waitUntil(
        std::chrono::seconds(60), [&] { return harness_->targetText() != before; },
        std::chrono::milliseconds(10)))
        << "the dictation stopped in the dashboard never arrived in the text view (the run stored: "
        << harness_->lastRun() << ")\n"
        << app.tail();
    EXPECT_TRUE(harness_->targetActive()) << "the text view does not have the keyboard after the paste";
    EXPECT_TRUE(ui.waitFor(dashboardSidebar(), std::chrono::seconds(5))) << "the dashboard left the screen";
    const auto shown = ui.read(open.dashboard->windowObject);
    EXPECT_TRUE(shown && !shown->active) << "the dashboard has the keyboard again";
    EXPECT_FALSE(app.exited()) << app.tail();
}

// Sway as it is often set up: its portal has no remote desktop, and the user may not write /dev/uinput,
// so nothing can type into a native Wayland application. A dictation started and stopped in the dashboard
// is offered in the copy prompt, which is on screen, says that typing is not possible here and how to
// allow it; nothing reaches the text view.
class WaylandWithoutTypingEndToEnd : public WaylandDictationEndToEnd {
protected:
    void SetUp() override {
        if (access("/dev/uinput", W_OK) == 0)
            GTEST_SKIP() << "/dev/uinput is writable here: the application could type through it";
        std::string skip, failure;
        harness_ = WaylandDictationHarness::start(skip, failure, {.remoteDesktop = false});
        if (!harness_ && failure.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(harness_) << failure;
    }
};

// A dictation started and stopped in the dashboard, which cannot be typed: it is offered in a copy prompt
// on screen that says why and how to allow typing, and nothing reaches the text view.
void dictationIsOfferedWithHowToAllowTyping(WaylandDictationHarness& harness) {
    auto& app = harness.app();
    OpenDashboard open;
    ASSERT_NO_FATAL_FAILURE(openDashboardBesideTheTextView(harness, open));
    UiDriver& ui = *open.ui;
    const std::string before = harness.targetText();
    const std::size_t linesBefore = app.lineCount();
    ASSERT_NO_FATAL_FAILURE(WaylandDashboardDictation(harness, ui, *open.dashboard).startSpeakAndStop());
    ASSERT_TRUE(app.waitForLine("offering it for copying", std::chrono::seconds(60), linesBefore))
        << "the dictation was not offered for copying (the run stored: " << harness.lastRun() << ")\n"
        << app.tail();

    // The prompt, as the user sees it: its title read from the accessibility tree, in a window of ours
    // that the X server shows there.
    const auto title =
        ui.waitFor(labelled("Typing into other apps is not possible here"), std::chrono::seconds(10));
    ASSERT_TRUE(title) << "no copy prompt saying why on screen:\n" << ui.dump() << app.tail();
    EXPECT_TRUE(UiDriver::poll(std::chrono::seconds(5), [&] {
        std::vector<ProcessWindowOnScreen> windows;
        processWindowsOnScreen(open.x.get(), DefaultRootWindow(open.x.get()), app.pid(), 0, windows);
        return std::any_of(windows.begin(), windows.end(), [&](const ProcessWindowOnScreen& w) {
            return title->centreX() >= w.x && title->centreX() < w.x + w.width && title->centreY() >= w.y &&
                   title->centreY() < w.y + w.height;
        });
    })) << "the prompt's window is not shown on the X server";
    EXPECT_TRUE(ui.waitFor(button("Copy"), std::chrono::seconds(5))) << ui.dump();
    // How to allow typing on this desktop.
    UiQuery howTo;
    howTo.nameContains = "/dev/uinput";
    EXPECT_TRUE(ui.waitFor(howTo, std::chrono::seconds(2))) << ui.dump();
    EXPECT_EQ(harness.targetText(), before) << "text reached the text view without a way to type";
    EXPECT_FALSE(app.exited()) << app.tail();
}

// The first run of the login, and the application started again in the same login (whose runtime folder
// keeps that the desktop failed to ask): both know the desktop offers no way to type.
TEST_F(WaylandWithoutTypingEndToEnd, ADictationThatCannotBeTypedShowsTheCopyPromptSayingHowToAllowTyping) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ScopedSessionBusAddress bus(harness_->desktop().busAddress());
    {
        SCOPED_TRACE("the first run of the login");
        ASSERT_NO_FATAL_FAILURE(dictationIsOfferedWithHowToAllowTyping(*harness_));
    }
    ASSERT_NO_FATAL_FAILURE(launch());
    SCOPED_TRACE("started again in the same login");
    ASSERT_NO_FATAL_FAILURE(dictationIsOfferedWithHowToAllowTyping(*harness_));
}

} // namespace
} // namespace talvora::testing
