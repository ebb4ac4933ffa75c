// Push to talk changed on the Shortcuts & Input settings page of a running application, with the pointer
// and keyboard of the test display: while the recorder listens, even the shortcut in use (F5, live) does
// not start a dictation; the new combination is stored, and afterwards it dictates and F5 no longer does.

#include "ShortcutCore/ShortcutKeyCode.h"

#include "e2e/DictationHarness.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include "platform/linux/X11Headers.h"

namespace talvora::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::vector<KeySym> kNewChord{XK_Control_L, XK_Shift_L, XK_k};

// Whether holding the keys starts a dictation: the recording flag goes up within the limit. The keys are
// let go either way, and a dictation started is given time to end.
bool holdingStartsADictation(DictationHarness& harness, UiDriver& ui, const std::vector<KeySym>& keys,
                             milliseconds limit) {
    ui.holdKeys(keys, true);
    const bool started = waitUntil(limit, [&] { return std::filesystem::exists(harness.recordingFlag()); });
    ui.holdKeys({keys.rbegin(), keys.rend()}, false);
    if (started) waitUntil(seconds(20), [&] { return !std::filesystem::exists(harness.recordingFlag()); });
    return started;
}

// What the screen and the application show, for a failure: a window gone because the application ended
// is told from one that did not open.
std::string whatShows(DictationHarness& harness, UiDriver& ui) {
    auto& app = harness.app();
    return "on screen:\n" + ui.dump() +
           (app.exited() ? "the application exited:\n" + app.tail()
                         : "the application's log ends:\n" + app.tail(15));
}

TEST(ShortcutRecordingEndToEnd, RecordingOnTheSettingsPagePausesTheLiveShortcutsAndStoresTheNewOne) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    TALVORA_START_HARNESS(harness, options);
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";

    std::string failure;
    const auto settingsWindow = openSettingsTab(*harness, ui, "Shortcuts & Input", failure);
    ASSERT_TRUE(settingsWindow) << failure;
    auto inSettings = [&](UiQuery query) { return within(std::move(query), *settingsWindow); };
    auto holdTitle = ui.waitFor(inSettings(labelled("Push to talk")), seconds(10));
    ASSERT_TRUE(holdTitle) << whatShows(*harness, ui);
    // The chip is clicked once the page stands still; a click the busy window did not take is repeated,
    // after the recorder had long enough to show it started.
    bool recording = false;
    for (int attempt = 0; attempt < 3 && !recording; ++attempt) {
        auto holdChip = ui.nearest(*holdTitle, button("Click to record a shortcut"));
        ASSERT_TRUE(holdChip) << "no shortcut chip by \"Push to talk\":\n" << whatShows(*harness, ui);
        UiQuery chip = inSettings(button("Click to record a shortcut"));
        chip.object = holdChip->object;
        holdChip = ui.waitForSettled(chip, seconds(5));
        ASSERT_TRUE(holdChip) << "the shortcut chip went away:\n" << whatShows(*harness, ui);
        ui.click(*holdChip);
        recording =
            ui.waitFor(inSettings(labelled("Press the shortcut you want to use.")), seconds(10)).has_value();
    }
    ASSERT_TRUE(recording) << "the recorder did not start; " << whatShows(*harness, ui);

    // F5 is push to talk right now; the recorder takes it as a key like any other.
    EXPECT_FALSE(holdingStartsADictation(*harness, ui, {XK_F5}, milliseconds(1500)))
        << "the live shortcut started a dictation while the recorder listened\n"
        << app.tail();
    ASSERT_TRUE(ui.waitFor(inSettings(labelled("Press Esc or Return to save.")), seconds(10)))
        << whatShows(*harness, ui);
    ASSERT_TRUE(ui.pressChord(kNewChord));
    harness->saveScreenshot("shortcut-recording-settings-pending");
    ASSERT_TRUE(ui.tapKey(XK_Return));
    ASSERT_TRUE(ui.waitUntilGone(inSettings(labelled("Press Esc or Return to save.")), seconds(10)))
        << whatShows(*harness, ui);
    harness->saveScreenshot("shortcut-recording-settings-saved");

    std::optional<ShortcutBinding> stored;
    EXPECT_TRUE(waitUntil(
        seconds(5),
        [&] {
            SettingsStore defaults(harness->defaultsFile());
            auto data = defaults.dataValue("hold_shortcut");
            stored = data ? ShortcutBinding::decode(*data) : std::nullopt;
            return stored && stored->keyCode == ShortcutKeyCode::kK;
        },
        milliseconds(100)))
        << readFile(harness->defaultsFile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind, ShortcutBindingKind::Key);
    EXPECT_EQ(stored->modifiers, ShortcutModifiers::control() | ShortcutModifiers::shift());

    // The shortcuts run again, with the new one.
    EXPECT_TRUE(holdingStartsADictation(*harness, ui, kNewChord, seconds(10)))
        << "the recorded shortcut does not dictate\n"
        << app.tail();
    EXPECT_FALSE(holdingStartsADictation(*harness, ui, {XK_F5}, milliseconds(1500)))
        << "the replaced shortcut still dictates\n"
        << app.tail();
}

} // namespace
} // namespace talvora::testing
