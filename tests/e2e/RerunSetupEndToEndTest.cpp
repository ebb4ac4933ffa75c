// Setup run again from the status menu of a running application, worked with the pointer and keyboard of
// the test display: on its shortcut step one recorder listens at a time, the shortcut in use is only a key
// to record there, a refused combination is explained under its row and not stored, and closing the window
// unfinished in the middle of a recording gives the shortcuts back.

#include "ShortcutCore/ShortcutKeyCode.h"

#include "e2e/DictationHarness.h"
#include "e2e/SetupWindow.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include "platform/linux/X11Headers.h"

namespace talvora::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const char* kRecordHint = "Press the shortcut you want to use.";

// Whether holding F5 (push to talk here) starts a dictation within the limit; let go either way.
bool holdingF5Dictates(DictationHarness& harness, milliseconds limit) {
    harness.pressHoldKey(true);
    const bool started = waitUntil(limit, [&] { return std::filesystem::exists(harness.recordingFlag()); });
    harness.pressHoldKey(false);
    if (started) waitUntil(seconds(20), [&] { return !std::filesystem::exists(harness.recordingFlag()); });
    return started;
}

// The title of the row a recorder hint belongs to: the row title nearest above it.
std::string rowOf(UiDriver& ui, const UiElement& hint) {
    std::string best;
    int bestGap = 1 << 30;
    for (const char* title : {"Push to talk", "Hands-free mode", "Paste again"}) {
        auto found = ui.waitFor(inSetup(labelled(title)), seconds(5));
        if (found && found->y < hint.y && hint.y - found->y < bestGap) {
            bestGap = hint.y - found->y;
            best = title;
        }
    }
    return best;
}

TEST(RerunSetupEndToEnd, TheShortcutStepRecordsOneRowAtATimeAndClosingItGivesTheShortcutsBack) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    TALVORA_START_HARNESS(harness, options);
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";

    std::string failure;
    ASSERT_TRUE(openFromStatusMenu(*harness, ui, StatusMenuItem::RerunSetup, setupWindow(), failure))
        << failure;
    ASSERT_NO_FATAL_FAILURE(continueTo(ui, "Grant Permissions"));
    ASSERT_NO_FATAL_FAILURE(continueTo(ui, "Pick Your Shortcut"));

    // Recording in the hands-free row ends the recording in the push-to-talk row.
    const UiQuery chip = inSetup(button("Click to record a shortcut"));
    auto holdTitle = ui.waitFor(inSetup(labelled("Push to talk")), seconds(5));
    auto toggleTitle = ui.waitFor(inSetup(labelled("Hands-free mode")), seconds(5));
    ASSERT_TRUE(holdTitle && toggleTitle) << ui.dump();
    auto holdChip = ui.nearest(*holdTitle, chip);
    ASSERT_TRUE(holdChip) << ui.dump();
    ui.click(*holdChip);
    auto hint = ui.waitFor(inSetup(labelled(kRecordHint)), seconds(5));
    ASSERT_TRUE(hint) << "the recorder did not start; on screen:\n" << ui.dump();
    EXPECT_EQ(rowOf(ui, *hint), "Push to talk");
    // The hint under the first row pushed the others down: look for the second chip again.
    toggleTitle = ui.waitFor(inSetup(labelled("Hands-free mode")), seconds(5));
    ASSERT_TRUE(toggleTitle);
    auto toggleChip = ui.nearest(*toggleTitle, chip);
    ASSERT_TRUE(toggleChip) << ui.dump();
    ui.click(*toggleChip);
    std::vector<UiElement> hints;
    EXPECT_TRUE(UiDriver::poll(seconds(5),
                               [&] {
                                   hints = ui.findAll(inSetup(labelled(kRecordHint)));
                                   return hints.size() == 1 && rowOf(ui, hints.front()) == "Hands-free mode";
                               }))
        << "not one recorder, the hands-free one, listening:\n"
        << ui.dump();

    // F5 is push to talk; while setup runs again (and a recorder listens) it is only a key to record.
    EXPECT_FALSE(holdingF5Dictates(*harness, milliseconds(1500)))
        << "the shortcut in use started a dictation while a recorder listened\n"
        << app.tail();
    // Saved for hands-free, it collides with push to talk: refused, said under the row, not stored.
    ASSERT_TRUE(ui.waitFor(inSetup(labelled("Press Esc or Return to save.")), seconds(5))) << ui.dump();
    ASSERT_TRUE(ui.tapKey(XK_Return));
    auto refusal = ui.waitFor(inSetup(labelled("Hold and tap shortcuts must be distinct.")), seconds(5));
    EXPECT_TRUE(refusal) << ui.dump();
    if (refusal) {
        EXPECT_EQ(rowOf(ui, *refusal), "Hands-free mode");
    }
    harness->saveScreenshot("rerun-setup-refused-shortcut", milliseconds(300));
    const auto toggleData = SettingsStore(harness->defaultsFile()).dataValue("toggle_shortcut");
    const auto toggle = toggleData ? ShortcutBinding::decode(*toggleData) : std::nullopt;
    EXPECT_FALSE(toggle && toggle->keyCode == ShortcutKeyCode::kF5 && toggle->modifiers.isEmpty())
        << "the refused shortcut was stored for hands-free mode";

    // Closed in the middle of a recording: the shortcuts run again.
    holdTitle = ui.waitFor(inSetup(labelled("Push to talk")), seconds(5));
    ASSERT_TRUE(holdTitle);
    holdChip = ui.nearest(*holdTitle, chip);
    ASSERT_TRUE(holdChip) << ui.dump();
    ui.click(*holdChip);
    ASSERT_TRUE(ui.waitFor(inSetup(labelled(kRecordHint)), seconds(5))) << ui.dump();
    ASSERT_TRUE(ui.pressChord({XK_Alt_L, XK_F4})); // the window manager closes the active window
    ASSERT_TRUE(ui.waitUntilWindowGone(kSetupTitle, seconds(10))) << ui.dump();
    EXPECT_TRUE(holdingF5Dictates(*harness, seconds(10)))
        << "the shortcuts stayed paused after the setup window closed\n"
        << app.tail();
}

} // namespace
} // namespace talvora::testing
