#pragma once

#include "Selection/Transform.h"
#include "ShortcutCore/CommandMode.h"
#include "ShortcutCore/DictationShortcutSessionController.h"
#include "ShortcutCore/HotkeyManager.h"
#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutRole.h"
#include "Transcription/AudioDevice.h"
#include "Transcription/AudioRecorder.h"
#include "Transcription/TranscriptionEngine.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "app/AppServices.h"
#include "app/KeyboardHolder.h"
#include "app/SettingsTab.h"
#include "app/SmartCleanupMode.h"
#include "app/VoiceMacro.h"
#include "context/AppContext.h"
#include "context/ClipboardHandOver.h"
#include "context/CopyPromptApp.h"
#include "context/CopyPromptReason.h"
#include "context/PasteReceipt.h"
#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/SerialQueue.h"
#include "foundation/Signal.h"
#include "foundation/Uuid.h"
#include "history/PipelineHistoryItem.h"
#include "history/PipelineHistoryStore.h"
#include "platform/DesktopShortcuts.h"
#include "platform/KeyInjector.h"
#include "platform/KeyboardMap.h"
#include "platform/Pasteboard.h"
#include "postprocessing/AppWritingContext.h"
#include "postprocessing/SmartCleanupRequest.h"
#include "postprocessing/SmartCleanupResponse.h"
#include "postprocessing/SpokenStructureRequest.h"
#include "postprocessing/WakePhraseMatcher.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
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
    // The mouse dictation button as stored, before the reading above makes an unusable number (absent,
    // below 2) the first extra button: what the settings show, so an unusable stored button is reported.
    int storedMouseDictationButton() const;
    Published<bool> hasCompletedSetup;
    Published<std::optional<SettingsTab>> selectedSettingsTab;

    // The spoken-language choices offered in the settings: (code, name) pairs.
    std::vector<std::pair<std::string, std::string>> transcriptionLanguageOptions{
        {"auto", "Auto (System Language)"}};

    WritingFormality writingFormality(AppWritingContext context) const;
    void setWritingFormality(WritingFormality formality, AppWritingContext context);
    static std::string normalizeTranscriptionLanguage(const std::string& language);

    // ---- Constants ----
    static constexpr double pasteAfterShortcutReleaseDelay = 0.03;
    static constexpr double pressEnterAfterPasteDelay = 0.08;
    static constexpr double clipboardRestoreDelay = 1.0;
    static constexpr int maxPipelineHistoryCount = 20;
    static constexpr double postTranscriptionUpdateReminderDuration = 7;
    static constexpr double wakeCommandPreviousTextWindow = 120;
    static constexpr double releaseWaitInterval = 0.025;
    static constexpr int releaseWaitMaxAttempts = 24;
    // How long after the paste keys the application has to ask for the text (or its field to report it)
    // before it is offered for copying; a read that comes later still counts.
    static constexpr double pasteTakenWait = 2.5;
    // How long the paste keys wait for modifier keys the user holds to come up (they would change the
    // chord), and how often they look.
    static constexpr double heldModifiersWait = 3.0;
    static constexpr double heldModifiersLookInterval = 0.05;
    // How often an offered text that the application has not taken looks whether its prompt is done.
    static constexpr double untakenOfferLookInterval = 0.25;
    static constexpr double recordingInitializationDelay = 0.2;
    static constexpr double partialTranscriptFlushDelay = 0.1;
    static constexpr const char* dictationInProgressReason = "Talvora dictation in progress";
    static constexpr const char* notCapturedScreenshotStatus = "Not captured (local-only)";
    static constexpr const char* stopContextActivity =
        "Could not refresh app context at stop time; using text-only post-processing.";
    static constexpr const char* dismissedStatus = "Dismissed before transcription";
    // Ends the status of a run whose text was offered for copying instead of reaching the application.
    static constexpr std::string_view offeredForCopyingStatusSuffix = "; offered for copying";
    // Shown in the overlay when the microphone failed mid-recording and what it had recorded was kept. The
    // run log retries it; the dashboard lists no run without text but dismissed ones.
    static constexpr const char* recordingFailedAudioKeptText =
        "Recording stopped \u2014 audio kept, retry it in Settings \u25B8 Run Log";
    // The same, saying which microphone went when it was unplugged.
    static std::string recordingFailedAudioKeptNotice(const Error& error);
    static constexpr const char* liveTranscriptPreviewStorageKey = "live_transcript_preview";

    // ---- Nested types ----
    enum class CommandInvocation { Automatic, Manual };
    static std::string_view invocationRawValue(CommandInvocation invocation) {
        return invocation == CommandInvocation::Manual ? "manual" : "automatic";
    }
    // The purpose of a recording: a dictation, or Edit Mode on the text selected at the start.
    struct SessionIntent {
        bool isCommand = false;
        CommandInvocation invocation = CommandInvocation::Automatic;
        std::string selectedText;
        static SessionIntent dictation() { return {}; }
        static SessionIntent command(CommandInvocation invocation, std::string selectedText) {
            return {true, invocation, std::move(selectedText)};
        }
        bool operator==(const SessionIntent&) const = default;
    };
    // The system output was muted for the dictation; `previouslyMuted`: it was muted already.
    struct ActiveAudioInterruption {
        bool previouslyMuted = false;
    };
    // The path the processing chain took.
    struct TranscriptProcessingOutcome {
        enum class Kind {
            VoiceMacro,
            SmartCleanupSucceeded,
            SmartCleanupFallback,
            CommandModeSucceeded,
            CommandModeFailedFallback,
            WakeCommandSucceeded,
            WakeCommandFailedFallback,
            TransformApplied,
            SkippedEmptyRawTranscript,
            DeterministicCleanup,
            PreservedExactWording,
            // The speaker withdrew the dictation with a cue and "never mind": nothing is delivered.
            SpokenCancellation,
            // Nothing but filler words was heard ("Uh."): nothing is delivered.
            OnlyFillerWords,
        };
        Kind kind = Kind::DeterministicCleanup;
        std::string text; // the macro command, the fallback reason or the transform name
        // A smart-cleanup fallback because this computer has no on-device language model at all
        // (as opposed to one that is still being prepared): the expected path, not news to report.
        bool noLanguageModel = false;
        double elapsed = 0;
        CommandInvocation invocation = CommandInvocation::Automatic;
        WakePhrase phrase = WakePhrase::HeyTalvora;
        bool operator==(const TranscriptProcessingOutcome&) const = default;
        std::string statusMessage(bool isRetry) const;
    };
    struct TranscriptProcessingResult {
        std::string finalTranscript;
        TranscriptProcessingOutcome outcome;
        std::string prompt;
        std::optional<std::string> replacementTarget;
        // What the user said, for learning vocabulary, when the rule chain ran: before word corrections
        // and snippet expansion. Empty otherwise.
        std::string spokenText;
    };
    // The settings one run of the processing chain works with, read when it is called.
    struct ProcessingInputs {
        std::string customVocabulary;
        std::string wordCorrections;
        std::string customSystemPrompt;
        std::string customContextPrompt;
        std::string outputLanguage;
        SmartCleanupMode cleanupMode = SmartCleanupMode::Smart;
        bool wakeCommandsEnabled = true;
        bool plainTalvoraWakeWordEnabled = false;
        std::optional<std::string> previousText;
        std::optional<Uuid> smartSessionID;
    };
    struct TranscriptCommandParsingResult {
        std::string text;
        bool pressEnter = false;
        bool operator==(const TranscriptCommandParsingResult&) const = default;
    };
    // What a clipboard write leaves for the later restore.
    struct PendingClipboardRestore {
        PasteboardSnapshot snapshot;
        std::int64_t changeCount = 0;
        std::string text;
    };
    // A text put where the application in front pastes from: the keys that paste it there, and what
    // goes back on the clipboard and the primary selection afterwards.
    struct PreparedPaste {
        std::string text; // what the paste puts at the cursor
        KeyChord chord;
        std::optional<PendingClipboardRestore> clipboard;
        std::optional<PendingClipboardRestore> primarySelection;
        // Where the desktop reads each new clipboard text before offering it, the keys wait for that read.
        std::shared_ptr<ClipboardHandOver> handOver;
        // Whether the application took the text after the keys (null where neither the selections nor
        // the field's reports can tell).
        std::shared_ptr<PasteReceipt> receipt;
        // The dictation's entry in the history, which says whether the text was offered instead.
        std::optional<Uuid> historyID;
    };
    // The keys that paste into an application: terminals of the xterm family paste the primary
    // selection, other terminals the clipboard with Shift, Emacs and gvim on Shift+Insert (either
    // selection), everything else the clipboard.
    static KeyChord pasteChord(std::optional<std::string_view> bundleIdentifier);
    struct SavedAudioFile {
        std::string fileName;
        std::filesystem::path fileURL;
    };
    struct StoredShortcutLoadResult {
        std::optional<ShortcutBinding> binding;
        bool hadStoredValue = false;
        bool didNormalize = false;
    };
    struct StoredShortcutConfiguration {
        ShortcutBinding hold, toggle, copyAgain, cancel;
        bool didUpdateHoldStoredValue = false;
        bool didUpdateToggleStoredValue = false;
        bool didUpdateCopyAgainStoredValue = false;
        bool didUpdateCancelStoredValue = false;
    };
    struct StoredOptionalShortcut {
        std::optional<ShortcutBinding> binding;
        bool didUpdateStoredValue = false;
    };
    struct PrecomputedMacro {
        VoiceMacro original;
        std::string normalizedCommand;
    };

    // ---- Shortcut settings (stored as binding JSON under the first eight keys) ----
    Published<ShortcutBinding> holdShortcut;
    Published<ShortcutBinding> toggleShortcut;
    Published<ShortcutBinding> copyAgainShortcut;
    Published<ShortcutBinding> cancelShortcut;
    Published<std::optional<ShortcutBinding>> savedHoldCustomShortcut;
    Published<std::optional<ShortcutBinding>> savedToggleCustomShortcut;
    Published<std::optional<ShortcutBinding>> savedCopyAgainCustomShortcut;
    Published<std::optional<ShortcutBinding>> savedCancelCustomShortcut;

    // Validates and stores a binding; nothing on success, else the refusal shown beside the control.
    std::optional<std::string> setShortcut(const ShortcutBinding& binding, ShortcutRole role);
    std::optional<ShortcutBinding> savedCustomShortcut(ShortcutRole role) const;
    std::optional<std::string> setCommandModeEnabled(bool enabled);
    std::optional<std::string> setCommandModeStyle(CommandModeStyle style);
    std::optional<std::string> setCommandModeManualModifier(CommandModeManualModifier modifier);
    std::optional<std::string> commandModeManualModifierValidationMessage() const;
    bool usesFnShortcut() const;
    std::string shortcutStatusText() const;
    int shortcutStartDelayMilliseconds() const;
    int shortcutStopDelayMilliseconds() const;
    ShortcutConfiguration activeShortcutConfiguration() const;
    // Bindings pulled by the account sync: written to the user defaults only when the four bindings
    // that result keep the rules setShortcut keeps (read at the next start). False: nothing written.
    bool applyPulledShortcutBindings(const std::map<std::string, Data>& pulled);

    static StoredShortcutLoadResult loadShortcut(const SettingsStore& defaults, const char* key);
    // `firstRunPreset`: the preset the hold and tap defaults start from when no legacy preset is stored;
    // `firstRunHold`, where given, stands in for the preset's binding (the tap default adds Super to it).
    static StoredShortcutConfiguration
    loadShortcutConfiguration(const SettingsStore& defaults,
                              ShortcutPreset firstRunPreset = ShortcutPreset::FnKey,
                              const std::optional<ShortcutBinding>& firstRunHold = std::nullopt);
    // The first hold shortcut where the desktop's shortcut service owns the keys: it takes only a key
    // with modifiers as a trigger (never a modifier alone, nor Fn), so Control + Alt + Space, which no
    // common desktop or input method uses; the tap shortcut adds Super to it.
    static ShortcutBinding desktopServiceFirstRunHold();
    // The first launch's preset for a keyboard: Fn where a key sends it; else Right Option (Right Alt)
    // unless the layout types characters with it; else F5. Fn when the keyboard is unknown.
    static ShortcutPreset firstRunShortcutPreset(const std::optional<KeyboardMapReading>& keyboard);
    static StoredOptionalShortcut loadSavedCustomShortcut(const SettingsStore& defaults, const char* key,
                                                          const std::optional<ShortcutBinding>& fallback);

    // ---- Live state ----
    Published<bool> isRecording{false};
    Published<bool> isTranscribing{false};
    Published<std::set<Uuid>> retryingItemIDs;
    Published<std::map<Uuid, std::string>> recoveryErrorsByItemID;
    Published<std::string> lastTranscript;
    Published<std::optional<std::string>> errorMessage;
    Published<std::string> statusText{std::string("Ready")};
    Published<std::optional<std::string>> hotkeyMonitoringErrorMessage;
    // Where the desktop owns the global keys (its shortcut service): what it reported, which is what the
    // shortcut texts name instead of the recorded bindings. Nothing where the recorded keys are the keys.
    Published<std::optional<DesktopShortcutsState>> desktopShortcuts;
    Published<std::vector<PipelineHistoryItem>> pipelineHistory;
    Published<std::string> debugStatusMessage{std::string("Idle")};
    Published<std::string> lastRawTranscript;
    Published<std::string> lastPostProcessedTranscript;
    Published<std::string> lastPostProcessingPrompt;
    Published<std::string> lastContextSummary;
    Published<std::string> lastPostProcessingStatus;
    Published<std::optional<std::string>> lastContextScreenshotDataURL;
    Published<std::string> lastContextScreenshotStatus{std::string("No screenshot")};
    Published<std::string> lastContextAppName;
    Published<std::string> lastContextBundleIdentifier;
    Published<std::string> lastContextWindowTitle;
    Published<std::string> lastContextSelectedText;
    Published<std::string> lastContextLLMPrompt;
    Published<std::vector<AudioDevice>> availableMicrophones;
    Published<std::string> effectiveMicrophoneName;
    Published<std::optional<std::string>> recentlySwitchedMicrophoneName;
    // What the user was told about the speech engines this session (a spoken language that cannot be
    // heard, and why), oldest first; each message once. The status menu lists them.
    Published<std::vector<std::string>> engineNotices;

    // The one controller, while it exists.
    static AppState* shared();

    // ---- Shortcut monitoring and events ----
    void startHotkeyMonitoring();
    void stopHotkeyMonitoring();
    void restartHotkeyMonitoring();
    void recheckHotkeyPermissions();
    // The keyboard layout now types characters with `keys` (AltGr, compose, a dead key), which fire no
    // shortcut while it does: a hold or tap shortcut on one of them is suspended, the keyboard's
    // layout-safe first shortcut stands in for it, and the user is told which. The user's own bindings
    // stay as chosen: once the layout no longer types with the key, it works again (and the user hears
    // so).
    void shortcutKeysTypeCharacters(const std::set<std::uint16_t>& keys);
    // The hold and tap shortcuts that work now: the user's, or what stands in for them while the layout
    // types with their key.
    ShortcutBinding effectiveHoldShortcut() const;
    ShortcutBinding effectiveToggleShortcut() const;
    // The keys whose use by the layout matters: those of the running shortcuts and the user's own hold
    // and tap keys (a suspended key is watched for the layout giving it back).
    std::set<std::uint16_t> shortcutKeysToWatch() const;
    // Set by the shortcut recorders while they capture input (restart monitoring after changing it).
    bool isCapturingShortcut = false;
    const HotkeyManager& hotkeyManager() const { return hotkeyManager_; }

    // ---- Recording ----
    // Where the user starts or stops a dictation: in our own menu, window or overlay, which then gives
    // the keyboard back to the application the user works in; or by a key or command of the desktop,
    // made wherever the keyboard is (a dictation made in our own window stays with us).
    enum class DictationControl { OwnInterface, KeyOrCommand };
    // Stops a running dictation or starts one in toggle mode (menu, island, the toggle command).
    void toggleRecording(DictationControl from = DictationControl::OwnInterface);
    // Stops after the stop delay (no effect unless recording).
    void requestStopAndTranscribe();
    void stopAndTranscribe();

    // ---- cancellation, retry, revert, microphones, update reminder, wake ----
    // Cancellation: both return the controller to idle and keep a recording worth recovering as a
    // dismissed history entry.
    void cancelTranscription();
    void cancelDictationSession();
    // Whether a cancelled recording is worth keeping: at least 2 s of 16 kHz mono 16-bit audio after the
    // 44-byte WAV header. False when the file cannot be read.
    static bool isWorthRecovering(const std::filesystem::path& wav);
    // The seconds of 16 kHz mono 16-bit audio after the WAV header; nothing when the file cannot be read.
    static std::optional<double> recordedSeconds(const std::filesystem::path& wav);
    // A dictation this short that gave nothing is a tap of the shortcut: it is not kept as a run.
    static constexpr double kShortestKeptRecordingSeconds = 0.25;
    // Writes the dismissed entry for a recording kept in the audio folder; false when it was not stored.
    bool recordDismissedDictationEntry(const std::string& audioFileName,
                                       const std::optional<AppContext>& context);
    // Tells the user that the dictation can be finished from the dashboard.
    void noteDictationDismissed();

    // Retry and recovery of stored dictations; both return at once and never paste.
    void retryTranscription(const PipelineHistoryItem& item);
    void recoverDismissedDictation(const PipelineHistoryItem& item);
    // Retries the history entry with that id, if there is one.
    void retryPipelineHistoryItem(const Uuid& id);

    // Revert of the last cleaned insertion to its raw transcript.
    bool canRevertLastDictationToRaw() const;
    void revertLastDictationToRaw();
    void recordRawRevert(const PipelineHistoryItem& item, const std::string& rawTranscript);

    // Microphones: the device list, the automatic switch and the name a dictation would use.
    void refreshAvailableMicrophones();
    std::string resolveEffectiveMicrophoneName();
    bool selectedMicrophoneIsUnavailable() const;

    // Update reminder and the development overlay demos.
    bool showPostTranscriptionUpdateReminderIfNeeded();
    void showDebugUpdateAvailableOverlay();
    void startDebugOverlay();
    void stopDebugOverlay();
    Published<bool> isDebugOverlayActive{false};
    Published<bool> debugShowsUpdateReminderAfterDictation{false};

private:
    // The result of one reprocessing of saved audio.
    struct ReprocessedAudio {
        std::string rawTranscript;
        std::string finalTranscript;
        std::string processingStatus;
        std::string postProcessingPrompt;
    };
    void reprocessAudioFile(const std::filesystem::path& file, const PipelineHistoryItem& item, bool isRetry,
                            std::function<void(Result<ReprocessedAudio, Error>)> done);
    // The saved recording of that name, when the name is one of ours and the file exists.
    std::optional<std::filesystem::path>
    existingSavedAudioFile(const std::optional<std::string>& fileName) const;
    // Puts a recovered text on the clipboard as plain text, after a paste that is under way.
    void putRecoveredTextOnClipboard(const std::string& text);
    // A paste counts as under way from the clipboard write until its keys were posted (or given up).
    void beginPasteInFlight();
    void endPasteInFlight();
    void installMicrophoneAndOverlayHandlers();
    void installAudioDeviceObservers();
    void removeAudioDeviceObservers();
    void reconcileMicrophoneSelection(const std::vector<AudioDevice>& previous,
                                      const std::vector<AudioDevice>& current);

    std::vector<Connection> audioDeviceObservers_;
    std::vector<Connection> peripheryConnections_;
    int pastesInFlight_ = 0;
    std::optional<std::string> clipboardTextAfterPaste_;

public:
    // ---- Delivery ----
    // Pastes the last transcript again once the shortcut keys are released.
    void copyLastTranscriptToPasteboard();
    // Adds the clipboard's words (split at line breaks, commas and semicolons) to the dictionary as manual
    // entries; the added terms joined by ", ", or nothing when none was added.
    std::optional<std::string> pasteWordToVocabulary();

    // ---- Overlay feedback ----
    void handleOverlayCancelButtonPressed();
    void handleUpdateOverlayPressed();
    void playAlertSound(const std::string& name);
    void scheduleReadyStatusReset(double seconds,
                                  std::optional<std::set<std::string>> matching = std::nullopt);
    std::string formattedTranscriptionError(const Error& error) const;
    static std::string formattedRecordingStartError(const Error& error);

    // ---- Processing chain ----
    // Runs the chain and hands the result to `done` on the main thread; never fails.
    void processTranscript(std::string transcript, SessionIntent intent, AppContext context,
                           ProcessingInputs inputs, std::function<void(TranscriptProcessingResult)> done);
    static std::string structureInstruction(const std::optional<SpokenStructureRequest>& request);
    static std::string resolvedSystemPrompt(const std::string& customSystemPrompt);
    AppContext fallbackContextAtStop();
    static TranscriptCommandParsingResult parseTranscriptCommands(std::string_view transcript,
                                                                  bool pressEnterCommandEnabled);
    // The computed vocabulary handed to the speech engines.
    std::string speechRecognitionVocabulary() const;

    // ---- Voice macros ----
    static std::string normalize(std::string_view text);
    void precomputeMacros();
    std::optional<VoiceMacro> findMatchingMacro(std::string_view transcript) const;

    // ---- Saved audio and history ----
    // The folder of saved recordings (created when missing); nothing without a data folder.
    std::optional<std::filesystem::path> audioStorageDirectory() const;
    std::optional<SavedAudioFile> saveAudioFile(const std::filesystem::path& source);
    void deleteAudioFile(const std::string& fileName);
    std::optional<std::filesystem::path> recordingStateFlagURL() const;
    void clearPipelineHistory();
    void deleteHistoryEntry(const Uuid& id);
    // The newest history dictation that counts as "the previous dictation" for the context.
    std::optional<PipelineHistoryItem> recentDictationHistoryItem(const std::optional<AppContext>& context,
                                                                  Date now) const;
    // Waits until the recording-flag writes queued so far are done (tests).
    void waitForRecordingFlagWrites();
    // The time a scratch command last deleted the previous dictation.
    std::optional<Date> previousDictationInvalidatedAt;

    // ---- Permissions and launch at login ----
    static constexpr const char* kPrivacyPaneBase =
        "x-apple.systempreferences:com.apple.preference.security?";
    static constexpr const char* kPrivacyMicrophone = "Privacy_Microphone";
    static constexpr const char* kPrivacyAccessibility = "Privacy_Accessibility";
    // The status after a dictation could not reach the frontmost application through accessibility,
    // and after the copy prompt's Enable button.
    static constexpr const char* kAccessibilityLostStatus = "Accessibility permission lost";
    // A dictation or recovery asked for while one is recorded or transcribed.
    static constexpr const char* kFinishCurrentDictationFirst = "Finish the current dictation first.";
    static constexpr const char* kAccessibilityBusStatus = "Accessibility bus not answering";
    static constexpr const char* kAccessibilityEnabledStatus = "Accessibility on \u2014 dictate again";
    static constexpr const char* kAccessibilityNotEnabledStatus = "Accessibility could not be switched on";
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
    // When the run history could not be opened at launch, tells the user what happened and what to do;
    // once per session. Returns whether the alert was shown.
    bool showRunHistoryProblemIfNeeded();
    void refreshLaunchAtLoginStatus();
    // Whether the login item waits for the user's approval in the desktop's settings (read each time).
    bool launchAtLoginRequiresApproval() const;
    // The information of the running build.
    const BundleInfo& bundle() const { return services_.bundle; }

private:
    // One stop-to-delivery run; cancelling it ends the run without a published result.
    struct PipelineRun;
    // A context capture started with the recorder; the stop may wait for its result.
    struct ContextCapture;
    // A selection snapshot asked for at the shortcut press; the start may wait for it.
    struct SelectionRequest;

    void loadSettings();
    void installSettingsHandlers();
    void installPermissionHandlers();
    void refreshPermissionFlags();
    void setLaunchAtLogin(bool enabled);

    // Construction.
    // The preset the defaults of missing hold and tap bindings start from (read from the keyboard only
    // when one is missing and no legacy preset is stored).
    ShortcutPreset chooseFirstRunShortcutPreset() const;
    void keepUnreadableShortcutsAside();
    void loadShortcutSettings();
    void writeBackShortcutSettings();
    void installShortcutSettingsHandlers();
    void installOverlayActions();
    void loadPipelineHistory();
    // At launch, once the history is open: the recordings earlier processes left in the recordings
    // folder, and saved audio that no run names.
    void removeLeftoverRecordings(std::filesystem::file_time_type launchedAt);
    void startStartupTask();
    void persistShortcut(const ShortcutBinding& binding, const char* key);
    void persistOptionalShortcut(const std::optional<ShortcutBinding>& binding, const char* key);

    // Shortcuts.
    void handleShortcutEvent(ShortcutEvent event);
    // A shortcut or the mouse button asked for a dictation while the last one is transcribed.
    void tellStartRefusedWhileTranscribing();
    bool handleCancelKeyPress();
    bool handleMouseDictationButtonEvent(bool isDown);
    void scheduleShortcutStart(RecordingTriggerMode mode);
    void cancelPendingShortcutStart(bool resetMode);
    bool manualCommandModifierHeld() const;
    std::optional<std::string> commandModeManualModifierCollisionMessage(
        CommandModeManualModifier modifier, const std::optional<ShortcutBinding>& hold = std::nullopt,
        const std::optional<ShortcutBinding>& toggle = std::nullopt,
        const std::optional<ShortcutBinding>& copyAgain = std::nullopt) const;
    static bool bindingCollides(const ShortcutBinding& binding, CommandModeManualModifier modifier);
    std::optional<SessionIntent> resolveSessionIntent(RecordingTriggerMode triggerMode,
                                                      const AppSelectionSnapshot& snapshot,
                                                      bool manualCommandRequested);
    void rejectInvalidCommandModeModifier(RecordingTriggerMode triggerMode, const std::string& message);
    void rejectCommandModeSelectionRequirement(RecordingTriggerMode triggerMode);
    void rejectStart(RecordingTriggerMode triggerMode, const std::string& error, const std::string& status,
                     const std::string& debug);
    void resetShortcutSession();

    // Recording start.
    void startRecording(RecordingTriggerMode triggerMode);
    void continueRecordingStart(RecordingTriggerMode triggerMode,
                                std::optional<AppSelectionSnapshot> snapshot, bool manualCommandRequested,
                                double startedAt);
    bool prepareRecordingStart(RecordingTriggerMode triggerMode, const AppSelectionSnapshot& snapshot,
                               bool manualCommandRequested, std::optional<double> startedAt);
    // The dictation is refused for want of microphone access: error, status, reset, alert.
    void refuseForMicrophonePermission();
    bool ensureMicrophoneAccess(const std::optional<AppSelectionSnapshot>& snapshot);
    void prepareForMicrophonePermissionPrompt(RecordingTriggerMode triggerMode,
                                              std::optional<AppSelectionSnapshot> snapshot,
                                              bool manualCommandRequested);
    void handleMicrophonePermissionAnswer(bool granted);
    void applyAudioInterruption();
    void endAudioInterruption();
    void beginRecording(RecordingTriggerMode triggerMode);
    void startContextCapture();
    // `partialAudio`: what the recorder kept of a recording that failed while it ran (it belongs to us).
    void handleRecordingFailure(const Error& error,
                                const std::optional<std::filesystem::path>& partialAudio = std::nullopt);
    // Stores the history entry that keeps a failed recording's saved audio for a retry; whether it was kept
    // (when not, the saved copy is deleted).
    bool keepFailedRecording(const Error& error, const SavedAudioFile& saved, const SessionIntent& intent,
                             const std::optional<AppContext>& context);
    void clearRecorderCallbacks();
    void cancelRecordingInitializationTimer();
    void holdAutomaticTermination();
    void releaseAutomaticTermination();
    RecordingTriggerMode presentationMode(RecordingTriggerMode fallback) const;

    // Live transcription session.
    // The engine for the languages the user speaks; what it cannot hear is told once (engineNotices).
    TranscriptionEngineRegistry::Resolution resolveTranscriptionEngine();
    void tellEngineNotice(const std::string& message);
    void startNativeStreamingSession();
    // A dictation that falls back from the selected engine says why once per cause (at its end).
    void noteEngineFallback(const std::string& reason);
    // What a dictation's end tells instead of its done state: what was not saved (this run's history
    // entry, the settings), else the engine fallback. False when nothing was pending.
    bool presentPendingNotice();
    // What was not saved and is still to be said (this run's history entry, the settings), as one line.
    std::optional<std::string> takeUnsavedNotice();
    // Shows a notice; one shown moments ago, which the user may not have read yet, is said with it
    // rather than replaced by it.
    void tellNotice(const std::string& notice);
    // The notice with the one still showing before it (nothing more when none is).
    std::string withUnreadNotice(const std::string& notice) const;
    // Offers the text in the copy prompt, which also says what was not saved (and a notice it covers),
    // after `guidance` (what the user can do about the reason) where there is some.
    void offerForCopying(const std::string& text, CopyPromptReason reason,
                         const std::optional<CopyPromptApp>& app, const std::string& guidance = {});
    // Settings that cannot be written are told once per spell of failures: now when no dictation runs,
    // else at its end.
    void noteSettingsSaveProblem(const std::optional<std::string>& problem);
    void schedulePartialTranscript(const std::string& text);
    void flushPartialTranscript();
    void tearDownNativeStreamingSession();

    // Stop, processing and commands.
    void handleRecorderStopped(std::optional<std::filesystem::path> file, std::shared_ptr<PipelineRun> run);
    void runPipeline(std::shared_ptr<PipelineRun> run);
    void resolveRawTranscript(std::shared_ptr<PipelineRun> run,
                              std::function<void(Result<std::string, Error>)> done);
    void transcribeAudioFile(const std::filesystem::path& file, std::stop_token stop,
                             std::function<void(Result<std::string, Error>)> done);
    void resolveRunContext(std::shared_ptr<PipelineRun> run, std::function<void(AppContext)> done);
    void continueWithRawTranscript(std::shared_ptr<PipelineRun> run, std::string raw);
    void finishRun(std::shared_ptr<PipelineRun> run, AppContext context, TranscriptProcessingResult result);
    void failRun(std::shared_ptr<PipelineRun> run, const Error& error, AppContext context);
    void endRunQuietly(const std::shared_ptr<PipelineRun>& run);
    // Both: the entry was stored (on disk, or for this session when the history file is not open), with
    // its id, or why not.
    Result<Uuid, Error>
    recordPipelineHistoryEntry(const std::string& rawTranscript, const std::string& postProcessedTranscript,
                               const std::string& postProcessingPrompt, const std::string& systemPrompt,
                               const AppContext& context, const std::string& processingStatus,
                               const SessionIntent& intent, const std::optional<std::string>& audioFileName);
    Result<void, Error> storeHistoryItem(const PipelineHistoryItem& item);
    // The saved audio of a run that is not kept: no entry names it, so nothing could ever play, retry or
    // delete it.
    void forgetRunAudio(const PipelineRun& run);
    // A tap of the shortcut: nothing came of a recording too short to hold a word.
    bool isAccidentalTap(const PipelineRun& run, bool producedNothing) const;
    // The recorder's own file of the run goes once nothing reads it any more (the saved copy is what
    // is transcribed): by its path, as a newer recording may have stopped meanwhile.
    void releaseRecorderFile(PipelineRun& run);
    void publishContext(const AppContext& context);
    void completeScratchCommand(std::optional<std::string> previousText, const std::string& rawTranscript,
                                const AppContext& context, const std::optional<std::string>& audioFileName);
    void finishScratchCommand(bool scratched, const std::string& rawTranscript, const AppContext& context,
                              const std::optional<std::string>& audioFileName);
    bool pressDelete();
    // Processing steps: the rule chain runs on the processing queue, model calls answer on the main thread.
    struct ChainControl;
    struct ChainSnapshot;
    void processTranscriptWith(std::shared_ptr<ChainControl> control, std::string transcript,
                               SessionIntent intent, AppContext context, ProcessingInputs inputs,
                               std::function<void(TranscriptProcessingResult)> done);
    void runEditModeStep(std::shared_ptr<ChainSnapshot> chain,
                         std::function<void(TranscriptProcessingResult)> done);
    void runWakeStep(std::shared_ptr<ChainSnapshot> chain, WakePhraseMatch match,
                     std::function<void(TranscriptProcessingResult)> done);
    void runSmartCleanupStep(std::shared_ptr<ChainSnapshot> chain,
                             std::function<void(TranscriptProcessingResult)> done);
    void cleanupWithOneRetry(SmartCleanupRequest request, std::optional<Uuid> sessionID, double timeout,
                             std::shared_ptr<ChainControl> control,
                             std::function<void(Result<SmartCleanupResponse, Error>)> done);

    // Delivery.
    struct Delivery {
        std::string finalText;
        bool pressEnter = false;
        TranscriptProcessingOutcome outcome;
        std::optional<std::string> replacementTarget;
        std::optional<std::string> stopBundleIdentifier;
        // Started or stopped in our own interface: a window of ours with the keyboard gives it back.
        bool fromOwnInterface = false;
        // What held the keyboard once the delivery stopped waiting for it.
        KeyboardHolder holder = KeyboardHolder::Window;
        // The focused field was read while our shortcut was held (its grab hides the focus).
        bool readUnderOwnGrab = false;
        // The run's entry in the history, which says whether the text was offered instead of pasted.
        std::optional<Uuid> historyID;
        // The dictation before it was fitted to the text before the caret read at the start; nothing
        // where it is not fitted (a command's answer).
        std::optional<std::string> textToFit;
    };
    void deliver(Delivery delivery);
    // Waits (bounded) while a menu (ours or another application's) or our own held shortcut holds the
    // keyboard or, for a moment, while no window has it.
    void awaitKeyboardHolder(std::shared_ptr<Delivery> delivery, double waited);
    // The same wait right before the paste keys go out.
    void awaitKeysReachAWindow(double waited, std::function<void()> then);
    // What would receive keys typed now; our own shortcut held counts as its grab.
    KeyboardHolder keyboardHolderNow();
    bool ownShortcutHeld();
    void deliverToHolder(std::shared_ptr<Delivery> delivery);
    void checkDeliveryTarget(std::shared_ptr<Delivery> delivery);
    // Fits the dictation again to the text before the caret as it stands now, when that can be read: an
    // input method's composition committed since the start (by the hold taking the keyboard) is now text
    // before the caret.
    void refitToCaret(std::shared_ptr<Delivery> delivery, std::function<void()> then);
    void completeDelivery(const Delivery& delivery, bool sameApplication, AXAvailability availability,
                          EditableFocus focus);
    void finishDeliveryHousekeeping(const std::string& pasteText, const std::string& rawText);
    // Writes the text (with a space after a sentence end) to a selection; `taken` tells whether the
    // selection holds it now.
    std::optional<PendingClipboardRestore> writeTranscript(Pasteboard& board, const std::string& text,
                                                           bool& taken);
    std::optional<PendingClipboardRestore> writeTranscriptToPasteboard(const std::string& text);
    void restoreIfNeeded(Pasteboard& board, std::optional<PendingClipboardRestore> pending, double delay);
    void restoreClipboardIfNeeded(std::optional<PendingClipboardRestore> pending);
    // Puts the text where the application in front pastes from; nothing when it could not be put there
    // (the user's contents are back then).
    std::optional<PreparedPaste> preparePaste(const std::string& text);
    // What the user had goes back after the paste (at once when the paste did not happen).
    void restoreAfterPaste(const PreparedPaste& paste, double delay = clipboardRestoreDelay);
    // A dictation that could not be pasted is offered for copying instead.
    // `reason`: what the prompt says unless the user refused typing into other applications.
    void offerUnpastedText(const std::string& text, CopyPromptReason reason);
    void performAfterShortcutReleased(int attempt, std::function<void()> action);
    // Runs `action` (which posts the keys) once the shortcut is up and the desktop has taken the clipboard.
    void pasteAtCursorWhenShortcutReleased(const PreparedPaste& paste, std::function<void()> action);
    // Posts the paste keys; nothing when they went out, otherwise what the copy prompt is to say.
    // `meantFor`: what held the keyboard when the field was read. A popover of the application in front
    // gets the keys only while it is still the one holding the keyboard, and nothing else gets keys meant
    // for it.
    std::optional<CopyPromptReason> pasteAtCursor(const PreparedPaste& paste,
                                                  KeyboardHolder meantFor = KeyboardHolder::Window);
    bool pressReturn();
    void pressEnterAfterPaste(std::function<void()> completion);
    void pressEnterWhenShortcutReleased(std::function<void()> completion);
    std::optional<CopyPromptApp> alwaysPasteOffer(CopyPromptReason reason, bool focusDetectionFailed);
    bool isOwnApplicationActive();
    // Modifier keys the user holds now, as the window system reads them (none where it cannot tell).
    std::set<std::uint16_t> heldModifierKeys();
    // Waits (bounded) for the user's modifier keys to come up before the paste chord.
    void awaitModifiersUp(double waited, std::function<void()> then);

    // A paste whose keys went out and that the application has not taken yet: the user's clipboard stays
    // away until it does (a slow application must not paste the old one), or until the prompt offering
    // the text is done.
    struct UnconfirmedPaste {
        PreparedPaste paste;
        std::string text;
        bool offered = false;
        std::uint64_t offer = 0; // copyOffers_ when it was offered
    };
    // After the keys: waits for the application to take the text, offers it when it does not. The run's
    // history entry, if any, says which it was.
    void awaitPasteTaken(const PreparedPaste& paste, const std::string& text);
    // Marks the run's history entry as offered for copying, or takes the mark away once the application
    // took the text after all.
    void noteOfferedInHistory(const std::optional<Uuid>& historyID, bool offered);
    void pasteTaken(const std::shared_ptr<UnconfirmedPaste>& waiting);
    void offerUntakenPaste(const std::shared_ptr<UnconfirmedPaste>& waiting);
    // Only the field could tell, and it reported nothing: the paste counts as the keys went.
    void pasteUnconfirmed(const std::shared_ptr<UnconfirmedPaste>& waiting);
    void watchUntakenOffer(const std::weak_ptr<UnconfirmedPaste>& waiting);
    // A new text goes on the clipboard: what the previous one took away goes back first.
    void settleUnconfirmedPaste();
    std::shared_ptr<UnconfirmedPaste> unconfirmedPaste_;
    std::uint64_t copyOffers_ = 0;

public:
    // Whether the user cannot act on a prompt now: a menu holds the keyboard or the pointer, or our
    // shortcut is held. A prompt's wait before it fades counts only while they can.
    bool promptOutOfReach();

private:
    // Recording flag.
    void writeRecordingStateFlag(bool recording);

    AppServices& services_;
    SettingsStore& defaults_;
    DictationServices& dictation_;
    Logger log_{"Recording"};
    std::vector<Connection> connections_;

    // Owned collaborators.
    AudioRecorder audioRecorder_;
    HotkeyManager hotkeyManager_;
    DictationShortcutSessionController shortcutSessionController_;
    std::unique_ptr<PipelineHistoryStore> pipelineHistoryStore_;
    bool runHistoryProblemShown_ = false;
    SerialQueue recorderStartQueue_;
    SerialQueue recordingStateFlagQueue_;
    SerialQueue processingQueue_;

    // Run state.
    std::vector<PrecomputedMacro> precomputedMacros_;
    Cancellable recordingInitializationTimer_;
    Connection audioLevelSubscription_;
    std::shared_ptr<PipelineRun> transcriptionTask_;
    // The run whose recorder stop is still on its way; a completion for any other run is stale.
    std::shared_ptr<PipelineRun> stoppingRun_;
    std::optional<std::string> transcribingAudioFileName_;
    std::shared_ptr<ContextCapture> contextCaptureTask_;
    std::optional<AppContext> capturedContext_;
    bool needsMicrophoneRefreshAfterRecording_ = false;
    std::optional<RecordingTriggerMode> activeRecordingTriggerMode_;
    // Whether the running dictation was started, or its stop asked for, in our own interface.
    bool startedInOwnInterface_ = false;
    bool stoppedInOwnInterface_ = false;
    SessionIntent currentSessionIntent_;
    std::shared_ptr<SelectionRequest> pendingSelectionRequest_;
    bool pendingManualCommandInvocation_ = false;
    Cancellable pendingShortcutStartTask_;
    std::optional<RecordingTriggerMode> pendingShortcutStartMode_;
    // A start waiting for its selection snapshot; cleared when the start is abandoned.
    std::uint64_t startAttempt_ = 0;
    std::optional<std::uint64_t> resolvingStartAttempt_;
    std::shared_ptr<TranscriptionSession> nativeStreamingSession_;
    std::string shownEngineFallbackCause_;
    // Why the last announced smart-cleanup fallback happened: the same cause is not announced again
    // until smart cleanup has worked in between.
    std::string shownCleanupFallbackCause_;
    // How to let this application type on a desktop that offers no way was said in a copy prompt.
    bool toldHowToAllowTyping_ = false;
    std::optional<std::string> pendingEngineNotice_;
    // What the end of the current dictation says was not saved: its run, the settings (until told).
    std::optional<std::string> pendingHistoryNotice_;
    std::optional<std::string> pendingSettingsNotice_;
    // The notice shown last and when (main clock); gone once a dictation starts or a prompt said it.
    struct ToldNotice {
        std::string text;
        double at = 0;
    };
    std::optional<ToldNotice> toldNotice_;
    // The overlay's working state of the transcription under way, shown again after a notice.
    bool cleaningUpShown_ = false;
    std::uint64_t refusedStartNotices_ = 0;
    // Whether the spell of failed settings saves under way was already said (a failure may be read at
    // install and reported by the store's own signal too).
    bool settingsSaveProblemSaid_ = false;
    std::optional<Uuid> smartCleanupSessionID_;
    bool automaticTerminationDisabled_ = false;
    std::optional<ActiveAudioInterruption> activeAudioInterruption_;
    bool shouldMonitorHotkeys_ = false;
    // Keys the keyboard layout types with (as its last report said), and the first shortcut that
    // stands in for a hold or tap shortcut on one of them.
    std::set<std::uint16_t> layoutTypingKeys_;
    ShortcutPreset layoutStandIn_ = ShortcutPreset::F5;
    bool isAwaitingMicrophonePermission_ = false;
    bool isMouseHoldSessionActive_ = false;
    std::optional<RecordingTriggerMode> pendingMicrophonePermissionTriggerMode_;
    std::optional<AppSelectionSnapshot> pendingMicrophonePermissionSelectionSnapshot_;
    std::optional<bool> pendingMicrophonePermissionManualCommandRequested_;
    Cancellable pendingStopWorkItem_;
    std::mutex partialTranscriptLock_;
    std::optional<std::string> pendingPartialTranscript_;
    bool partialTranscriptFlushScheduled_ = false;
    float debugAudioLevel_ = 0;
    bool lastRecordingFlagValue_ = false;
    // Which stored shortcut values the construction writes back after loading them.
    struct ShortcutWriteBack {
        bool hold = false, toggle = false, copyAgain = false, cancel = false;
        bool savedHold = false, savedToggle = false, savedCopyAgain = false, savedCancel = false;
    } shortcutWriteBack_;

public:
    // State visible to tests and to the other controller features.
    std::optional<RecordingTriggerMode> activeRecordingTriggerMode() const {
        return activeRecordingTriggerMode_;
    }
    const SessionIntent& currentSessionIntent() const { return currentSessionIntent_; }
    const DictationShortcutSessionController& shortcutSessionController() const {
        return shortcutSessionController_;
    }
    std::optional<RecordingTriggerMode> pendingShortcutStartMode() const { return pendingShortcutStartMode_; }
    bool isAwaitingMicrophonePermission() const { return isAwaitingMicrophonePermission_; }
    bool hasTranscriptionTask() const { return transcriptionTask_ != nullptr; }
    const std::optional<std::string>& transcribingAudioFileName() const { return transcribingAudioFileName_; }
    const std::optional<ActiveAudioInterruption>& activeAudioInterruption() const {
        return activeAudioInterruption_;
    }
    bool automaticTerminationDisabled() const { return automaticTerminationDisabled_; }
    bool hasNativeStreamingSession() const { return nativeStreamingSession_ != nullptr; }
    PipelineHistoryStore& pipelineHistoryStore() { return *pipelineHistoryStore_; }
    AudioRecorder& audioRecorder() { return audioRecorder_; }
    // The dictionary store and the speech model manager, for the settings that edit them directly; the
    // manager is absent where nothing provides one.
    DictionaryStore& dictionaryStore() { return services_.dictation.dictionary; }
    SpeechModelManager* speechModelManager() { return services_.dictation.speechModelManager; }
    // ---- Dashboard dictionary and snippets ----
    // The snippets, for the dashboard page that edits them.
    SnippetStore& snippetStore() { return services_.dictation.snippets; }
    // ---- End of dashboard dictionary and snippets ----
    // ---- Dashboard home ----
    // The dictation statistics the dashboard's home page shows.
    DictationStatsStore& statsStore() { return services_.dictation.stats; }
    // ---- End of dashboard home ----

private:
    // Last: guarded callbacks stop before anything else is torn down.
    Lifetime lifetime_;
};

} // namespace talvora
