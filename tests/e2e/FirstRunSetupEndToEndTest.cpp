// A new user's first launch, worked with the pointer and keyboard of the test display: the setup window
// opens on its own, is walked to its end, and what the user chose there is what the application stored.

#include "e2e/DictationHarness.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

namespace talvora::testing {
namespace {

using std::chrono::seconds;

const std::string kSetupTitle = std::string("Set Up ") + TALVORA_DISPLAY_NAME;
const std::string kDashboardTitle = TALVORA_DISPLAY_NAME;

TEST(FirstRunSetupEndToEnd, AFreshProfileIsLedThroughSetupToTheDashboard) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    DictationHarness::Options options;
    options.freshProfile = true;
    options.target = TargetApplication::NoTarget;
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness);
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    ASSERT_TRUE(app.waitForLine("launch finished (setup shown)", seconds(5))) << app.tail();

    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";
    ASSERT_TRUE(ui.waitForWindow(kSetupTitle, seconds(20))) << "no setup window; on screen:\n" << ui.dump();
    harness->saveScreenshot("first-run-setup-welcome");

    std::string failure;
    ASSERT_TRUE(ui.click(button("Get Started"), seconds(10), failure)) << failure;
    EXPECT_TRUE(ui.waitUntilWindowGone(kSetupTitle, seconds(10))) << ui.dump();
    EXPECT_TRUE(ui.waitForWindow(kDashboardTitle, seconds(10))) << ui.dump();
    harness->saveScreenshot("first-run-setup-dashboard");

    bool stored = waitUntil(
        seconds(5),
        [&] {
            SettingsStore defaults(harness->defaultsFile());
            return defaults.boolValue("hasCompletedSetup") == true;
        },
        std::chrono::milliseconds(100));
    EXPECT_TRUE(stored) << readFile(harness->defaultsFile());
}

} // namespace
} // namespace talvora::testing
