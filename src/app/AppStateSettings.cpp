#include "app/AppState.h"

#include "Transcription/SpeechModelManager.h"
#include "app/DictationOverlay.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "postprocessing/StoredJson.h"

#include <cctype>
#include <cmath>
#include <string_view>

namespace talvora {

namespace {

constexpr const char* kHasCompletedSetupKey = "hasCompletedSetup";
constexpr const char* kSettingsSelectedTabKey = "settings_selected_tab";
constexpr const char* kForceHttp2TranscriptionKey = "force_http2_transcription";

// A Bool whose default is true is read only when the key holds something; anything that is not a Bool
// then reads as false, as the platform's bool lookup does.
bool presentBool(const SettingsStore& store, const char* key, bool whenAbsent) {
    if (!store.contains(key)) return whenAbsent;
    return store.boolValue(key).value_or(false);
}

std::string stringOr(const SettingsStore& store, const char* key, const char* fallback) {
    return store.stringValue(key).value_or(fallback);
}

double delayFrom(const SettingsStore& store, const char* key) {
    double value = store.doubleValue(key).value_or(0);
    return (std::isnan(value) || value < 0) ? 0 : value;
}

std::string dataText(const SettingsStore& store, const char* key) {
    auto data = store.dataValue(key);
    return data ? std::string(data->begin(), data->end()) : std::string();
}

Data textData(const std::string& text) { return Data(text.begin(), text.end()); }

} // namespace

std::string AppState::normalizeTranscriptionLanguage(const std::string& language) {
    // Codes pasted from web pages or documents often carry U+00A0 or U+2028: trim the full set.
    std::string_view trimmed = text::trimmed(language);
    return trimmed.empty() ? std::string("auto") : std::string(trimmed);
}

void AppState::loadSettings() {
    const SettingsStore& d = defaults_;

    customVocabulary.setSilently(stringOr(d, customVocabularyStorageKey, ""));
    wordCorrections.setSilently(stringOr(d, wordCorrectionsStorageKey, ""));

    SmartCleanupMode mode = SmartCleanupMode::Smart;
    if (auto raw = d.stringValue(smartCleanupModeStorageKey); raw && smartCleanupModeFromRaw(*raw)) {
        mode = *smartCleanupModeFromRaw(*raw);
    } else if (d.boolValue(preserveExactWordingStorageKey).value_or(false)) {
        mode = SmartCleanupMode::Exact;
    }
    smartCleanupMode.setSilently(mode);
    preserveExactWording.setSilently(mode == SmartCleanupMode::Exact);

    transcriptionLanguage.setSilently(
        normalizeTranscriptionLanguage(stringOr(d, transcriptionLanguageStorageKey, "")));
    selectedMicrophoneID.setSilently(stringOr(d, selectedMicrophoneIDStorageKey, "default"));
    autoSwitchMicrophone.setSilently(presentBool(d, autoSwitchMicrophoneStorageKey, true));
    customSystemPrompt.setSilently(stringOr(d, customSystemPromptStorageKey, ""));
    customContextPrompt.setSilently(stringOr(d, customContextPromptStorageKey, ""));
    instructionExecutionGuardEnabled.setSilently(
        presentBool(d, instructionExecutionGuardEnabledStorageKey, true));
    customSystemPromptLastModified.setSilently(stringOr(d, customSystemPromptLastModifiedStorageKey, ""));
    customContextPromptLastModified.setSilently(stringOr(d, customContextPromptLastModifiedStorageKey, ""));
    shortcutStartDelay.setSilently(delayFrom(d, shortcutStartDelayStorageKey));
    shortcutStopDelay.setSilently(delayFrom(d, shortcutStopDelayStorageKey));
    preserveClipboard.setSilently(presentBool(d, preserveClipboardStorageKey, true));
    keepDictationInClipboardHistory.setSilently(
        d.boolValue(keepDictationInClipboardHistoryStorageKey).value_or(false));
    hideMenuBarIcon.setSilently(d.boolValue(hideMenuBarIconStorageKey).value_or(false));
    isPressEnterVoiceCommandEnabled.setSilently(
        presentBool(d, pressEnterVoiceCommandEnabledStorageKey, true));
    isScratchThatCommandEnabled.setSilently(presentBool(d, scratchThatCommandEnabledStorageKey, true));

    float volume = 0.5f;
    if (d.contains(soundVolumeStorageKey))
        volume = static_cast<float>(d.doubleValue(soundVolumeStorageKey).value_or(0));
    soundVolume.setSilently(volume);
    alertSoundsEnabled.setSilently(presentBool(d, alertSoundsEnabledStorageKey, volume > 0));

    startSoundName.setSilently(stringOr(d, startSoundNameStorageKey, "Pop"));
    stopSoundName.setSilently(stringOr(d, stopSoundNameStorageKey, "None"));
    errorSoundName.setSilently(stringOr(d, errorSoundNameStorageKey, "Basso"));
    transcribeCompleteSoundName.setSilently(stringOr(d, transcribeCompleteSoundNameStorageKey, "Blow"));
    meetingStartSoundName.setSilently(stringOr(d, meetingStartSoundNameStorageKey, "Bottle"));
    meetingStopSoundName.setSilently(stringOr(d, meetingStopSoundNameStorageKey, "Tink"));
    transformCompleteSoundName.setSilently(stringOr(d, transformCompleteSoundNameStorageKey, "Pop"));

    voiceMacros.setSilently(
        VoiceMacro::decodeList(dataText(d, voiceMacrosStorageKey)).value_or(std::vector<VoiceMacro>{}));
    userTransforms.setSilently(
        Transform::readStoredList(defaults_, userTransformsStorageKey, services_.main.wallNow()));

    wakeCommandsEnabled.setSilently(presentBool(d, wakeCommandsEnabledStorageKey, true));
    plainTalvoraWakeWordEnabled.setSilently(
        d.boolValue(plainTalvoraWakeWordEnabledStorageKey).value_or(false));
    wakeScreenContextEnabled.setSilently(presentBool(d, wakeScreenContextEnabledStorageKey, true));

    isCommandModeEnabled.setSilently(d.boolValue(commandModeEnabledStorageKey).value_or(false));
    commandModeStyle.setSilently(stringOr(d, commandModeStyleStorageKey, "") == "manual"
                                     ? CommandModeStyle::Manual
                                     : CommandModeStyle::Automatic);
    commandModeManualModifier.setSilently(
        commandModeManualModifierFromRaw(stringOr(d, commandModeManualModifierStorageKey, ""))
            .value_or(CommandModeManualModifier::Option));

    outputLanguage.setSilently(stringOr(d, outputLanguageStorageKey, ""));

    std::map<std::string, std::string> formality;
    if (auto dict = d.dictionaryValue(writingFormalityByContextStorageKey)) {
        for (const auto& [context, value] : *dict) {
            auto* s = value.asString();
            if (!s) {
                formality.clear();
                break;
            }
            formality.emplace(context, *s);
        }
    }
    writingFormalityByContext.setSilently(std::move(formality));

    dictationAudioInterruptionEnabled.setSilently(
        d.boolValue(dictationAudioInterruptionEnabledStorageKey).value_or(false));
    isMouseDictationEnabled.setSilently(d.boolValue(mouseDictationEnabledStorageKey).value_or(false));
    auto button = d.intValue(mouseDictationButtonStorageKey);
    mouseDictationButton.setSilently(
        button && *button >= 2 && *button <= INT32_MAX ? static_cast<int>(*button) : 3);

    hasCompletedSetup.setSilently(d.boolValue(kHasCompletedSetupKey).value_or(false));
    selectedSettingsTab.setSilently(
        settingsTabFromRaw(stringOr(d, kSettingsSelectedTabKey, "")).value_or(SettingsTab::General));

    defaults_.remove(kForceHttp2TranscriptionKey);
}

void AppState::noteSettingsSaveProblem(const std::optional<std::string>& problem) {
    if (!problem) {
        pendingSettingsNotice_.reset();
        settingsSaveProblemSaid_ = false;
        return;
    }
    if (std::exchange(settingsSaveProblemSaid_, true)) return;
    std::string notice = "Settings not saved";
    if (files::isOutOfSpace(defaults_.file())) {
        notice += ": the disk is full";
    } else if (const size_t at = problem->rfind(": "); at != std::string::npos && at + 2 < problem->size()) {
        // The system's own words, after the file's path.
        std::string why = problem->substr(at + 2);
        why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
        notice += ": " + why;
    }
    if (isRecording() || isTranscribing()) {
        pendingSettingsNotice_ = notice;
        return;
    }
    tellNotice(notice);
}

void AppState::installSettingsHandlers() {
    // Settings that cannot be written are said once per spell of failures (the store tells when one
    // begins and ends, on its writer thread).
    connections_.push_back(defaults_.observeSaveProblem(
        [this, &main = services_.main, alive = lifetime_.token()](const std::optional<std::string>& problem) {
            main.post([this, alive, problem] {
                if (!alive.expired()) noteSettingsSaveProblem(problem);
            });
        }));
    if (auto problem = defaults_.saveProblem()) noteSettingsSaveProblem(problem);

    auto& d = defaults_;
    auto storeString = [this, &d](Published<std::string>& property, const char* key) {
        connections_.push_back(property.observe([&d, key](const std::string& v) { d.set(key, v); }));
    };
    auto storeBool = [this, &d](Published<bool>& property, const char* key) {
        connections_.push_back(property.observe([&d, key](bool v) { d.set(key, v); }));
    };

    storeString(wordCorrections, wordCorrectionsStorageKey);
    connections_.push_back(smartCleanupMode.observe([this](SmartCleanupMode mode) {
        defaults_.set(smartCleanupModeStorageKey, std::string(rawValue(mode)));
        preserveExactWording.set(mode == SmartCleanupMode::Exact);
    }));
    connections_.push_back(transcriptionLanguage.observe([this](const std::string& value) {
        std::string normalized = normalizeTranscriptionLanguage(value);
        if (normalized != value) {
            transcriptionLanguage.set(normalized);
            return;
        }
        defaults_.set(transcriptionLanguageStorageKey, normalized);
        // The speech model's status shown in the settings follows the language at once.
        if (dictation_.speechModelManager) dictation_.speechModelManager->refresh(normalized);
    }));
    storeString(selectedMicrophoneID, selectedMicrophoneIDStorageKey);
    storeBool(autoSwitchMicrophone, autoSwitchMicrophoneStorageKey);
    storeString(customSystemPrompt, customSystemPromptStorageKey);
    storeString(customContextPrompt, customContextPromptStorageKey);
    storeString(customSystemPromptLastModified, customSystemPromptLastModifiedStorageKey);
    storeString(customContextPromptLastModified, customContextPromptLastModifiedStorageKey);
    connections_.push_back(
        shortcutStartDelay.observe([&d](double v) { d.set(shortcutStartDelayStorageKey, v); }));
    connections_.push_back(
        shortcutStopDelay.observe([&d](double v) { d.set(shortcutStopDelayStorageKey, v); }));
    storeBool(preserveClipboard, preserveClipboardStorageKey);
    storeBool(preserveExactWording, preserveExactWordingStorageKey);
    storeBool(keepDictationInClipboardHistory, keepDictationInClipboardHistoryStorageKey);
    storeBool(hideMenuBarIcon, hideMenuBarIconStorageKey);
    storeBool(isPressEnterVoiceCommandEnabled, pressEnterVoiceCommandEnabledStorageKey);
    storeBool(isScratchThatCommandEnabled, scratchThatCommandEnabledStorageKey);
    storeBool(alertSoundsEnabled, alertSoundsEnabledStorageKey);
    connections_.push_back(soundVolume.observe([&d](float v) { d.set(soundVolumeStorageKey, v); }));
    storeString(startSoundName, startSoundNameStorageKey);
    storeString(stopSoundName, stopSoundNameStorageKey);
    storeString(errorSoundName, errorSoundNameStorageKey);
    storeString(transcribeCompleteSoundName, transcribeCompleteSoundNameStorageKey);
    storeString(meetingStartSoundName, meetingStartSoundNameStorageKey);
    storeString(meetingStopSoundName, meetingStopSoundNameStorageKey);
    storeString(transformCompleteSoundName, transformCompleteSoundNameStorageKey);
    // A list that cannot be encoded leaves the stored list as it was.
    connections_.push_back(voiceMacros.observe([&d](const std::vector<VoiceMacro>& macros) {
        if (auto encoded = VoiceMacro::encodeList(macros)) d.set(voiceMacrosStorageKey, textData(*encoded));
    }));
    connections_.push_back(userTransforms.observe([&d](const std::vector<Transform>& transforms) {
        if (auto encoded = Transform::encodeList(transforms))
            d.set(userTransformsStorageKey, textData(*encoded));
    }));
    storeBool(wakeCommandsEnabled, wakeCommandsEnabledStorageKey);
    storeBool(plainTalvoraWakeWordEnabled, plainTalvoraWakeWordEnabledStorageKey);
    storeBool(wakeScreenContextEnabled, wakeScreenContextEnabledStorageKey);
    storeBool(isCommandModeEnabled, commandModeEnabledStorageKey);
    connections_.push_back(commandModeStyle.observe(
        [&d](CommandModeStyle style) { d.set(commandModeStyleStorageKey, std::string(rawValue(style))); }));
    connections_.push_back(commandModeManualModifier.observe([&d](CommandModeManualModifier modifier) {
        d.set(commandModeManualModifierStorageKey, std::string(rawValue(modifier)));
    }));
    storeString(outputLanguage, outputLanguageStorageKey);
    connections_.push_back(
        writingFormalityByContext.observe([&d](const std::map<std::string, std::string>& map) {
            ValueDictionary dict;
            for (const auto& [k, v] : map) dict.emplace(k, Value(v));
            d.set(writingFormalityByContextStorageKey, Value(std::move(dict)));
        }));
    storeBool(dictationAudioInterruptionEnabled, dictationAudioInterruptionEnabledStorageKey);
    storeBool(isMouseDictationEnabled, mouseDictationEnabledStorageKey);
    connections_.push_back(mouseDictationButton.observe(
        [&d](int v) { d.set(mouseDictationButtonStorageKey, static_cast<std::int64_t>(v)); }));
    storeBool(hasCompletedSetup, kHasCompletedSetupKey);
    connections_.push_back(selectedSettingsTab.observe([&d](const std::optional<SettingsTab>& tab) {
        if (tab)
            d.set(kSettingsSelectedTabKey, std::string(rawValue(*tab)));
        else
            d.remove(kSettingsSelectedTabKey);
    }));
}

WritingFormality AppState::writingFormality(AppWritingContext context) const {
    if (context == AppWritingContext::CodeOrTerminal) return WritingFormality::Balanced;
    const auto& map = writingFormalityByContext();
    auto it = map.find(std::string(caseName(context)));
    if (it == map.end()) return WritingFormality::Balanced;
    if (it->second == "casual") return WritingFormality::Casual;
    if (it->second == "formal") return WritingFormality::Formal;
    return WritingFormality::Balanced;
}

void AppState::setWritingFormality(WritingFormality formality, AppWritingContext context) {
    auto map = writingFormalityByContext();
    map[std::string(caseName(context))] = std::string(rawValue(formality));
    writingFormalityByContext.set(std::move(map));
}

int AppState::storedMouseDictationButton() const {
    auto stored = defaults_.intValue(mouseDictationButtonStorageKey);
    if (!stored || *stored < INT32_MIN || *stored > INT32_MAX) return mouseDictationButton();
    return static_cast<int>(*stored);
}

} // namespace talvora
