#pragma once

#include "app/SmartCleanupMode.h"
#include "platform/OnDeviceLanguageModel.h"
#include "postprocessing/AppWritingContext.h"
#include "postprocessing/EmojiPolicy.h"
#include "postprocessing/LanguageModelLibrary.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora {

class AppState;
class DictionaryStore;
class SettingsStore;

// The Voice & Cleanup tab's settings: the cleanup mode and the readiness of the on-device language model,
// the output language, the formality per kind of destination, the spoken-emoji policy, automatic learning
// and the exact corrections. Every change is written through at once by the setting's owner (the
// controller, the dictionary store), the emoji policy straight to the user defaults. Main thread only.
class VoiceCleanupSettings {
public:
    struct FormalityRow {
        AppWritingContext context;
        std::string title;
    };
    // What the tab says about the on-device language model while the mode is smart.
    struct ModelReadiness {
        bool ready = false; // green check; otherwise the orange warning
        std::string text;
        bool operator==(const ModelReadiness&) const = default;
    };

    // One model of the language-model picker.
    struct LanguageModelRow {
        std::string title;
        std::string detail; // size and licence
        bool selected = false;
        std::string status;
        std::string tint = "secondary"; // "secondary", "green" or "orange"
        bool showsProgress = false;
        double progress = 0;
        bool showsDownload = false; // offered when the model is not here, or its download failed
        bool operator==(const LanguageModelRow&) const = default;
    };

    static constexpr const char* kOnDeviceNote =
        "Uses an on-device language model when available, with Basic cleanup as a fast fallback.";
    static constexpr const char* kSameAsSpoken = "Same as spoken";

    // `languageModel` null: this computer has no on-device language model.
    // `languageModels` null: the models are not chosen here (nothing to pick from).
    VoiceCleanupSettings(AppState& appState, SettingsStore& defaults, DictionaryStore& dictionary,
                         OnDeviceLanguageModel* languageModel,
                         LanguageModelLibrary* languageModels = nullptr);

    // ---- Cleanup mode ----
    static std::string modeTitle(SmartCleanupMode mode);
    static std::string modeCaption(SmartCleanupMode mode);
    SmartCleanupMode mode() const;
    // The controller stores the mode and its legacy exact-wording flag.
    void setMode(SmartCleanupMode mode);
    // The on-device note and the model's readiness are shown only in smart mode.
    bool showsModelReadiness() const { return mode() == SmartCleanupMode::Smart; }
    static ModelReadiness readiness(const LanguageModelAvailability& availability);
    // Asks the model anew at every call (the tab reads it each time it is drawn).
    ModelReadiness readModelReadiness() const;

    // ---- Language model (shown with the readiness) ----
    bool showsLanguageModels() const { return languageModels_ && showsModelReadiness(); }
    static std::string sizeText(std::int64_t bytes);
    static LanguageModelRow languageModelRow(const LanguageModelCatalog::Entry& entry, bool selected,
                                             const LanguageModelLibrary::ModelStatus& status);
    // The catalogue in its order; empty without a library.
    std::vector<LanguageModelRow> languageModelRows() const;
    // Picks the model of that row, which fetches it when it is not here (again after a failure); other
    // indexes are ignored.
    void chooseLanguageModel(int index);

    // ---- Output language ----
    // The stored values offered, in order; the empty text means no translation.
    static const std::vector<std::string>& outputLanguageOptions();
    static std::string outputLanguageTitle(const std::string& option);
    const std::string& outputLanguage() const;
    void setOutputLanguage(const std::string& language);

    // ---- Formality per kind of application (code and terminal have no row: always technical) ----
    static const std::vector<FormalityRow>& formalityRows();
    static std::string formalityTitle(WritingFormality formality);
    WritingFormality formality(AppWritingContext context) const;
    void setFormality(AppWritingContext context, WritingFormality formality);

    // ---- Emoji ----
    static std::string emojiTitle(EmojiPolicy policy);
    // The stored policy; anything unknown or absent reads as never.
    EmojiPolicy emojiPolicy() const;
    void setEmojiPolicy(EmojiPolicy policy);

    // ---- Dictionary tuning ----
    bool automaticLearningEnabled() const;
    void setAutomaticLearningEnabled(bool enabled);
    // Kept exactly as typed: no trimming, no validation.
    const std::string& wordCorrections() const;
    void setWordCorrections(const std::string& text);

private:
    AppState& appState_;
    SettingsStore& defaults_;
    DictionaryStore& dictionary_;
    OnDeviceLanguageModel* languageModel_;
    LanguageModelLibrary* languageModels_;
};

} // namespace talvora
