// Every control of every dashboard page pressed on the running application with the test display's
// pointer: the dashboard is opened from the status menu, each sidebar row is clicked in turn, and on its
// page every button, switch, check box, link and pop-up button is pressed (scrolled into view first), what
// it opens closed with Escape. The application keeps running, prints no QML warning, and the window keeps
// answering through it all.
#include "e2e/ControlsWalk.h"
#include "e2e/DictationHarness.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include <iostream>

namespace talvora::testing {
namespace {

using std::chrono::seconds;

// Controls the walk leaves alone, with the reason. Confirmations of destructive actions are never pressed
// either: every dialog a press opens is closed with Escape before the walk goes on.
const std::vector<SkippedControl> kSkipped{
    {"Settings", "opens the settings window, whose controls their own walk presses", "push button"},
    {"Re-run Setup", "opens the setup window, walked by the setup tests", "push button"},
    {"Quit", "ends the application"},
};

const std::vector<PageMode> kModes{{"Press the shortcut you want to use.", "Cancel recording"},
                                   {"Press Esc or Return to save.", "Cancel recording"}};

TEST(DashboardWalkEndToEnd, EveryControlOfEveryPageAnswersOnTheRunningApplication) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness);
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";

    std::string failure;
    const auto sidebar =
        openFromStatusMenu(*harness, ui, StatusMenuItem::Dashboard, dashboardSidebar(), failure);
    ASSERT_TRUE(sidebar) << failure;
    const AtSpiObject window = sidebar->windowObject;
    const auto rows = sidebarRows(ui, *sidebar);
    ASSERT_EQ(rows.size(), 6u) << "the sidebar does not list the six pages:\n" << ui.dump();

    std::string page;
    ControlsWalkOptions walkOptions;
    walkOptions.skipped = kSkipped;
    walkOptions.modes = kModes;
    walkOptions.landmark = within(dashboardSidebar(), window);
    walkOptions.returnToPage = [&] { return showSidebarPage(ui, window, page); };
    ControlsWalk walk(*harness, ui, walkOptions);

    for (const auto& row : rows) {
        page = row.name;
        SCOPED_TRACE("page \"" + page + "\"");
        ASSERT_TRUE(showSidebarPage(ui, window, page)) << "the page did not show; on screen:\n" << ui.dump();
        const auto report = walk.walkPage(window);
        std::cout << "[ " << page << " ] " << report.summary() << "\n";
        for (const auto& line : report.pressed) std::cout << "    pressed " << line << "\n";
        for (const auto& line : report.dismissed) std::cout << "    " << line << "\n";
        for (const auto& line : report.unchanged) std::cout << "    nothing changed on pressing " << line << "\n";
        for (const auto& line : report.skipped) std::cout << "    left alone: " << line << "\n";
        for (const auto& line : report.failures) ADD_FAILURE() << line;
        const auto notAnswering = walk.whyNotAnswering();
        ASSERT_FALSE(notAnswering) << *notAnswering;
    }
    EXPECT_TRUE(showSidebarPage(ui, window, rows.front().name)) << ui.dump();
    harness->saveScreenshot("dashboard-walk-end");

    // The two rows left alone above open the other windows.
    UiQuery settingsRow;
    settingsRow.role = "push button";
    settingsRow.name = "Settings";
    ASSERT_TRUE(ui.click(within(settingsRow, window), seconds(5), failure)) << failure;
    EXPECT_TRUE(ui.waitFor(settingsSidebar(), seconds(10))) << "the settings window did not open:\n" << ui.dump();
    // Closed again as a user does (the window manager's Alt+F4), which puts the dashboard in front.
    ui.pressChord({XK_Alt_L, XK_F4});
    EXPECT_TRUE(ui.waitUntilGone(settingsSidebar(), seconds(10))) << ui.dump();
    UiQuery setupRow;
    setupRow.role = "push button";
    setupRow.name = "Re-run Setup";
    ASSERT_TRUE(ui.click(within(setupRow, window), seconds(5), failure)) << failure;
    EXPECT_TRUE(ui.waitFor(setupWindow(), seconds(10))) << "the setup window did not open:\n" << ui.dump();
}

} // namespace
} // namespace talvora::testing
