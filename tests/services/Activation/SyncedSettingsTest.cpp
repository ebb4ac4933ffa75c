#include "services/Activation/SyncedSettings.h"

#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutSyncPolicy.h"
#include "app/SmartCleanupMode.h"
#include "foundation/SettingsStore.h"
#include "support/TestSupport.h"
#include "ui/settings/ShortcutsInputSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::bytes;

TEST(SyncedSettingsTest, TheShortcutKeysCloseTheListWithTheBindingKeysFirst) {
    EXPECT_EQ(SyncedSettings::keys.size(), 21u);
    for (size_t i = 0; i < ShortcutSyncPolicy::bindingKeys.size(); ++i)
        EXPECT_STREQ(SyncedSettings::keys[15 + i], ShortcutSyncPolicy::bindingKeys[i]);
    EXPECT_STREQ(SyncedSettings::keys[19], "shortcut_start_delay");
    EXPECT_STREQ(SyncedSettings::keys[20], "shortcut_stop_delay");
    EXPECT_TRUE(SyncedSettings::isSyncedKey("notch_color"));
    EXPECT_FALSE(SyncedSettings::isSyncedKey("overlay_display_id"));
    EXPECT_TRUE(SyncedSettings::isBindingKey("copy_again_shortcut"));
    EXPECT_FALSE(SyncedSettings::isBindingKey("shortcut_start_delay"));
}

TEST(SyncedSettingsTest, ThePayloadIsCompactAndSortedSoOneContentGivesOneText) {
    SyncedSettings::Map values{{"sound_volume", SyncedValue::number(0.5)},
                               {"emoji_policy", SyncedValue::string("never")},
                               {"hold_shortcut", SyncedValue::data(bytes("{}"))},
                               {"meeting_detection_enabled", SyncedValue::boolean(false)}};
    const char* expected =
        R"({"emoji_policy":{"string":{"_0":"never"}},"hold_shortcut":{"data":{"_0":"e30="}},)"
        R"("meeting_detection_enabled":{"bool":{"_0":false}},"sound_volume":{"double":{"_0":0.5}}})";
    EXPECT_EQ(SyncedSettings::encode(values), expected);

    // Read back, in whatever member order another device wrote it, it encodes to the same text.
    auto read = SyncedSettings::decode(
        R"({"sound_volume":{"double":{"_0":0.5}}, "hold_shortcut":{"data":{"_0":"e30="}},)"
        R"( "meeting_detection_enabled":{"bool":{"_0":false}},"emoji_policy":{"string":{"_0":"never"}}})");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, values);
    EXPECT_EQ(SyncedSettings::encode(*read), expected);

    EXPECT_EQ(SyncedSettings::encode({}), "{}");
    EXPECT_FALSE(SyncedSettings::encode({{"sound_volume", SyncedValue::number(std::nan(""))}}));
}

TEST(SyncedSettingsTest, APayloadReadsWholeOrNotAtAll) {
    const char* unreadable[] = {
        "",
        "not json",
        "[]",
        R"("text")",
        R"({"sound_volume":{"bool":{"_0":true},"int":{"_0":1}}})",
        R"({"sound_volume":{"double":{"_0":0.5}},"foreign_key":{"double":{"_0":"x"}}})",
        R"({"emoji_policy":"never"})",
        R"({"a":{"string":{"_0":[[[[1]]]]}}})",
        "{\"emoji_policy\":{\"string\":{\"_0\":\"\xff\xfe\"}}}",
    };
    for (const char* text : unreadable) EXPECT_FALSE(SyncedSettings::decode(text)) << text;

    // Keys are not judged here: the service drops those it does not sync.
    auto read = SyncedSettings::decode(R"({"foreign_key":{"int":{"_0":1}}})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 1u);
}

TEST(SyncedSettingsTest, PulledValuesMustHaveTheOwnersKindAndRange) {
    const Data f5 = ShortcutBinding::forPreset(ShortcutPreset::F5).encodedData();
    struct Case {
        const char* key;
        SyncedValue value;
        bool accepted;
    };
    const Case cases[] = {
        {"emoji_policy", SyncedValue::string("whenSpoken"), true},
        {"emoji_policy", SyncedValue::string("sometimes"), false},
        {"emoji_policy", SyncedValue::boolean(true), false},
        {"live_transcript_preview", SyncedValue::boolean(true), true},
        {"live_transcript_preview", SyncedValue::integer(1), false},
        {"live_transcript_preview", SyncedValue::string("true"), false},
        {"overlay_style", SyncedValue::string("menu_bar_only"), true},
        {"overlay_style", SyncedValue::string("Notch"), false},
        {"notch_style", SyncedValue::string("dropdownPill"), true},
        {"notch_style", SyncedValue::string(""), false},
        {"pill_position", SyncedValue::string("bottomRight"), true},
        {"pill_position", SyncedValue::string("middle"), false},
        {"notch_color", SyncedValue::string("teal"), true},
        {"notch_color", SyncedValue::string("red"), false},
        {"meeting_detection_enabled", SyncedValue::boolean(false), true},
        {"meeting_detection_enabled", SyncedValue::data(bytes("1")), false},
        {"meeting_audio_scope", SyncedValue::string("allSystemAudio"), true},
        {"meeting_audio_scope", SyncedValue::string("everything"), false},
        {"selection_assistant_enabled", SyncedValue::boolean(true), true},
        {"meeting_prompt_on_open", SyncedValue::number(1), false},
        {"sound_volume", SyncedValue::number(0), true},
        {"sound_volume", SyncedValue::number(1), true},
        {"sound_volume", SyncedValue::number(0.8), true},
        {"sound_volume", SyncedValue::number(1.5), false},
        {"sound_volume", SyncedValue::number(-0.1), false},
        {"sound_volume", SyncedValue::number(std::nan("")), false},
        {"sound_volume", SyncedValue::string("0.8"), false},
        {"sound_volume", SyncedValue::integer(1), false},
        {"start_sound_name", SyncedValue::string("Glass"), true},
        {"stop_sound_name", SyncedValue::string("None"), true},
        {"error_sound_name", SyncedValue::integer(3), false},
        {"smart_cleanup_mode", SyncedValue::string("exact"), true},
        {"smart_cleanup_mode", SyncedValue::string("aggressive"), false},
        {"hold_shortcut", SyncedValue::data(f5), true},
        {"toggle_shortcut", SyncedValue::data(bytes("not a binding")), false},
        {"cancel_shortcut", SyncedValue::string(std::string(f5.begin(), f5.end())), false},
        {"copy_again_shortcut", SyncedValue::data(f5), true},
        {"shortcut_start_delay", SyncedValue::number(0.25), true},
        {"shortcut_start_delay", SyncedValue::number(0.5), true},
        {"shortcut_start_delay", SyncedValue::number(0.6), false},
        {"shortcut_start_delay", SyncedValue::number(-1), false},
        {"shortcut_stop_delay", SyncedValue::number(1.0), true},
        {"shortcut_stop_delay", SyncedValue::number(std::numeric_limits<double>::infinity()), false},
        {"shortcut_stop_delay", SyncedValue::integer(0), false},
        {"overlay_display_id", SyncedValue::integer(0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncedSettings::accepts(c.key, c.value), c.accepted)
            << c.key << " " << ::testing::PrintToString(SyncedSettings::encode({{c.key, c.value}}));
}

TEST(SyncedSettingsTest, TheLimitsFollowTheOwners) {
    for (SmartCleanupMode mode : kSmartCleanupModes)
        EXPECT_TRUE(
            SyncedSettings::accepts("smart_cleanup_mode", SyncedValue::string(std::string(rawValue(mode)))));
    EXPECT_EQ(SyncedSettings::kMaximumStartDelay, ShortcutsInputSettings::kStartDelaySlider.maximum);
    EXPECT_EQ(SyncedSettings::kMaximumStopDelay, ShortcutsInputSettings::kStopDelaySlider.maximum);
}

TEST(SyncedSettingsTest, TheSnapshotHoldsTheSyncedKeysThatHaveAValue) {
    SettingsStore defaults;
    EXPECT_THAT(SyncedSettings::snapshot(defaults), IsEmpty());
    defaults.set("overlay_style", Value("pill"));
    defaults.set("sound_volume", Value(0.25f));
    defaults.set("hold_shortcut", Value(bytes("{}")));
    defaults.set("notch_color", Value(Date{1}));  // no travelling kind
    defaults.set("overlay_display_id", Value(2)); // not synced
    defaults.set("meeting_prompt_on_open", Value(false));
    auto snapshot = SyncedSettings::snapshot(defaults);
    std::vector<std::string> keys;
    for (const auto& [key, value] : snapshot) keys.push_back(key);
    EXPECT_THAT(keys,
                ElementsAre("hold_shortcut", "meeting_prompt_on_open", "overlay_style", "sound_volume"));
    EXPECT_EQ(snapshot.at("sound_volume").kind(), SyncedValue::Kind::Double);
    EXPECT_EQ(snapshot.at("meeting_prompt_on_open"), SyncedValue::boolean(false));
}

} // namespace
} // namespace talvora
