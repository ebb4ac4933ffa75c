// Every control of every settings tab pressed on the running application with the test display's pointer:
// the window is opened from the status menu, each sidebar row is clicked in turn, and on its page every
// button, switch, check box, radio button, link and pop-up button is pressed (scrolled into view first),
// what it opens closed with Escape (a shortcut recorder it starts ended with its cancel button). The
// application keeps running, prints no QML warning, and the window keeps answering through it all. Model
// downloads go to an empty local hub, so nothing leaves the machine.
#include "KeldrinCore/ModelHubClient.h"
#include "support/FakeModelHub.h"

#include "e2e/ControlsWalk.h"
#include "e2e/DictationHarness.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <set>

namespace talvora::testing {
namespace {

using std::chrono::seconds;

// Controls the walk leaves alone, with the reason. Confirmations of destructive actions are never pressed
// either: every dialog a press opens is closed with Escape before the walk goes on.
const std::vector<SkippedControl> kSkipped{
    {"Open Keyboard Settings", "starts the desktop's keyboard settings program"},
    {"What's New", "opens the release notes in the web browser"},
    {"Check for Updates Now", "asks the update server on the internet"},
    {"Export run log", "opens the desktop's modal save dialog"},
    {"Quit", "ends the application"},
};

// Controls whose press may show nothing on the walk, with why. A control switched off reads so and is not
// pressed; those that are off in one state and on in another are listed here too, with the state that
// switches them off.
const std::vector<SkippedControl> kChangeNothingVisible{
    {"Delete...", "off without stored transcripts, and the walk's profile has none", "push button"},
    {"Use", "off for the engine in use, already downloaded", "push button"},
    {"Delete All Downloaded Models", "off with no model downloaded", "push button"},
    {"Unavailable", "off for a model this build cannot run", "push button"},
    {"Smart", "the cleanup level already chosen", "radio button"},
    {"Also use \u201cTalvora\u201d", "off once the walk switched Ask Talvora off just before", "check box"},
    {"Use on-screen text as context", "off once the walk switched Ask Talvora off just before", "check box"},
    {"Invocation Style Automatic", "the invocation style already chosen", "radio button"},
    {"Preview", "plays the alert sound, or is off once the walk switched alert sounds off", "push button"},
    {"Preview this sound", "plays the sound; nothing shows but the pointer's tool tip", "push button"},
    {"Offer to record as soon as I open a meeting",
     "off once the walk switched meeting detection off just before", "check box"},
    {"Meeting app audio only", "the meeting audio source already chosen", "radio button"},
    {"System Default", "the microphone already chosen", "radio button"},
    {"Clear History", "off with an empty run log", "push button"},
};

// Controls greyed out in the walk's fresh profile: each must read switched off where its page shows it.
const std::vector<SkippedControl> kSwitchedOff{
    {"Delete All Downloaded Models", "no model is downloaded", "push button"},
    {"Clear History", "the run log is empty", "push button"},
    {"Delete...", "no transcript is stored", "push button"},
};

// A shortcut recorder listening takes Escape as a key to record, and the mouse button recorder the next
// press of a button: each is ended with its own cancel button.
const std::vector<PageMode> kModes{{"Press the shortcut you want to use.", "Cancel recording"},
                                   {"Press Esc or Return to save.", "Cancel recording"},
                                   {"Waiting for a mouse button…", "Cancel"}};

// Pressed with the pointer, and through each control's accessibility action as a screen reader does.
class SettingsWalkEndToEndPresses : public ::testing::TestWithParam<PressBy> {};

TEST_P(SettingsWalkEndToEndPresses, EveryControlOfEveryTabAnswersOnTheRunningApplication) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    FakeModelHub hub; // knows no model: a download started fails at once
    if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
    ScopedEnvironment endpoint(keldrin::ModelHubClient::kEndpointVariable, hub.endpoint());

    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    TALVORA_START_HARNESS(harness, options);
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";

    std::string failure;
    const auto sidebar =
        openFromStatusMenu(*harness, ui, StatusMenuItem::Settings, settingsSidebar(), failure);
    ASSERT_TRUE(sidebar) << failure;
    const AtSpiObject window = sidebar->windowObject;
    const auto rows = sidebarRows(ui, *sidebar);
    ASSERT_GE(rows.size(), 10u) << "the sidebar lists too few tabs:\n" << ui.dump();

    std::string tab;
    ControlsWalkOptions walkOptions;
    walkOptions.pressBy = GetParam();
    walkOptions.skipped = kSkipped;
    walkOptions.changeNothingVisible = kChangeNothingVisible;
    walkOptions.switchedOff = kSwitchedOff;
    walkOptions.modes = kModes;
    walkOptions.landmark = within(settingsSidebar(), window);
    walkOptions.returnToPage = [&] { return showSidebarPage(ui, window, tab); };
    ControlsWalk walk(*harness, ui, walkOptions);

    std::set<std::string> readOff;
    size_t chosen = 0;
    for (const auto& row : rows) {
        tab = row.name;
        SCOPED_TRACE("tab \"" + tab + "\"");
        ASSERT_TRUE(showSidebarPage(ui, window, tab)) << "the tab did not show; on screen:\n"
                                                     << ui.dump() << "\n" << harness->app().tail();
        const auto report = walk.walkPage(window);
        std::cout << "[ " << tab << " ] " << report.summary() << "\n";
        for (const auto& line : report.pressed) std::cout << "    pressed " << line << "\n";
        for (const auto& line : report.dismissed) std::cout << "    " << line << "\n";
        for (const auto& line : report.unchanged) std::cout << "    changed nothing: " << line << "\n";
        for (const auto& line : report.skipped) std::cout << "    left alone: " << line << "\n";
        for (const auto& line : report.chosen)
            std::cout << "    chose through the list's action: " << line << "\n";
        for (const auto& line : report.failures) ADD_FAILURE() << line;
        readOff.insert(report.readOff.begin(), report.readOff.end());
        chosen += report.chosen.size();
        // Every page has something to press but the account page, whose services this build lacks, and the
        // run log, whose one control (Clear History) is switched off while no run is kept.
        if (tab != "Account" && tab != "Run Log") {
            EXPECT_FALSE(report.pressed.empty()) << "nothing to press on the page; on screen:\n" << ui.dump();
        }
        const auto notAnswering = walk.whyNotAnswering();
        ASSERT_FALSE(notAnswering) << *notAnswering;
    }
    for (const auto& off : kSwitchedOff)
        EXPECT_TRUE(readOff.count(off.name)) << "\"" << off.name << "\" never read switched off";
    // The pickers' lists (languages, sounds, displays) are chosen in through their choices' action.
    if (GetParam() == PressBy::Accessibility) {
        EXPECT_GT(chosen, 0u) << "no picker's choice was chosen through its action";
    }
    // The window still goes from tab to tab.
    EXPECT_TRUE(showSidebarPage(ui, window, rows.front().name)) << ui.dump();
    harness->saveScreenshot("settings-walk-end");
}

INSTANTIATE_TEST_SUITE_P(PressedBy, SettingsWalkEndToEndPresses,
                         ::testing::Values(PressBy::Pointer, PressBy::Accessibility),
                         [](const ::testing::TestParamInfo<PressBy>& info) {
                             return info.param == PressBy::Pointer ? "Pointer" : "Accessibility";
                         });

} // namespace
} // namespace talvora::testing
