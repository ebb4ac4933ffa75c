#include "ui/settings/MeetingsSettings.h"
#include "ui/settings/AssistantSettings.h"
#include "ui/settings/OverlaySoundSettings.h"

#include "foundation/SettingsStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using ::testing::ElementsAre;

TEST(MeetingsSettingsTest, AbsentOrUnreadableValuesReadAsTheirDefaults) {
    struct Case {
        const char* name;
        std::optional<Value> detection, prompt, scope, assistant;
        bool detectionOn, promptOn;
        std::string storedScope;
        bool assistantOn;
    };
    const std::vector<Case> cases{
        {"nothing stored", {}, {}, {}, {}, true, true, "meetingAppsOnly", true},
        {"switched off", Value(false), Value(false), Value("allSystemAudio"), Value(false), false, false,
         "allSystemAudio", false},
        // A value of another type is as good as absent.
        {"wrong types", Value("no"), Value(0.0), Value(true), Value("off"), true, true, "meetingAppsOnly",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore defaults;
        if (c.detection) defaults.set(MeetingsSettings::kDetectionEnabledKey, *c.detection);
        if (c.prompt) defaults.set(MeetingsSettings::kPromptOnOpenKey, *c.prompt);
        if (c.scope) defaults.set(MeetingsSettings::kAudioScopeKey, *c.scope);
        if (c.assistant) defaults.set(AssistantSettings::kEnabledKey, *c.assistant);
        EXPECT_EQ(MeetingsSettings::detectionEnabled(defaults), c.detectionOn);
        EXPECT_EQ(MeetingsSettings::promptOnOpen(defaults), c.promptOn);
        EXPECT_EQ(MeetingsSettings::audioScope(defaults), c.storedScope);
        EXPECT_EQ(AssistantSettings::enabled(defaults), c.assistantOn);
    }
}

TEST(MeetingsSettingsTest, OnlyTheTwoRawValuesAreScopesAndAnythingElseRecordsTheMeetingAppsOnly) {
    struct Case {
        const char* stored;
        std::optional<SystemAudioScope> scope;
        SystemAudioScope recorded;
        const char* description;
    };
    const std::vector<Case> cases{
        {"meetingAppsOnly", SystemAudioScope::meetingAppsOnly, SystemAudioScope::meetingAppsOnly,
         "Capture only the meeting app or browser carrying the call."},
        {"allSystemAudio", SystemAudioScope::allSystemAudio, SystemAudioScope::allSystemAudio,
         "Capture everything the computer plays while recording (except Talvora Dev itself)."},
        {"AllSystemAudio", std::nullopt, SystemAudioScope::meetingAppsOnly, ""},
        {"everything", std::nullopt, SystemAudioScope::meetingAppsOnly, ""},
        {"", std::nullopt, SystemAudioScope::meetingAppsOnly, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SettingsStore defaults;
        defaults.set(MeetingsSettings::kAudioScopeKey, Value(c.stored));
        EXPECT_EQ(MeetingsSettings::scope(c.stored), c.scope);
        EXPECT_EQ(MeetingsSettings::effectiveAudioScope(defaults), c.recorded);
        EXPECT_EQ(MeetingsSettings::description(c.stored, "Talvora Dev"), c.description);
    }
    for (SystemAudioScope scope : MeetingsSettings::kScopes)
        EXPECT_EQ(MeetingsSettings::scope(MeetingsSettings::rawValue(scope)), scope);
}

TEST(MeetingsSettingsTest, TextsNameTheApplicationAndFollowTheAlertSounds) {
    EXPECT_EQ(MeetingsSettings::detectionHelp("Talvora Dev"),
              "When a Zoom, Google Meet, Teams, or Webex call is active, Talvora Dev shows a small prompt to "
              "start recording. Recording never starts on its own.");
    EXPECT_EQ(MeetingsSettings::soundsHelp(true), "Set either to None to record silently. Both are short by "
                                                  "design \u2014 they play while a call is in progress.");
    EXPECT_EQ(MeetingsSettings::soundsHelp(false), "Alert sounds are switched off in Overlay & Sound.");
    EXPECT_THAT(MeetingsSettings::systemAudioNote("Talvora Dev"), ::testing::StartsWith("Talvora Dev "));
}

TEST(SoundPickerTest, NoneThenTheNamedSoundsAndAStoredNameOutsideThemLast) {
    const std::vector<std::string> standard{"None", "Basso", "Blow",   "Bottle",    "Frog",
                                            "Funk", "Glass", "Hero",   "Morse",     "Ping",
                                            "Pop",  "Purr",  "Sosumi", "Submarine", "Tink"};
    struct Case {
        const char* selection;
        std::vector<std::string> extra;
    };
    const std::vector<Case> cases{{"None", {}},
                                  {"Bottle", {}},
                                  {"Tink", {}},
                                  // Names are compared exactly.
                                  {"tink", {"tink"}},
                                  {"Chime", {"Chime"}},
                                  {"", {""}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        std::vector<std::string> expected = standard;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(SoundPicker::options(c.selection), expected);
    }
}

} // namespace
} // namespace talvora
