#include "ui/settings/SpeechModelSettings.h"

#include "Transcription/LocalModelCatalog.h"
#include "Transcription/LocalModelSelection.h"
#include "Transcription/LocalModelStore.h"
#include "Transcription/SpokenLanguageSelection.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "foundation/ByteCount.h"
#include "foundation/SettingsStore.h"
#include "platform/SystemLocale.h"

#include <algorithm>

namespace talvora {
namespace {

using Kind = LanguageCoverage::Kind;
using Phase = ModelPreparationProgress::Phase;

bool covers(const EngineOption& option) {
    return option.coverage.kind == Kind::Unconstrained || option.coverage.kind == Kind::All;
}

// What a model needs in order to be chosen or suggested: an engine that runs here and the languages.
bool usable(const EngineOption& option) { return runsOnThisComputer(option.engine) && covers(option); }

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
    return text;
}

const std::string& speechAnalyserName() {
    static const std::string name(displayName(TranscriptionEngineID::AppleSpeech));
    return name;
}

constexpr TranscriptionEngineID kDownloadEngines[] = {TranscriptionEngineID::Whisper,
                                                      TranscriptionEngineID::Parakeet};

} // namespace

SpeechModelSettings::Engines SpeechModelSettings::enginesOf(TranscriptionEngineRegistry& registry) {
    return Engines{[&registry] { return registry.selectedID(); },
                   [&registry](const std::string& language) { registry.prepareSelected(language); },
                   [&registry](const std::string& key) { registry.cancelPreparation(key); }};
}

SpeechModelSettings::PickerLoader
SpeechModelSettings::pickerLoaderOf(const SpeechAnalyzerEnvironment& environment) {
    return [&environment](std::function<void(std::vector<SpeechPickerOption>)> done) {
        SpeechLocaleResolver::pickerOptions(environment, std::move(done));
    };
}

SpeechModelSettings::SpeechModelSettings(SettingsStore& defaults, LocalModelStore& store,
                                         Published<std::string>& transcriptionLanguage,
                                         SystemLocale& systemLocale, Engines engines, PickerLoader loadPicker)
    : defaults_(defaults), store_(store), transcriptionLanguage_(transcriptionLanguage),
      systemLocale_(systemLocale), engines_(std::move(engines)), loadPicker_(std::move(loadPicker)) {
    // The current row follows a choice made elsewhere (the status menu, another window).
    auto changedElsewhere = [this](const std::string&) { changed.emit(); };
    watches_.push_back(defaults_.observe(TranscriptionEngineRegistry::kSelectedEngineKey, changedElsewhere));
    for (TranscriptionEngineID engine : kDownloadEngines)
        watches_.push_back(defaults_.observe(LocalModelSelection::key(engine), changedElsewhere));
}

void SpeechModelSettings::appear() {
    store_.refreshDiskUsage();
    visit_ = std::make_shared<int>(0);
    if (!loadPicker_) return;
    std::weak_ptr<int> visit = visit_;
    loadPicker_([this, visit](std::vector<SpeechPickerOption> picked) {
        if (!visit.lock()) return; // the tab was left (or shown again) meanwhile
        appleLocales_.clear();
        for (auto& option : picked)
            if (option.code != "auto") appleLocales_.push_back(std::move(option.code));
        languageOptions_ = LanguageRouter::allLanguages(appleLocales_, systemLocale_.currentIdentifier());
        SpokenLanguageSelection::migrateIfNeeded(transcriptionLanguage_(), defaults_);
        languages_ = SpokenLanguageSelection::normalized(
            defaults_.stringArrayValue(SpokenLanguageSelection::kLanguagesKey)
                .value_or(std::vector<std::string>{}));
        changed.emit();
    });
}

void SpeechModelSettings::disappear() { visit_.reset(); }

// --- The model list ---

std::vector<EngineOption> SpeechModelSettings::options() const {
    const LocalModelPaths& paths = store_.paths();
    auto options = LanguageRouter::engineOptions(
        languages_, appleLocales_, [&paths](TranscriptionEngineID engine, const std::string& variant) {
            return paths.isInstalled(engine, variant);
        });
    // A model whose engine cannot run here comes last, after everything that can be used.
    std::stable_partition(options.begin(), options.end(),
                          [](const EngineOption& option) { return runsOnThisComputer(option.engine); });
    return options;
}

bool SpeechModelSettings::isCurrent(const EngineOption& option) const {
    const TranscriptionEngineID selected = engines_.selectedID();
    // A chosen model whose download or load failed is not what transcribes: the built-in engine is,
    // and the list says so (the failure stays on the model's own row).
    if (selectedModelFailed()) return option.engine == TranscriptionEngineID::AppleSpeech;
    if (option.engine != selected) return false;
    return !option.model ||
           option.model->variant == LocalModelSelection::selectedVariant(option.engine, defaults_);
}

bool SpeechModelSettings::selectedModelFailed() const {
    const TranscriptionEngineID selected = engines_.selectedID();
    if (selected == TranscriptionEngineID::AppleSpeech) return false;
    auto model =
        LocalModelCatalog::model(selected, LocalModelSelection::selectedVariant(selected, defaults_));
    if (!model || store_.paths().isInstalled(model->engine, model->variant)) return false;
    auto entry = store_.preparing().find(model->id());
    return entry != store_.preparing().end() && entry->second.phase == Phase::Failed;
}

std::string SpeechModelSettings::optionName(const EngineOption& option) {
    return option.model ? option.model->displayName : std::string(talvora::displayName(option.engine));
}

std::string SpeechModelSettings::effectiveLanguage() const {
    auto codes = SpokenLanguageSelection::normalized(languages_);
    return codes.size() == 1 ? codes.front() : "auto";
}

void SpeechModelSettings::select(const EngineOption& option) {
    if (!runsOnThisComputer(option.engine)) return; // its row says why; choosing it would only fail
    defaults_.set(TranscriptionEngineRegistry::kSelectedEngineKey, std::string(rawValue(option.engine)));
    if (option.model) {
        store_.select(option.model->variant, option.engine);
        // A failure or a stale progress of this model goes; preparing it again reports afresh.
        store_.removePreparation(option.model->id());
    }
    transcriptionLanguage_.set(effectiveLanguage());
    if (engines_.prepareSelected) engines_.prepareSelected(transcriptionLanguage_());
    bumpDiskVersion();
}

std::optional<SpeechModelSettings::Mismatch>
SpeechModelSettings::selectionMismatch(const std::vector<EngineOption>& options) const {
    auto current = std::find_if(options.begin(), options.end(), [&](const auto& o) { return isCurrent(o); });
    if (current == options.end() || covers(*current)) return std::nullopt;
    auto suggested = std::find_if(options.begin(), options.end(), usable);
    if (suggested == options.end()) return std::nullopt;
    return Mismatch{*current, *suggested};
}

SpeechModelSettings::Banner SpeechModelSettings::mismatchBanner(const Mismatch& mismatch) {
    Banner banner;
    banner.title = optionName(mismatch.current) + " can't handle the languages you selected.";
    const EngineOption& suggested = mismatch.suggested;
    if (suggested.isInstalled) {
        banner.detail = optionName(suggested) + " is already downloaded and covers all of them.";
        banner.buttonTitle = "Switch";
    } else {
        banner.detail = optionName(suggested) + " covers all of them (" +
                        (suggested.model ? formatByteCount(suggested.model->approximateBytes) : "") +
                        " download).";
        banner.buttonTitle = "Download";
    }
    return banner;
}

std::string SpeechModelSettings::actionTitle(const EngineOption& option) {
    return !option.model || option.isInstalled ? "Use" : "Download & Use";
}

std::string SpeechModelSettings::technicalLine(const EngineOption& option) {
    if (!option.model) return std::string(talvora::displayName(option.engine)) + " \u00b7 No download";
    return option.model->displayName + " \u00b7 " + formatByteCount(option.model->approximateBytes);
}

std::optional<std::string> SpeechModelSettings::coverageWarning(const EngineOption& option) const {
    auto names = [this](const std::vector<std::string>& codes) {
        std::vector<std::string> out;
        for (const auto& code : codes) out.push_back(displayName(code));
        return out;
    };
    switch (option.coverage.kind) {
    case Kind::Unconstrained:
    case Kind::All: return std::nullopt;
    case Kind::None: return "Does not support " + joined(names(languages_), " or ") + ".";
    case Kind::Partial:
        if (option.engine == TranscriptionEngineID::AppleSpeech && languages_.size() >= 2)
            return "Handles one language at a time, so it cannot cover all " +
                   std::to_string(languages_.size()) + " without you switching it here.";
        return "Does not support " + joined(names(option.coverage.missing), ", ") + ".";
    }
    return std::nullopt;
}

SpeechModelSettings::ModelRow SpeechModelSettings::row(const EngineOption& option) const {
    ModelRow row;
    row.option = option;
    row.isCurrent = isCurrent(option);

    std::optional<ModelPreparationProgress> progress;
    if (option.model) {
        auto entry = store_.preparing().find(option.model->id());
        if (entry != store_.preparing().end()) progress = entry->second;
    }
    const bool settled = !progress || progress->phase == Phase::Ready || progress->phase == Phase::Failed;

    row.title = option.model ? option.model->personaTitle : "Built-in speech engine";
    row.showsDownloadedTag = option.isInstalled && option.model && settled;
    row.showsCoversTag = option.coverage.kind == Kind::All && !languages_.empty();
    row.summary = option.model ? option.model->summary : "No download, and the fastest to start.";
    row.speed = option.model ? option.model->speed : 5;
    row.accuracy = option.model ? option.model->accuracy : 3;
    row.technicalLine = technicalLine(option);
    row.coverageWarning = coverageWarning(option);
    if (progress) row.progress = RowProgress{progress->phase == Phase::Failed, progress->detail};
    row.actionTitle = actionTitle(option);
    row.actionEnabled = !(row.isCurrent && option.isInstalled);
    row.showsTrash = option.model && option.isInstalled && settled;
    if (row.showsTrash) {
        row.trashHelp =
            "Delete " + option.model->displayName + " (" + formatByteCount(folderSize(*option.model)) + ")";
        row.trashAccessibilityLabel = "Delete " + option.model->displayName;
    }
    row.opacity = covers(option) ? 1.0 : 0.6;
    if (!runsOnThisComputer(option.engine)) {
        // Shown for what it is, not offered: its engine has no runtime in this build.
        row.unavailableReason = "Not available on this computer: this version cannot run " +
                                std::string(talvora::displayName(option.engine)) + " models.";
        row.actionTitle = "Unavailable";
        row.actionEnabled = false;
        row.opacity = 0.6;
        // A preparation tried before says the same once more.
        row.progress.reset();
    }
    return row;
}

// --- The languages card ---

std::string SpeechModelSettings::displayName(const std::string& code) const {
    for (const auto& [known, name] : languageOptions_)
        if (known == code) return name;
    return systemLocale_.languageName(code).value_or(code);
}

std::vector<SpeechModelSettings::LanguageOption> SpeechModelSettings::addableLanguages() const {
    std::vector<LanguageOption> out;
    for (const auto& option : languageOptions_)
        if (std::find(languages_.begin(), languages_.end(), option.first) == languages_.end())
            out.push_back(option);
    return out;
}

void SpeechModelSettings::add(const std::string& code) {
    auto list = languages_;
    list.push_back(code);
    setLanguages(list);
}

void SpeechModelSettings::remove(const std::string& code) {
    auto list = languages_;
    std::erase(list, code);
    setLanguages(list);
}

void SpeechModelSettings::setLanguages(const std::vector<std::string>& list) {
    languages_ = SpokenLanguageSelection::normalized(list);
    defaults_.set(SpokenLanguageSelection::kLanguagesKey,
                  Value::stringArray(SpokenLanguageSelection::normalized(languages_)));
    transcriptionLanguage_.set(effectiveLanguage());
    if (engines_.prepareSelected) engines_.prepareSelected(transcriptionLanguage_());
    changed.emit();
}

std::string SpeechModelSettings::languageFootnote() const {
    if (languages_.empty())
        return "The model works out which language you spoke, each time. Pick specific languages if you want "
               "a "
               "model chosen to suit them.";
    if (languages_.size() == 1)
        return displayName(languages_.front()) +
               " is used for every dictation, which is the most accurate option when you only speak one.";
    std::vector<std::string> names;
    for (const auto& code : languages_) names.push_back(displayName(code));
    return "You speak " + joined(names, ", ") +
           ". The model detects which one you used for each dictation, so you can switch without changing "
           "anything here. " +
           speechAnalyserName() + " can only handle one language at a time, so it cannot do this.";
}

// --- The downloads card ---

std::vector<LocalModel> SpeechModelSettings::installedModels() const {
    std::vector<LocalModel> out;
    for (const auto& model : LocalModelCatalog::allModels())
        if (store_.paths().isInstalled(model.engine, model.variant)) out.push_back(model);
    return out;
}

std::string SpeechModelSettings::diskUsageText() const { return formatByteCount(store_.diskUsageBytes()); }

std::int64_t SpeechModelSettings::folderSize(const LocalModel& model) const {
    auto folder = store_.paths().modelFolder(model.engine, model.variant, LocalModelPaths::kSearchDepthLimit);
    return folder ? LocalModelPaths::directorySize(*folder) : 0;
}

bool SpeechModelSettings::isPreparing(const LocalModel& model) const {
    auto entry = store_.preparing().find(model.id());
    return entry != store_.preparing().end() && entry->second.phase != Phase::Ready &&
           entry->second.phase != Phase::Failed;
}

void SpeechModelSettings::requestDelete(const LocalModel& model) {
    deleteTarget_ = model;
    changed.emit();
}

std::optional<SpeechModelSettings::Confirmation> SpeechModelSettings::deleteConfirmation() const {
    if (!deleteTarget_) return std::nullopt;
    return Confirmation{"Delete " + deleteTarget_->displayName + "?",
                        "Frees " + formatByteCount(folderSize(*deleteTarget_)) +
                            ". It downloads again the next time you use it."};
}

void SpeechModelSettings::confirmDelete() {
    if (deleteTarget_) {
        // A download of it still running would only write the folder again.
        if (engines_.cancelPreparation) engines_.cancelPreparation(deleteTarget_->id());
        (void)store_.remove(*deleteTarget_); // a folder that stays simply still shows as downloaded
        ++diskVersion_;
    }
    deleteTarget_.reset();
    changed.emit();
}

void SpeechModelSettings::cancelDelete() {
    deleteTarget_.reset();
    changed.emit();
}

SpeechModelSettings::DeletePlan SpeechModelSettings::deleteAllPlan() const {
    DeletePlan plan;
    for (TranscriptionEngineID engine : kDownloadEngines) {
        bool busy = false;
        for (const auto& model : LocalModelCatalog::allModels())
            busy = busy || (model.engine == engine && isPreparing(model));
        if (!busy) {
            plan.wholeEngines.push_back(engine);
            if (auto folder = store_.paths().modelDirectory(engine))
                plan.bytes += LocalModelPaths::directorySize(*folder);
            continue;
        }
        // The engine folder holds the running download too: only the finished models go.
        plan.keepsPreparing = true;
        for (const auto& model : installedModels()) {
            if (model.engine != engine || isPreparing(model)) continue;
            plan.models.push_back(model);
            plan.bytes += folderSize(model);
        }
    }
    return plan;
}

void SpeechModelSettings::requestDeleteAll() {
    confirmingDeleteAll_ = true;
    changed.emit();
}

SpeechModelSettings::Confirmation SpeechModelSettings::deleteAllConfirmation() const {
    const DeletePlan plan = deleteAllPlan();
    std::string message =
        "Frees " + formatByteCount(plan.bytes) + ". They download again the next time you use them.";
    if (plan.keepsPreparing) message += " A model that is still downloading is kept.";
    return Confirmation{"Delete all downloaded models?", message};
}

void SpeechModelSettings::confirmDeleteAll() {
    if (!confirmingDeleteAll_) return;
    confirmingDeleteAll_ = false;
    const DeletePlan plan = deleteAllPlan();
    // Failures are not reported: what stays on disk still shows, and still counts in the total.
    for (TranscriptionEngineID engine : plan.wholeEngines) (void)store_.removeDownloads(engine);
    for (const auto& model : plan.models) (void)store_.remove(model);
    bumpDiskVersion();
}

void SpeechModelSettings::cancelDeleteAll() {
    confirmingDeleteAll_ = false;
    changed.emit();
}

void SpeechModelSettings::bumpDiskVersion() {
    ++diskVersion_;
    changed.emit();
}

} // namespace talvora
