#include "Transcription/TranscriptionEngineRegistry.h"

#include "KeldrinCore/TransferFailure.h"
#include "Transcription/LanguageRouter.h"
#include "Transcription/LocalModelCatalog.h"
#include "Transcription/LocalModelSelection.h"
#include "Transcription/LocalModelStore.h"
#include "Transcription/ParakeetEngine.h"
#include "Transcription/SpeechLocale.h"
#include "Transcription/WhisperEngine.h"
#include "foundation/SerialQueue.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace talvora {
namespace {

// Messages are in English, like the rest of the interface.
std::string languageName(const std::string& code) {
    return SpeechLocale::displayNameOrIdentifier(code, SpeechLocale("en"));
}

// The analyser's languages, once each, in its order.
std::vector<std::string> languageCodes(const std::vector<std::string>& locales) {
    std::vector<std::string> codes;
    for (const auto& locale : locales) {
        std::string code = LanguageRouter::normalize(locale);
        if (!code.empty() && std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(std::move(code));
    }
    return codes;
}

} // namespace

TranscriptionEngineRegistry::TranscriptionEngineRegistry(
    std::vector<std::shared_ptr<TranscriptionEngine>> engines, SettingsStore& defaults,
    LocalModelStore& store, Scheduler& main)
    : defaults_(defaults), store_(store), main_(main),
      preparation_(std::make_unique<SerialQueue>("engine-preparation")) {
    for (auto& engine : engines)
        if (engine) engines_.emplace(engine->id(), std::move(engine));
    if (!engines_.count(TranscriptionEngineID::AppleSpeech))
        throw std::invalid_argument(
            "the speech-analyser engine must be registered: every fallback ends there");
}

TranscriptionEngineRegistry::~TranscriptionEngineRegistry() = default;

std::vector<std::shared_ptr<TranscriptionEngine>>
TranscriptionEngineRegistry::standardEngines(std::shared_ptr<TranscriptionEngine> speechAnalyser,
                                             SettingsStore& defaults, const LocalModelStore& store,
                                             Scheduler& main) {
    return {std::move(speechAnalyser), std::make_shared<WhisperEngine>(defaults, store.paths(), main),
            std::make_shared<ParakeetEngine>()};
}

std::shared_ptr<TranscriptionEngine> TranscriptionEngineRegistry::engine(TranscriptionEngineID id) const {
    auto it = engines_.find(id);
    return it == engines_.end() ? nullptr : it->second;
}

TranscriptionEngineID TranscriptionEngineRegistry::selectedID() const {
    auto stored = defaults_.stringValue(kSelectedEngineKey);
    if (stored == "whisper") return TranscriptionEngineID::Whisper;
    if (stored == "parakeet") return TranscriptionEngineID::Parakeet;
    return TranscriptionEngineID::AppleSpeech;
}

TranscriptionEngineRegistry::Resolution TranscriptionEngineRegistry::resolve() const {
    TranscriptionEngineID selected = selectedID();
    std::string reason;
    if (auto chosen = engine(selected)) {
        if (chosen->isReady()) {
            std::lock_guard lock(fallbackMutex_);
            loggedFallback_.reset();
            return Resolution{chosen, selected, std::nullopt};
        }
        reason = std::string(displayName(selected)) + " is not ready yet";
    } else {
        reason = std::string(displayName(selected)) + " is not available in this build";
    }
    bool known;
    {
        std::lock_guard lock(fallbackMutex_);
        known = loggedFallback_ == reason;
        loggedFallback_ = reason;
    }
    if (!known)
        log_.error("falling back to %s: %s",
                   std::string(displayName(TranscriptionEngineID::AppleSpeech)).c_str(), reason.c_str());
    return Resolution{engine(TranscriptionEngineID::AppleSpeech), selected, reason};
}

TranscriptionEngineRegistry::Resolution
TranscriptionEngineRegistry::resolve(const std::vector<std::string>& spokenLanguages) const {
    Resolution resolution = resolve();
    if (resolution.engine->id() != TranscriptionEngineID::AppleSpeech) return resolution;
    const std::vector<std::string> locales = speechAnalyserLocales();
    if (locales.empty()) return resolution;

    const std::vector<std::string> heard = languageCodes(locales);
    std::vector<std::string> unheard;
    for (const auto& language : spokenLanguages) {
        std::string code = LanguageRouter::normalize(language);
        if (code.empty() || std::find(heard.begin(), heard.end(), code) != heard.end() ||
            std::find(unheard.begin(), unheard.end(), code) != unheard.end())
            continue;
        unheard.push_back(std::move(code));
    }
    if (unheard.empty()) return resolution;

    // Another engine that is ready now and that the routes offer for every language the analyser lacks.
    const LanguageRouter::InstalledCheck ready = [this](TranscriptionEngineID id, const std::string&) {
        auto candidate = engine(id);
        return id != TranscriptionEngineID::AppleSpeech && candidate && candidate->isReady();
    };
    // The routes put ready engines first; the analyser itself (no route here anyway) means none.
    auto offers = [&](const std::string& code, TranscriptionEngineID id) {
        for (const auto& route : LanguageRouter::routes(code, locales, ready))
            if (route.isInstalled && route.engine == id) return true;
        return false;
    };
    TranscriptionEngineID takeover = TranscriptionEngineID::AppleSpeech;
    for (const auto& route : LanguageRouter::routes(unheard.front(), locales, ready)) {
        if (route.isInstalled && route.engine != TranscriptionEngineID::AppleSpeech) {
            takeover = route.engine;
            break;
        }
    }
    for (const auto& code : unheard)
        if (!offers(code, takeover)) takeover = TranscriptionEngineID::AppleSpeech;

    std::string names;
    for (const auto& code : unheard) names += (names.empty() ? "" : ", ") + languageName(code);
    if (takeover != TranscriptionEngineID::AppleSpeech) {
        const std::string analyser(displayName(TranscriptionEngineID::AppleSpeech));
        log_.info("%s cannot hear %s: %s transcribes", analyser.c_str(), names.c_str(),
                  std::string(displayName(takeover)).c_str());
        resolution.engine = engine(takeover);
        if (resolution.requested == TranscriptionEngineID::AppleSpeech)
            resolution.reason = analyser + " cannot hear " + names;
        return resolution;
    }
    const bool whisperSelected = resolution.requested == TranscriptionEngineID::Whisper;
    for (const auto& code : unheard)
        resolution.notices.push_back(cannotHearNotice(code, locales, whisperSelected));
    return resolution;
}

void TranscriptionEngineRegistry::setSpeechAnalyserLocales(std::vector<std::string> locales) {
    std::lock_guard lock(localesMutex_);
    analyserLocales_ = std::move(locales);
}

std::vector<std::string> TranscriptionEngineRegistry::speechAnalyserLocales() const {
    std::lock_guard lock(localesMutex_);
    return analyserLocales_;
}

std::string TranscriptionEngineRegistry::cannotHearNotice(const std::string& language,
                                                          const std::vector<std::string>& analyserLocales,
                                                          bool whisperSelected) {
    const std::string code = LanguageRouter::normalize(language);
    const std::string name = languageName(code);
    std::string heard;
    const std::vector<std::string> codes = languageCodes(analyserLocales);
    for (size_t i = 0; i < codes.size(); ++i)
        heard += (i == 0 ? "" : i + 1 == codes.size() ? " and " : ", ") + languageName(codes[i]);
    const std::string analyser = std::string(displayName(TranscriptionEngineID::AppleSpeech)) +
                                 (heard.empty() ? " has no language installed" : " can only hear " + heard);
    const std::string whisper(displayName(TranscriptionEngineID::Whisper));
    if (!LocalModelCatalog::whisperLanguages().count(code))
        return name + " cannot be heard: " + analyser + ", and " + whisper + " does not know " + name;
    if (whisperSelected) return name + " cannot be heard until " + whisper + " is ready: " + analyser;
    return name + " cannot be heard: " + analyser + ". Choose " + whisper + " to dictate in " + name;
}

void TranscriptionEngineRegistry::prepareSelected(const std::string& language) {
    TranscriptionEngineID selected = selectedID();
    if (selected == TranscriptionEngineID::AppleSpeech) return prepareSpeechAnalyser(language);
    auto chosen = engine(selected);
    if (!chosen) return;
    std::optional<LocalModel> model =
        LocalModelCatalog::model(selected, LocalModelSelection::selectedVariant(selected, defaults_));
    const std::string key = model ? model->id() : std::string(rawValue(selected)) + "/";

    // Only one model downloads at a time: the one the user chose last.
    if (running_ && running_->key != key) stopRunning();
    const std::uint64_t serial = ++nextSerial_;
    running_ = Running{selected, key, serial};

    // Everything the callbacks need is copied in: an engine may report from its own thread, late.
    LocalModelStore* store = &store_;
    Scheduler* main = &main_;
    Logger log = log_;
    std::string name(displayName(selected));
    std::weak_ptr<bool> alive = alive_;

    auto logFilter = std::make_shared<PreparationLogFilter>();
    ProgressCallback progress = [store, main, log, name, model,
                                 logFilter](const ModelPreparationProgress& report) {
        if (logFilter->admits(report)) log.info("%s: %s", name.c_str(), report.detail.c_str());
        if (!model) return;
        main->post([store, report, model] { store->report(report, *model); });
    };
    VoidCompletion completion = [this, alive, store, main, log, name, model, serial, selected,
                                 language](Result<void, Error> outcome) {
        std::optional<ModelPreparationProgress> failed;
        if (!outcome && outcome.error().isCancellation()) {
            log.info("stopped preparing %s", name.c_str());
        } else if (!outcome) {
            // The whole cause goes to the log, once; the model's row says it in the user's words.
            log.error("could not prepare %s: %s", name.c_str(), outcome.error().message.c_str());
            using keldrin::TransferFailure;
            failed = ModelPreparationProgress{
                ModelPreparationProgress::Phase::Failed, std::nullopt,
                TransferFailure::inUserWords(outcome.error(), TransferFailure::kModelHub).message};
        }
        main->post(
            [this, alive, store, failed, model, serial, selected, language, cancelled = !outcome && !failed] {
                if (model && failed) store->setPreparation(model->id(), *failed);
                // A stopped preparation leaves nothing behind: no progress, no failure.
                if (model && cancelled) store->removePreparation(model->id());
                if (!alive.lock() || !running_ || running_->serial != serial) return;
                running_.reset();
                // Still what the user chose last: the choice says what transcribes now.
                if (failed && selectedID() == selected) chooseSpeechAnalyserAfterFailure(selected, language);
            });
    };
    preparation_->async(
        [chosen, language, progress = std::move(progress), completion = std::move(completion)] {
            chosen->prepare(language, progress, completion);
        });
}

bool TranscriptionEngineRegistry::PreparationLogFilter::admits(const ModelPreparationProgress& report) {
    if (report.detail.empty()) return false;
    std::lock_guard lock(mutex_);
    const int tenth =
        report.fraction ? static_cast<int>(std::floor(std::clamp(*report.fraction, 0.0, 1.0) * 10.0)) : -1;
    if (report.phase != phase_) {
        phase_ = report.phase;
        tenth_ = tenth;
        detail_ = report.detail;
        return true;
    }
    if (report.fraction) {
        if (tenth <= tenth_) return false;
        tenth_ = tenth;
        return true;
    }
    if (report.detail == detail_) return false;
    detail_ = report.detail;
    return true;
}

void TranscriptionEngineRegistry::prepareSpeechAnalyser(const std::string& language) {
    auto analyser = engine(TranscriptionEngineID::AppleSpeech);
    Logger log = log_;
    preparation_->async([analyser, language, log] {
        analyser->prepare(language, nullptr, [log](Result<void, Error> outcome) {
            if (!outcome && !outcome.error().isCancellation())
                log.error("could not prepare %s: %s",
                          std::string(displayName(TranscriptionEngineID::AppleSpeech)).c_str(),
                          outcome.error().localizedDescription().c_str());
        });
    });
}

void TranscriptionEngineRegistry::chooseSpeechAnalyserAfterFailure(TranscriptionEngineID failed,
                                                                   const std::string& language) {
    const std::string analyser(displayName(TranscriptionEngineID::AppleSpeech));
    log_.info("%s transcribes until %s is chosen again", analyser.c_str(),
              std::string(displayName(failed)).c_str());
    defaults_.set(kSelectedEngineKey, std::string(rawValue(TranscriptionEngineID::AppleSpeech)));
    prepareSpeechAnalyser(language);
}

void TranscriptionEngineRegistry::cancelPreparation(const std::string& modelKey) {
    if (running_ && running_->key == modelKey) stopRunning();
}

void TranscriptionEngineRegistry::stopRunning() {
    auto stopped = engine(running_->engine);
    log_.info("stopping the preparation of %s", running_->key.c_str());
    running_.reset();
    // Queued behind the prepare() calls already asked for, so it reaches every one of them.
    if (stopped) preparation_->async([stopped] { stopped->cancelPreparation(); });
}

Signal<>& TranscriptionEngineRegistry::preparationChanged() { return store_.changed; }

TranscriptionEngineRegistry::PreparationStatus
TranscriptionEngineRegistry::preparationStatus(TranscriptionEngineID engine,
                                               const ModelPreparationProgress& progress) {
    using Phase = ModelPreparationProgress::Phase;
    const std::string name(displayName(engine));
    auto percent = [&](const std::string& text) {
        if (!progress.fraction) return text + "…";
        const int value = static_cast<int>(std::floor(std::clamp(*progress.fraction, 0.0, 1.0) * 100.0));
        return text + " (" + std::to_string(value) + "%)";
    };
    auto status = [&](std::string why) { return PreparationStatus{name + ": " + why, why, "preparing"}; };
    switch (progress.phase) {
    case Phase::Failed:
        return {name + " unavailable: " + progress.detail, progress.detail, "failed: " + progress.detail};
    case Phase::Downloading:
        if (progress.fraction) return status(percent("downloading the model"));
        break;
    case Phase::Validating: return status(percent("converting the model"));
    case Phase::Loading: return status("loading the model\u2026");
    case Phase::PreparingDownload:
    case Phase::Ready: break;
    }
    return status("preparing the model\u2026");
}

std::optional<TranscriptionEngineRegistry::PreparationStatus>
TranscriptionEngineRegistry::selectedPreparationStatus() const {
    const TranscriptionEngineID selected = selectedID();
    if (selected == TranscriptionEngineID::AppleSpeech) return std::nullopt;
    auto chosen = engine(selected);
    if (!chosen || chosen->isReady()) return std::nullopt;
    auto model = LocalModelCatalog::model(selected, LocalModelSelection::selectedVariant(selected, defaults_));
    if (!model) return std::nullopt;
    const auto& preparing = store_.preparing.get();
    auto entry = preparing.find(model->id());
    if (entry == preparing.end() || entry->second.phase == ModelPreparationProgress::Phase::Ready)
        return std::nullopt;
    return preparationStatus(selected, entry->second);
}

} // namespace talvora
