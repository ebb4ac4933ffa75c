// The real application with its data folder on a small disk of its own that fills up. A dictation the
// history has no room for is still pasted, but the panel and the log say it was not saved, and the log
// never calls it saved. Launched on the full disk, the alert about the history names the full disk
// rather than another copy of the application, and the launch finishes behind it: everything it starts
// runs while the alert waits for the user.
#include "e2e/DictationHarness.h"
#include "e2e/PillFinishButton.h"
#include "e2e/UiDriver.h"
#include "support/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace talvora::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The application with its data folder on a small disk of its own (8 MiB); `whyNot` says why the machine
// cannot run it.
void startOnSmallDisk(std::unique_ptr<DictationHarness>& harness, std::optional<SmallFileSystem>& disk,
                      DictationHarness::Options options, std::string& whyNot) {
    options.prepareData = [&disk](const fs::path& data) { disk.emplace(data, 8u << 20); };
    harness = DictationHarness::start(whyNot, options);
    if (disk && disk->whyNot()) whyNot = *disk->whyNot();
}

TEST(FullDiskEndToEnd, RunsTheDiskCannotTakeAreToldAndTheLaunchGoesOnBehindTheAlert) {
    // Mounted by the test's main thread, which starts the application: both see the same small disk. It
    // goes before the harness removes its folders.
    std::unique_ptr<DictationHarness> harness;
    std::optional<SmallFileSystem> disk;
    std::string whyNot;
    startOnSmallDisk(harness, disk, {}, whyNot);
    if (!whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness);
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();

    std::string failure;
    ASSERT_TRUE(harness->dictate(failure)) << failure;
    ASSERT_EQ(harness->history().size(), 1u) << harness->app().tail();

    // The disk fills up: the next dictation still arrives, but is not kept, and says so. (Its recording
    // flag cannot be written either: the start is read from the log.)
    disk->fill();
    const size_t from = harness->app().lineCount();
    const std::string before = harness->targetText().value_or("");
    ASSERT_TRUE(harness->pressHoldKey(true));
    ASSERT_TRUE(harness->app().waitForLine("audioRecorder.startRecording() done", 15s, from))
        << harness->app().tail();
    ASSERT_TRUE(harness->speak());
    ASSERT_TRUE(harness->pressHoldKey(false));
    EXPECT_TRUE(harness->app().waitForLine("Not saved to history: the disk is full", 60s, from))
        << harness->app().tail();
    // Settings the full disk cannot take either are said in the same notice, not covered by it.
    const auto told = harness->app().linesContaining("told the user: ", from);
    ASSERT_FALSE(told.empty()) << harness->app().tail();
    EXPECT_NE(told.back().find("Not saved to history: the disk is full"), std::string::npos) << told.back();
    if (std::any_of(told.begin(), told.end(), [](const std::string& line) {
            return line.find("Settings not saved") != std::string::npos;
        })) {
        EXPECT_NE(told.back().find("Settings not saved"), std::string::npos) << told.back();
    }
    EXPECT_TRUE(waitUntil(10s, [&] { return harness->targetText().value_or(before) != before; }))
        << "the dictation was not pasted";
    harness->saveScreenshot("full-disk-run-not-saved", 600ms);
    EXPECT_EQ(harness->app().linesContaining("could not be stored in the run history", from).size(), 1u);
    EXPECT_EQ(harness->app().linesContaining("saved in the history", from), std::vector<std::string>{});
    EXPECT_EQ(harness->history().size(), 1u);

    // Launched again on the full disk, where a history has to be made anew.
    harness->killApplication();
    for (const char* file :
         {"PipelineHistory.sqlite", "PipelineHistory.sqlite-wal", "PipelineHistory.sqlite-shm"})
        fs::remove(harness->dataDirectory() / file);
    disk->fill();
    ASSERT_TRUE(harness->launchAgain(failure)) << failure;
    ASSERT_TRUE(harness->app().waitForLine("launch finished", 60s)) << harness->app().tail();
    UiDriver ui(harness->display(), harness->app().pid());
    if (!ui.available()) GTEST_SKIP() << "the alert cannot be read without AT-SPI";
    UiQuery cause;
    cause.nameContains = "is full. Free some space on it";
    const auto advice = ui.waitFor(cause, 20s);
    ASSERT_TRUE(advice) << "no alert names the full disk:\n" << ui.dump() << harness->app().tail();
    EXPECT_EQ(advice->name.find("another copy"), std::string::npos) << advice->name;
    // The launch finished (above) while the alert stands: it did not wait for the user's answer.
    harness->saveScreenshot("full-disk-history-alert");
    UiQuery ok;
    ok.role = "push button";
    ok.name = "OK";
    ok.inWindow = advice->windowObject;
    EXPECT_TRUE(ui.click(ok, 5s, failure)) << failure;
    EXPECT_TRUE(ui.waitUntilGone(cause, 10s));
    EXPECT_FALSE(harness->app().exited()) << harness->app().tail();
}

// With no overlay of its own (the status-area-only style), the notice that a run was not saved still shows
// in the pill's place while the user reads it, and is gone after some seconds.
TEST(FullDiskEndToEnd, InTheStatusAreaOnlyStyleTheNoticeShowsInThePillsPlace) {
    std::unique_ptr<DictationHarness> harness;
    std::optional<SmallFileSystem> disk;
    DictationHarness::Options options;
    options.settings = {{"overlay_style", std::string("menu_bar_only")}};
    std::string whyNot;
    startOnSmallDisk(harness, disk, options, whyNot);
    if (!whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness);
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    std::string failure;
    ASSERT_TRUE(harness->dictate(failure)) << failure;

    disk->fill();
    const size_t from = harness->app().lineCount();
    ASSERT_TRUE(harness->pressHoldKey(true));
    ASSERT_TRUE(harness->app().waitForLine("audioRecorder.startRecording() done", 15s, from))
        << harness->app().tail();
    ASSERT_TRUE(harness->speak());
    ASSERT_TRUE(harness->pressHoldKey(false));
    ASSERT_TRUE(harness->app().waitForLine("Not saved to history: the disk is full", 60s, from))
        << harness->app().tail();
    // The notice's window: a toast's capsule, one line high or more (nothing else shows in this style).
    const auto notice = [&]() -> std::optional<ProcessWindowOnScreen> {
        std::vector<ProcessWindowOnScreen> windows;
        processWindowsOnScreen(harness->display(), DefaultRootWindow(harness->display()),
                               harness->app().pid(), 0, windows);
        for (const auto& window : windows)
            if (window.width >= 200 && window.width <= 430 && window.height >= 28 &&
                window.height <= 28 + 5 * 15)
                return window;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil(10s, [&] { return notice().has_value(); })) << "no notice on screen\n"
                                                                      << harness->app().tail();
    harness->saveScreenshot("full-disk-notice-status-area-only");
    // It closes by itself, and not at once: a person has seconds to read it.
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitUntil(30s, [&] { return !notice().has_value(); })) << "the notice never closed";
    EXPECT_GE(std::chrono::steady_clock::now() - shown, 3s);
    EXPECT_FALSE(harness->app().exited()) << harness->app().tail();
}

} // namespace
} // namespace talvora::testing
