#pragma once

#include "Transcription/SpeechModelManager.h"
#include "Transcription/TranscriptionEngine.h"

#include <string>
#include <utility>
#include <vector>

namespace talvora {

class AppState;
class TranscriptionEngineRegistry;

// The Transcription card of the Voice & Cleanup tab: which on-device engine turns speech into text and,
// for the system's own speech recogniser, the transcription language and whether its speech model is
// installed. Engine and model are chosen in Language & Model; this card only points there.
class OnDeviceTranscriptionSettings {
public:
    // The status row under the language picker.
    struct StatusRow {
        enum class Tint { Secondary, Green, Orange };
        bool spinner = false; // while downloading, instead of the symbol
        std::string symbol;   // empty while the spinner shows
        Tint tint = Tint::Secondary;
        std::string text;
        bool showsDownload = false;
        bool operator==(const StatusRow&) const = default;
    };

    static constexpr const char* kPlatformIntro =
        "Speech is transcribed on this computer by the system's on-device speech model. Audio never leaves "
        "your computer for transcription.";
    static constexpr const char* kLanguageCaption =
        "Languages supported by the on-device speech model. Auto uses your system language. For a language "
        "that isn't listed, see Language & Model.";
    static constexpr const char* kOtherEngineHint =
        "Change the language or switch models in Language & Model.";

    // `manager` null: the status reads as unavailable and nothing is checked.
    OnDeviceTranscriptionSettings(AppState& appState, TranscriptionEngineRegistry& engines,
                                  SpeechModelManager* manager);

    // The stored engine choice, read at every call.
    TranscriptionEngineID engine() const;
    bool showsPlatformSection() const { return engine() == TranscriptionEngineID::AppleSpeech; }
    // "Speech is transcribed on this computer by Whisper. …" for the other engines.
    std::string otherEngineLine() const;

    const std::vector<std::pair<std::string, std::string>>& languageOptions() const;
    const std::string& language() const;
    // The controller normalises and stores it and checks the speech model for it.
    void setLanguage(const std::string& code);

    static std::string statusSymbol(SpeechModelManager::Status::Kind kind);
    static StatusRow statusRow(const SpeechModelManager::Status& status);
    SpeechModelManager::Status status() const;
    // The row came on screen: check the model for the current language.
    void rowAppeared();
    void download();

private:
    AppState& appState_;
    TranscriptionEngineRegistry& engines_;
    SpeechModelManager* manager_;
};

} // namespace talvora
