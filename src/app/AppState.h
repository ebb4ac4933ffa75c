#pragma once

#include "Selection/Transform.h"
#include "ShortcutCore/CommandMode.h"
#include "app/AppServices.h"
#include "app/SettingsTab.h"
#include "app/SmartCleanupMode.h"
#include "app/VoiceMacro.h"
#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/Signal.h"
#include "postprocessing/AppWritingContext.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// The one controller of the application (main thread only). It holds every dictation setting as a
// published property backed by its user-defaults key, the permission state, and the live state of
// the current dictation.
class AppState {
public:
    explicit AppState(AppServices& services);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // ---- User-defaults keys, in the order of the controller's fields ----
    static constexpr const char* holdShortcutStorageKey = "hold_shortcut";
    static constexpr const char* toggleShortcutStorageKey = "toggle_shortcut";
    static constexpr const char* copyAgainShortcutStorageKey = "copy_again_shortcut";
    static constexpr const char* cancelShortcutStorageKey = "cancel_shortcut";
    static constexpr const char* savedHoldCustomShortcutStorageKey = "saved_hold_custom_shortcut";
    static constexpr const char* savedToggleCustomShortcutStorageKey = "saved_toggle_custom_shortcut";
    static constexpr const char* savedCopyAgainCustomShortcutStorageKey = "saved_copy_again_custom_shortcut";
    static constexpr const char* savedCancelCustomShortcutStorageKey = "saved_cancel_custom_shortcut";
    static constexpr const char* customVocabularyStorageKey = "custom_vocabulary";
    static constexpr const char* wordCorrectionsStorageKey = "word_corrections";
    static constexpr const char* smartCleanupModeStorageKey = "smart_cleanup_mode";
    static constexpr const char* transcriptionLanguageStorageKey = "transcription_language";
    static constexpr const char* selectedMicrophoneIDStorageKey = "selected_microphone_id";
    static constexpr const char* autoSwitchMicrophoneStorageKey = "auto_switch_microphone";
    static constexpr const char* customSystemPromptStorageKey = "custom_system_prompt";
    static constexpr const char* customContextPromptStorageKey = "custom_context_prompt";
    static constexpr const char* instructionExecutionGuardEnabledStorageKey =
        "instruction_execution_guard_enabled";
    static constexpr const char* customSystemPromptLastModifiedStorageKey =
        "custom_system_prompt_last_modified";
    static constexpr const char* customContextPromptLastModifiedStorageKey =
        "custom_context_prompt_last_modified";
    static constexpr const char* shortcutStartDelayStorageKey = "shortcut_start_delay";
    static constexpr const char* shortcutStopDelayStorageKey = "shortcut_stop_delay";
    static constexpr const char* preserveClipboardStorageKey = "preserve_clipboard";
    static constexpr const char* preserveExactWordingStorageKey = "preserve_exact_wording";
    static constexpr const char* keepDictationInClipboardHistoryStorageKey =
        "keep_dictation_in_clipboard_history";
    static constexpr const char* hideMenuBarIconStorageKey = "hide_menu_bar_icon";
    static constexpr const char* pressEnterVoiceCommandEnabledStorageKey =
        "press_enter_voice_command_enabled";
    static constexpr const char* scratchThatCommandEnabledStorageKey = "scratch_that_command_enabled";
    static constexpr const char* alertSoundsEnabledStorageKey = "alert_sounds_enabled";
    static constexpr const char* soundVolumeStorageKey = "sound_volume";
    static constexpr const char* startSoundNameStorageKey = "start_sound_name";
    static constexpr const char* stopSoundNameStorageKey = "stop_sound_name";
    static constexpr const char* errorSoundNameStorageKey = "error_sound_name";
    static constexpr const char* transcribeCompleteSoundNameStorageKey = "transcribe_complete_sound_name";
    static constexpr const char* meetingStartSoundNameStorageKey = "meeting_start_sound_name";
    static constexpr const char* meetingStopSoundNameStorageKey = "meeting_stop_sound_name";
    static constexpr const char* transformCompleteSoundNameStorageKey = "transform_complete_sound_name";
    static constexpr const char* voiceMacrosStorageKey = "voice_macros";
    static constexpr const char* userTransformsStorageKey = "user_transforms";
    static constexpr const char* wakeCommandsEnabledStorageKey = "wake_commands_enabled";
    static constexpr const char* plainTalvoraWakeWordEnabledStorageKey = "plain_talvora_wake_word_enabled";
    static constexpr const char* wakeScreenContextEnabledStorageKey = "wake_screen_context_enabled";
    static constexpr const char* commandModeEnabledStorageKey = "command_mode_enabled";
    static constexpr const char* commandModeStyleStorageKey = "command_mode_style";
    static constexpr const char* commandModeManualModifierStorageKey = "command_mode_manual_modifier";
    static constexpr const char* outputLanguageStorageKey = "output_language";
    static constexpr const char* writingFormalityByContextStorageKey = "writing_formality_by_context";
    static constexpr const char* dictationAudioInterruptionEnabledStorageKey =
        "dictation_audio_interruption_enabled";
    static constexpr const char* mouseDictationEnabledStorageKey = "mouse_dictation_enabled";
    static constexpr const char* mouseDictationButtonStorageKey = "mouse_dictation_button";

    // ---- Persisted settings ----
    Published<std::string> customVocabulary; // legacy, never written back
    Published<std::string> wordCorrections;
    Published<SmartCleanupMode> smartCleanupMode;
    Published<std::string> transcriptionLanguage; // a language code or "auto"
    Published<std::string> selectedMicrophoneID;  // a capture-device unique ID or "default"
    Published<bool> autoSwitchMicrophone;
    Published<std::string> customSystemPrompt;
    Published<std::string> customContextPrompt;
    Published<bool> instructionExecutionGuardEnabled; // loaded only
    Published<std::string> customSystemPromptLastModified;
    Published<std::string> customContextPromptLastModified;
    Published<double> shortcutStartDelay; // seconds
    Published<double> shortcutStopDelay;  // seconds
    Published<bool> preserveClipboard;
    Published<bool> preserveExactWording;
    Published<bool> keepDictationInClipboardHistory;
    Published<bool> hideMenuBarIcon;
    Published<bool> isPressEnterVoiceCommandEnabled;
    Published<bool> isScratchThatCommandEnabled;
    Published<bool> alertSoundsEnabled;
    Published<float> soundVolume;
    Published<std::string> startSoundName;
    Published<std::string> stopSoundName;
    Published<std::string> errorSoundName;
    Published<std::string> transcribeCompleteSoundName;
    Published<std::string> meetingStartSoundName;
    Published<std::string> meetingStopSoundName;
    Published<std::string> transformCompleteSoundName;
    Published<std::vector<VoiceMacro>> voiceMacros;
    Published<std::vector<Transform>> userTransforms;
    Published<bool> wakeCommandsEnabled;
    Published<bool> plainTalvoraWakeWordEnabled;
    Published<bool> wakeScreenContextEnabled;
    Published<bool> isCommandModeEnabled;
    Published<CommandModeStyle> commandModeStyle;
    Published<CommandModeManualModifier> commandModeManualModifier;
    Published<std::string> outputLanguage;
    Published<std::map<std::string, std::string>> writingFormalityByContext;
    Published<bool> dictationAudioInterruptionEnabled;
    Published<bool> isMouseDictationEnabled;
    Published<int> mouseDictationButton;
    Published<bool> hasCompletedSetup;
    Published<std::optional<SettingsTab>> selectedSettingsTab;

    // The spoken-language choices offered in the settings: (code, name) pairs.
    std::vector<std::pair<std::string, std::string>> transcriptionLanguageOptions{
        {"auto", "Auto (System Language)"}};

    WritingFormality writingFormality(AppWritingContext context) const;
    void setWritingFormality(WritingFormality formality, AppWritingContext context);
    static std::string normalizeTranscriptionLanguage(const std::string& language);

    // ---- Live state ----
    Published<bool> isRecording{false};
    Published<bool> isTranscribing{false};
    Published<std::optional<std::string>> hotkeyMonitoringErrorMessage;

    // ---- Shortcut monitoring ----
    void startHotkeyMonitoring();
    void stopHotkeyMonitoring();
    // Stops a running dictation or starts one in toggle mode.
    void toggleRecording();

    // ---- Permissions and launch at login ----
    static constexpr const char* kPrivacyPaneBase =
        "x-apple.systempreferences:com.apple.preference.security?";
    static constexpr const char* kPrivacyMicrophone = "Privacy_Microphone";
    static constexpr const char* kPrivacyAccessibility = "Privacy_Accessibility";
    static constexpr const char* kPrivacyScreenCapture = "Privacy_ScreenCapture";
    static constexpr double kAccessibilityPollInterval = 2.0;

    Published<bool> hasAccessibility{false};
    Published<bool> hasScreenRecordingPermission{false};
    Published<bool> accessibilityLostAfterUpdate{false};
    Published<bool> launchAtLogin{false};
    // The 2-second accessibility and screen-recording poll; invalid while not polling.
    Cancellable accessibilityTimer;

    void startAccessibilityPolling();
    void requestMicrophoneAccess(std::function<void(bool granted)> completion);
    void requestScreenCapturePermission();
    void openPrivacySettingsPane(const std::string& pane);
    void showAccessibilityAlert();
    void showMicrophonePermissionAlert();
    void refreshLaunchAtLoginStatus();
    void refreshAvailableMicrophones();

private:
    void loadSettings();
    void installSettingsHandlers();
    void installPermissionHandlers();
    void refreshPermissionFlags();
    void setLaunchAtLogin(bool enabled);

    AppServices& services_;
    SettingsStore& defaults_;
    Logger log_{"Recording"};
    std::vector<Connection> connections_;
    Lifetime lifetime_;
};

} // namespace talvora
