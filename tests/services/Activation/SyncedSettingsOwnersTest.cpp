#include "services/Activation/SyncService.h"

#include "Meetings/MeetingApps.h"
#include "Meetings/SystemAudioScope.h"
#include "ShortcutCore/ShortcutBinding.h"
#include "app/AppState.h"
#include "app/FakeAppServices.h"
#include "history/DictationStatsStore.h"
#include "overlays/NotchColor.h"
#include "overlays/NotchIslandVariant.h"
#include "overlays/OverlayStyle.h"
#include "overlays/PillPosition.h"
#include "platform/fake/FakeInstalledApplications.h"
#include "postprocessing/EmojiPolicy.h"
#include "services/Activation/FakeAccountSyncClient.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::FakeAccountSyncClient;

// Every synced key pulled from another device with a value other than its default reaches the part of
// the application that owns it: the parts that read at use see it at once, the controller at its next
// start.
TEST(SyncedSettingsOwnersTest, PulledValuesReachTheirOwners) {
    testing::FakeAppServices app;
    DictationStatsStore stats(app.defaults, app.main);
    FakeAccountSyncClient client;
    SyncService sync(
        {app.main, app.defaults, stats, client, [] { return std::optional<std::string>("token"); }});

    const ShortcutBinding hold = ShortcutBinding::forPreset(ShortcutPreset::F5);
    const ShortcutBinding toggle = hold.withAddedModifiers(ShortcutModifiers::command());
    const ShortcutBinding cancel = ShortcutBinding::defaultCancel();
    const ShortcutBinding copyAgain = ShortcutBinding::forPreset(ShortcutPreset::RightOption);
    const SyncedSettings::Map pulled{
        {"emoji_policy", SyncedValue::string("expressive")},
        {"live_transcript_preview", SyncedValue::boolean(true)},
        {"overlay_style", SyncedValue::string("notch")},
        {"notch_style", SyncedValue::string("dropdownPill")},
        {"pill_position", SyncedValue::string("topLeft")},
        {"notch_color", SyncedValue::string("purple")},
        {"meeting_detection_enabled", SyncedValue::boolean(false)},
        {"meeting_audio_scope", SyncedValue::string("allSystemAudio")},
        {"selection_assistant_enabled", SyncedValue::boolean(false)},
        {"meeting_prompt_on_open", SyncedValue::boolean(false)},
        {"sound_volume", SyncedValue::number(0.8)},
        {"start_sound_name", SyncedValue::string("Glass")},
        {"stop_sound_name", SyncedValue::string("Tink")},
        {"error_sound_name", SyncedValue::string("None")},
        {"smart_cleanup_mode", SyncedValue::string("exact")},
        {"hold_shortcut", SyncedValue::data(hold.encodedData())},
        {"toggle_shortcut", SyncedValue::data(toggle.encodedData())},
        {"cancel_shortcut", SyncedValue::data(cancel.encodedData())},
        {"copy_again_shortcut", SyncedValue::data(copyAgain.encodedData())},
        {"shortcut_start_delay", SyncedValue::number(0.2)},
        {"shortcut_stop_delay", SyncedValue::number(0.45)},
    };
    ASSERT_EQ(pulled.size(), SyncedSettings::keys.size());
    sync.start();
    client.stateCalls[0].done(
        AccountSyncClient::State{{}, AccountSyncClient::SettingsBlob{*SyncedSettings::encode(pulled), 10}});
    for (const auto& [key, value] : pulled) EXPECT_TRUE(app.defaults.contains(key)) << key;

    EXPECT_EQ(currentEmojiPolicy(app.defaults), EmojiPolicy::Expressive);
    EXPECT_EQ(currentOverlayStyle(app.defaults), OverlayStyle::Notch);
    EXPECT_EQ(currentNotchIslandVariant(app.defaults), NotchIslandVariant::DropdownPill);
    EXPECT_EQ(currentPillPosition(app.defaults), PillPosition::TopLeft);
    EXPECT_EQ(currentNotchColor(app.defaults), NotchColor::Purple);
    EXPECT_EQ(app.defaults.boolValue("live_transcript_preview"), true);
    EXPECT_EQ(app.defaults.boolValue("meeting_detection_enabled"), false);
    EXPECT_EQ(app.defaults.boolValue("selection_assistant_enabled"), false);
    EXPECT_EQ(systemAudioScope(app.defaults.stringValue("meeting_audio_scope").value_or("")),
              SystemAudioScope::allSystemAudio);
    FakeInstalledApplications installed;
    EXPECT_FALSE(MeetingApps(app.defaults, installed).isPromptOnOpenEnabled());

    AppState state(app.makeServices());
    EXPECT_FLOAT_EQ(state.soundVolume(), 0.8f);
    EXPECT_EQ(state.startSoundName(), "Glass");
    EXPECT_EQ(state.stopSoundName(), "Tink");
    EXPECT_EQ(state.errorSoundName(), "None");
    EXPECT_EQ(state.smartCleanupMode(), SmartCleanupMode::Exact);
    EXPECT_EQ(state.holdShortcut(), hold.normalizedForStorageMigration());
    EXPECT_EQ(state.toggleShortcut(), toggle.normalizedForStorageMigration());
    EXPECT_EQ(state.cancelShortcut(), cancel.normalizedForStorageMigration());
    EXPECT_EQ(state.copyAgainShortcut(), copyAgain.normalizedForStorageMigration());
    EXPECT_DOUBLE_EQ(state.shortcutStartDelay(), 0.2);
    EXPECT_DOUBLE_EQ(state.shortcutStopDelay(), 0.45);
}

} // namespace
} // namespace talvora
