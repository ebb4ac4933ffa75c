// Two monitors side by side, the user working on the right-hand one with the pointer left on the other:
// the pill and the copy prompt show on the monitor of the window in front, not on the first monitor.
#include "e2e/DictationHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace talvora::testing {
namespace {

std::string describe(const std::vector<DictationHarness::ScreenArea>& areas) {
    std::ostringstream out;
    for (const auto& a : areas) out << " [" << a.x << "," << a.y << " " << a.width << "x" << a.height << "]";
    return areas.empty() ? " none" : out.str();
}

// Every window of the application on screen lies on the right-hand monitor (x from 1024 on).
bool allOnTheRight(const std::vector<DictationHarness::ScreenArea>& areas) {
    if (areas.empty()) return false;
    for (const auto& a : areas)
        if (a.centreX() < 1024 || a.x < 1024) return false;
    return true;
}

TEST(OverlaysOnTwoMonitors, ThePillAndTheCopyPromptShowOnTheMonitorOfTheWindowInFront) {
    DictationHarness::Options options;
    options.twoMonitors = true;
    // A page without a field: the text is offered in the copy prompt.
    options.target = TargetApplication::ChromiumPageWithoutField;
    TALVORA_START_HARNESS(harness, options);
    auto& app = harness->app();
    ASSERT_TRUE(harness->moveTarget(1200, 80)) << "the browser's window did not move to the right-hand monitor";
    ASSERT_TRUE(harness->activateTarget());
    // The pointer stays on the left-hand monitor: only the window in front names the right one.
    XTestFakeMotionEvent(harness->display(), 0, 300, 400, CurrentTime);
    XSync(harness->display(), x11::kFalse);

    // On a busy machine the accessibility bus may not answer the application in time: the field is then
    // unknown, the text is pasted (the page reads the clipboard all the same) and no prompt shows. The user
    // dictates again; the placement is checked each time.
    bool offered = false;
    for (int attempt = 0; attempt < 3 && !offered; ++attempt) {
        const size_t from = app.lineCount();
        std::string failure;
        ASSERT_TRUE(harness->startRecording(failure)) << failure;
        std::vector<DictationHarness::ScreenArea> areas;
        EXPECT_TRUE(waitUntil(
            std::chrono::seconds(5),
            [&] {
                areas = harness->applicationWindowAreas();
                return allOnTheRight(areas);
            },
            std::chrono::milliseconds(20)))
            << "the pill is not on the right-hand monitor; the application's windows:" << describe(areas);
        if (attempt == 0) harness->saveScreenshot("two-monitors-pill");
        ASSERT_TRUE(harness->speak());
        harness->pressHoldKey(false);
        bool unknown = false;
        ASSERT_TRUE(waitUntil(
            std::chrono::seconds(60),
            [&] {
                offered = !app.linesContaining("focused element not editable", from).empty();
                unknown = !app.linesContaining("focused element unknown", from).empty();
                return offered || unknown;
            },
            std::chrono::milliseconds(20)))
            << app.tail();
        if (!offered) {
            std::printf("the accessibility bus did not answer in time: the dictation was pasted; again\n");
            ASSERT_TRUE(waitUntil(std::chrono::seconds(20), [&] {
                return !app.linesContaining("paste keys posted", from).empty() &&
                       !std::filesystem::exists(harness->recordingFlag());
            })) << app.tail();
        }
    }
    ASSERT_TRUE(offered) << "three dictations without an answer from the accessibility bus\n" << app.tail();
    std::vector<DictationHarness::ScreenArea> areas;
    ASSERT_TRUE(harness->waitForApplicationWindow(std::chrono::seconds(5))) << "no copy prompt on screen";
    EXPECT_TRUE(waitUntil(
        std::chrono::seconds(5),
        [&] {
            areas = harness->applicationWindowAreas();
            return allOnTheRight(areas) &&
                   std::any_of(areas.begin(), areas.end(), [](const auto& a) { return a.height > 64; });
        },
        std::chrono::milliseconds(20)))
        << "the copy prompt is not on the right-hand monitor; the application's windows:" << describe(areas);
    harness->saveScreenshot("two-monitors-copy-prompt", std::chrono::milliseconds(400));
    EXPECT_FALSE(app.exited()) << app.tail();
}

} // namespace
} // namespace talvora::testing
