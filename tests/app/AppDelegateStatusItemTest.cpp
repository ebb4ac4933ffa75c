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
    std::string header() { return item().menu.items.at(0).title; }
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
    EXPECT_EQ(header(), name + " — Ready");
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
    EXPECT_EQ(header(), "Recording meeting  2:05");

    // The meeting's clock comes from the coordinator, read at each tick.
    h.coordinator.meetingElapsed.set(3600);
    h.main.advance(1);
    EXPECT_EQ(item().titleText(), "● 1:00:00");
    EXPECT_EQ(header(), "Recording meeting  1:00:00");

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
    const char* header;     // "*" stands for "<name> — Ready"
    const char* buttonText; // the button's title
    const char* dictationTitle;
    bool dictationEnabled;
    const char* meetingTitle;
    bool meetingEnabled;
};

class StatusMenuStateTest : public StatusItemTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(StatusMenuStateTest, HeaderButtonAndCommandsFollowTheState) {
    const MenuCase& c = GetParam();
    launch();
    h.coordinator.meetingElapsed.set(42);
    h.coordinator.isMeetingRecording.set(c.meetingRecording);
    h.coordinator.isProcessingMeeting.set(c.meetingProcessing);
    h.appState->isTranscribing.set(c.transcribing);
    h.appState->isRecording.set(c.dictationRecording);
    h.main.runPending();

    const Menu& menu = item().open();
    ASSERT_EQ(menu.items.size(), 10u);
    const std::string expectedHeader = std::string(c.header) == "*" ? name + " — Ready" : c.header;
    EXPECT_EQ(menu.items[0].title, expectedHeader);
    EXPECT_FALSE(menu.items[0].enabled);
    EXPECT_FALSE(menu.items[0].action);
    EXPECT_EQ(item().titleText(), c.buttonText);
    EXPECT_EQ(menu.items[2].title, c.dictationTitle);
    EXPECT_EQ(menu.items[2].enabled, c.dictationEnabled);
    EXPECT_EQ(menu.items[3].title, c.meetingTitle);
    EXPECT_EQ(menu.items[3].enabled, c.meetingEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusMenuStateTest,
    ::testing::Values(MenuCase{"Idle", false, false, false, false, "*", "", "Start Dictating", true,
                               "Start Meeting Recording", true},
                      MenuCase{"Dictating", false, true, false, false, "Dictating  0:00", "● 0:00",
                               "Stop Dictation", true, "Start Meeting Recording", false},
                      MenuCase{"Transcribing", false, false, false, true, "Transcribing…", "…",
                               "Start Dictating", false, "Start Meeting Recording", false},
                      MenuCase{"MeetingRecording", true, false, false, false, "Recording meeting  0:42",
                               "● 0:42", "Start Dictating", true, "Finish Meeting Recording", true},
                      MenuCase{"MeetingAndDictation", true, true, false, false, "Recording meeting  0:42",
                               "● 0:42", "Stop Dictation", true, "Finish Meeting Recording", true},
                      MenuCase{"MeetingWhileTranscribing", true, false, false, true,
                               "Recording meeting  0:42", "● 0:42", "Start Dictating", false,
                               "Finish Meeting Recording", true},
                      MenuCase{"MeetingProcessing", false, false, true, false, "Transcribing meeting…", "…",
                               "Start Dictating", true, "Transcribing Meeting…", false},
                      MenuCase{"MeetingProcessingAndTranscribing", false, false, true, true,
                               "Transcribing meeting…", "…", "Start Dictating", false,
                               "Transcribing Meeting…", false},
                      MenuCase{"DictatingWhileMeetingProcesses", false, true, true, false, "Dictating  0:00",
                               "● 0:00", "Stop Dictation", true, "Transcribing Meeting…", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusItemTest, MenuHasItsFixedItemsInOrder) {
    launch();
    const Menu& menu = item().open();
    EXPECT_EQ(titlesOf(menu),
              (std::vector<std::string>{name + " — Ready", "---", "Start Dictating",
                                        "Start Meeting Recording", "---", "Open " + name + "…", "Settings…",
                                        "Re-run Setup…", "---", "Quit " + name}));
    for (size_t i : {5u, 6u, 7u, 9u}) {
        EXPECT_TRUE(menu.items[i].enabled) << menu.items[i].title;
    }
    for (size_t i : {2u, 3u, 5u, 6u, 7u}) {
        EXPECT_FALSE(menu.items[i].keyEquivalent) << menu.items[i].title;
        EXPECT_TRUE(menu.items[i].action) << menu.items[i].title;
    }
    const MenuItem& quit = menu.items[9];
    EXPECT_EQ(quit.standardAction, StandardAction::Terminate);
    EXPECT_EQ(quit.keyEquivalent, key("q"));
}

TEST_F(StatusItemTest, SmartModeWithoutALanguageModelSaysSoUnderTheHeader) {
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
        EXPECT_EQ(titles[0], name + " \u2014 Ready");
        if (c.noted) {
            ASSERT_EQ(titles.size(), 11u);
            EXPECT_EQ(titles[1], note);
            EXPECT_FALSE(menu.items[1].enabled);
            EXPECT_FALSE(menu.items[1].action);
            EXPECT_EQ(titles[3], "Start Dictating");
        } else {
            EXPECT_EQ(titles.size(), 10u);
            EXPECT_EQ(std::count(titles.begin(), titles.end(), note), 0);
        }
    }
}

TEST_F(StatusItemTest, WhatTheEnginesCannotHearIsListedUnderTheHeader) {
    launch();
    h.appState->engineNotices.set({"German cannot be heard: one", "French cannot be heard: two"});
    const Menu& menu = item().open();
    const auto titles = titlesOf(menu);
    ASSERT_EQ(titles.size(), 12u);
    EXPECT_EQ(titles[1], "German cannot be heard: one");
    EXPECT_EQ(titles[2], "French cannot be heard: two");
    for (size_t i : {1u, 2u}) {
        EXPECT_FALSE(menu.items[i].enabled);
        EXPECT_FALSE(menu.items[i].action);
    }
    EXPECT_EQ(titles[4], "Start Dictating");
}

TEST_F(StatusItemTest, MenuIsRebuiltEachTimeItOpens) {
    launch();
    EXPECT_EQ(item().open().items[2].title, "Start Dictating");
    setRecording(true);
    EXPECT_EQ(item().open().items[2].title, "Stop Dictation");
    h.appState->isTranscribing.set(true);
    setRecording(false);
    const Menu& menu = item().open();
    EXPECT_EQ(menu.items[2].title, "Start Dictating");
    EXPECT_FALSE(menu.items[2].enabled);
}

TEST_F(StatusItemTest, HeaderOfAnOpenMenuFollowsTheClock) {
    launch();
    item().open();
    setRecording(true);
    EXPECT_EQ(header(), "Dictating  0:00");
    h.main.advance(2);
    EXPECT_EQ(header(), "Dictating  0:02");
    h.appState->isTranscribing.set(true);
    setRecording(false);
    EXPECT_EQ(header(), "Transcribing…");
}

TEST_F(StatusItemTest, HeaderFollowsTheSelectedModelsPreparationAndSaysAFailure) {
    using Phase = ModelPreparationProgress::Phase;
    h.defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    launch();
    item().open();
    EXPECT_EQ(header(), name + " — Ready"); // nothing known about the model yet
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
        EXPECT_EQ(header(), name + " — " + text);
    }
    // Dictating says so first; a finished preparation gives "Ready" back.
    setRecording(true);
    EXPECT_EQ(header(), "Dictating  0:00");
    setRecording(false);
    h.dictation.localModels.report({Phase::Ready, 1.0, ""}, *LocalModelCatalog::model(TranscriptionEngineID::Whisper,
                                                                                   "openai_whisper-small"));
    h.main.runPending();
    EXPECT_EQ(header(), name + " — Ready");
}

TEST_F(StatusItemTest, MenuCommandsPostTheirNotifications) {
    launch();
    int meetingRequests = 0;
    auto observer = h.notifications.observe(notifications::kTalvoraStartMeetingRecording,
                                            [&](const Notification&) { ++meetingRequests; });
    const Menu menu = item().open();

    menu.items[3].action();
    h.main.runPending();
    EXPECT_EQ(meetingRequests, 1);

    menu.items[5].action();
    h.main.runPending();
    EXPECT_NE(h.delegate->dashboardWindow(), nullptr);

    menu.items[6].action();
    h.main.runPending();
    EXPECT_NE(h.delegate->settingsWindow(), nullptr);

    menu.items[7].action();
    h.main.runPending();
    EXPECT_NE(h.delegate->setupWindow(), nullptr);
    EXPECT_FALSE(h.appState->hasCompletedSetup());
}

TEST_F(StatusItemTest, DictationCommandTogglesRecording) {
    launch();
    testing::LogCapture log;
    item().open().items[2].action();
    EXPECT_TRUE(log.contains("toggleRecording() called, isRecording=0"));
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
