#include "app/AppState.h"
#include "app/FakeAppServices.h"

#include "foundation/ManualScheduler.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeAlertPresenter.h"
#include "platform/fake/FakeLoginItemService.h"
#include "platform/fake/FakePermissionService.h"
#include "platform/fake/FakeWorkspace.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace talvora {
namespace {

using Stored = std::vector<std::pair<std::string, Value>>;

// One controller over an in-memory user-defaults store and the fake platform.
struct Harness : testing::FakeAppServices {
    std::unique_ptr<AppState> state;

    AppState& start(const Stored& stored = {}) {
        for (const auto& [key, value] : stored) defaults.set(key, value);
        state = std::make_unique<AppState>(makeServices());
        return *state;
    }
    // Starts a second controller over the same store, as the next launch would.
    AppState& restart() {
        state.reset();
        state = std::make_unique<AppState>(makeServices());
        return *state;
    }
};

// Records the keys written (set or removed) while it lives.
struct WriteLog {
    explicit WriteLog(SettingsStore& store)
        : connection(store.observeAll([this](const std::string& key) { keys.push_back(key); })) {}
    std::vector<std::string> keys;
    Connection connection;
};

using testing::bytes;
Value text(std::string_view s) { return Value(std::string(s)); }
Value integer(std::int64_t i) { return Value(i); }

Value dictionary(const std::map<std::string, std::string>& map) {
    ValueDictionary d;
    for (const auto& [k, v] : map) d.emplace(k, Value(v));
    return Value(std::move(d));
}

constexpr const char* kMacroId = "1B4E28BA-2FA1-41D2-883F-0016D3CCA427";
constexpr const char* kTransformId = "9F2C1A6E-7B3D-4E58-A1C0-3D5E7F9B2C14";

VoiceMacro sampleMacro() { return VoiceMacro{*Uuid::parse(kMacroId), "good morning", "Good morning, team!"}; }
Transform sampleTransform() {
    return Transform{*Uuid::parse(kTransformId), "Shorter", "Make it short/clear", true};
}

constexpr const char* kMacroJson =
    R"([{"id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427","command":"good morning","payload":"Good morning, team!"}])";
constexpr const char* kTransformJson =
    R"([{"id":"9F2C1A6E-7B3D-4E58-A1C0-3D5E7F9B2C14","name":"Shorter","instruction":"Make it short\/clear"}])";

// One persisted setting: its key, the property read back in its stored form, what a fresh installation
// loads, and a change with the stored form its handler must write.
struct Setting {
    const char* key;
    std::function<Value(const AppState&)> read;
    Value whenAbsent;
    std::function<void(AppState&)> assign; // changes the property away from its default
    std::optional<Value> stores;           // written by that change; nothing for a key never written
    std::vector<std::string> alsoWrites = {};
};

Value macrosForm(const std::vector<VoiceMacro>& macros) {
    return Value(bytes(*VoiceMacro::encodeList(macros)));
}
Value transformsForm(const std::vector<Transform>& list) {
    return Value(bytes(*Transform::encodeList(list)));
}

const std::vector<Setting>& settings() {
    using S = const AppState&;
    static const std::vector<Setting> table = {
        {"custom_vocabulary", [](S s) { return text(s.customVocabulary()); }, text(""),
         [](AppState& s) { s.customVocabulary.set("Kubernetes, Talvora"); }, std::nullopt},
        {"word_corrections", [](S s) { return text(s.wordCorrections()); }, text(""),
         [](AppState& s) { s.wordCorrections.set("teh -> the"); }, text("teh -> the")},
        {"smart_cleanup_mode",
         [](S s) { return text(rawValue(s.smartCleanupMode())); },
         text("smart"),
         [](AppState& s) { s.smartCleanupMode.set(SmartCleanupMode::Basic); },
         text("basic"),
         {"preserve_exact_wording"}},
        {"transcription_language", [](S s) { return text(s.transcriptionLanguage()); }, text("auto"),
         [](AppState& s) { s.transcriptionLanguage.set("de"); }, text("de")},
        {"selected_microphone_id", [](S s) { return text(s.selectedMicrophoneID()); }, text("default"),
         [](AppState& s) { s.selectedMicrophoneID.set("usb-0d8c-0014"); }, text("usb-0d8c-0014")},
        {"auto_switch_microphone", [](S s) { return Value(s.autoSwitchMicrophone()); }, Value(true),
         [](AppState& s) { s.autoSwitchMicrophone.set(false); }, Value(false)},
        {"custom_system_prompt", [](S s) { return text(s.customSystemPrompt()); }, text(""),
         [](AppState& s) { s.customSystemPrompt.set("Be brief."); }, text("Be brief.")},
        {"custom_context_prompt", [](S s) { return text(s.customContextPrompt()); }, text(""),
         [](AppState& s) { s.customContextPrompt.set("I write code."); }, text("I write code.")},
        // Loaded only: nothing in the application changes it.
        {"instruction_execution_guard_enabled",
         [](S s) { return Value(s.instructionExecutionGuardEnabled()); }, Value(true), nullptr, std::nullopt},
        {"custom_system_prompt_last_modified", [](S s) { return text(s.customSystemPromptLastModified()); },
         text(""), [](AppState& s) { s.customSystemPromptLastModified.set("2025-03-14"); },
         text("2025-03-14")},
        {"custom_context_prompt_last_modified", [](S s) { return text(s.customContextPromptLastModified()); },
         text(""), [](AppState& s) { s.customContextPromptLastModified.set("2025-03-15"); },
         text("2025-03-15")},
        {"shortcut_start_delay", [](S s) { return Value(s.shortcutStartDelay()); }, Value(0.0),
         [](AppState& s) { s.shortcutStartDelay.set(0.25); }, Value(0.25)},
        {"shortcut_stop_delay", [](S s) { return Value(s.shortcutStopDelay()); }, Value(0.0),
         [](AppState& s) { s.shortcutStopDelay.set(0.5); }, Value(0.5)},
        {"preserve_clipboard", [](S s) { return Value(s.preserveClipboard()); }, Value(true),
         [](AppState& s) { s.preserveClipboard.set(false); }, Value(false)},
        {"preserve_exact_wording", [](S s) { return Value(s.preserveExactWording()); }, Value(false),
         [](AppState& s) { s.preserveExactWording.set(true); }, Value(true)},
        {"keep_dictation_in_clipboard_history",
         [](S s) { return Value(s.keepDictationInClipboardHistory()); }, Value(false),
         [](AppState& s) { s.keepDictationInClipboardHistory.set(true); }, Value(true)},
        {"hide_menu_bar_icon", [](S s) { return Value(s.hideMenuBarIcon()); }, Value(false),
         [](AppState& s) { s.hideMenuBarIcon.set(true); }, Value(true)},
        {"press_enter_voice_command_enabled", [](S s) { return Value(s.isPressEnterVoiceCommandEnabled()); },
         Value(true), [](AppState& s) { s.isPressEnterVoiceCommandEnabled.set(false); }, Value(false)},
        {"scratch_that_command_enabled", [](S s) { return Value(s.isScratchThatCommandEnabled()); },
         Value(true), [](AppState& s) { s.isScratchThatCommandEnabled.set(false); }, Value(false)},
        {"alert_sounds_enabled", [](S s) { return Value(s.alertSoundsEnabled()); }, Value(true),
         [](AppState& s) { s.alertSoundsEnabled.set(false); }, Value(false)},
        {"sound_volume", [](S s) { return Value(s.soundVolume()); }, Value(0.5f),
         [](AppState& s) { s.soundVolume.set(0.7f); }, Value(0.7f)},
        {"start_sound_name", [](S s) { return text(s.startSoundName()); }, text("Pop"),
         [](AppState& s) { s.startSoundName.set("Tink"); }, text("Tink")},
        {"stop_sound_name", [](S s) { return text(s.stopSoundName()); }, text("None"),
         [](AppState& s) { s.stopSoundName.set("Pop"); }, text("Pop")},
        {"error_sound_name", [](S s) { return text(s.errorSoundName()); }, text("Basso"),
         [](AppState& s) { s.errorSoundName.set("None"); }, text("None")},
        {"transcribe_complete_sound_name", [](S s) { return text(s.transcribeCompleteSoundName()); },
         text("Blow"), [](AppState& s) { s.transcribeCompleteSoundName.set("Glass"); }, text("Glass")},
        {"meeting_start_sound_name", [](S s) { return text(s.meetingStartSoundName()); }, text("Bottle"),
         [](AppState& s) { s.meetingStartSoundName.set("Hero"); }, text("Hero")},
        {"meeting_stop_sound_name", [](S s) { return text(s.meetingStopSoundName()); }, text("Tink"),
         [](AppState& s) { s.meetingStopSoundName.set("Morse"); }, text("Morse")},
        {"transform_complete_sound_name", [](S s) { return text(s.transformCompleteSoundName()); },
         text("Pop"), [](AppState& s) { s.transformCompleteSoundName.set("Purr"); }, text("Purr")},
        {"voice_macros", [](S s) { return macrosForm(s.voiceMacros()); }, Value(bytes("[]")),
         [](AppState& s) { s.voiceMacros.set({sampleMacro()}); }, Value(bytes(kMacroJson))},
        {"user_transforms", [](S s) { return transformsForm(s.userTransforms()); }, Value(bytes("[]")),
         [](AppState& s) { s.userTransforms.set({sampleTransform()}); }, Value(bytes(kTransformJson))},
        {"wake_commands_enabled", [](S s) { return Value(s.wakeCommandsEnabled()); }, Value(true),
         [](AppState& s) { s.wakeCommandsEnabled.set(false); }, Value(false)},
        {"plain_talvora_wake_word_enabled", [](S s) { return Value(s.plainTalvoraWakeWordEnabled()); },
         Value(false), [](AppState& s) { s.plainTalvoraWakeWordEnabled.set(true); }, Value(true)},
        {"wake_screen_context_enabled", [](S s) { return Value(s.wakeScreenContextEnabled()); }, Value(true),
         [](AppState& s) { s.wakeScreenContextEnabled.set(false); }, Value(false)},
        {"command_mode_enabled", [](S s) { return Value(s.isCommandModeEnabled()); }, Value(false),
         [](AppState& s) { s.isCommandModeEnabled.set(true); }, Value(true)},
        {"command_mode_style", [](S s) { return text(rawValue(s.commandModeStyle())); }, text("automatic"),
         [](AppState& s) { s.commandModeStyle.set(CommandModeStyle::Manual); }, text("manual")},
        {"command_mode_manual_modifier", [](S s) { return text(rawValue(s.commandModeManualModifier())); },
         text("option"),
         [](AppState& s) { s.commandModeManualModifier.set(CommandModeManualModifier::Shift); },
         text("shift")},
        {"output_language", [](S s) { return text(s.outputLanguage()); }, text(""),
         [](AppState& s) { s.outputLanguage.set("German"); }, text("German")},
        {"writing_formality_by_context", [](S s) { return dictionary(s.writingFormalityByContext()); },
         dictionary({}),
         [](AppState& s) {
             s.writingFormalityByContext.set({{"email", "formal"}});
         },
         dictionary({{"email", "formal"}})},
        {"dictation_audio_interruption_enabled",
         [](S s) { return Value(s.dictationAudioInterruptionEnabled()); }, Value(false),
         [](AppState& s) { s.dictationAudioInterruptionEnabled.set(true); }, Value(true)},
        {"mouse_dictation_enabled", [](S s) { return Value(s.isMouseDictationEnabled()); }, Value(false),
         [](AppState& s) { s.isMouseDictationEnabled.set(true); }, Value(true)},
        {"mouse_dictation_button", [](S s) { return integer(s.mouseDictationButton()); }, integer(3),
         [](AppState& s) { s.mouseDictationButton.set(4); }, integer(4)},
        {"hasCompletedSetup", [](S s) { return Value(s.hasCompletedSetup()); }, Value(false),
         [](AppState& s) { s.hasCompletedSetup.set(true); }, Value(true)},
        {"settings_selected_tab",
         [](S s) {
             return s.selectedSettingsTab() ? text(rawValue(*s.selectedSettingsTab())) : text("<none>");
         },
         text("general"), [](AppState& s) { s.selectedSettingsTab.set(SettingsTab::Permissions); },
         text("permissions")},
    };
    return table;
}

const Setting& setting(std::string_view key) {
    for (const auto& s : settings())
        if (s.key == key) return s;
    throw std::invalid_argument(std::string(key));
}

TEST(AppStateSettingsTest, FreshInstallationLoadsEveryDefaultAndStoresOnlyTheDerivedShortcuts) {
    Harness h;
    WriteLog writes(h.defaults);
    AppState& state = h.start();
    for (const auto& s : settings()) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(s.read(state), s.whenAbsent);
    }
    EXPECT_EQ(state.selectedSettingsTab(), SettingsTab::General);
    // Loading removes the obsolete HTTP/2 switch and stores the two derived dictation shortcuts (a first
    // launch records hold and tap so later versions find them); nothing else is written.
    for (const auto& key : writes.keys)
        EXPECT_TRUE(key == "force_http2_transcription" || key == "hold_shortcut" || key == "toggle_shortcut")
            << key;
    EXPECT_EQ(h.defaults.dataValue("hold_shortcut"),
              ShortcutBinding::forPreset(ShortcutPreset::FnKey).encodedData());
    EXPECT_EQ(h.defaults.dataValue("toggle_shortcut"), ShortcutBinding::defaultToggle().encodedData());
}

TEST(AppStateSettingsTest, EachChangeWritesItsStoredFormAtOnceAndNothingElse) {
    for (const auto& s : settings()) {
        if (!s.assign) continue;
        SCOPED_TRACE(s.key);
        Harness h;
        AppState& state = h.start();
        WriteLog writes(h.defaults);
        s.assign(state);
        if (s.stores) {
            // Value equality includes the type: a Bool is not an Int, an Int not a Double, Data not a String.
            EXPECT_EQ(h.defaults.object(s.key), *s.stores);
            std::set<std::string> expected(s.alsoWrites.begin(), s.alsoWrites.end());
            expected.insert(s.key);
            EXPECT_EQ(std::set<std::string>(writes.keys.begin(), writes.keys.end()), expected);
        } else {
            EXPECT_TRUE(writes.keys.empty());
            EXPECT_FALSE(h.defaults.contains(s.key));
        }
    }
}

TEST(AppStateSettingsTest, StoredFormsLoadBackUnchangedAtTheNextLaunch) {
    for (const auto& s : settings()) {
        if (!s.assign || !s.stores) continue;
        SCOPED_TRACE(s.key);
        Harness h;
        s.assign(h.start());
        Value changed = s.read(*h.state);
        EXPECT_NE(changed, s.whenAbsent);
        EXPECT_EQ(s.read(h.restart()), changed);
    }
}

TEST(AppStateSettingsTest, HandlersStoreOnEveryAssignmentEvenOfTheSameValue) {
    for (const auto& s : settings()) {
        if (!s.assign || !s.stores) continue;
        SCOPED_TRACE(s.key);
        Harness h;
        AppState& state = h.start();
        int stores = 0;
        Connection c = h.defaults.observe(s.key, [&](const std::string&) { ++stores; });
        s.assign(state);
        s.assign(state);
        EXPECT_EQ(stores, 2);
    }
}

TEST(AppStateSettingsTest, ObsoleteHttp2SwitchIsRemovedAtEveryConstruction) {
    for (const Value& stored : {Value(true), Value(false), text("yes")}) {
        Harness h;
        h.start({{"force_http2_transcription", stored}});
        EXPECT_FALSE(h.defaults.contains("force_http2_transcription"));
    }
}

TEST(AppStateSettingsTest, TrueByDefaultBoolsAreReadOnlyWhenPresentAndAnythingButTrueIsOff) {
    const char* keys[] = {"auto_switch_microphone",       "instruction_execution_guard_enabled",
                          "preserve_clipboard",           "press_enter_voice_command_enabled",
                          "scratch_that_command_enabled", "wake_commands_enabled",
                          "wake_screen_context_enabled",  "alert_sounds_enabled"};
    const std::pair<Value, bool> cases[] = {{Value(true), true},
                                            {Value(false), false},
                                            {text("YES"), false},
                                            {integer(1), false},
                                            {Value(1.0), false}};
    for (const char* key : keys) {
        for (const auto& [stored, expected] : cases) {
            SCOPED_TRACE(std::string(key) + " = " + json::fromValue(stored).dump());
            Harness h;
            EXPECT_EQ(setting(key).read(h.start({{key, stored}})), Value(expected));
        }
    }
}

TEST(AppStateSettingsTest, FalseByDefaultBoolsReadOnlyAStoredTrueBool) {
    const char* keys[] = {"keep_dictation_in_clipboard_history",
                          "hide_menu_bar_icon",
                          "plain_talvora_wake_word_enabled",
                          "command_mode_enabled",
                          "dictation_audio_interruption_enabled",
                          "mouse_dictation_enabled",
                          "hasCompletedSetup"};
    const std::pair<Value, bool> cases[] = {{Value(true), true}, {text("true"), false}, {integer(1), false}};
    for (const char* key : keys) {
        for (const auto& [stored, expected] : cases) {
            SCOPED_TRACE(std::string(key) + " = " + json::fromValue(stored).dump());
            Harness h;
            EXPECT_EQ(setting(key).read(h.start({{key, stored}})), Value(expected));
        }
    }
}

TEST(AppStateSettingsTest, StringSettingsOfAnotherTypeLoadTheirDefault) {
    for (const auto& s : settings()) {
        if (s.whenAbsent.type() != Value::Type::String) continue;
        for (const Value& stored : {integer(7), Value(bytes("de")), Value(true)}) {
            SCOPED_TRACE(std::string(s.key) + " = " + json::fromValue(stored).dump());
            Harness h;
            EXPECT_EQ(s.read(h.start({{s.key, stored}})), s.whenAbsent);
        }
    }
}

struct LoadCase {
    const char* name;
    Stored stored;
    const char* key;
    Value expected;
};

TEST(AppStateSettingsTest, LoadRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<LoadCase> cases = {
        // The post-processing mode, and the legacy exact-wording Bool as its fallback.
        {"basic", {{"smart_cleanup_mode", text("basic")}}, "smart_cleanup_mode", text("basic")},
        {"exact", {{"smart_cleanup_mode", text("exact")}}, "smart_cleanup_mode", text("exact")},
        {"raw values are case-sensitive",
         {{"smart_cleanup_mode", text("Exact")}},
         "smart_cleanup_mode",
         text("smart")},
        {"empty mode", {{"smart_cleanup_mode", text("")}}, "smart_cleanup_mode", text("smart")},
        {"legacy exact wording",
         {{"preserve_exact_wording", Value(true)}},
         "smart_cleanup_mode",
         text("exact")},
        {"legacy exact wording behind an unknown mode",
         {{"smart_cleanup_mode", text("aggressive")}, {"preserve_exact_wording", Value(true)}},
         "smart_cleanup_mode",
         text("exact")},
        {"a stored mode wins over the legacy Bool",
         {{"smart_cleanup_mode", text("basic")}, {"preserve_exact_wording", Value(true)}},
         "smart_cleanup_mode",
         text("basic")},
        {"the legacy Bool in memory follows the mode",
         {{"smart_cleanup_mode", text("basic")}, {"preserve_exact_wording", Value(true)}},
         "preserve_exact_wording",
         Value(false)},
        {"the legacy Bool follows a fallback exact",
         {{"preserve_exact_wording", Value(true)}},
         "preserve_exact_wording",
         Value(true)},
        {"legacy Bool of another type",
         {{"preserve_exact_wording", integer(1)}},
         "smart_cleanup_mode",
         text("smart")},
        {"mode of another type",
         {{"smart_cleanup_mode", integer(2)}, {"preserve_exact_wording", Value(true)}},
         "smart_cleanup_mode",
         text("exact")},

        // The spoken language: trimmed of white space and line breaks, empty means automatic.
        {"padded code", {{"transcription_language", text("  de\n")}}, "transcription_language", text("de")},
        {"spaces only", {{"transcription_language", text("   ")}}, "transcription_language", text("auto")},
        {"line breaks only",
         {{"transcription_language", text("\t\r\n")}},
         "transcription_language",
         text("auto")},
        {"empty", {{"transcription_language", text("")}}, "transcription_language", text("auto")},
        {"no case folding", {{"transcription_language", text("EN")}}, "transcription_language", text("EN")},
        {"inner space kept",
         {{"transcription_language", text(" pt BR ")}},
         "transcription_language",
         text("pt BR")},
        {"no-break space and line separator",
         {{"transcription_language", text("\u00A0fr\u2028")}},
         "transcription_language",
         text("fr")},
        {"ideographic space and paragraph separator",
         {{"transcription_language", text("\u3000ja\u2029")}},
         "transcription_language",
         text("ja")},
        {"next line and thin space",
         {{"transcription_language", text("\u0085\u2009it\u202F")}},
         "transcription_language",
         text("it")},
        {"only Unicode spaces",
         {{"transcription_language", text("\u00A0\u2003\u2028")}},
         "transcription_language",
         text("auto")},
        {"zero-width space is not white space",
         {{"transcription_language", text("\u200Bnl")}},
         "transcription_language",
         text("\u200Bnl")},
        {"malformed bytes are kept",
         {{"transcription_language", text("\xA0"
                                          "de\xC2")}},
         "transcription_language",
         text("\xA0"
              "de\xC2")},

        // Delays: negative and not-a-number load as 0; no upper clamp.
        {"negative start delay", {{"shortcut_start_delay", Value(-0.5)}}, "shortcut_start_delay", Value(0.0)},
        {"NaN start delay", {{"shortcut_start_delay", Value(nan)}}, "shortcut_start_delay", Value(0.0)},
        {"minus infinity", {{"shortcut_start_delay", Value(-inf)}}, "shortcut_start_delay", Value(0.0)},
        {"start delay", {{"shortcut_start_delay", Value(0.125)}}, "shortcut_start_delay", Value(0.125)},
        {"integer delay", {{"shortcut_start_delay", integer(2)}}, "shortcut_start_delay", Value(2.0)},
        {"text delay", {{"shortcut_start_delay", text("0.3")}}, "shortcut_start_delay", Value(0.0)},
        {"negative stop delay", {{"shortcut_stop_delay", Value(-0.2)}}, "shortcut_stop_delay", Value(0.0)},
        {"NaN stop delay", {{"shortcut_stop_delay", Value(nan)}}, "shortcut_stop_delay", Value(0.0)},
        {"large stop delay", {{"shortcut_stop_delay", Value(12.5)}}, "shortcut_stop_delay", Value(12.5)},

        // Mouse button: an integer of 2 or more, else 3.
        {"button 1", {{"mouse_dictation_button", integer(1)}}, "mouse_dictation_button", integer(3)},
        {"button 0", {{"mouse_dictation_button", integer(0)}}, "mouse_dictation_button", integer(3)},
        {"negative button", {{"mouse_dictation_button", integer(-4)}}, "mouse_dictation_button", integer(3)},
        {"button 2", {{"mouse_dictation_button", integer(2)}}, "mouse_dictation_button", integer(2)},
        {"button 5", {{"mouse_dictation_button", integer(5)}}, "mouse_dictation_button", integer(5)},
        {"text button", {{"mouse_dictation_button", text("4")}}, "mouse_dictation_button", integer(3)},
        {"fractional button", {{"mouse_dictation_button", Value(4.5)}}, "mouse_dictation_button", integer(3)},
        {"Bool button", {{"mouse_dictation_button", Value(true)}}, "mouse_dictation_button", integer(3)},

        // Sounds: alert sounds default to (volume > 0); the volume is not clamped.
        {"volume 0 silences alerts", {{"sound_volume", Value(0.0f)}}, "alert_sounds_enabled", Value(false)},
        {"volume 0 loads", {{"sound_volume", Value(0.0f)}}, "sound_volume", Value(0.0f)},
        {"quiet volume keeps alerts", {{"sound_volume", Value(0.05f)}}, "alert_sounds_enabled", Value(true)},
        {"alerts off at volume 0.5",
         {{"sound_volume", Value(0.5f)}, {"alert_sounds_enabled", Value(false)}},
         "alert_sounds_enabled",
         Value(false)},
        {"alerts on at volume 0",
         {{"sound_volume", Value(0.0f)}, {"alert_sounds_enabled", Value(true)}},
         "alert_sounds_enabled",
         Value(true)},
        {"negative volume", {{"sound_volume", Value(-1.0f)}}, "sound_volume", Value(-1.0f)},
        {"negative volume silences alerts",
         {{"sound_volume", Value(-1.0f)}},
         "alert_sounds_enabled",
         Value(false)},
        {"loud volume", {{"sound_volume", Value(2.0f)}}, "sound_volume", Value(2.0f)},
        {"integer volume", {{"sound_volume", integer(1)}}, "sound_volume", Value(1.0f)},
        {"text volume reads as 0", {{"sound_volume", text("loud")}}, "sound_volume", Value(0.0f)},
        {"text volume silences alerts",
         {{"sound_volume", text("loud")}},
         "alert_sounds_enabled",
         Value(false)},
        {"sound names", {{"start_sound_name", text("None")}}, "start_sound_name", text("None")},

        // Edit Mode.
        {"manual style", {{"command_mode_style", text("manual")}}, "command_mode_style", text("manual")},
        {"automatic style",
         {{"command_mode_style", text("automatic")}},
         "command_mode_style",
         text("automatic")},
        {"style is case-sensitive",
         {{"command_mode_style", text("Manual")}},
         "command_mode_style",
         text("automatic")},
        {"style of another type",
         {{"command_mode_style", Value(true)}},
         "command_mode_style",
         text("automatic")},
        {"command modifier",
         {{"command_mode_manual_modifier", text("command")}},
         "command_mode_manual_modifier",
         text("command")},
        {"control modifier",
         {{"command_mode_manual_modifier", text("control")}},
         "command_mode_manual_modifier",
         text("control")},
        {"shift modifier",
         {{"command_mode_manual_modifier", text("shift")}},
         "command_mode_manual_modifier",
         text("shift")},
        {"unknown modifier",
         {{"command_mode_manual_modifier", text("alt")}},
         "command_mode_manual_modifier",
         text("option")},
        {"modifier is case-sensitive",
         {{"command_mode_manual_modifier", text("Shift")}},
         "command_mode_manual_modifier",
         text("option")},

        // The settings window's tab.
        {"debug tab", {{"settings_selected_tab", text("debug")}}, "settings_selected_tab", text("debug")},
        {"run log tab", {{"settings_selected_tab", text("runLog")}}, "settings_selected_tab", text("runLog")},
        {"unknown tab", {{"settings_selected_tab", text("Debug")}}, "settings_selected_tab", text("general")},
        {"empty tab", {{"settings_selected_tab", text("")}}, "settings_selected_tab", text("general")},
        {"tab of another type",
         {{"settings_selected_tab", integer(3)}},
         "settings_selected_tab",
         text("general")},

        // Formality per context: only a dictionary of strings counts.
        {"formality dictionary",
         {{"writing_formality_by_context", dictionary({{"email", "formal"}, {"casualChat", "casual"}})}},
         "writing_formality_by_context",
         dictionary({{"email", "formal"}, {"casualChat", "casual"}})},
        {"unknown entries are kept",
         {{"writing_formality_by_context", dictionary({{"fax", "stiff"}})}},
         "writing_formality_by_context",
         dictionary({{"fax", "stiff"}})},
        {"a non-string value empties it",
         {{"writing_formality_by_context",
           Value(ValueDictionary{{"email", text("formal")}, {"document", integer(1)}})}},
         "writing_formality_by_context",
         dictionary({})},
        {"formality of another type",
         {{"writing_formality_by_context", text("formal")}},
         "writing_formality_by_context",
         dictionary({})},

        // Lists stored as JSON data.
        {"voice macros",
         {{"voice_macros", Value(bytes(kMacroJson))}},
         "voice_macros",
         Value(bytes(kMacroJson))},
        {"voice macros that are not JSON",
         {{"voice_macros", Value(bytes("[{"))}},
         "voice_macros",
         Value(bytes("[]"))},
        {"a voice macro without id",
         {{"voice_macros",
           Value(bytes(R"([{"command":"a","payload":"b"},)"
                       R"({"id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427","command":"c","payload":"d"}])"))}},
         "voice_macros",
         Value(bytes("[]"))},
        {"voice macros as text", {{"voice_macros", text(kMacroJson)}}, "voice_macros", Value(bytes("[]"))},
        {"transforms",
         {{"user_transforms", Value(bytes(kTransformJson))}},
         "user_transforms",
         Value(bytes(kTransformJson))},
        {"transforms that are not an array",
         {{"user_transforms", Value(bytes(R"({"name":"x"})"))}},
         "user_transforms",
         Value(bytes("[]"))},
        {"a transform without instruction",
         {{"user_transforms", Value(bytes(R"([{"id":"9F2C1A6E-7B3D-4E58-A1C0-3D5E7F9B2C14","name":"x"}])"))}},
         "user_transforms",
         Value(bytes("[]"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        EXPECT_EQ(setting(c.key).read(h.start(c.stored)), c.expected);
        // Loading never writes a key back.
        for (const auto& [key, value] : c.stored) EXPECT_EQ(h.defaults.object(key), value) << key;
    }
}

TEST(AppStateSettingsTest, ExactWordingKeyMirrorsTheModeFromItsFirstChangeOn) {
    Harness h;
    AppState& state =
        h.start({{"smart_cleanup_mode", text("basic")}, {"preserve_exact_wording", Value(true)}});
    EXPECT_FALSE(state.preserveExactWording());
    // The stored legacy Bool is left alone until the mode changes.
    EXPECT_EQ(h.defaults.boolValue("preserve_exact_wording"), true);

    state.smartCleanupMode.set(SmartCleanupMode::Exact);
    EXPECT_EQ(h.defaults.stringValue("smart_cleanup_mode"), "exact");
    EXPECT_EQ(h.defaults.boolValue("preserve_exact_wording"), true);
    EXPECT_TRUE(state.preserveExactWording());

    state.smartCleanupMode.set(SmartCleanupMode::Smart);
    EXPECT_EQ(h.defaults.stringValue("smart_cleanup_mode"), "smart");
    EXPECT_EQ(h.defaults.boolValue("preserve_exact_wording"), false);
    EXPECT_FALSE(state.preserveExactWording());

    state.smartCleanupMode.set(SmartCleanupMode::Basic);
    EXPECT_EQ(h.defaults.boolValue("preserve_exact_wording"), false);
}

TEST(AppStateSettingsTest, AssignedLanguageIsNormalisedBeforeItIsStored) {
    struct Case {
        const char* assigned;
        const char* stored;
        int handlerRuns;
    };
    const Case cases[] = {
        {"", "auto", 2},     {"  \n", "auto", 2}, {" de\n", "de", 2},        {"\u00A0es\u2028", "es", 2},
        {"auto", "auto", 1}, {"fr", "fr", 1},     {"zh-Hans", "zh-Hans", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assigned);
        Harness h;
        AppState& state = h.start({{"transcription_language", text("it")}});
        std::vector<std::string> published;
        Connection seen =
            state.transcriptionLanguage.observe([&](const std::string& v) { published.push_back(v); });
        int stores = 0;
        Connection stored =
            h.defaults.observe("transcription_language", [&](const std::string&) { ++stores; });

        state.transcriptionLanguage.set(c.assigned);

        EXPECT_EQ(state.transcriptionLanguage(), c.stored);
        EXPECT_EQ(h.defaults.stringValue("transcription_language"), c.stored);
        EXPECT_EQ(stores, 1);
        // A value that needs normalising is published once more in its normalised form.
        EXPECT_EQ(static_cast<int>(published.size()), c.handlerRuns);
        EXPECT_EQ(published.back(), c.stored);
    }
}

TEST(AppStateSettingsTest, SettingsTabOfNoneRemovesTheKey) {
    Harness h;
    AppState& state = h.start({{"settings_selected_tab", text("about")}});
    EXPECT_EQ(state.selectedSettingsTab(), SettingsTab::About);
    state.selectedSettingsTab.set(std::nullopt);
    EXPECT_FALSE(h.defaults.contains("settings_selected_tab"));
    state.selectedSettingsTab.set(SettingsTab::RunLog);
    EXPECT_EQ(h.defaults.stringValue("settings_selected_tab"), "runLog");
}

TEST(AppStateSettingsTest, AnUnusableStoredMouseButtonIsKeptForTheSettingsToReport) {
    struct Case {
        Stored stored;
        int effective, asStored;
    };
    const Case cases[] = {
        {{{"mouse_dictation_button", integer(1)}}, 3, 1}, {{{"mouse_dictation_button", integer(-4)}}, 3, -4},
        {{{"mouse_dictation_button", integer(5)}}, 5, 5}, {{}, 3, 3},
        {{{"mouse_dictation_button", text("4")}}, 3, 3},
    };
    for (const Case& c : cases) {
        Harness h;
        AppState& state = h.start(c.stored);
        EXPECT_EQ(state.mouseDictationButton(), c.effective);
        EXPECT_EQ(state.storedMouseDictationButton(), c.asStored);
    }
    Harness h;
    AppState& state = h.start({{"mouse_dictation_button", integer(0)}});
    state.mouseDictationButton.set(2);
    EXPECT_EQ(state.storedMouseDictationButton(), 2);
}

TEST(AppStateSettingsTest, DebugTabLoadsEvenWhereItIsHidden) {
    Harness h;
    AppState& state = h.start({{"settings_selected_tab", text("debug")}});
    EXPECT_EQ(state.selectedSettingsTab(), SettingsTab::Debug);
    auto visible = visibleSettingsTabs(false);
    EXPECT_EQ(std::find(visible.begin(), visible.end(), SettingsTab::Debug), visible.end());
}

TEST(AppStateSettingsTest, UndecodableListsStayStoredUntilTheListIsAssigned) {
    Harness h;
    AppState& state =
        h.start({{"voice_macros", Value(bytes("garbage"))}, {"user_transforms", Value(bytes("[1]"))}});
    EXPECT_TRUE(state.voiceMacros().empty());
    EXPECT_TRUE(state.userTransforms().empty());
    EXPECT_EQ(h.defaults.dataValue("voice_macros"), bytes("garbage"));
    EXPECT_EQ(h.defaults.dataValue("user_transforms"), bytes("[1]"));

    state.voiceMacros.set({});
    state.userTransforms.set({});
    EXPECT_EQ(h.defaults.dataValue("voice_macros"), bytes("[]"));
    EXPECT_EQ(h.defaults.dataValue("user_transforms"), bytes("[]"));
}

TEST(AppStateSettingsTest, OneUnreadableTransformCostsNoOtherAndTheStoredListIsKeptAsideOnce) {
    const std::string stored = std::string("[") +
                               R"({"id":"9F2C1A6E-7B3D-4E58-A1C0-3D5E7F9B2C15","name":"Gone"},)" +
                               std::string(kTransformJson).substr(1, std::string(kTransformJson).size() - 2) +
                               R"(,{"id":"not a uuid","name":"x","instruction":"y"}])";
    auto keptCopies = [](const SettingsStore& defaults) {
        std::vector<Value> copies;
        for (const auto& [key, value] : defaults.snapshot())
            if (key.starts_with("user_transforms.unreadable")) copies.push_back(value);
        return copies;
    };
    Harness h;
    AppState& state = h.start({{"user_transforms", Value(bytes(stored))}});
    Transform readable = sampleTransform();
    readable.isBuiltIn = false;
    EXPECT_EQ(state.userTransforms(), std::vector<Transform>{readable});
    EXPECT_EQ(keptCopies(h.defaults), std::vector<Value>{Value(bytes(stored))});

    // Starting again makes no second copy; the next change of the list writes only the readable ones,
    // and the skipped entries are still in the copy.
    AppState& again = h.restart();
    EXPECT_EQ(keptCopies(h.defaults).size(), 1u);
    again.userTransforms.set(again.userTransforms());
    EXPECT_EQ(h.defaults.dataValue("user_transforms"), bytes(kTransformJson));
    EXPECT_EQ(keptCopies(h.defaults), std::vector<Value>{Value(bytes(stored))});
}

TEST(AppStateSettingsTest, ListsThatCannotBeEncodedKeepThePreviouslyStoredData) {
    Harness h;
    AppState& state = h.start(
        {{"voice_macros", Value(bytes(kMacroJson))}, {"user_transforms", Value(bytes(kTransformJson))}});
    const std::string broken = "caf\xC3"; // cut inside a UTF-8 sequence

    VoiceMacro macro = sampleMacro();
    macro.payload = broken;
    state.voiceMacros.set({macro});
    Transform transform = sampleTransform();
    transform.name = broken;
    state.userTransforms.set({transform});

    // The lists change in memory; what is stored stays as it was.
    EXPECT_EQ(state.voiceMacros().at(0).payload, broken);
    EXPECT_EQ(state.userTransforms().at(0).name, broken);
    EXPECT_EQ(h.defaults.dataValue("voice_macros"), bytes(kMacroJson));
    EXPECT_EQ(h.defaults.dataValue("user_transforms"), bytes(kTransformJson));
}

TEST(AppStateSettingsTest, FormalityIsReadPerContextWithCodeAlwaysBalanced) {
    Harness h;
    AppState& state = h.start({{"writing_formality_by_context", dictionary({{"email", "formal"},
                                                                            {"workChat", "balanced"},
                                                                            {"casualChat", "casual"},
                                                                            {"document", "FORMAL"},
                                                                            {"codeOrTerminal", "casual"}})}});
    const std::pair<AppWritingContext, WritingFormality> expected[] = {
        {AppWritingContext::Email, WritingFormality::Formal},
        {AppWritingContext::WorkChat, WritingFormality::Balanced},
        {AppWritingContext::CasualChat, WritingFormality::Casual},
        {AppWritingContext::Document, WritingFormality::Balanced}, // not a raw value
        {AppWritingContext::CodeOrTerminal, WritingFormality::Balanced},
        {AppWritingContext::Neutral, WritingFormality::Balanced}, // no entry
    };
    for (const auto& [context, formality] : expected) {
        SCOPED_TRACE(std::string(caseName(context)));
        EXPECT_EQ(state.writingFormality(context), formality);
    }
}

TEST(AppStateSettingsTest, SettingAFormalityStoresTheWholeDictionary) {
    Harness h;
    AppState& state = h.start({{"writing_formality_by_context", dictionary({{"email", "formal"}})}});
    state.setWritingFormality(WritingFormality::Casual, AppWritingContext::WorkChat);
    state.setWritingFormality(WritingFormality::Formal, AppWritingContext::CodeOrTerminal);
    state.setWritingFormality(WritingFormality::Balanced, AppWritingContext::Email);

    EXPECT_EQ(h.defaults.object("writing_formality_by_context"),
              dictionary({{"email", "balanced"}, {"workChat", "casual"}, {"codeOrTerminal", "formal"}}));
    EXPECT_EQ(state.writingFormality(AppWritingContext::WorkChat), WritingFormality::Casual);
    // Stored for code and terminals, yet never read back.
    EXPECT_EQ(state.writingFormality(AppWritingContext::CodeOrTerminal), WritingFormality::Balanced);
}

TEST(AppStateSettingsTest, VolumeChangesLeaveAlertSoundsAsTheyAre) {
    Harness h;
    AppState& state = h.start();
    state.soundVolume.set(0.0f);
    EXPECT_TRUE(state.alertSoundsEnabled());
    EXPECT_FALSE(h.defaults.contains("alert_sounds_enabled"));
    // With the key still absent, the next launch derives alert sounds from the stored volume.
    EXPECT_FALSE(h.restart().alertSoundsEnabled());
}

} // namespace
} // namespace talvora
