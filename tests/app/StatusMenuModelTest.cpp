#include "app/StatusMenuModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talvora {
namespace {

using MenuKind = StatusMenuCommand::Kind;
using Row = StatusMenuRow;
using ::testing::ElementsAre;

// Rows as text: "---" for a separator, "title >" for a submenu, "(title)" for a text line, and a
// disabled command as "title [off]".
std::vector<std::string> titlesOf(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        switch (row.kind) {
        case Row::Kind::Separator: out.push_back("---"); break;
        case Row::Kind::Submenu: out.push_back(row.title + " >"); break;
        case Row::Kind::Text: out.push_back("(" + row.title + ")"); break;
        case Row::Kind::Command: out.push_back(row.title + (row.enabled ? "" : " [off]")); break;
        }
    }
    return out;
}

const Row* find(const std::vector<Row>& rows, const std::string& title) {
    for (const auto& row : rows)
        if (row.title == title) return &row;
    return nullptr;
}

std::vector<Row> submenu(const std::vector<Row>& rows, const std::string& title) {
    const Row* row = find(rows, title);
    EXPECT_NE(row, nullptr) << title;
    return row ? row->submenu : std::vector<Row>{};
}

PipelineHistoryItem run(std::string raw, std::string cleaned = {}) {
    PipelineHistoryItem item;
    item.rawTranscript = std::move(raw);
    item.postProcessedTranscript = std::move(cleaned);
    return item;
}

StatusMenuState idleState() {
    StatusMenuState s;
    s.displayName = "Talvora";
    s.appVersion = "1.4.0";
    s.shortcutStatusText = "Hold Fn or tap Fn + Command to dictate";
    s.debugStatusMessage = "Transcribing with Whisper";
    s.holdShortcut = ShortcutBinding::forPreset(ShortcutPreset::FnKey);
    s.toggleShortcut = ShortcutBinding::defaultToggle();
    s.copyAgainShortcut = ShortcutBinding::disabled();
    s.selectedMicrophoneID = "default";
    return s;
}

// ---- The whole menu ----

TEST(StatusMenuModelTest, IdleMenuHasItsRowsInOrder) {
    const auto rows = status_menu::rows(idleState());
    EXPECT_THAT(titlesOf(rows),
                ElementsAre("(Talvora v1.4.0)", "---", "(Hold Fn or tap Fn + Command to dictate)", "---",
                            "Start Dictating", "---", "Revert Last Cleanup [off]", "History >", "---",
                            "Add Clipboard Word to Dictionary", "---", "Hold Shortcut >", "Toggle Shortcut >",
                            "Paste Again Shortcut >", "Microphone >", "Start Meeting Recording", "---",
                            "Open Talvora\u2026", "Re-run Setup\u2026", "Settings\u2026", "Check for Updates", "---",
                            "Quit Talvora"));
    // Each command says what it does.
    const std::vector<std::pair<std::string, MenuKind>> commands = {
        {"Start Dictating", MenuKind::ToggleDictation},
        {"Revert Last Cleanup", MenuKind::RevertLastCleanup},
        {"Add Clipboard Word to Dictionary", MenuKind::AddClipboardWord},
        {"Start Meeting Recording", MenuKind::ToggleMeeting},
        {"Open Talvora\u2026", MenuKind::OpenDashboard},
        {"Re-run Setup\u2026", MenuKind::RerunSetup},
        {"Settings\u2026", MenuKind::OpenSettings},
        {"Check for Updates", MenuKind::CheckForUpdates},
        {"Quit Talvora", MenuKind::Quit}};
    for (const auto& [title, kind] : commands) {
        const Row* row = find(rows, title);
        ASSERT_NE(row, nullptr) << title;
        EXPECT_EQ(row->command.kind, kind) << title;
    }
}

TEST(StatusMenuModelTest, UpdateRowsFollowTheCheckAndTheInstall) {
    struct Case {
        const char* name;
        bool checking;
        bool available;
        UpdateStatus status;
        std::optional<double> progress;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"idle", false, false, UpdateStatus::idle(), std::nullopt, {"Check for Updates"}},
        {"checking", true, false, UpdateStatus::idle(), std::nullopt, {"Checking for Updates... [off]"}},
        {"offered", false, true, UpdateStatus::idle(), std::nullopt, {"Check for Updates", "---", "Update available"}},
        {"failed install", false, true, UpdateStatus::error("x"), std::nullopt,
         {"Check for Updates", "---", "Update available"}},
        {"downloading", false, true, UpdateStatus::downloading(), 0.427,
         {"Check for Updates", "---", "(Downloading update... 42%)"}},
        {"download starting", false, true, UpdateStatus::downloading(), std::nullopt,
         {"Check for Updates", "---", "(Downloading update... 0%)"}},
        {"installing", false, true, UpdateStatus::installing(), 1.0,
         {"Check for Updates", "---", "(Installing update...)"}},
        {"relaunching", false, true, UpdateStatus::readyToRelaunch(), 1.0,
         {"Check for Updates", "---", "(Installing update...)"}},
    };
    for (const auto& c : cases) {
        StatusMenuState s = idleState();
        s.isCheckingForUpdates = c.checking;
        s.updateAvailable = c.available;
        s.updateStatus = c.status;
        s.downloadProgress = c.progress;
        const auto rows = status_menu::updateRows(s);
        EXPECT_EQ(titlesOf(rows), c.rows) << c.name;
        if (const Row* offer = find(rows, "Update available")) {
            EXPECT_EQ(offer->command.kind, MenuKind::ShowUpdateAlert);
        }
        // In the whole menu they come after Settings.
        const auto all = titlesOf(status_menu::rows(s));
        auto settings = std::find(all.begin(), all.end(), "Settings\u2026");
        ASSERT_NE(settings, all.end());
        EXPECT_EQ(std::vector<std::string>(settings + 1, settings + 1 + static_cast<long>(c.rows.size())), c.rows)
            << c.name;
    }
}

TEST(StatusMenuModelTest, MissingPermissionsShowTheirBannersFirst) {
    StatusMenuState s = idleState();
    s.hasScreenRecordingPermission = false;
    s.hasAccessibility = false;
    const auto rows = status_menu::rows(s);
    const auto titles = titlesOf(rows);
    ASSERT_GE(titles.size(), 7u);
    EXPECT_THAT(std::vector<std::string>(titles.begin(), titles.begin() + 7),
                ElementsAre("(Talvora v1.4.0)", "---", "Screen Recording Permission Needed", "---",
                            "Accessibility Required", "---", "(Hold Fn or tap Fn + Command to dictate)"));
    EXPECT_EQ(rows[2].command.kind, MenuKind::RequestScreenRecording);
    EXPECT_EQ(rows[4].command.kind, MenuKind::ShowAccessibilityAlert);
}

TEST(StatusMenuModelTest, NoticesFollowTheStatusLine) {
    StatusMenuState s = idleState();
    s.notices = {"German cannot be heard", "Whisper: downloading the model (42%)"};
    const auto titles = titlesOf(status_menu::rows(s));
    EXPECT_THAT(std::vector<std::string>(titles.begin() + 2, titles.begin() + 6),
                ElementsAre("(Hold Fn or tap Fn + Command to dictate)", "(German cannot be heard)",
                            "(Whisper: downloading the model (42%))", "---"));
}

TEST(StatusMenuModelTest, ErrorsFollowTheDictationCommandInRedLines) {
    StatusMenuState s = idleState();
    s.hotkeyMonitoringErrorMessage = "Global shortcut monitoring could not start.";
    s.errorMessage = std::string("Unable to delete run history entry: the disk is full and the store cannot ") +
                     "write its journal, so nothing was changed at all this time, sorry";
    const auto titles = titlesOf(status_menu::rows(s));
    EXPECT_THAT(std::vector<std::string>(titles.begin() + 4, titles.begin() + 12),
                ElementsAre("Start Dictating", "---", "(Global shortcut monitoring could not start.)", "---",
                            "(Unable to delete run history entry: the disk is full and the)",
                            "(store cannot write its journal, so nothing was changed at)",
                            "(all this time, sorry)", "---"));
}

// ---- Status line, dictation toggle and meeting command ----

struct StateCase {
    const char* name;
    bool meetingRecording, dictationRecording, meetingProcessing, transcribing;
    const char* statusLine;
    const char* dictationTitle;
    bool dictationEnabled;
    const char* meetingTitle;
    bool meetingEnabled;
};

class StatusMenuStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(StatusMenuStateTest, StatusLineAndCommandsFollowTheState) {
    const StateCase& c = GetParam();
    StatusMenuState s = idleState();
    s.meetingElapsed = 3725;
    s.isMeetingRecording = c.meetingRecording;
    s.isRecording = c.dictationRecording;
    s.isProcessingMeeting = c.meetingProcessing;
    s.isTranscribing = c.transcribing;
    const auto rows = status_menu::rows(s);
    ASSERT_EQ(rows[2].kind, Row::Kind::Text);
    EXPECT_EQ(rows[2].title, c.statusLine);
    const Row& dictation = rows[4];
    EXPECT_EQ(dictation.title, c.dictationTitle);
    EXPECT_EQ(dictation.enabled, c.dictationEnabled);
    const Row* meeting = find(rows, c.meetingTitle);
    ASSERT_NE(meeting, nullptr);
    EXPECT_EQ(meeting->enabled, c.meetingEnabled);
    EXPECT_EQ(meeting->command.kind, MenuKind::ToggleMeeting);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusMenuStateTest,
    ::testing::Values(
        StateCase{"Idle", false, false, false, false, "Hold Fn or tap Fn + Command to dictate",
                  "Start Dictating", true, "Start Meeting Recording", true},
        StateCase{"Dictating", false, true, false, false, "Recording...", "Stop Dictating", true,
                  "Start Meeting Recording", false},
        StateCase{"Transcribing", false, false, false, true, "Transcribing with Whisper", "Start Dictating",
                  false, "Start Meeting Recording", false},
        StateCase{"MeetingRecording", true, false, false, false, "Recording meeting  1:02:05",
                  "Start Dictating", true, "Finish Meeting Recording", true},
        // A meeting's line hides a dictation's; the meeting can still be finished.
        StateCase{"MeetingAndDictation", true, true, false, false, "Recording meeting  1:02:05",
                  "Stop Dictating", true, "Finish Meeting Recording", true},
        StateCase{"MeetingWhileTranscribing", true, false, false, true, "Recording meeting  1:02:05",
                  "Start Dictating", false, "Finish Meeting Recording", true},
        StateCase{"MeetingProcessing", false, false, true, false, "Transcribing meeting\u2026",
                  "Start Dictating", true, "Transcribing Meeting\u2026", false},
        StateCase{"MeetingProcessingAndTranscribing", false, false, true, true, "Transcribing meeting\u2026",
                  "Start Dictating", false, "Transcribing Meeting\u2026", false},
        StateCase{"DictatingWhileMeetingProcesses", false, true, true, false, "Recording...",
                  "Stop Dictating", true, "Transcribing Meeting\u2026", false},
        StateCase{"NewMeetingWhileProcessing", true, false, true, false, "Recording meeting  1:02:05",
                  "Start Dictating", true, "Transcribing Meeting\u2026", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Paste Again ----

TEST(StatusMenuModelTest, PasteAgainShowsForAnyFinishedLastTranscript) {
    struct Case {
        const char* name;
        std::string transcript;
        bool recording, transcribing;
        bool shown;
    };
    const Case cases[] = {
        {"none yet", "", false, false, false},
        {"a transcript", "Hello there", false, false, true},
        {"only spaces", "   ", false, false, true},
        {"while recording", "Hello there", true, false, false},
        {"while transcribing", "Hello there", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusMenuState s = idleState();
        s.lastTranscript = c.transcript;
        s.isRecording = c.recording;
        s.isTranscribing = c.transcribing;
        const auto rows = status_menu::rows(s);
        const Row* pasteAgain = find(rows, "Paste Again");
        EXPECT_EQ(pasteAgain != nullptr, c.shown);
        if (!pasteAgain) continue;
        EXPECT_TRUE(pasteAgain->enabled);
        EXPECT_EQ(pasteAgain->command.kind, MenuKind::PasteAgain);
        // The preview follows it, then the revert command.
        const size_t at = static_cast<size_t>(pasteAgain - rows.data());
        EXPECT_EQ(rows[at + 1].kind, Row::Kind::Text);
        EXPECT_EQ(rows[at + 1].title, "\u201c" + c.transcript + "\u201d");
        EXPECT_EQ(rows[at + 2].title, "Revert Last Cleanup");
    }
}

TEST(StatusMenuModelTest, PasteAgainNamesItsShortcut) {
    StatusMenuState s = idleState();
    s.copyAgainShortcut = ShortcutBinding::disabled();
    EXPECT_EQ(status_menu::pasteAgainTitle(s), "Paste Again");
    s.copyAgainShortcut = ShortcutBinding::forPreset(ShortcutPreset::F5);
    EXPECT_EQ(status_menu::pasteAgainTitle(s), "Paste Again  (F5)");
}

// The desktop's shortcut service owns the keys: the menu names the keys it reports (the user may have
// changed them in its settings since they were recorded here), and offers no presets it would ignore.
TEST(StatusMenuModelTest, WhereTheDesktopOwnsTheKeysTheMenuNamesItsKeys) {
    StatusMenuState s = idleState();
    s.copyAgainShortcut = ShortcutBinding::forPreset(ShortcutPreset::F5);
    DesktopShortcutsState desktop{DesktopShortcutsState::Route::DesktopPortal,
                                  {{"hold", "Push to talk", "Meta+H"},
                                   {"toggle", "Hands-free", ""},
                                   {"paste-again", "Paste again", "Ctrl+Alt+V"}},
                                  "",
                                  true};
    s.desktopShortcuts = desktop;
    auto rows = status_menu::rows(s);
    EXPECT_THAT(titlesOf(submenu(rows, "Hold Shortcut")),
                ElementsAre("(Your desktop: Meta+H)", "---", "Customize\u2026"));
    EXPECT_THAT(titlesOf(submenu(rows, "Toggle Shortcut")),
                ElementsAre("(Your desktop assigned no key)", "---", "Customize\u2026"));
    EXPECT_EQ(status_menu::pasteAgainTitle(s), "Paste Again  (Ctrl+Alt+V)");

    // Until the desktop answered (or when it refused), the recorded keys are all there is.
    for (auto change : {+[](DesktopShortcutsState& d) { d.answered = false; },
                        +[](DesktopShortcutsState& d) { d.problem = "the portal failed"; }}) {
        DesktopShortcutsState unknown = desktop;
        change(unknown);
        s.desktopShortcuts = unknown;
        rows = status_menu::rows(s);
        EXPECT_THAT(titlesOf(submenu(rows, "Hold Shortcut")),
                    ElementsAre("  Disabled", "\u2713 Fn", "  Right Alt", "  F5", "---", "Customize\u2026"));
        EXPECT_EQ(status_menu::pasteAgainTitle(s), "Paste Again  (F5)");
    }
}

TEST(StatusMenuModelTest, PreviewCutsAfterThirtyFiveCharacters) {
    const std::string thirtyFive(35, 'a');
    EXPECT_EQ(status_menu::transcriptPreview(thirtyFive), "\u201c" + thirtyFive + "\u201d");
    EXPECT_EQ(status_menu::transcriptPreview(thirtyFive + "b"), "\u201c" + thirtyFive + "\u2026\u201d");
    // Characters as the user sees them: a family emoji and an accented letter count once each.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    std::string wide;
    for (int i = 0; i < 34; ++i) wide += "e\u0301";
    EXPECT_EQ(status_menu::transcriptPreview(wide + family), "\u201c" + wide + family + "\u201d");
    EXPECT_EQ(status_menu::transcriptPreview(wide + family + "!"), "\u201c" + wide + family + "\u2026\u201d");
}

// ---- History ----

TEST(StatusMenuModelTest, HistoryListsTheTenNewestRunsWithText) {
    StatusMenuState s = idleState();
    for (int i = 0; i < 14; ++i) {
        s.pipelineHistory.push_back(run("run " + std::to_string(i)));
        // Blank runs are passed over, not counted.
        if (i % 3 == 0) s.pipelineHistory.push_back(run("  \n ", " "));
    }
    const auto history = submenu(status_menu::rows(s), "History");
    EXPECT_THAT(titlesOf(history), ElementsAre("run 0", "run 1", "run 2", "run 3", "run 4", "run 5", "run 6",
                                               "run 7", "run 8", "run 9", "---", "Open Run Log"));
    EXPECT_EQ(history.back().command.kind, MenuKind::OpenRunLog);
}

TEST(StatusMenuModelTest, EmptyHistorySaysSo) {
    StatusMenuState s = idleState();
    s.pipelineHistory = {run(" ", "\n")};
    EXPECT_THAT(titlesOf(submenu(status_menu::rows(s), "History")),
                ElementsAre("(No transcripts yet)", "Open Run Log"));
}

TEST(StatusMenuModelTest, HistoryItemsAreTitledOnOneLineAndCopyTheStoredText) {
    struct Case {
        const char* name;
        PipelineHistoryItem item;
        std::string title;
        std::string copied;
    };
    const std::string fortyEight(48, 'x');
    const Case cases[] = {
        {"cleaned text wins", run("raw words", "Clean words."), "Clean words.", "Clean words."},
        {"blank cleaned text falls back to raw", run("  word  ", " \n"), "word", "  word  "},
        {"cleaned text copied untrimmed", run("raw", " Hello. "), "Hello.", " Hello. "},
        {"48 characters whole", run(fortyEight), fortyEight, fortyEight},
        {"49 characters cut", run(fortyEight + "y"), fortyEight + "...", fortyEight + "y"},
        {"line breaks become spaces", run("", "first line\nsecond\r\nthird"), "first line second third",
         "first line\nsecond\r\nthird"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusMenuState s = idleState();
        s.pipelineHistory = {c.item};
        const auto history = submenu(status_menu::rows(s), "History");
        ASSERT_EQ(history.size(), 3u);
        EXPECT_EQ(history[0].title, c.title);
        EXPECT_TRUE(history[0].enabled);
        EXPECT_EQ(history[0].command.kind, MenuKind::CopyText);
        EXPECT_EQ(history[0].command.text, c.copied);
    }
    EXPECT_EQ(status_menu::historyTitle(run(" ", "")), "(no transcript)");
}

// ---- Shortcut submenus ----

TEST(StatusMenuModelTest, ShortcutPresetsAreTickedForTheirRoleAndOffForTheOthers) {
    StatusMenuState s = idleState(); // hold: the Fn preset
    const auto rows = status_menu::rows(s);
    EXPECT_THAT(titlesOf(submenu(rows, "Hold Shortcut")),
                ElementsAre("  Disabled", "\u2713 Fn", "  Right Alt", "  F5", "---", "Customize\u2026"));
    // Fn is taken by the hold shortcut: offered unticked and off to the other two.
    EXPECT_THAT(titlesOf(submenu(rows, "Toggle Shortcut")),
                ElementsAre("  Disabled", "  Fn [off]", "  Right Alt", "  F5", "---", "Customize\u2026"));
    EXPECT_THAT(titlesOf(submenu(rows, "Paste Again Shortcut")),
                ElementsAre("\u2713 Disabled", "  Fn [off]", "  Right Alt", "  F5", "---", "Customize\u2026"));

    // Paste Again also avoids the toggle shortcut.
    s.toggleShortcut = ShortcutBinding::forPreset(ShortcutPreset::F5);
    EXPECT_THAT(titlesOf(submenu(status_menu::rows(s), "Paste Again Shortcut")),
                ElementsAre("\u2713 Disabled", "  Fn [off]", "  Right Alt", "  F5 [off]", "---", "Customize\u2026"));
    // The hold shortcut avoids only the toggle shortcut, whatever Paste Again uses.
    s.copyAgainShortcut = ShortcutBinding::forPreset(ShortcutPreset::RightOption);
    EXPECT_THAT(titlesOf(submenu(status_menu::rows(s), "Hold Shortcut")),
                ElementsAre("  Disabled", "\u2713 Fn", "  Right Alt", "  F5 [off]", "---", "Customize\u2026"));
}

TEST(StatusMenuModelTest, ShortcutItemsSetTheirBindingForTheirRole) {
    const auto rows = status_menu::rows(idleState());
    const auto toggle = submenu(rows, "Toggle Shortcut");
    ASSERT_EQ(toggle.size(), 6u);
    EXPECT_EQ(toggle[0].command.kind, MenuKind::SetShortcut);
    EXPECT_EQ(toggle[0].command.role, ShortcutRole::Toggle);
    EXPECT_EQ(toggle[0].command.binding, ShortcutBinding::disabled());
    EXPECT_EQ(toggle[2].command.binding, ShortcutBinding::forPreset(ShortcutPreset::RightOption));
    EXPECT_EQ(toggle[3].command.binding, ShortcutBinding::forPreset(ShortcutPreset::F5));
    EXPECT_EQ(toggle[5].command.kind, MenuKind::CustomizeShortcuts);
    EXPECT_EQ(submenu(rows, "Paste Again Shortcut")[3].command.role, ShortcutRole::CopyAgain);
}

TEST(StatusMenuModelTest, ABindingThatDiffersFromAPresetOnlyInItsPresetFieldIsNotThatPreset) {
    StatusMenuState s = idleState();
    ShortcutBinding recordedF5 = ShortcutBinding::forPreset(ShortcutPreset::F5);
    recordedF5.preset.reset();
    s.toggleShortcut = recordedF5;
    s.savedToggleCustomShortcut = recordedF5;
    const auto toggle = submenu(status_menu::rows(s), "Toggle Shortcut");
    EXPECT_THAT(titlesOf(toggle), ElementsAre("  Disabled", "  Fn [off]", "  Right Alt", "  F5", "---",
                                              "\u2713 Custom: F5", "---", "Customize\u2026"));
    EXPECT_EQ(toggle[5].command.binding, recordedF5);
}

TEST(StatusMenuModelTest, ASavedCustomBindingIsOfferedAndTickedOnlyWhileInUse) {
    StatusMenuState s = idleState();
    ShortcutBinding custom = ShortcutBinding::forPreset(ShortcutPreset::F5);
    custom.preset.reset();
    custom.modifiers = ShortcutModifiers::command();
    s.savedHoldCustomShortcut = custom;
    const auto hold = submenu(status_menu::rows(s), "Hold Shortcut");
    ASSERT_EQ(hold.size(), 8u);
    EXPECT_EQ(hold[5].title, "  Custom: " + custom.displayName());
    EXPECT_EQ(hold[5].command.binding, custom);
    EXPECT_EQ(hold[5].command.role, ShortcutRole::Hold);
}

// ---- Microphone ----

TEST(StatusMenuModelTest, MicrophoneMenuTicksTheChosenDevice) {
    StatusMenuState s = idleState();
    s.availableMicrophones = {{"usb-1", "usb-1", "USB Headset", 0}, {"builtin", "builtin", "Built-in", 0}};
    struct Case {
        std::string selected;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"default", {"\u2713 System Default", "  USB Headset", "  Built-in"}},
        {"", {"\u2713 System Default", "  USB Headset", "  Built-in"}},
        {"builtin", {"  System Default", "  USB Headset", "\u2713 Built-in"}},
        {"unplugged", {"  System Default", "  USB Headset", "  Built-in"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        s.selectedMicrophoneID = c.selected;
        const auto microphones = submenu(status_menu::rows(s), "Microphone");
        EXPECT_EQ(titlesOf(microphones), c.titles);
        ASSERT_EQ(microphones.size(), 3u);
        EXPECT_EQ(microphones[0].command, (StatusMenuCommand{MenuKind::SelectMicrophone, "default"}));
        EXPECT_EQ(microphones[1].command, (StatusMenuCommand{MenuKind::SelectMicrophone, "usb-1"}));
    }
}

// ---- Wrapping ----

TEST(StatusMenuModelTest, WrappedLinesBreakAtSpacesAndEndInAnEllipsisWhenCut) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {""}},
        {"short", {"short"}},
        {"one two three four", {"one two", "three four"}},
        {"one two\nthree", {"one two", "three"}},
        {"abcdefghijkl", {"abcdefghij", "kl"}},
        {"one two three four five six seven", {"one two", "three four", "five six\u2026"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(status_menu::wrappedLines(c.text, 10, 3), c.lines);
    }
}

} // namespace
} // namespace talvora
