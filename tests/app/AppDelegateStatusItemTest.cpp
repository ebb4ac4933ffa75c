#include "app/AppDelegateHarness.h"
#include "app/AppNotifications.h"
#include "app/StampedMenuBarIcon.h"
#include "Transcription/LocalModelCatalog.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::AppDelegateHarness;
using ::testing::Contains;
using ::testing::IsEmpty;

std::vector<std::string> titlesOf(const Menu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu.items) out.push_back(item.isSeparator ? "---" : item.title);
    return out;
}

KeyEquivalent key(std::string k, bool shift = false, bool option = false) {
    KeyEquivalent equivalent;
    equivalent.key = std::move(k);
    equivalent.command = true;
    equivalent.shift = shift;
    equivalent.option = option;
    return equivalent;
}

// A launched delegate with setup complete, all permissions granted and nothing to warn about.
struct StatusItemTest : ::testing::Test {
    AppDelegateHarness h;
    const std::string& name = AppName::displayName();

    void launch() {
        h.launch();
        h.main.runPending();
    }
    FakeStatusItem& item() { return h.item(); }
    // The line under the header, with the dictation and meeting state.
    std::string statusLine() { return item().menu.items.at(2).title; }
    // The top-level item, or the submenu item, titled so.
    const MenuItem& submenu(const std::string& title) {
        const MenuItem* found = item().item(title);
        EXPECT_NE(found, nullptr) << title;
        static const MenuItem none;
        return found ? *found : none;
    }
    // Chooses an item of the open menu (of one of its submenus), as the user does, and lets what it
    // posted happen.
    void choose(const std::string& title, const std::string& inSubmenu = {}) {
        const Menu* menu = &item().menu;
        if (!inSubmenu.empty()) {
            const MenuItem& parent = submenu(inSubmenu);
            ASSERT_TRUE(parent.submenu) << inSubmenu;
            menu = parent.submenu.get();
        }
        for (const auto& entry : menu->items) {
            if (entry.isSeparator || entry.title != title) continue;
            ASSERT_TRUE(entry.enabled) << title;
            ASSERT_TRUE(entry.action) << title;
            auto action = entry.action; // the menu may be rebuilt by what it does
            action();
            h.main.runPending();
            return;
        }
        FAIL() << "no item " << title;
    }
    bool isPlainIcon() const { return h.statusBar.last->image && h.statusBar.last->image->rects.size() == 5; }
    void setRecording(bool recording) {
        h.appState->isRecording.set(recording);
        h.main.runPending();
    }
};

// ---- The button ----

TEST_F(StatusItemTest, HiddenIconSettingHidesAndShowsTheItemLive) {
    h.make();
    h.appState->hideMenuBarIcon.set(true);
    h.delegate->applicationDidFinishLaunching();
    h.main.runPending();
    EXPECT_EQ(h.statusBar.made, 1);
    EXPECT_FALSE(item().visible);

    h.appState->hideMenuBarIcon.set(false);
    h.main.runPending();
    EXPECT_TRUE(item().visible);
    h.appState->hideMenuBarIcon.set(true);
    h.main.runPending();
    EXPECT_FALSE(item().visible);
}

TEST_F(StatusItemTest, IdleShowsThePlainIconAndTheNameOnly) {
    launch();
    EXPECT_TRUE(item().visible);
    EXPECT_TRUE(isPlainIcon());
    EXPECT_THAT(item().title, IsEmpty());
    EXPECT_EQ(item().toolTip, name);
    EXPECT_EQ(item().menu.items.at(0).title, name + " v1.4.0");
    EXPECT_EQ(statusLine(), h.appState->shortcutStatusText());
    EXPECT_FALSE(h.delegate->hasStatusTicker());
}

TEST_F(StatusItemTest, DictationShowsARedDotAndAClockCountingEverySecond) {
    launch();
    setRecording(true);
    EXPECT_FALSE(item().image.has_value());
    ASSERT_EQ(item().title.size(), 2u);
    EXPECT_EQ(item().title[0].text, "● ");
    EXPECT_EQ(item().title[0].color, TitleRun::Color::SystemRed);
    EXPECT_EQ(item().title[1].text, "0:00");
    EXPECT_EQ(item().title[1].color, TitleRun::Color::Label);
    EXPECT_EQ(item().toolTip, name + " — recording (0:00)");
    EXPECT_TRUE(h.delegate->hasStatusTicker());

    h.main.advance(0.5);
    EXPECT_EQ(item().titleText(), "● 0:00");
    h.main.advance(0.5);
    EXPECT_EQ(item().titleText(), "● 0:01");
    h.main.advance(1);
    EXPECT_EQ(item().titleText(), "● 0:02");
    h.main.advance(57);
    EXPECT_EQ(item().titleText(), "● 0:59");
    h.main.advance(1);
    EXPECT_EQ(item().titleText(), "● 1:00");
    EXPECT_EQ(item().toolTip, name + " — recording (1:00)");
    h.main.advance(3539);
    EXPECT_EQ(item().titleText(), "● 59:59");
    h.main.advance(1);
    EXPECT_EQ(item().titleText(), "● 1:00:00");
}

TEST_F(StatusItemTest, StoppingShowsTheEllipsisWhileTranscribingThenTheIconAlone) {
    launch();
    setRecording(true);
    h.main.advance(3);
    h.appState->isTranscribing.set(true);
    setRecording(false);
    EXPECT_FALSE(h.delegate->hasStatusTicker());
    EXPECT_TRUE(isPlainIcon());
    EXPECT_EQ(item().titleText(), "…");
    EXPECT_EQ(item().toolTip, name + " — working…");

    // No ticker: nothing changes while time passes.
    h.main.advance(5);
    EXPECT_EQ(item().titleText(), "…");

    h.appState->isTranscribing.set(false);
    h.main.runPending();
    EXPECT_THAT(item().title, IsEmpty());
    EXPECT_TRUE(isPlainIcon());
    EXPECT_EQ(item().toolTip, name);
}

TEST_F(StatusItemTest, AMeetingsTimeWinsOverTheDictationsAndBothKeepTheTicker) {
    launch();
    setRecording(true);
    h.main.advance(3);
    h.coordinator.meetingElapsed.set(125);
    h.coordinator.isMeetingRecording.set(true);
    h.main.runPending();
    EXPECT_EQ(item().titleText(), "● 2:05");
    EXPECT_EQ(item().toolTip, name + " — recording (2:05)");
    item().open();
    EXPECT_EQ(statusLine(), "Recording meeting  2:05");

    // The meeting's clock comes from the coordinator, read at each tick.
    h.coordinator.meetingElapsed.set(3600);
    h.main.advance(1);
    EXPECT_EQ(item().titleText(), "● 1:00:00");
    EXPECT_EQ(statusLine(), "Recording meeting  1:00:00");

    // The meeting ends while the dictation goes on: back to the dictation's own clock.
    h.coordinator.isMeetingRecording.set(false);
    h.main.runPending();
    EXPECT_TRUE(h.delegate->hasStatusTicker());
    EXPECT_EQ(item().titleText(), "● 0:04");

    setRecording(false);
    EXPECT_FALSE(h.delegate->hasStatusTicker());
}

TEST_F(StatusItemTest, TickerRunsOnlyWhileSomethingRecords) {
    launch();
    const size_t idleTasks = h.main.pendingCount(); // the update checks
    h.coordinator.isMeetingRecording.set(true);
    h.main.runPending();
    EXPECT_TRUE(h.delegate->hasStatusTicker());
    setRecording(true);
    EXPECT_TRUE(h.delegate->hasStatusTicker());
    h.coordinator.isMeetingRecording.set(false);
    h.main.runPending();
    EXPECT_TRUE(h.delegate->hasStatusTicker());
    setRecording(false);
    EXPECT_FALSE(h.delegate->hasStatusTicker());
    // Nothing is left ticking on the main queue.
    EXPECT_EQ(h.main.pendingCount(), idleTasks);
}

TEST_F(StatusItemTest, RepeatedRecordingNoticesDoNotStackTickers) {
    launch();
    const size_t idleTasks = h.main.pendingCount();
    setRecording(true);
    h.coordinator.isMeetingRecording.set(true);
    h.main.runPending();
    h.coordinator.isMeetingRecording.set(true);
    h.main.runPending();
    EXPECT_EQ(h.main.pendingCount(), idleTasks + 1);
}

TEST_F(StatusItemTest, DevelopmentBuildUsesTheBoxedIconWheneverIdle) {
    h.bundle.bundleName = AppBuild::kDevBundleName;
    launch();
    ASSERT_TRUE(item().image.has_value());
    EXPECT_EQ(item().image->rects.size(), StampedMenuBarIcon::stampedTemplateImage().rects.size());
    EXPECT_EQ(item().image->rects.size(), 6u);
    setRecording(true);
    EXPECT_FALSE(item().image.has_value());
    h.appState->isTranscribing.set(true);
    setRecording(false);
    ASSERT_TRUE(item().image.has_value());
    EXPECT_EQ(item().image->rects.size(), 6u);
}

TEST_F(StatusItemTest, StatusItemIsCreatedOnce) {
    launch();
    h.delegate->setupStatusItem();
    EXPECT_EQ(h.statusBar.made, 1);
}

// ---- The status menu ----

struct MenuCase {
    const char* name;
    bool meetingRecording, dictationRecording, meetingProcessing, transcribing;
    const char* statusLine; // "*" stands for the shortcuts to dictate with
    const char* buttonText; // the button's title
    const char* dictationTitle;
    bool dictationEnabled;
    const char* meetingTitle;
    bool meetingEnabled;
};

class StatusItemStateTest : public StatusItemTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(StatusItemStateTest, ButtonAndMenuFollowTheControllerAndTheMeetings) {
    const MenuCase& c = GetParam();
    launch();
    h.coordinator.meetingElapsed.set(42);
    h.coordinator.isMeetingRecording.set(c.meetingRecording);
    h.coordinator.isProcessingMeeting.set(c.meetingProcessing);
    h.appState->isTranscribing.set(c.transcribing);
    h.appState->debugStatusMessage.set("Transcribing with Whisper");
    h.appState->isRecording.set(c.dictationRecording);
    h.main.runPending();

    const Menu& menu = item().open();
    const std::string expectedLine =
        std::string(c.statusLine) == "*" ? h.appState->shortcutStatusText() : c.statusLine;
    EXPECT_EQ(statusLine(), expectedLine);
    EXPECT_EQ(item().titleText(), c.buttonText);
    const MenuItem* dictation = item().item(c.dictationTitle);
    ASSERT_NE(dictation, nullptr);
    EXPECT_EQ(dictation->enabled, c.dictationEnabled);
    const MenuItem* meeting = item().item(c.meetingTitle);
    ASSERT_NE(meeting, nullptr);
    EXPECT_EQ(meeting->enabled, c.meetingEnabled);
    EXPECT_EQ(menu.items[0].title, name + " v1.4.0");
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusItemStateTest,
    ::testing::Values(MenuCase{"Idle", false, false, false, false, "*", "", "Start Dictating", true,
                               "Start Meeting Recording", true},
                      MenuCase{"Dictating", false, true, false, false, "Recording...", "● 0:00",
                               "Stop Dictating", true, "Start Meeting Recording", false},
                      MenuCase{"Transcribing", false, false, false, true, "Transcribing with Whisper", "…",
                               "Start Dictating", false, "Start Meeting Recording", false},
                      MenuCase{"MeetingRecording", true, false, false, false, "Recording meeting  0:42",
                               "● 0:42", "Start Dictating", true, "Finish Meeting Recording", true},
                      MenuCase{"MeetingAndDictation", true, true, false, false, "Recording meeting  0:42",
                               "● 0:42", "Stop Dictating", true, "Finish Meeting Recording", true},
                      MenuCase{"MeetingProcessing", false, false, true, false, "Transcribing meeting…", "…",
                               "Start Dictating", true, "Transcribing Meeting…", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusItemTest, MenuHasItsRowsAndSubmenusInOrder) {
    launch();
    const Menu& menu = item().open();
    EXPECT_EQ(titlesOf(menu),
              (std::vector<std::string>{name + " v1.4.0", "---", h.appState->shortcutStatusText(), "---",
                                        "Start Dictating", "---", "Revert Last Cleanup", "History", "---",
                                        "Add Clipboard Word to Dictionary", "---", "Hold Shortcut",
                                        "Toggle Shortcut", "Paste Again Shortcut", "Microphone",
                                        "Start Meeting Recording", "---", "Open " + name + "…", "Re-run Setup…",
                                        "Settings…", "Check for Updates", "---", "Quit " + name}));
    // Information lines are inert; commands have actions and no keys, except Quit.
    for (size_t i : {0u, 2u}) {
        EXPECT_FALSE(menu.items[i].enabled) << menu.items[i].title;
        EXPECT_FALSE(menu.items[i].action) << menu.items[i].title;
    }
    for (const char* title : {"History", "Hold Shortcut", "Toggle Shortcut", "Paste Again Shortcut", "Microphone"}) {
        const MenuItem* submenu = item().item(title);
        ASSERT_NE(submenu, nullptr) << title;
        ASSERT_TRUE(submenu->submenu) << title;
        EXPECT_FALSE(submenu->submenu->items.empty()) << title;
    }
    for (size_t i : {4u, 9u, 15u, 17u, 18u, 19u}) {
        EXPECT_TRUE(menu.items[i].enabled) << menu.items[i].title;
        EXPECT_TRUE(menu.items[i].action) << menu.items[i].title;
        EXPECT_FALSE(menu.items[i].keyEquivalent) << menu.items[i].title;
    }
    // Nothing to revert yet.
    EXPECT_FALSE(menu.items[6].enabled);
    const MenuItem& quit = menu.items.back();
    EXPECT_EQ(quit.standardAction, StandardAction::Terminate);
    EXPECT_EQ(quit.keyEquivalent, key("q"));
}

TEST_F(StatusItemTest, SmartModeWithoutALanguageModelSaysSoUnderTheStatusLine) {
    const std::string note = "Smart Cleanup: no language model on this computer \u2014 using basic cleanup";
    struct Case {
        const char* name;
        SmartCleanupMode mode;
        LanguageModelAvailability availability;
        bool noted;
    };
    using R = LanguageModelUnavailableReason;
    const Case cases[] = {
        {"smart, not eligible", SmartCleanupMode::Smart,
         LanguageModelAvailability::unavailable(R::DeviceNotEligible), true},
        {"smart, still being prepared", SmartCleanupMode::Smart,
         LanguageModelAvailability::unavailable(R::ModelNotReady), false},
        {"smart, turned off", SmartCleanupMode::Smart,
         LanguageModelAvailability::unavailable(R::AppleIntelligenceNotEnabled), false},
        {"smart, available", SmartCleanupMode::Smart, LanguageModelAvailability::available(), false},
        {"basic, not eligible", SmartCleanupMode::Basic,
         LanguageModelAvailability::unavailable(R::DeviceNotEligible), false},
        {"exact, not eligible", SmartCleanupMode::Exact,
         LanguageModelAvailability::unavailable(R::DeviceNotEligible), false},
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.appState->smartCleanupMode.set(c.mode);
        h.model.current = c.availability;
        const Menu& menu = item().open();
        const auto titles = titlesOf(menu);
        if (c.noted) {
            EXPECT_EQ(titles[3], note);
            EXPECT_FALSE(menu.items[3].enabled);
            EXPECT_FALSE(menu.items[3].action);
            EXPECT_EQ(titles[4], "---");
        } else {
            EXPECT_EQ(std::count(titles.begin(), titles.end(), note), 0);
            EXPECT_EQ(titles[3], "---");
        }
    }
}

TEST_F(StatusItemTest, WhatTheEnginesCannotHearIsListedUnderTheStatusLine) {
    launch();
    h.appState->engineNotices.set({"German cannot be heard: one", "French cannot be heard: two"});
    const Menu& menu = item().open();
    const auto titles = titlesOf(menu);
    EXPECT_EQ(titles[3], "German cannot be heard: one");
    EXPECT_EQ(titles[4], "French cannot be heard: two");
    for (size_t i : {3u, 4u}) {
        EXPECT_FALSE(menu.items[i].enabled);
        EXPECT_FALSE(menu.items[i].action);
    }
    EXPECT_EQ(titles[5], "---");
    EXPECT_EQ(titles[6], "Start Dictating");
}

TEST_F(StatusItemTest, MenuIsRebuiltEachTimeItOpens) {
    launch();
    EXPECT_EQ(item().open().items[4].title, "Start Dictating");
    setRecording(true);
    EXPECT_EQ(item().open().items[4].title, "Stop Dictating");
    h.appState->isTranscribing.set(true);
    setRecording(false);
    const Menu& menu = item().open();
    EXPECT_EQ(menu.items[4].title, "Start Dictating");
    EXPECT_FALSE(menu.items[4].enabled);
}

TEST_F(StatusItemTest, AnOpenMenuFollowsTheMeetingClockAndTheController) {
    launch();
    item().open();
    h.coordinator.meetingElapsed.set(59);
    h.coordinator.isMeetingRecording.set(true);
    h.main.runPending();
    EXPECT_EQ(statusLine(), "Recording meeting  0:59");
    // The coordinator republishes its time; each tick shows it.
    h.coordinator.meetingElapsed.set(3600);
    h.main.advance(1);
    EXPECT_EQ(statusLine(), "Recording meeting  1:00:00");
    h.coordinator.isMeetingRecording.set(false);
    h.coordinator.isProcessingMeeting.set(true);
    h.main.runPending();
    EXPECT_EQ(statusLine(), "Transcribing meeting…");

    // A new error or last transcript shows without reopening.
    h.appState->errorMessage.set(std::string("Microphone unavailable"));
    h.appState->lastTranscript.set("Hello there");
    h.main.runPending();
    EXPECT_NE(item().item("Microphone unavailable"), nullptr);
    EXPECT_NE(item().item("Paste Again"), nullptr);
    EXPECT_NE(item().item("\u201cHello there\u201d"), nullptr);
}

TEST_F(StatusItemTest, MenuSaysTheSelectedModelsPreparationAndAFailure) {
    using Phase = ModelPreparationProgress::Phase;
    h.defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    launch();
    item().open();
    EXPECT_EQ(titlesOf(item().menu)[3], "---"); // nothing known about the model yet
    const std::string key = "whisper/openai_whisper-small";
    const std::vector<std::pair<ModelPreparationProgress, std::string>> steps = {
        {{Phase::Downloading, 0.42, "Downloading openai_whisper-small"}, "Whisper: downloading the model (42%)"},
        {{Phase::Validating, std::nullopt, "Converting openai_whisper-small"}, "Whisper: converting the model…"},
        {{Phase::Loading, std::nullopt, "Loading openai_whisper-small"}, "Whisper: loading the model…"},
        {{Phase::Failed, std::nullopt, "Model not found."}, "Whisper unavailable: Model not found."},
    };
    for (const auto& [progress, text] : steps) {
        h.dictation.localModels.setPreparation(key, progress);
        h.main.runPending();
        EXPECT_EQ(titlesOf(item().menu)[3], text);
    }
    h.dictation.localModels.report({Phase::Ready, 1.0, ""}, *LocalModelCatalog::model(TranscriptionEngineID::Whisper,
                                                                                   "openai_whisper-small"));
    h.main.runPending();
    EXPECT_EQ(titlesOf(item().menu)[3], "---");
}

// ---- What the menu's commands do ----

TEST_F(StatusItemTest, WindowCommandsOpenTheirWindows) {
    launch();
    int meetingRequests = 0;
    auto observer = h.notifications.observe(notifications::kTalvoraStartMeetingRecording,
                                            [&](const Notification&) { ++meetingRequests; });
    item().open();
    choose("Start Meeting Recording");
    EXPECT_EQ(meetingRequests, 1);

    choose("Open " + name + "…");
    EXPECT_NE(h.delegate->dashboardWindow(), nullptr);

    choose("Settings…");
    EXPECT_NE(h.delegate->settingsWindow(), nullptr);

    choose("Re-run Setup…");
    EXPECT_NE(h.delegate->setupWindow(), nullptr);
    EXPECT_FALSE(h.appState->hasCompletedSetup());
}

TEST_F(StatusItemTest, UpdateItemsCheckAndOfferAndFollowTheUpdater) {
    launch();
    h.releases.failure.reset();
    h.releases.hold = true;
    h.releases.releases = {Release{"v1.5.0", std::nullopt, std::nullopt, "https://example.com/v1.5.0",
                                   "2020-01-01T00:00:00Z", {}}};
    item().open();
    choose("Check for Updates");
    EXPECT_EQ(h.releases.fetches, 1);
    h.main.runPending();
    EXPECT_THAT(titlesOf(item().menu), Contains("Checking for Updates..."));

    h.alerts.answers = {2}; // Remind Me Later
    h.releases.answer(h.releases.waiting.front());
    h.main.runPending();
    ASSERT_FALSE(h.alerts.shown.empty());
    EXPECT_EQ(h.alerts.shown.back().message, "A New Version is Available");
    EXPECT_THAT(titlesOf(item().menu), Contains("Check for Updates"));
    EXPECT_THAT(titlesOf(item().menu), Contains("Update available"));

    const size_t shown = h.alerts.shown.size();
    choose("Update available");
    ASSERT_EQ(h.alerts.shown.size(), shown + 1);
    EXPECT_EQ(h.alerts.shown.back().message, "A New Version is Available");
}

TEST_F(StatusItemTest, RunLogAndCustomizeOpenTheSettingsOnTheirTabs) {
    launch();
    item().open();
    choose("Open Run Log", "History");
    EXPECT_EQ(h.appState->selectedSettingsTab(), SettingsTab::RunLog);
    EXPECT_EQ(h.defaults.stringValue("settings_selected_tab"), "runLog");
    EXPECT_NE(h.delegate->settingsWindow(), nullptr);

    choose("Customize…", "Toggle Shortcut");
    EXPECT_EQ(h.appState->selectedSettingsTab(), SettingsTab::Shortcuts);
}

TEST_F(StatusItemTest, DictationCommandTogglesRecording) {
    launch();
    testing::LogCapture log;
    item().open();
    choose("Start Dictating");
    EXPECT_TRUE(log.contains("toggleRecording() called, isRecording=0"));
}

TEST_F(StatusItemTest, PermissionBannersShowWhileAPermissionIsMissing) {
    launch();
    h.appState->hasAccessibility.set(false);
    h.appState->hasScreenRecordingPermission.set(false);
    item().open();
    ASSERT_NE(item().item("Accessibility Required"), nullptr);
    ASSERT_NE(item().item("Screen Recording Permission Needed"), nullptr);
    const size_t alerts = h.alerts.shown.size();
    choose("Accessibility Required");
    ASSERT_EQ(h.alerts.shown.size(), alerts + 1);
    EXPECT_EQ(h.alerts.shown.back().message, "Accessibility Permission Required");

    h.appState->hasAccessibility.set(true);
    h.appState->hasScreenRecordingPermission.set(true);
    h.main.runPending();
    EXPECT_EQ(item().item("Accessibility Required"), nullptr);
    EXPECT_EQ(item().item("Screen Recording Permission Needed"), nullptr);
}

TEST_F(StatusItemTest, MicrophoneChoiceIsStoredAndTicked) {
    launch();
    h.appState->availableMicrophones.set({{"usb-1", "usb-1", "USB Headset", 0}});
    h.main.runPending();
    item().open();
    choose("  USB Headset", "Microphone");
    EXPECT_EQ(h.appState->selectedMicrophoneID(), "usb-1");
    EXPECT_EQ(h.defaults.stringValue("selected_microphone_id"), "usb-1");
    EXPECT_EQ(submenu("Microphone").submenu->items[1].title, "✓ USB Headset");
    choose("  System Default", "Microphone");
    EXPECT_EQ(h.appState->selectedMicrophoneID(), "default");
}

TEST_F(StatusItemTest, AShortcutPresetIsSetForItsRole) {
    launch();
    h.alerts.shown.clear();
    item().open();
    choose("  F5", "Paste Again Shortcut");
    EXPECT_EQ(h.appState->copyAgainShortcut(), ShortcutBinding::forPreset(ShortcutPreset::F5));
    EXPECT_EQ(submenu("Paste Again Shortcut").submenu->items[3].title, "✓ F5");
    EXPECT_TRUE(h.alerts.shown.empty());
}

TEST_F(StatusItemTest, ARefusedShortcutIsExplainedAndNothingChanges) {
    launch();
    ASSERT_EQ(h.appState->setShortcut(ShortcutBinding::forPreset(ShortcutPreset::F5), ShortcutRole::CopyAgain),
              std::nullopt);
    const ShortcutBinding hold = h.appState->holdShortcut();
    ASSERT_NE(hold, ShortcutBinding::forPreset(ShortcutPreset::F5));
    item().open();
    const size_t alerts = h.alerts.shown.size();
    // F5 is offered for the hold shortcut (only the toggle shortcut is ruled out beforehand), but Paste
    // Again already uses it.
    choose("  F5", "Hold Shortcut");
    EXPECT_EQ(h.appState->holdShortcut(), hold);
    ASSERT_EQ(h.alerts.shown.size(), alerts + 1);
    const Alert& alert = h.alerts.shown.back();
    EXPECT_EQ(alert.message, "Hold Shortcut not changed");
    EXPECT_EQ(alert.informativeText, "This shortcut is already used by Paste Again.");
    EXPECT_EQ(alert.iconSymbol, "xmark.circle.fill");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
}

TEST_F(StatusItemTest, ClipboardWordsGoToTheDictionaryWithACheckmarkForTwoSeconds) {
    launch();
    h.dictation.pasteboard.writeString("Kubernetes, Talvora", {});
    item().open();
    choose("Add Clipboard Word to Dictionary");
    std::vector<std::string> terms;
    for (const auto& entry : h.dictation.dictionary.entries()) terms.push_back(entry.term);
    EXPECT_THAT(terms, ::testing::ElementsAre("Kubernetes", "Talvora"));
    EXPECT_EQ(item().titleText(), TitleRun::kCheckmark);
    EXPECT_TRUE(isPlainIcon());
    h.main.advance(1.5);
    EXPECT_EQ(item().titleText(), TitleRun::kCheckmark);
    h.main.advance(0.5);
    EXPECT_THAT(item().title, IsEmpty());

    // The same words again add nothing: no checkmark.
    choose("Add Clipboard Word to Dictionary");
    EXPECT_EQ(h.dictation.dictionary.entries().size(), 2u);
    EXPECT_THAT(item().title, IsEmpty());
    // Nor does a blank clipboard.
    h.dictation.pasteboard.writeString("  \n ", {});
    choose("Add Clipboard Word to Dictionary");
    EXPECT_THAT(item().title, IsEmpty());
}

TEST_F(StatusItemTest, AHistoryItemCopiesItsStoredTextUntrimmed) {
    launch();
    PipelineHistoryItem older;
    older.rawTranscript = "  spaced words  ";
    PipelineHistoryItem newer;
    newer.rawTranscript = "raw";
    newer.postProcessedTranscript = "Cleaned.";
    h.appState->pipelineHistory.set({newer, older});
    h.main.runPending();
    item().open();
    EXPECT_EQ(titlesOf(*submenu("History").submenu),
              (std::vector<std::string>{"Cleaned.", "spaced words", "---", "Open Run Log"}));
    choose("spaced words", "History");
    EXPECT_EQ(h.dictation.pasteboard.plainText(), "  spaced words  ");
    EXPECT_EQ(h.dictation.pasteboard.contents.items.size(), 1u);
    // Nothing is pasted.
    EXPECT_TRUE(h.dictation.keys.posted.empty());
}

TEST_F(StatusItemTest, PasteAgainDeliversTheLastTranscript) {
    launch();
    h.appState->lastTranscript.set("Hello there");
    h.main.runPending();
    item().open();
    choose("Paste Again");
    h.main.advance(2);
    // Pasted at the cursor, or offered for copying where there is no text field: either way it is used.
    const bool offered = h.dictation.overlay.saw("copyPrompt(Hello there,noEditableField,-)");
    EXPECT_TRUE(offered || !h.dictation.keys.posted.empty());
}

// ---- Main menu and the Edit-menu guard ----

struct MainMenuTest : StatusItemTest {
    MainMenuTest() { launch(); }
    const Menu& mainMenu() { return *h.shell.menu; }
    Menu foreignMenu(std::vector<std::string> titles) {
        Menu menu;
        for (auto& title : titles) {
            MenuItem item;
            item.title = title;
            item.submenu = std::make_shared<Menu>();
            item.submenu->title = title;
            menu.items.push_back(std::move(item));
        }
        return menu;
    }
    std::vector<std::string> topLevel() {
        std::vector<std::string> out;
        for (const auto& item : mainMenu().items)
            out.push_back(item.submenu ? item.submenu->title : "<none>");
        return out;
    }
};

TEST_F(MainMenuTest, ApplicationMenuItemsAndKeys) {
    ASSERT_EQ(mainMenu().items.size(), 2u);
    const MenuItem& app = mainMenu().items[0];
    EXPECT_EQ(app.title, "");
    ASSERT_TRUE(app.submenu);
    const auto& items = app.submenu->items;
    EXPECT_EQ(titlesOf(*app.submenu),
              (std::vector<std::string>{"About " + name, "---", "Settings…", "---", "Hide " + name,
                                        "Hide Others", "---", "Quit " + name}));
    EXPECT_EQ(items[0].standardAction, StandardAction::AboutPanel);
    EXPECT_FALSE(items[0].keyEquivalent);
    EXPECT_EQ(items[2].keyEquivalent, key(","));
    EXPECT_EQ(items[4].standardAction, StandardAction::Hide);
    EXPECT_EQ(items[4].keyEquivalent, key("h"));
    EXPECT_EQ(items[5].standardAction, StandardAction::HideOthers);
    EXPECT_EQ(items[5].keyEquivalent, key("h", false, true));
    EXPECT_EQ(items[7].standardAction, StandardAction::Terminate);
    EXPECT_EQ(items[7].keyEquivalent, key("q"));

    items[2].action();
    EXPECT_NE(h.delegate->settingsWindow(), nullptr);
}

TEST_F(MainMenuTest, EditMenuItemsAndKeys) {
    const MenuItem& edit = mainMenu().items[1];
    ASSERT_TRUE(edit.submenu);
    EXPECT_EQ(edit.submenu->title, "Edit");
    const auto& items = edit.submenu->items;
    EXPECT_EQ(titlesOf(*edit.submenu),
              (std::vector<std::string>{"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Select All"}));
    const std::vector<std::pair<StandardAction, KeyEquivalent>> expected = {
        {StandardAction::Undo, key("z")},     {StandardAction::Redo, key("z", true)},
        {StandardAction::None, {}},           {StandardAction::Cut, key("x")},
        {StandardAction::Copy, key("c")},     {StandardAction::Paste, key("v")},
        {StandardAction::SelectAll, key("a")}};
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].isSeparator) continue;
        EXPECT_EQ(items[i].standardAction, expected[i].first) << items[i].title;
        EXPECT_EQ(items[i].keyEquivalent, expected[i].second) << items[i].title;
    }
}

TEST_F(MainMenuTest, ReplacedMainMenuGetsTheEditMenuBackAsSecondItem) {
    h.shell.replaceMainMenuExternally(foreignMenu({"App", "View", "Window"}));
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"App", "Edit", "View", "Window"}));
    EXPECT_EQ(mainMenu().items[1].submenu->items.size(), 7u);
}

TEST_F(MainMenuTest, MenuThatHasAnEditMenuIsLeftAlone) {
    const int sets = h.shell.menuSets;
    h.shell.replaceMainMenuExternally(foreignMenu({"App", "View", "Edit"}));
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"App", "View", "Edit"}));
    EXPECT_EQ(h.shell.menuSets, sets + 1);
}

TEST_F(MainMenuTest, EmptyMenuGetsTheEditMenuFirst) {
    h.shell.replaceMainMenuExternally(Menu{});
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"Edit"}));
}

TEST_F(MainMenuTest, OnlyASubmenuTitledExactlyEditCounts) {
    Menu menu = foreignMenu({"App", "edit"});
    MenuItem titledOnly;
    titledOnly.title = "Edit"; // an item named Edit without a submenu
    menu.items.push_back(titledOnly);
    h.shell.replaceMainMenuExternally(menu);
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"App", "Edit", "edit", "<none>"}));
}

TEST_F(MainMenuTest, ActivationAndKeyWindowsRestoreAnEditMenuLostSilently) {
    // Another component swaps the menu without the shell telling anyone.
    h.shell.menu = foreignMenu({"App"});
    h.shell.didBecomeActive.emit();
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"App", "Edit"}));

    h.shell.menu = foreignMenu({"App", "Go"});
    h.shell.windowBecameKey.emit();
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"App", "Edit", "Go"}));
}

TEST_F(MainMenuTest, WithoutAMainMenuTheGuardDoesNothing) {
    h.shell.menu.reset();
    h.delegate->ensureEditMenu();
    EXPECT_FALSE(h.shell.menu.has_value());
}

} // namespace
} // namespace talvora
