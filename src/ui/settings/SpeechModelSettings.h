#pragma once

#include "Transcription/LanguageRouter.h"
#include "Transcription/LocalModel.h"
#include "Transcription/SpeechLocaleResolver.h"
#include "Transcription/TranscriptionEngine.h"
#include "foundation/Signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvora {

class LocalModelStore;
class SettingsStore;
class SystemLocale;
class TranscriptionEngineRegistry;
struct SpeechAnalyzerEnvironment;

// The Language & Model settings tab without its drawing: which languages the user speaks, which engine
// and model transcribes them, the texts and states of every row, banner and card, and the actions that
// change them. Every change is written through at once: the engine and variant and the spoken languages
// to the user defaults, the single transcription language to the controller, downloads to the engine
// registry. Main thread only.
class SpeechModelSettings {
public:
    // What the tab uses of the engine registry.
    struct Engines {
        std::function<TranscriptionEngineID()> selectedID;
        std::function<void(const std::string& language)> prepareSelected;
        std::function<void(const std::string& modelKey)> cancelPreparation;
    };
    static Engines enginesOf(TranscriptionEngineRegistry& registry);
    // Asks for the speech analyser's language list; the answer arrives later, on the main thread.
    using PickerLoader = std::function<void(std::function<void(std::vector<SpeechPickerOption>)>)>;
    static PickerLoader pickerLoaderOf(const SpeechAnalyzerEnvironment& environment);

    using LanguageOption = std::pair<std::string, std::string>; // (code, name)

    SpeechModelSettings(SettingsStore& defaults, LocalModelStore& store,
                        Published<std::string>& transcriptionLanguage, SystemLocale& systemLocale,
                        Engines engines, PickerLoader loadPicker);
    SpeechModelSettings(const SpeechModelSettings&) = delete;
    SpeechModelSettings& operator=(const SpeechModelSettings&) = delete;

    // The tab is shown: the disk total is read again now, the language lists once the analyser answers.
    void appear();
    // The tab is gone: an answer still on its way is dropped.
    void disappear();
    // Fired after every change of the tab's own state, and when the engine or a model variant is chosen
    // elsewhere (the model store signals its own changes).
    Signal<> changed;

    const std::vector<std::string>& languages() const { return languages_; }
    const std::vector<std::string>& appleLocales() const { return appleLocales_; }
    const std::vector<LanguageOption>& languageOptions() const { return languageOptions_; }
    // Counts the changes of the disk or of the selection made here.
    int diskVersion() const { return diskVersion_; }

    // --- The model list ---
    // The speech analyser and every catalogue model, covering ones first, then downloaded ones, then by
    // rating; read from the disk at every call.
    std::vector<EngineOption> options() const;
    // The option that transcribes dictations: the selected one, or the built-in engine while the
    // selected model failed to download or load.
    bool isCurrent(const EngineOption& option) const;
    bool selectedModelFailed() const;
    // The model's name, or the engine's for the speech analyser.
    static std::string optionName(const EngineOption& option);
    // The only spoken language, or "auto" for none or several.
    std::string effectiveLanguage() const;
    // Makes the option the one in use; a model not on disk starts downloading.
    void select(const EngineOption& option);

    struct Mismatch {
        EngineOption current;
        EngineOption suggested;
    };
    // The current option when it cannot handle the spoken languages and another can.
    std::optional<Mismatch> selectionMismatch(const std::vector<EngineOption>& options) const;
    struct Banner {
        std::string title;
        std::string detail;
        std::string buttonTitle; // "Switch" or "Download"
    };
    static Banner mismatchBanner(const Mismatch& mismatch);

    struct RowProgress {
        bool failed = false;
        std::string text;
    };
    struct ModelRow {
        EngineOption option;
        bool isCurrent = false;
        std::string title;
        bool showsDownloadedTag = false;
        bool showsCoversTag = false;
        std::string summary;
        int speed = 0;
        int accuracy = 0;
        std::string technicalLine;
        std::optional<std::string> coverageWarning;
        // Why the model cannot be used on this computer at all (its button is then disabled).
        std::optional<std::string> unavailableReason;
        std::optional<RowProgress> progress;
        std::string actionTitle;
        bool actionEnabled = true;
        bool showsTrash = false;
        std::string trashHelp;
        std::string trashAccessibilityLabel;
        double opacity = 1.0;
    };
    ModelRow row(const EngineOption& option) const;
    static std::string actionTitle(const EngineOption& option);
    static std::string technicalLine(const EngineOption& option);
    std::optional<std::string> coverageWarning(const EngineOption& option) const;

    // --- The languages card ---
    std::string displayName(const std::string& code) const;
    std::vector<LanguageOption> addableLanguages() const;
    void add(const std::string& code);
    void remove(const std::string& code);
    void setLanguages(const std::vector<std::string>& list);
    std::string languageFootnote() const;

    // --- The downloads card ---
    // The catalogue models on disk, in catalogue order.
    std::vector<LocalModel> installedModels() const;
    std::string diskUsageText() const;
    bool canDeleteAll() const { return !installedModels().empty(); }

    struct Confirmation {
        std::string title;
        std::string message;
    };
    // Deleting one model, from its row: asks first.
    void requestDelete(const LocalModel& model);
    const std::optional<LocalModel>& deleteTarget() const { return deleteTarget_; }
    std::optional<Confirmation> deleteConfirmation() const;
    void confirmDelete();
    void cancelDelete();

    // Deleting every downloaded model: asks first, and keeps a model that is being downloaded.
    void requestDeleteAll();
    bool isConfirmingDeleteAll() const { return confirmingDeleteAll_; }
    Confirmation deleteAllConfirmation() const;
    void confirmDeleteAll();
    void cancelDeleteAll();

    // Bytes on disk of the model's folder; 0 when it has none.
    std::int64_t folderSize(const LocalModel& model) const;
    // A download or load of the model is running (not finished, not failed).
    bool isPreparing(const LocalModel& model) const;

private:
    struct DeletePlan {
        std::vector<TranscriptionEngineID> wholeEngines; // emptied but for the marker
        std::vector<LocalModel> models;                  // removed one by one (their engine is busy)
        std::int64_t bytes = 0;
        bool keepsPreparing = false;
    };
    DeletePlan deleteAllPlan() const;
    void bumpDiskVersion();

    SettingsStore& defaults_;
    LocalModelStore& store_;
    Published<std::string>& transcriptionLanguage_;
    SystemLocale& systemLocale_;
    Engines engines_;
    PickerLoader loadPicker_;
    std::shared_ptr<int> visit_; // replaced on every appear, dropped on disappear
    std::vector<Connection> watches_;

    std::vector<std::string> languages_;
    std::vector<std::string> appleLocales_;
    std::vector<LanguageOption> languageOptions_;
    std::optional<LocalModel> deleteTarget_;
    bool confirmingDeleteAll_ = false;
    int diskVersion_ = 0;
};

} // namespace talvora
