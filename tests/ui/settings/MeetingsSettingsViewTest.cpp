#include "ui/settings/AccountSettingsModel.h"
#include "ui/settings/AssistantSettingsModel.h"
#include "ui/settings/MeetingsSettingsModel.h"

#include "app/AppState.h"
#include "ui/settings/SettingsPageTestSupport.h"
#include "ui/support/WindowServicesFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStringList>

namespace talvora {
namespace {

using testing::SettingsPage;

// How often an object's `changed` signal was sent.
template <class Model> struct ChangeCount {
    explicit ChangeCount(Model& model) {
        QObject::connect(&model, &Model::changed, [this] { ++count; });
    }
    int count = 0;
};

class MeetingsSettingsModelTest : public ::testing::Test {
protected:
    testing::WindowServicesFixture f_;
    MeetingsSettingsModel model_{"Talvora Dev", *f_.appState, f_.app.defaults};
    SettingsStore& defaults() { return f_.app.defaults; }
};

TEST_F(MeetingsSettingsModelTest, EachControlWritesItsKeyAndAValueWrittenElsewhereMovesIt) {
    EXPECT_TRUE(model_.detectionEnabled());
    EXPECT_TRUE(model_.promptOnOpen());
    EXPECT_EQ(model_.audioScopeIndex(), 0);
    EXPECT_FALSE(defaults().contains("meeting_detection_enabled"));

    model_.setPromptOnOpen(false);
    model_.setAudioScopeIndex(1);
    model_.setDetectionEnabled(false);
    EXPECT_EQ(defaults().boolValue("meeting_prompt_on_open"), false);
    EXPECT_EQ(defaults().stringValue("meeting_audio_scope"), "allSystemAudio");
    EXPECT_EQ(defaults().boolValue("meeting_detection_enabled"), false);

    // As the sync or another window would write them.
    ChangeCount changed(model_);
    defaults().set("meeting_detection_enabled", Value(true));
    defaults().set("meeting_audio_scope", Value("meetingAppsOnly"));
    defaults().remove("meeting_prompt_on_open");
    EXPECT_EQ(changed.count, 3);
    EXPECT_TRUE(model_.detectionEnabled());
    EXPECT_TRUE(model_.promptOnOpen());
    EXPECT_EQ(model_.audioScopeIndex(), 0);
    EXPECT_EQ(model_.audioScopeDescription(), "Capture only the meeting app or browser carrying the call.");
}

TEST_F(MeetingsSettingsModelTest, WithDetectionOffThePromptSwitchKeepsItsValueWhileTheScopeStaysUsable) {
    defaults().set("meeting_prompt_on_open", Value(false));
    model_.setDetectionEnabled(false);
    model_.setPromptOnOpen(true);
    EXPECT_EQ(defaults().boolValue("meeting_prompt_on_open"), false);
    model_.setAudioScopeIndex(1);
    EXPECT_EQ(defaults().stringValue("meeting_audio_scope"), "allSystemAudio");
}

TEST_F(MeetingsSettingsModelTest, AStoredScopeThatIsNoneOfTheChoicesSelectsNothingUntilOneIsPicked) {
    defaults().set("meeting_audio_scope", Value("speakersOnly"));
    EXPECT_EQ(model_.audioScope(), "speakersOnly");
    EXPECT_EQ(model_.audioScopeIndex(), -1);
    EXPECT_EQ(model_.audioScopeDescription(), "");
    for (int refused : {-1, 2}) model_.setAudioScopeIndex(refused);
    EXPECT_EQ(defaults().stringValue("meeting_audio_scope"), "speakersOnly");
    model_.setAudioScopeIndex(0);
    EXPECT_EQ(defaults().stringValue("meeting_audio_scope"), "meetingAppsOnly");
}

TEST_F(MeetingsSettingsModelTest, MeetingSoundsAreTheControllersAndRestWhileAlertSoundsAreOff) {
    EXPECT_EQ(model_.startSound(), "Bottle");
    EXPECT_EQ(model_.stopSound(), "Tink");
    model_.setStartSound("None");
    model_.setStopSound("Glass");
    EXPECT_EQ(defaults().stringValue("meeting_start_sound_name"), "None");
    EXPECT_EQ(defaults().stringValue("meeting_stop_sound_name"), "Glass");

    model_.previewSound("Glass");
    model_.previewSound("None");
    EXPECT_THAT(f_.app.dictation.sounds.playedNames(), ::testing::ElementsAre("Glass"));

    ChangeCount changed(model_);
    f_.appState->alertSoundsEnabled.set(false);
    EXPECT_GE(changed.count, 1);
    EXPECT_FALSE(model_.alertSoundsEnabled());
    EXPECT_EQ(model_.soundsHelp(), "Alert sounds are switched off in Overlay & Sound.");
    model_.setStopSound("Pop");
    model_.previewSound("Glass");
    EXPECT_EQ(model_.stopSound(), "Glass");
    EXPECT_EQ(f_.app.dictation.sounds.played.size(), 1u);

    f_.appState->alertSoundsEnabled.set(true);
    EXPECT_EQ(model_.startSound(), "None");
    EXPECT_EQ(model_.stopSound(), "Glass");
    EXPECT_THAT(model_.soundsHelp().toStdString(), ::testing::StartsWith("Set either to None"));
}

TEST_F(MeetingsSettingsModelTest, AStoredSoundOutsideTheListStaysListedLast) {
    f_.appState->meetingStartSoundName.set("Chime");
    const QStringList options = model_.startSoundOptions();
    EXPECT_EQ(options.size(), 16);
    EXPECT_EQ(options.front(), "None");
    EXPECT_EQ(options.back(), "Chime");
    EXPECT_EQ(model_.stopSoundOptions().size(), 15);
}

TEST(AssistantSettingsModelTest, TheSwitchWritesAtOnceAndFollowsOtherWriters) {
    testing::WindowServicesFixture f;
    AssistantSettingsModel model(f.app.defaults);
    EXPECT_TRUE(model.assistantEnabled());
    model.setAssistantEnabled(false);
    EXPECT_EQ(f.app.defaults.boolValue("selection_assistant_enabled"), false);

    ChangeCount changed(model);
    f.app.defaults.remove("selection_assistant_enabled");
    EXPECT_EQ(changed.count, 1);
    EXPECT_TRUE(model.assistantEnabled());
}

// ---- The pages offscreen, with real clicks ----

class FeaturePagesTest : public ::testing::Test {
protected:
    testing::QtWarnings warnings_;
    testing::WindowServicesFixture f_;
};

TEST_F(FeaturePagesTest, MeetingsPageWritesEachSettingAndDimsWhatDependsOnASwitchedOffSetting) {
    SettingsPage page(f_.services(), "MeetingsSettingsView.qml", QSize(640, 1100));
    EXPECT_TRUE(SettingsPage::shown(page.withText("Meeting Notes")));
    EXPECT_TRUE(page.item("audioScope_0")->property("checked").toBool());
    EXPECT_EQ(page.item("audioScopeDescription")->property("text").toString(),
              "Capture only the meeting app or browser carrying the call.");
    // Linux has no privacy pane for capturing system audio.
    EXPECT_EQ(page.withText("Open System Settings"), nullptr);
    page.picture("settings-meetings.png");

    page.click(page.item("audioScope_1"));
    EXPECT_EQ(f_.app.defaults.stringValue("meeting_audio_scope"), "allSystemAudio");
    EXPECT_TRUE(page.item("audioScope_1")->property("checked").toBool());
    EXPECT_FALSE(page.item("audioScope_0")->property("checked").toBool());

    page.click(page.item("detectMeetingsSwitch"));
    EXPECT_EQ(f_.app.defaults.boolValue("meeting_detection_enabled"), false);
    QQuickItem* promptColumn = page.item("promptOnOpenColumn");
    EXPECT_FALSE(promptColumn->isEnabled());
    EXPECT_DOUBLE_EQ(promptColumn->opacity(), 0.5);
    page.click(page.item("promptOnOpenSwitch"));
    EXPECT_FALSE(f_.app.defaults.contains("meeting_prompt_on_open"));
    EXPECT_TRUE(page.item("promptOnOpenSwitch")->property("checked").toBool());
    // The scope stays usable.
    page.click(page.item("audioScope_0"));
    EXPECT_EQ(f_.app.defaults.stringValue("meeting_audio_scope"), "meetingAppsOnly");

    page.click(page.item("meetingStartSoundPlay"));
    EXPECT_THAT(f_.app.dictation.sounds.playedNames(), ::testing::ElementsAre("Bottle"));

    // Switched off on the Overlay & Sound page.
    f_.appState->alertSoundsEnabled.set(false);
    page.settle();
    QQuickItem* soundRows = page.item("meetingSoundRows");
    EXPECT_FALSE(soundRows->isEnabled());
    EXPECT_DOUBLE_EQ(soundRows->opacity(), 0.5);
    EXPECT_EQ(page.item("meetingSoundsHelp")->property("text").toString(),
              "Alert sounds are switched off in Overlay & Sound.");
    EXPECT_EQ(page.item("meetingStartSoundPicker")->property("currentText").toString(), "Bottle");
    f_.app.defaults.set("meeting_audio_scope", Value("speakersOnly"));
    page.settle();
    EXPECT_FALSE(page.item("audioScope_0")->property("checked").toBool());
    EXPECT_FALSE(page.item("audioScope_1")->property("checked").toBool());
    EXPECT_EQ(page.item("audioScopeDescription")->property("text").toString(), "");
    page.picture("settings-meetings-off.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(FeaturePagesTest, PickingAMeetingSoundFromTheListWithTheKeyboardStoresIt) {
    SettingsPage page(f_.services(), "MeetingsSettingsView.qml", QSize(640, 1100));
    QQuickItem* picker = page.item("meetingStopSoundPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->property("currentText").toString(), "Tink");
    picker->forceActiveFocus();
    // Tink is the last named sound: one up is Submarine.
    page.pressKey(Qt::Key_Up);
    EXPECT_EQ(f_.app.defaults.stringValue("meeting_stop_sound_name"), "Submarine");
    EXPECT_EQ(picker->property("currentText").toString(), "Submarine");
    // A name written elsewhere, outside the list, shows as the last entry; one inside it moves the pick.
    f_.appState->meetingStopSoundName.set("Chime");
    page.settle();
    EXPECT_EQ(picker->property("currentText").toString(), "Chime");
    EXPECT_EQ(picker->property("count").toInt(), 16);
    f_.appState->meetingStopSoundName.set("Pop");
    page.settle();
    EXPECT_EQ(picker->property("currentText").toString(), "Pop");
    EXPECT_EQ(picker->property("count").toInt(), 15);
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(FeaturePagesTest, TabReachesEveryMeetingsControlAndSpaceWorksThem) {
    SettingsPage page(f_.services(), "MeetingsSettingsView.qml", QSize(640, 1100));
    page.item("detectMeetingsSwitch")->forceActiveFocus(Qt::TabFocusReason);
    std::vector<QString> reached{page.view().activeFocusItem()->objectName()};
    for (int i = 0; i < 7; ++i) {
        page.pressKey(Qt::Key_Tab);
        ASSERT_NE(page.view().activeFocusItem(), nullptr);
        reached.push_back(page.view().activeFocusItem()->objectName());
    }
    EXPECT_EQ(reached,
              (std::vector<QString>{"detectMeetingsSwitch", "promptOnOpenSwitch", "audioScope_0",
                                    "audioScope_1", "meetingStartSoundPicker", "meetingStartSoundPlay",
                                    "meetingStopSoundPicker", "meetingStopSoundPlay"}));

    page.item("audioScope_1")->forceActiveFocus(Qt::TabFocusReason);
    page.pressKey(Qt::Key_Space);
    EXPECT_EQ(f_.app.defaults.stringValue("meeting_audio_scope"), "allSystemAudio");
    page.item("promptOnOpenSwitch")->forceActiveFocus(Qt::TabFocusReason);
    page.pressKey(Qt::Key_Space);
    EXPECT_EQ(f_.app.defaults.boolValue("meeting_prompt_on_open"), false);
    page.item("meetingStopSoundPlay")->forceActiveFocus(Qt::TabFocusReason);
    page.pressKey(Qt::Key_Return);
    EXPECT_THAT(f_.app.dictation.sounds.playedNames(), ::testing::ElementsAre("Tink"));
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(FeaturePagesTest, AssistantPageSwitchWritesTheSetting) {
    SettingsPage page(f_.services(), "AssistantSettingsView.qml", QSize(640, 520));
    EXPECT_TRUE(page.item("selectionAssistantSwitch")->property("checked").toBool());
    page.picture("settings-assistant.png");
    page.click(page.item("selectionAssistantSwitch"));
    EXPECT_EQ(f_.app.defaults.boolValue("selection_assistant_enabled"), false);
    EXPECT_FALSE(page.item("selectionAssistantSwitch")->property("checked").toBool());
    f_.app.defaults.set("selection_assistant_enabled", Value(true));
    page.settle();
    EXPECT_TRUE(page.item("selectionAssistantSwitch")->property("checked").toBool());
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(FeaturePagesTest, AccountPageShowsTheSignedOutStateAndNoSyncControls) {
    SettingsPage page(f_.services(), "AccountSettingsView.qml", QSize(640, 400));
    EXPECT_TRUE(SettingsPage::shown(page.item("signedOutTitle")));
    for (const char* absent : {"Sync Now", "Sign Out", "Last sync", "Syncing\u2026"})
        EXPECT_EQ(page.withText(QString::fromUtf8(absent)), nullptr) << absent;
    page.picture("settings-account.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

} // namespace
} // namespace talvora
