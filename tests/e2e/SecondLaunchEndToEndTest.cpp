// Starting the application again while it runs, as a user does from the application grid, a terminal or a
// desktop shortcut: the running copy shows its open window again or, with none open, its dashboard; or it
// starts and stops a dictation. No second copy ever runs.

#include "e2e/DictationHarness.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"
#include "platform/InstanceChannel.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include "platform/linux/X11Headers.h"

#include <dirent.h>

namespace talvora::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The processes running the application's program.
int runningCopies() {
    int copies = 0;
    const std::filesystem::path program = std::filesystem::canonical(TALVORA_APP_PATH);
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code unreadable;
        auto exe = std::filesystem::read_symlink(it->path() / "exe", unreadable);
        if (!unreadable && exe == program) ++copies;
    }
    return copies;
}

TEST(SecondLaunchEndToEnd, StartingTheApplicationAgainShowsItsWindowOrOpensItsDashboard) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    TALVORA_START_HARNESS(harness, options);
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";

    // With its settings open, the running copy keeps them and shows them again.
    std::string failure;
    auto settings = openFromStatusMenu(*harness, ui, StatusMenuItem::Settings, settingsSidebar(), failure);
    ASSERT_TRUE(settings) << failure;
    std::string output;
    EXPECT_EQ(harness->launchAgain({}, &output), 0) << output;
    EXPECT_NE(output.find("already running"), std::string::npos) << output;
    EXPECT_TRUE(ui.waitForActiveWindow(settings->windowObject, seconds(5))) << ui.dump();
    EXPECT_TRUE(ui.waitFor(settingsSidebar(), seconds(5))) << "the settings window closed; on screen:\n"
                                                           << ui.dump();
    EXPECT_FALSE(app.exited()) << "the running copy quit\n" << app.tail();

    // With no window open (and no other way in, where the desktop has no tray), the dashboard opens.
    ASSERT_TRUE(ui.pressChord({XK_Alt_L, XK_F4})); // the window manager closes the active window
    ASSERT_TRUE(UiDriver::poll(seconds(10), [&] { return !ui.find(settingsSidebar()); })) << ui.dump();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(harness->launchAgain({}, &output), 0) << output;
    const auto handOver = std::chrono::steady_clock::now() - started;
    auto dashboard = ui.waitFor(dashboardSidebar(), seconds(10));
    EXPECT_TRUE(dashboard) << "the dashboard did not open; on screen:\n" << ui.dump();
    EXPECT_FALSE(app.exited()) << "the running copy quit\n" << app.tail();
    EXPECT_EQ(runningCopies(), 1);
    harness->saveScreenshot("second-launch-dashboard", milliseconds(300));
    std::printf("[ figure ] second launch to handed over: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(handOver).count()));
}

TEST(SecondLaunchEndToEnd, TheToggleCommandStartsAndStopsADictationInTheRunningCopy) {
    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    TALVORA_START_HARNESS(harness, options);
    auto& app = harness->app();

    std::string output;
    ASSERT_EQ(harness->launchAgain({std::string(kToggleDictationOption)}, &output), 0) << output;
    EXPECT_TRUE(waitUntil(seconds(10), [&] { return std::filesystem::exists(harness->recordingFlag()); }))
        << "no dictation started\n"
        << app.tail();
    // Something said: a dictation that heard nothing for a moment is a tap, which the history does not keep.
    ASSERT_TRUE(harness->speak());
    ASSERT_EQ(harness->launchAgain({std::string(kToggleDictationOption)}, &output), 0) << output;
    EXPECT_TRUE(waitUntil(seconds(20), [&] { return !std::filesystem::exists(harness->recordingFlag()); }))
        << "the dictation did not stop\n"
        << app.tail();
    EXPECT_FALSE(app.exited()) << app.tail();
    EXPECT_EQ(runningCopies(), 1);

    // The same request from a script that sends it and leaves without waiting for the answer
    // (dbus-send without --print-reply): taken like any other of this user's, once the first dictation
    // is done.
    ASSERT_TRUE(waitUntil(seconds(30), [&] { return !harness->history().empty(); })) << app.tail();
    const std::string name = TALVORA_BUNDLE_ID;
    std::string path = "/" + name;
    std::replace(path.begin(), path.end(), '.', '/');
    const std::vector<std::string> send{"dbus-send",
                                        "--session",
                                        "--type=method_call",
                                        "--dest=" + name,
                                        path,
                                        "com.talvora.Talvora.Instance.Open",
                                        "string:toggle-dictation"};
    ASSERT_EQ(runProgram(send), 0);
    EXPECT_TRUE(waitUntil(seconds(10), [&] { return std::filesystem::exists(harness->recordingFlag()); }))
        << "the request of a sender that did not wait was not taken\n"
        << app.tail();
    ASSERT_TRUE(harness->speak());
    ASSERT_EQ(runProgram(send), 0);
    EXPECT_TRUE(waitUntil(seconds(20), [&] { return harness->history().size() == 2; })) << app.tail();
    EXPECT_TRUE(app.linesContaining("refused").empty()) << app.tail();
}

} // namespace
} // namespace talvora::testing
