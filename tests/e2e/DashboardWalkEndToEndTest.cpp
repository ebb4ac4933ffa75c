// Every control of every dashboard page pressed on the running application with the test display's
// pointer: the dashboard is opened from the status menu, each sidebar row is clicked in turn, and on its
// page every button, switch, check box, link and pop-up button is pressed (scrolled into view first), what
// it opens closed with Escape. The application keeps running, prints no QML warning, and the window keeps
// answering through it all. The profile has a little of everything, so the rows' own controls are there
// to press too.
#include "Meetings/MeetingStore.h"
#include "Selection/Transform.h"
#include "app/AppState.h"
#include "e2e/ControlsWalk.h"
#include "e2e/DictationHarness.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"
#include "foundation/Json.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "history/PipelineHistoryStore.h"
#include "history/SavedAudioFileName.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/WritingStyleStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

namespace talvora::testing {
namespace {

using std::chrono::seconds;

// Controls the walk leaves alone, with the reason. Confirmations of destructive actions are never pressed
// either: every dialog a press opens is closed with Escape before the walk goes on.
const std::vector<SkippedControl> kDashboardSkipped{
    {"Settings", "opens the settings window, whose controls their own walk presses", "push button"},
    {"Re-run Setup", "opens the setup window, walked by the setup tests", "push button"},
    {"Quit", "ends the application"},
};

// Controls whose press may show nothing on the walk, with why. A control switched off reads so and is not
// pressed; one that is off in one state and on in another is listed here too.
const std::vector<SkippedControl> kDashboardChangeNothingVisible{
    {"Add", "off while the new word's field is empty", "push button"},
};

// Controls greyed out when their page first shows: each must read switched off there.
const std::vector<SkippedControl> kDashboardSwitchedOff{
    {"Add", "the new word's field is empty", "push button"},
};

// A word in the dictionary, a writing style and a transform of the user's, as an earlier use stored them.
std::vector<std::pair<std::string, Value>> earlierUseSettings() {
    SettingsStore seeded;
    ManualScheduler main;
    {
        DictionaryStore words(seeded, main);
        EXPECT_TRUE(words.addManual("Kubernetes", Date::now()));
        WritingStyleStore styles(seeded, main);
        styles.setInstruction("Short and direct.", "org.gnome.TextEditor");
    }
    main.runPending();
    std::vector<std::pair<std::string, Value>> settings;
    for (auto& [key, value] : seeded.snapshot()) settings.emplace_back(key, value);
    OrderedJson transforms = OrderedJson::array();
    transforms.push_back({{"id", Uuid::random().string()},
                          {"name", "Formal Email"},
                          {"instruction", "Rewrite as a formal email."}});
    const std::string stored = transforms.dump();
    settings.emplace_back("user_transforms", Data(stored.begin(), stored.end()));
    return settings;
}

// Two runs in the history: one with text, and one dismissed whose recording is gone.
void addEarlierRuns(const std::filesystem::path& data) {
    ManualScheduler main;
    PipelineHistoryStore history(PipelineHistoryStore::defaultStoreURL(data), main);
    PipelineHistoryItem spoken;
    spoken.timestamp = Date::now().addingSeconds(-120);
    spoken.rawTranscript = "send the numbers on friday";
    spoken.postProcessedTranscript = "Send the numbers on Friday.";
    EXPECT_TRUE(history.append(spoken, 20));
    PipelineHistoryItem dismissed;
    dismissed.timestamp = Date::now().addingSeconds(-60);
    dismissed.postProcessingStatus = AppState::dismissedStatus;
    dismissed.audioFileName = SavedAudioFileName::make(dismissed.id);
    EXPECT_TRUE(history.append(dismissed, 20));
    main.runPending();
}

const std::vector<PageMode> kDashboardModes{{"Press the shortcut you want to use.", "Cancel recording"},
                                            {"Press Esc or Return to save.", "Cancel recording"}};

// Pressed with the pointer, and through each control's accessibility action as a screen reader does.
class DashboardWalkEndToEndPresses : public ::testing::TestWithParam<PressBy> {};

TEST_P(DashboardWalkEndToEndPresses, EveryControlOfEveryPageAnswersOnTheRunningApplication) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    options.settings = earlierUseSettings();
    options.prepareData = addEarlierRuns;
    TALVORA_START_HARNESS(harness, options);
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
    walkOptions.pressBy = GetParam();
    walkOptions.skipped = kDashboardSkipped;
    walkOptions.changeNothingVisible = kDashboardChangeNothingVisible;
    walkOptions.switchedOff = kDashboardSwitchedOff;
    walkOptions.modes = kDashboardModes;
    walkOptions.landmark = within(dashboardSidebar(), window);
    walkOptions.returnToPage = [&] { return showSidebarPage(ui, window, page); };
    ControlsWalk walk(*harness, ui, walkOptions);

    std::set<std::string> readOff;
    std::vector<std::string> chosen;
    for (const auto& row : rows) {
        page = row.name;
        SCOPED_TRACE("page \"" + page + "\"");
        ASSERT_TRUE(showSidebarPage(ui, window, page)) << "the page did not show; on screen:\n" << ui.dump();
        const auto report = walk.walkPage(window);
        std::cout << "[ " << page << " ] " << report.summary() << "\n";
        for (const auto& line : report.pressed) std::cout << "    pressed " << line << "\n";
        for (const auto& line : report.dismissed) std::cout << "    " << line << "\n";
        for (const auto& line : report.unchanged) std::cout << "    changed nothing: " << line << "\n";
        for (const auto& line : report.skipped) std::cout << "    left alone: " << line << "\n";
        for (const auto& line : report.chosen)
            std::cout << "    chose through the list's action: " << line << "\n";
        for (const auto& line : report.failures) ADD_FAILURE() << line;
        readOff.insert(report.readOff.begin(), report.readOff.end());
        chosen.insert(chosen.end(), report.chosen.begin(), report.chosen.end());
        const auto notAnswering = walk.whyNotAnswering();
        ASSERT_FALSE(notAnswering) << *notAnswering;
    }
    for (const auto& off : kDashboardSwitchedOff)
        EXPECT_TRUE(readOff.count(off.name)) << "\"" << off.name << "\" never read switched off";
    // The home page's pickers (time range, microphone) are chosen in through their choices' action.
    if (GetParam() == PressBy::Accessibility) {
        for (const char* picker : {"Time range", "Microphone"})
            EXPECT_TRUE(
                std::any_of(chosen.begin(), chosen.end(),
                            [&](const std::string& c) { return c.find(picker) != std::string::npos; }))
                << "the picker \"" << picker << "\" was not chosen in through its choices' action";
    }
    EXPECT_TRUE(showSidebarPage(ui, window, rows.front().name)) << ui.dump();
    // A run's row is no button, and its copy button shows only under the pointer: a click on the row
    // copies the run's text.
    UiQuery run;
    run.role = "list item";
    run.name = "Send the numbers on Friday.";
    ASSERT_TRUE(ui.click(within(run, window), seconds(5), failure)) << failure << "\n" << ui.dump();
    EXPECT_TRUE(waitUntil(
        seconds(5), [&] { return harness->clipboardText() == "Send the numbers on Friday."; },
        std::chrono::milliseconds(50)))
        << "the clipboard holds " << harness->clipboardText().value_or("(nothing)");
    harness->saveScreenshot("dashboard-walk-end");

    // The two rows left alone above open the other windows, pressed the walk's way.
    UiQuery settingsRow;
    settingsRow.role = "push button";
    settingsRow.name = "Settings";
    const bool accessibility = GetParam() == PressBy::Accessibility;
    ASSERT_TRUE(ui.press(within(settingsRow, window), seconds(5), failure, accessibility)) << failure;
    EXPECT_TRUE(ui.waitFor(settingsSidebar(), seconds(10))) << "the settings window did not open:\n"
                                                            << ui.dump();
    // Closed again as a user does (the window manager's Alt+F4), which puts the dashboard in front.
    ui.pressChord({XK_Alt_L, XK_F4});
    EXPECT_TRUE(ui.waitUntilGone(settingsSidebar(), seconds(10))) << ui.dump();
    UiQuery setupRow;
    setupRow.role = "push button";
    setupRow.name = "Re-run Setup";
    ASSERT_TRUE(ui.press(within(setupRow, window), seconds(5), failure, accessibility)) << failure;
    EXPECT_TRUE(ui.waitFor(setupWindow(), seconds(10))) << "the setup window did not open:\n" << ui.dump();
}

INSTANTIATE_TEST_SUITE_P(PressedBy, DashboardWalkEndToEndPresses,
                         ::testing::Values(PressBy::Pointer, PressBy::Accessibility),
                         [](const ::testing::TestParamInfo<PressBy>& info) {
                             return info.param == PressBy::Pointer ? "Pointer" : "Accessibility";
                         });

// A meeting from an earlier day opened from the meetings page: its screen shows the meeting, the user's
// notes typed into the editor reach the store, and the back button returns to the list.
TEST(DashboardWalkEndToEnd, AMeetingOpensOnItsScreenAndTheNotesTypedThereAreKept) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    options.prepareData = [](const std::filesystem::path& data) {
        MeetingStore store(data);
        MeetingSession meeting;
        meeting.id = Uuid::random();
        meeting.createdAt = Date::now();
        meeting.durationSeconds = 754;
        meeting.status = MeetingStatus::ready;
        meeting.title = "Weekly planning";
        meeting.segments = {
            {Uuid::random(), MeetingSpeaker::others, "Shall we start with the release dates?", 0, 3.5, {}},
            {Uuid::random(), MeetingSpeaker::you, "Yes, the beta goes out on Friday.", 4, 7, {}}};
        meeting.notes =
            MeetingNotes{"Weekly planning", "The team set the beta date.", {"Beta on Friday"}, {}, {}};
        store.upsert(meeting);
    };
    TALVORA_START_HARNESS(harness, options);
    UiDriver ui(harness->display(), harness->app().pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";

    std::string failure;
    const auto sidebar =
        openFromStatusMenu(*harness, ui, StatusMenuItem::Dashboard, dashboardSidebar(), failure);
    ASSERT_TRUE(sidebar) << failure;
    const AtSpiObject window = sidebar->windowObject;
    ASSERT_TRUE(showSidebarPage(ui, window, "Meetings")) << ui.dump();

    UiQuery row;
    row.role = "push button";
    row.name = "Weekly planning";
    ASSERT_TRUE(ui.click(within(row, window), seconds(5), failure)) << failure << "\n" << ui.dump();
    UiQuery notesTab;
    notesTab.role = "page tab";
    notesTab.name = "AI Notes";
    ASSERT_TRUE(ui.waitFor(within(notesTab, window), seconds(10))) << "no meeting screen:\n" << ui.dump();

    UiQuery editor;
    editor.name = "Notes";
    ASSERT_TRUE(ui.click(within(editor, window), seconds(5), failure)) << failure << "\n" << ui.dump();
    ui.pressChord({XK_Control_L, XK_End});
    ui.tapKey(XK_Return);
    for (KeySym letter : {XK_s, XK_h, XK_i, XK_p, XK_space, XK_i, XK_t}) ui.tapKey(letter);
    // Saved a moment after the last key.
    const auto index = harness->dataDirectory() / "Meetings" / "index.json";
    const auto stored = [&] {
        std::ifstream in(index);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(waitUntil(
        seconds(10), [&] { return stored().find("ship it") != std::string::npos; },
        std::chrono::milliseconds(50)))
        << "the typed notes did not reach the store:\n"
        << stored();
    harness->saveScreenshot("dashboard-meeting-screen");

    UiQuery back;
    back.role = "push button";
    back.nameContains = "Back";
    ASSERT_TRUE(ui.click(within(back, window), seconds(5), failure)) << failure << "\n" << ui.dump();
    EXPECT_TRUE(ui.waitFor(within(row, window), seconds(10))) << "the list did not come back:\n" << ui.dump();

    // The same through the accessibility actions, as a screen reader's user goes there and back.
    ASSERT_TRUE(ui.press(within(row, window), seconds(5), failure)) << failure << "\n" << ui.dump();
    ASSERT_TRUE(ui.waitFor(within(notesTab, window), seconds(10))) << "no meeting screen:\n" << ui.dump();
    // Each tab is chosen through its action too, and reads chosen afterwards.
    UiQuery transcriptTab = notesTab;
    transcriptTab.name = "Full Transcript";
    for (const UiQuery& tab : {transcriptTab, notesTab}) {
        ASSERT_TRUE(ui.press(within(tab, window), seconds(5), failure)) << failure << "\n" << ui.dump();
        EXPECT_TRUE(waitUntil(
            seconds(10),
            [&] {
                const auto found = ui.find(within(tab, window));
                return found && found->checked;
            },
            std::chrono::milliseconds(50)))
            << *tab.name << " was not chosen by its action:\n"
            << ui.dump();
    }
    ASSERT_TRUE(ui.press(within(back, window), seconds(5), failure)) << failure << "\n" << ui.dump();
    EXPECT_TRUE(ui.waitFor(within(row, window), seconds(10))) << "the list did not come back:\n" << ui.dump();
}

} // namespace
} // namespace talvora::testing
