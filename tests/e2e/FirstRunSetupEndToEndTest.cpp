// A new user's first launch, worked with the pointer and keyboard of the test display: the setup window
// opens on its own and is walked to its end (a hold shortcut recorded by pressing it, the floating pill
// picked), and what the user chose there is what the application stored and uses.

#include "ShortcutCore/ShortcutKeyCode.h"

#include "e2e/ControlsWalk.h"
#include "e2e/DictationHarness.h"
#include "e2e/SetupWindow.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include "platform/linux/X11Headers.h"

#include <algorithm>
#include <iostream>

namespace talvora::testing {
namespace {

using std::chrono::seconds;

// The dashboard opens on its home page, which titles the window.
const std::string kDashboardTitle = "Dictation";
// The combination recorded for push to talk, pressed as a user presses it.
const std::vector<KeySym> kRecordedChord{XK_Control_L, XK_Shift_L, XK_k};
// Each step fades in: pictures are taken once it has.
constexpr std::chrono::milliseconds kFadeIn{400};

// The stored settings, read the way the application reads them, once `holds` is true of them.
template <typename Condition> bool storedSettingsSoon(const DictationHarness& harness, Condition holds) {
    return waitUntil(
        seconds(5),
        [&] {
            SettingsStore defaults(harness.defaultsFile());
            return holds(defaults);
        },
        std::chrono::milliseconds(100));
}

// A first launch: no settings, no data.
DictationHarness::Options freshProfile() {
    DictationHarness::Options options;
    options.freshProfile = true;
    options.target = TargetApplication::NoTarget;
    return options;
}

// The setup window the first launch opens, once it shows.
std::optional<UiElement> waitForSetupWindow(const UiDriver& ui) {
    UiQuery setupWindow;
    setupWindow.role = "frame";
    setupWindow.name = kSetupTitle;
    return ui.waitFor(setupWindow, seconds(20));
}

TEST(FirstRunSetupEndToEnd, AFreshProfileIsLedThroughSetupAndKeepsTheShortcutRecordedThere) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    TALVORA_START_HARNESS(harness, freshProfile());
    auto& app = harness->app();
    ASSERT_TRUE(app.waitForLine("launch finished (setup shown)", seconds(5))) << app.tail();

    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";
    auto window = waitForSetupWindow(ui);
    ASSERT_TRUE(window) << "no setup window; on screen:\n" << ui.dump();
    EXPECT_TRUE(ui.waitForActiveWindow(window->object, seconds(5))) << "the setup window opened behind";
    ASSERT_TRUE(ui.waitFor(inSetup(labelled(std::string("Welcome to ") + TALVORA_DISPLAY_NAME)), seconds(10)))
        << ui.dump();
    harness->saveScreenshot("first-run-setup-1-welcome", kFadeIn);
    std::string failure;

    // Welcome → permissions. On the test desktop the microphone counts as granted and the accessibility
    // bus is on, so "Continue" becomes enabled by itself.
    ASSERT_NO_FATAL_FAILURE(continueTo(ui, "Grant Permissions"));
    EXPECT_TRUE(
        UiDriver::poll(seconds(5), [&] { return ui.findAll(inSetup(labelled("Granted"))).size() == 2; }))
        << "the microphone and accessibility are not both shown granted:\n"
        << ui.dump();
    harness->saveScreenshot("first-run-setup-2-permissions", kFadeIn);

    // Permissions → shortcut: push to talk recorded by pressing the combination, saved with Return.
    ASSERT_NO_FATAL_FAILURE(continueTo(ui, "Pick Your Shortcut"));
    const size_t linesBeforeRecording = app.lineCount();
    auto holdTitle = ui.waitFor(inSetup(labelled("Push to talk")), seconds(5));
    ASSERT_TRUE(holdTitle) << ui.dump();
    auto holdChip = ui.nearest(*holdTitle, inSetup(button("Click to record a shortcut")));
    ASSERT_TRUE(holdChip) << "no shortcut chip by \"Push to talk\":\n" << ui.dump();
    ui.click(*holdChip);
    ASSERT_TRUE(ui.waitFor(inSetup(labelled("Press the shortcut you want to use.")), seconds(5)))
        << "the recorder did not start; on screen:\n"
        << ui.dump();
    ASSERT_TRUE(ui.pressChord(kRecordedChord));
    ASSERT_TRUE(ui.waitFor(inSetup(labelled("Press Esc or Return to save.")), seconds(5)))
        << "nothing pending after the combination; on screen:\n"
        << ui.dump();
    harness->saveScreenshot("first-run-setup-3-shortcut-recording", kFadeIn);
    ASSERT_TRUE(ui.tapKey(XK_Return));
    ASSERT_TRUE(ui.waitUntilGone(inSetup(labelled("Press Esc or Return to save.")), seconds(5))) << ui.dump();
    harness->saveScreenshot("first-run-setup-3-shortcut-saved", kFadeIn);

    ShortcutBinding stored;
    EXPECT_TRUE(storedSettingsSoon(*harness,
                                   [&](const SettingsStore& defaults) {
                                       auto data = defaults.dataValue("hold_shortcut");
                                       auto binding = data ? ShortcutBinding::decode(*data) : std::nullopt;
                                       if (!binding || binding->keyCode != ShortcutKeyCode::kK) return false;
                                       stored = *binding;
                                       return true;
                                   }))
        << "push to talk was not stored as the recorded combination:\n"
        << readFile(harness->defaultsFile());
    EXPECT_EQ(stored.kind, ShortcutBindingKind::Key);
    EXPECT_EQ(stored.modifiers, ShortcutModifiers::control() | ShortcutModifiers::shift());
    // While the recorder had the keys, none of them started a dictation.
    EXPECT_FALSE(std::filesystem::exists(harness->recordingFlag()));
    EXPECT_TRUE(app.linesContaining("startRecording() entered", linesBeforeRecording).empty()) << app.tail();

    // Shortcut → overlay style: the floating pill, pressed, is stored at once.
    ASSERT_NO_FATAL_FAILURE(continueTo(ui, "Choose Your Overlay"));
    ASSERT_TRUE(ui.click(inSetup(labelled("Floating pill")), seconds(5), failure)) << failure;
    EXPECT_TRUE(storedSettingsSoon(*harness, [](const SettingsStore& defaults) {
        return defaults.stringValue("overlay_style") == std::string("pill");
    })) << readFile(harness->defaultsFile());
    // A screen reader hears the rows as radio buttons, the pressed one the only one checked.
    UiQuery overlayRows;
    overlayRows.role = "radio button";
    EXPECT_TRUE(UiDriver::poll(seconds(5), [&] {
        const auto rows = ui.findAll(inSetup(overlayRows));
        return std::count_if(rows.begin(), rows.end(), [](const UiElement& row) { return row.checked; }) ==
                   1 &&
               std::any_of(rows.begin(), rows.end(),
                           [](const UiElement& row) { return row.name == "Floating pill" && row.checked; });
    })) << ui.dump();
    harness->saveScreenshot("first-run-setup-4-overlay", kFadeIn);

    // Overlay style → ready: the summary names the recorded shortcut; "Get Started" ends setup.
    ASSERT_NO_FATAL_FAILURE(continueTo(ui, "You're All Set!"));
    UiQuery holdLine;
    holdLine.nameContains = "Hold " + stored.displayName() + " to record";
    EXPECT_TRUE(ui.waitFor(inSetup(holdLine), seconds(5))) << ui.dump();
    harness->saveScreenshot("first-run-setup-5-ready", kFadeIn);
    ASSERT_TRUE(ui.click(inSetup(button("Get Started")), seconds(5), failure)) << failure;
    EXPECT_TRUE(ui.waitUntilWindowGone(kSetupTitle, seconds(10))) << ui.dump();
    EXPECT_TRUE(ui.waitForWindow(kDashboardTitle, seconds(10))) << ui.dump();
    EXPECT_TRUE(storedSettingsSoon(*harness, [](const SettingsStore& defaults) {
        return defaults.boolValue("hasCompletedSetup") == true;
    })) << readFile(harness->defaultsFile());

    // The shortcuts run now, with the recorded one: holding it starts a dictation.
    ASSERT_TRUE(ui.holdKeys(kRecordedChord, true));
    const bool recording =
        waitUntil(seconds(10), [&] { return std::filesystem::exists(harness->recordingFlag()); });
    ui.holdKeys({kRecordedChord.rbegin(), kRecordedChord.rend()}, false);
    EXPECT_TRUE(recording) << "holding the recorded shortcut after setup did not start a dictation\n"
                           << app.tail();
}

// A screen reader's user goes through setup: every button of every step answers its accessibility action.
// Each step's own controls are walked, pressed through their actions (each press must change something);
// the footer's buttons, which change the step, are pressed through theirs with the step they lead to.
TEST(FirstRunSetupEndToEnd, EveryButtonOfEveryStepAnswersAScreenReadersPress) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    TALVORA_START_HARNESS(harness, freshProfile());
    auto& app = harness->app();
    ASSERT_TRUE(app.waitForLine("launch finished (setup shown)", seconds(5))) << app.tail();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";
    const auto window = waitForSetupWindow(ui);
    ASSERT_TRUE(window) << "no setup window; on screen:\n" << ui.dump();

    const std::vector<std::string> steps{std::string("Welcome to ") + TALVORA_DISPLAY_NAME,
                                         "Grant Permissions", "Pick Your Shortcut", "Choose Your Overlay",
                                         "You're All Set!"};
    std::string failure;
    // A footer button pressed through its action, and the step it must lead to.
    auto pressTo = [&](const std::string& name, const std::string& step) {
        UiQuery control = inSetup(button(name));
        control.enabled = true;
        ASSERT_TRUE(ui.press(control, seconds(10), failure)) << failure;
        ASSERT_TRUE(ui.waitFor(inSetup(labelled(step)), seconds(10)))
            << "pressing \"" << name << "\" did not lead to \"" << step << "\"; on screen:\n"
            << ui.dump();
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step \"" + steps[i] + "\"");
        ASSERT_TRUE(ui.waitFor(inSetup(labelled(steps[i])), seconds(10))) << ui.dump();
        ControlsWalkOptions walkOptions;
        walkOptions.pressBy = PressBy::Accessibility;
        const std::string footer = "the steps' own way on, pressed below with the step it leads to";
        walkOptions.skipped = {{"Continue", footer},
                               {"Continue anyway", footer},
                               {"Back", footer},
                               {"Get Started", footer},
                               {"Open Keyboard Settings", "starts the desktop's keyboard settings program"}};
        walkOptions.modes = {{"Press the shortcut you want to use.", "Cancel recording"},
                             {"Press Esc or Return to save.", "Cancel recording"},
                             {"Waiting for a mouse button…", "Cancel"}};
        walkOptions.landmark = inSetup(labelled(steps[i]));
        ControlsWalk walk(*harness, ui, walkOptions);
        const auto report = walk.walkPage(window->object);
        std::cout << "[ " << steps[i] << " ] " << report.summary() << "\n";
        for (const auto& line : report.pressed) std::cout << "    pressed " << line << "\n";
        for (const auto& line : report.dismissed) std::cout << "    " << line << "\n";
        for (const auto& line : report.unchanged) std::cout << "    changed nothing: " << line << "\n";
        for (const auto& line : report.failures) ADD_FAILURE() << line;
        if (const auto notAnswering = walk.whyNotAnswering()) FAIL() << *notAnswering;

        if (i > 0) {
            ASSERT_NO_FATAL_FAILURE(pressTo("Back", steps[i - 1]));
            ASSERT_NO_FATAL_FAILURE(pressTo("Continue", steps[i]));
        }
        if (i + 1 < steps.size()) {
            ASSERT_NO_FATAL_FAILURE(pressTo("Continue", steps[i + 1]));
        }
    }
    ASSERT_TRUE(ui.press(inSetup(button("Get Started")), seconds(5), failure)) << failure;
    EXPECT_TRUE(ui.waitUntilWindowGone(kSetupTitle, seconds(10))) << ui.dump();
    EXPECT_TRUE(ui.waitForWindow(kDashboardTitle, seconds(10))) << ui.dump();
}

} // namespace
} // namespace talvora::testing
