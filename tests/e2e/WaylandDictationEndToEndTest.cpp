// Dictation in a Wayland session: the shortcut comes from the desktop portal, the text goes into a native
// Wayland text view through the portal's keyboard and the compositor's clipboard, the user's clipboard is
// given back, and the consent given once is remembered across a restart; a dictation started and stopped
// in the dashboard lands there too.

// Before the X11 headers, whose macros clash with its names.
#include "support/PrivateSessionBus.h"

#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"
#include "e2e/WaylandDictationHarness.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE(harness_->clipboardRestored(now)) << "the clipboard holds \"" << now.value_or("(nothing)") << "\"";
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

// Sway has no shortcut service to bind a key with, so the dashboard's buttons are the way in there. With
// the dashboard open beside the text view the user types in, Start and Stop Dictating, clicked in the
// dashboard (which takes the keyboard for the clicks), land in the text view: the keyboard goes back to
// it, and the dashboard stays where it is (one stepping aside would take the keyboard again when shown).
TEST_F(WaylandDictationEndToEnd, TheDashboardsStartAndStopDictatingLandInTheFieldTheUserTypedIn) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto& app = harness_->app();
    ScopedSessionBusAddress bus(harness_->desktop().busAddress());
    Display* x = XOpenDisplay(harness_->desktop().compositor().xDisplay().c_str());
    ASSERT_NE(x, nullptr) << "the compositor's X server";
    const std::unique_ptr<Display, int (*)(Display*)> closeDisplay(x, XCloseDisplay);
    UiDriver ui(x, app.pid());
    ASSERT_TRUE(ui.available()) << "the session's accessibility bus did not answer";
    ASSERT_EQ(harness_->launchAgain({}), 0);
    auto dashboard = ui.waitFor(dashboardSidebar(), std::chrono::seconds(15));
    ASSERT_TRUE(dashboard) << "the second launch did not open the dashboard; on screen:\n" << ui.dump();
    // The user goes back to the text view; the dashboard stays open beside it.
    ASSERT_TRUE(harness_->focusTarget());
    ASSERT_TRUE(harness_->targetActive()) << "the text view did not get the keyboard";

    // A click in the dashboard: sway gives it the keyboard (its headless seat has no pointer, so it is
    // asked to), and the X server takes the click to the button.
    const std::string bringDashboard = "[pid=" + std::to_string(app.pid()) + "] focus";
    auto clickIn = [&](const std::string& name) {
        if (!harness_->compositorCommand(bringDashboard) ||
            !ui.waitForActiveWindow(dashboard->windowObject, std::chrono::seconds(5)))
            return false;
        auto element = ui.waitFor(within(labelled(name), dashboard->windowObject), std::chrono::seconds(10));
        return element && ui.click(*element);
    };
    const std::string before = harness_->targetText();
    ASSERT_TRUE(clickIn("Start Dictating")) << ui.dump();
    ASSERT_TRUE(waitUntil(std::chrono::seconds(15), [&] { return harness_->recording(); }))
        << "the button started no dictation\n"
        << app.tail();
    ASSERT_TRUE(waitUntil(
        std::chrono::seconds(10), [] { return WaylandDictationHarness::microphoneOpen(); },
        std::chrono::milliseconds(20)));
    ASSERT_EQ(runProgram({"paplay", "--device=speaker", spokenAudio()->file16k.string()}), 0);
    ASSERT_TRUE(clickIn("Stop Dictating")) << ui.dump();
    ASSERT_TRUE(waitUntil(
        std::chrono::seconds(60), [&] { return harness_->targetText() != before; },
        std::chrono::milliseconds(10)))
        << "the dictation stopped in the dashboard never arrived in the text view (the run stored: "
        << harness_->lastRun() << ")\n"
        << app.tail();
    EXPECT_TRUE(harness_->targetActive()) << "the text view does not have the keyboard after the paste";
    EXPECT_TRUE(ui.find(dashboardSidebar())) << "the dashboard left the screen";
    const auto shown = ui.read(dashboard->windowObject);
    EXPECT_TRUE(shown && !shown->active) << "the dashboard has the keyboard again";
    EXPECT_FALSE(app.exited()) << app.tail();
}

} // namespace
} // namespace talvora::testing
