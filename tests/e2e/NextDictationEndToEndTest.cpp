// After each way into our interface, the next ordinary dictation by the key goes to the application the
// user is typing in then, not to the one that was in front when our menu or window was used. On an X11
// desktop with a window manager (openbox) and a tray: the first application (a GTK text view) is in front
// while the user works our tray menu, a window or an overlay of ours; then the user clicks into a second
// application (the Qt 5 editor or the Qt 6 field) and holds the key. The second one
// gets the text; the first keeps what it had (the text of a dictation the way in itself made there).
#include "e2e/DictationHarness.h"
#include "e2e/PillFinishButton.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace talvora::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

enum class WayIn {
    TrayMenuDismissed,
    TrayStartAndStop,
    TraySettingsOpenedAndClosed,
    TrayPasteAgain,
    SetupOpenedAndClosed,
    DashboardStartStopAndClose,
    PillFinishButton,
    PillCancelButton,
    CopyPrompt,
};

struct NextDictationCase {
    const char* name;
    WayIn way;
    TargetApplication first;  // in front while our interface is used
    TargetApplication second; // clicked into afterwards, and dictated into by the key
    bool trayHost = true;     // without a tray the dashboard offers Start and Stop Dictating
};

void PrintTo(const NextDictationCase& c, std::ostream* os) { *os << c.name; }

// The text of the application once it changed from `before` and settled; nothing when it did not change.
std::optional<std::string> changedText(DictationHarness& harness, TargetSlot slot,
                                       const std::string& before) {
    std::optional<std::string> now;
    if (!waitUntil(
            seconds(60),
            [&] {
                now = harness.targetText(slot);
                return now && *now != before;
            },
            milliseconds(50)))
        return std::nullopt;
    std::string last = *now;
    auto stableSince = std::chrono::steady_clock::now();
    waitUntil(seconds(5), [&] {
        const std::string current = harness.targetText(slot).value_or(last);
        if (current != last) {
            last = current;
            stableSince = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - stableSince >= milliseconds(300);
    });
    return last;
}

class NextDictationEndToEnd : public ::testing::TestWithParam<NextDictationCase> {
protected:
    // The status menu opened by a click on the icon; its command `downs` items from the top chosen
    // (1: Start or Stop Dictating, 2: Paste Again once there is a transcript).
    bool chooseFromTop(int downs) {
        auto icon = harness_->waitForStatusIcon(seconds(15));
        if (!icon) return false;
        ui_->clickAt(icon->first, icon->second);
        if (!harness_->waitForPopup(seconds(5))) return false;
        for (int i = 0; i < downs; ++i) ui_->tapKey(XK_Down);
        ui_->tapKey(XK_Return);
        return true;
    }
    bool popupGone() {
        return waitUntil(seconds(5), [&] { return !harness_->waitForPopup(milliseconds(0)); });
    }
    // Opened from the status menu, then closed by the window manager as the user's Alt+F4 does.
    void openAndClose(StatusMenuItem item, const UiQuery& shows) {
        std::string failure;
        ASSERT_TRUE(openFromStatusMenu(*harness_, *ui_, item, shows, failure)) << failure;
        ASSERT_TRUE(ui_->pressChord({XK_Alt_L, XK_F4}));
        ASSERT_TRUE(ui_->waitUntilGone(shows, seconds(10))) << "the window did not close\n" << ui_->dump();
    }
    bool pillButton(PillButton button) {
        const std::string failure = clickPillButton(
            harness_->display(), harness_->app().pid(),
            [&](int x, int y) {
                XTestFakeMotionEvent(harness_->display(), -1, x, y, CurrentTime);
                XSync(harness_->display(), x11::kFalse);
                return true;
            },
            [&](int x, int y) { return ui_->clickAt(x, y); }, button);
        EXPECT_EQ(failure, "");
        return failure.empty();
    }
    // A dictation started by the toggle command (as a desktop shortcut or a launcher runs it), spoken.
    void toggleAndSpeak() {
        std::string output;
        ASSERT_EQ(harness_->launchAgain({"--toggle-dictation"}, &output), 0) << output;
        ASSERT_TRUE(harness_->waitForRecording(seconds(15))) << harness_->app().tail();
        ASSERT_TRUE(harness_->speak());
    }

    // The way in's own dictation, pasted into the first application.
    void firstGetsText() {
        const auto pasted = changedText(*harness_, TargetSlot::First, firstBefore_);
        ASSERT_TRUE(pasted) << "the way in's own dictation never arrived in the first application\n"
                            << harness_->app().tail();
        firstBefore_ = *pasted;
    }

    // Uses our interface the case's way with the first application in front.
    void useTheWayIn(WayIn way) {
        auto& app = harness_->app();
        std::string failure;
        switch (way) {
        case WayIn::TrayMenuDismissed: {
            auto icon = harness_->waitForStatusIcon(seconds(15));
            ASSERT_TRUE(icon) << "the status icon did not show in the tray";
            ui_->clickAt(icon->first, icon->second);
            ASSERT_TRUE(harness_->waitForPopup(seconds(5))) << "the status menu did not open";
            ui_->tapKey(XK_Escape);
            ASSERT_TRUE(popupGone()) << "Escape did not close the status menu";
            break;
        }
        case WayIn::TrayStartAndStop:
            ASSERT_TRUE(chooseFromTop(1)) << "the status menu did not open";
            ASSERT_TRUE(harness_->waitForRecording(seconds(15))) << "Start Dictating started nothing\n"
                                                                 << app.tail();
            ASSERT_TRUE(harness_->speak());
            ASSERT_TRUE(chooseFromTop(1)) << "the status menu did not open while recording";
            ASSERT_NO_FATAL_FAILURE(firstGetsText());
            break;
        case WayIn::TraySettingsOpenedAndClosed:
            openAndClose(StatusMenuItem::Settings, settingsSidebar());
            break;
        case WayIn::SetupOpenedAndClosed: openAndClose(StatusMenuItem::RerunSetup, setupWindow()); break;
        case WayIn::TrayPasteAgain: {
            // Something to paste again: a dictation into the first application.
            const auto first = harness_->dictate(failure);
            ASSERT_TRUE(first) << failure;
            firstBefore_ = *first;
            ASSERT_TRUE(chooseFromTop(2)) << "the status menu did not open";
            ASSERT_NO_FATAL_FAILURE(firstGetsText());
            break;
        }
        case WayIn::DashboardStartStopAndClose: {
            std::string output;
            ASSERT_EQ(harness_->launchAgain({}, &output), 0) << output;
            auto dashboard = ui_->waitFor(dashboardSidebar(), seconds(15));
            ASSERT_TRUE(dashboard) << "the dashboard did not open; on screen:\n" << ui_->dump();
            ASSERT_TRUE(harness_->activateTarget());
            ASSERT_TRUE(ui_->click(within(labelled("Start Dictating"), dashboard->windowObject), seconds(10),
                                   failure))
                << failure << "\n"
                << ui_->dump();
            ASSERT_TRUE(harness_->waitForRecording(seconds(15))) << app.tail();
            ASSERT_TRUE(harness_->speak());
            ASSERT_TRUE(
                ui_->click(within(labelled("Stop Dictating"), dashboard->windowObject), seconds(10), failure))
                << failure << "\n"
                << ui_->dump();
            ASSERT_NO_FATAL_FAILURE(firstGetsText());
            // Then the user brings the dashboard, behind the first application now, in front (starting the
            // application again) and closes it.
            ASSERT_EQ(harness_->launchAgain({}, &output), 0) << output;
            ASSERT_TRUE(ui_->waitForActiveWindow(dashboard->windowObject, seconds(10))) << ui_->dump();
            ASSERT_TRUE(ui_->pressChord({XK_Alt_L, XK_F4}));
            ASSERT_TRUE(ui_->waitUntilGone(dashboardSidebar(), seconds(10))) << ui_->dump();
            break;
        }
        case WayIn::PillFinishButton:
            ASSERT_NO_FATAL_FAILURE(toggleAndSpeak());
            ASSERT_TRUE(pillButton(PillButton::Finish));
            ASSERT_NO_FATAL_FAILURE(firstGetsText());
            break;
        case WayIn::PillCancelButton:
            ASSERT_NO_FATAL_FAILURE(toggleAndSpeak());
            ASSERT_TRUE(pillButton(PillButton::Cancel));
            ASSERT_TRUE(
                waitUntil(seconds(10), [&] { return !std::filesystem::exists(harness_->recordingFlag()); }))
                << "the cancel button did not end the recording\n"
                << app.tail();
            break;
        case WayIn::CopyPrompt: {
            // A page with nothing editable: the text is offered for copying; the user clicks the prompt.
            ASSERT_TRUE(harness_->startRecording(failure)) << failure;
            ASSERT_TRUE(harness_->speak());
            harness_->pressHoldKey(false);
            ASSERT_TRUE(app.waitForLine("focused element not editable", seconds(60))) << app.tail();
            ASSERT_TRUE(harness_->waitForApplicationWindow(seconds(10))) << "no copy prompt on screen";
            std::vector<ProcessWindowOnScreen> windows;
            processWindowsOnScreen(harness_->display(), DefaultRootWindow(harness_->display()), app.pid(), 0,
                                   windows);
            ASSERT_FALSE(windows.empty()) << "no copy prompt on screen";
            // The largest window of ours on screen is the prompt; a click on its text.
            const auto largest = std::max_element(windows.begin(), windows.end(), [](auto& a, auto& b) {
                return a.width * a.height < b.width * b.height;
            });
            ASSERT_TRUE(ui_->clickAt(largest->x + largest->width / 2, largest->y + largest->height / 2));
            break;
        }
        }
    }

    std::unique_ptr<DictationHarness> harness_;
    std::unique_ptr<UiDriver> ui_;
    std::string firstBefore_;
};

TEST_P(NextDictationEndToEnd, TheKeyDictationAfterTheWayInLandsInTheApplicationInFront) {
    const NextDictationCase& c = GetParam();
    DictationHarness::Options options;
    options.target = c.first;
    options.secondTarget = c.second;
    options.trayHost = c.trayHost;
    std::string whyNot;
    harness_ = DictationHarness::start(whyNot, options);
    if (!harness_ && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness_);
    ASSERT_TRUE(harness_->launchFailure().empty()) << harness_->launchFailure();
    auto& app = harness_->app();
    ui_ = std::make_unique<UiDriver>(harness_->display(), app.pid());
    ASSERT_TRUE(harness_->targetIsActive(TargetSlot::First));
    firstBefore_ = harness_->targetText(TargetSlot::First).value_or("");
    const std::string secondBefore = harness_->targetText(TargetSlot::Second).value_or("");

    ASSERT_NO_FATAL_FAILURE(useTheWayIn(c.way));
    EXPECT_EQ(harness_->targetText(TargetSlot::Second).value_or(""), secondBefore);

    // The user clicks into the second application and dictates by the key.
    ASSERT_TRUE(harness_->activateTarget(TargetSlot::Second));
    const size_t linesBefore = app.lineCount();
    std::string failure;
    const auto text = harness_->dictate(failure, nullptr, TargetSlot::Second);
    ASSERT_TRUE(text) << "the dictation never arrived in " << targetName(c.second) << ": " << failure;
    EXPECT_NE(*text, secondBefore);
    EXPECT_TRUE(harness_->targetIsActive(TargetSlot::Second))
        << "another window was brought in front of " << targetName(c.second);
    EXPECT_EQ(harness_->targetText(TargetSlot::First), std::optional<std::string>(firstBefore_))
        << targetName(c.first) << " got text it was not given";
    EXPECT_TRUE(app.linesContaining("for the paste", linesBefore).empty())
        << "a window was activated for a dictation into the window in front:\n"
        << app.tail();
    std::printf("%s: the key dictation landed in %s (%s untouched)\n", c.name, targetName(c.second),
                targetName(c.first));
    RecordProperty("landed_in", targetName(c.second));
}

INSTANTIATE_TEST_SUITE_P(
    WaysIn, NextDictationEndToEnd,
    ::testing::Values(NextDictationCase{"TrayMenuOpenedAndDismissed", WayIn::TrayMenuDismissed,
                                        TargetApplication::GtkTextView, TargetApplication::FeatherPad},
                      NextDictationCase{"TrayStartAndStopDictating", WayIn::TrayStartAndStop,
                                        TargetApplication::GtkTextView, TargetApplication::FeatherPad},
                      NextDictationCase{"TraySettingsOpenedAndClosed", WayIn::TraySettingsOpenedAndClosed,
                                        TargetApplication::GtkTextView, TargetApplication::QtTextField},
                      NextDictationCase{"TrayPasteAgain", WayIn::TrayPasteAgain,
                                        TargetApplication::GtkTextView, TargetApplication::FeatherPad},
                      NextDictationCase{"SetupOpenedAndClosed", WayIn::SetupOpenedAndClosed,
                                        TargetApplication::GtkTextView, TargetApplication::QtTextField},
                      NextDictationCase{"DashboardStartStopDictatingAndClose",
                                        WayIn::DashboardStartStopAndClose, TargetApplication::GtkTextView,
                                        TargetApplication::FeatherPad, false},
                      NextDictationCase{"PillFinishButton", WayIn::PillFinishButton,
                                        TargetApplication::GtkTextView, TargetApplication::QtTextField},
                      NextDictationCase{"PillCancelButton", WayIn::PillCancelButton,
                                        TargetApplication::GtkTextView, TargetApplication::FeatherPad},
                      NextDictationCase{"CopyPrompt", WayIn::CopyPrompt,
                                        TargetApplication::ChromiumPageWithoutField,
                                        TargetApplication::FeatherPad}),
    [](const ::testing::TestParamInfo<NextDictationCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace talvora::testing
