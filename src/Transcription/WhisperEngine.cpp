#include "Transcription/WhisperEngine.h"

#include "Murmant/Core/WhisperError.h"
#include "Transcription/EngineLanguageCode.h"
#include "Transcription/LocalModelCatalog.h"
#include "Transcription/LocalModelSelection.h"
#include "Transcription/WhisperAudio.h"
#include "Transcription/WhisperDecoding.h"
#include "Transcription/WhisperStreamingSession.h"
#include "foundation/SerialQueue.h"

#include <algorithm>
#include <string>

namespace talvora {
namespace {

constexpr auto kWhisper = TranscriptionEngineID::Whisper;

// The model is simply not to be had (not in the repository, or offline and never downloaded): the
// user's answer is to download it. Everything else is worth showing as it is.
bool meansNotDownloaded(const Error& error) {
    auto whisper = murmant::WhisperError::from(error);
    return whisper && whisper->errorCase() == murmant::WhisperError::Case::modelsUnavailable &&
           whisper->message().rfind("Model not found.", 0) == 0;
}

void report(const ProgressCallback& progress, ModelPreparationProgress::Phase phase,
            std::optional<double> fraction, std::string detail) {
    if (progress) progress(ModelPreparationProgress{phase, fraction, std::move(detail)});
}

// What the settings show under a model being prepared: the step, the model's name as the catalogue
// gives it, and how far the step is when that is known ("Downloading Whisper Small (42%)").
std::string stepDetail(const char* step, const std::string& variant, std::optional<double> fraction) {
    const auto model = LocalModelCatalog::model(kWhisper, variant);
    std::string detail = std::string(step) + " " + (model ? model->displayName : variant);
    if (fraction) {
        const double clamped = std::clamp(*fraction, 0.0, 1.0);
        detail += " (" + std::to_string(static_cast<int>(clamped * 100)) + "%)";
    }
    return detail;
}

// Reads a whole file and decodes it on the executor's thread, in a lane of its own, with the options
// `decodingOptions` makes for the loaded pipeline; `collect` turns the decoder's results into the value.
// The caller's stop request cancels this decode, and only this one. The completion runs on the
// executor's thread.
template <class Value, class Options, class Collect>
void decodeFile(std::shared_ptr<murmant::Murmant> loaded, TranscriptionExecutor& executor,
                const std::filesystem::path& file, std::stop_token stop,
                std::function<void(Result<Value, Error>)> completion, Options decodingOptions,
                Collect collect) {
    if (!loaded) {
        if (completion) completion(fail(TranscriptionEngineError::modelNotInstalled(kWhisper)));
        return;
    }
    using StopCallback = std::stop_callback<std::function<void()>>;
    auto onStop = std::make_shared<std::unique_ptr<StopCallback>>();
    auto handle = executor.run(
        executor.makeLane(), TranscriptionExecutor::Kind::Required,
        [loaded, file, decodingOptions, collect](std::stop_token cancelled) -> Result<Value, Error> {
            // Read here, off the caller's thread: a long recording takes a while.
            auto samples = WhisperAudio::samples(file);
            if (!samples) return fail(samples.error());
            if (cancelled.stop_requested()) return fail(Error::cancelled());
            auto results = loaded->transcribe(*samples, decodingOptions(*loaded), {}, {}, cancelled);
            if (!results) return fail(results.error());
            return collect(*results);
        },
        [completion = std::move(completion), onStop](Result<Value, Error> value) {
            if (completion) completion(std::move(value));
        });
    *onStop = std::make_unique<StopCallback>(stop, [handle] { handle.cancel(); });
}

} // namespace

WhisperEngine::WhisperEngine(SettingsStore& defaults, LocalModelPaths paths, Scheduler& scheduler,
                             PipelineFactory factory)
    : defaults_(defaults), paths_(std::move(paths)), scheduler_(scheduler), factory_(std::move(factory)),
      executor_(std::make_shared<TranscriptionExecutor>("whisper.executor")),
      preparation_(std::make_unique<SerialQueue>("whisper.preparation")) {
    if (!factory_) {
        factory_ = [](const murmant::MurmantConfig& config, std::stop_token stop) {
            return murmant::Murmant::create(config, stop);
        };
    }
}

WhisperEngine::~WhisperEngine() {
    {
        std::lock_guard lock(mutex_);
        stopPreparation_.request_stop();
    }
    preparation_->drain();
    preparation_.reset();
}

bool WhisperEngine::isReady() const {
    std::lock_guard lock(mutex_);
    return pipeline_ != nullptr;
}

std::optional<std::string> WhisperEngine::loadedVariant() const {
    std::lock_guard lock(mutex_);
    return loadedVariant_;
}

std::shared_ptr<murmant::Murmant> WhisperEngine::pipeline() const {
    std::lock_guard lock(mutex_);
    return pipeline_;
}

murmant::MurmantConfig WhisperEngine::configuration(const std::string& variant,
                                                    const std::filesystem::path& modelsFolder) {
    murmant::MurmantConfig config;
    config.model = variant;
    config.downloadBase = modelsFolder;
    config.verbose = false;
    config.logLevel = keldrin::Logging::LogLevel::error;
    config.prewarm = true;
    config.load = true;
    config.download = true;
    config.useBackgroundDownloadSession = false;
    return config;
}

double WhisperEngine::previewCadence() const {
    auto model =
        LocalModelCatalog::model(kWhisper, LocalModelSelection::selectedVariant(kWhisper, defaults_));
    return model && model->supportsStreaming ? model->streamingCadence : 0.0;
}

void WhisperEngine::prepare(const std::string&, ProgressCallback progress, VoidCompletion completion) {
    std::stop_token stop;
    {
        std::lock_guard lock(mutex_);
        stop = stopPreparation_.get_token();
    }
    const bool queued =
        preparation_->async([this, progress = std::move(progress), completion = std::move(completion), stop] {
            if (stop.stop_requested()) {
                if (completion) completion(fail(Error::cancelled()));
                return;
            }
            load(LocalModelSelection::selectedVariant(kWhisper, defaults_), progress, completion, stop);
        });
    if (!queued && completion) completion(fail(Error::cancelled()));
}

void WhisperEngine::cancelPreparation() {
    std::lock_guard lock(mutex_);
    stopPreparation_.request_stop();
    stopPreparation_ = std::stop_source();
}

void WhisperEngine::load(const std::string& variant, const ProgressCallback& progress,
                         const VoidCompletion& completion, std::stop_token stop) {
    using Phase = ModelPreparationProgress::Phase;
    auto finish = [&](Result<void, Error> outcome) {
        if (completion) completion(std::move(outcome));
    };
    bool alreadyLoaded = false;
    {
        std::lock_guard lock(mutex_);
        alreadyLoaded = pipeline_ && loadedVariant_ == variant;
    }
    if (alreadyLoaded) {
        report(progress, Phase::Ready, 1.0, "");
        return finish({});
    }

    report(progress, Phase::PreparingDownload, std::nullopt, stepDetail("Preparing", variant, std::nullopt));
    auto folder = paths_.modelDirectory(kWhisper);
    if (!folder) return finish(fail(folder.error()));
    // Sent whether or not the model is on disk already: finding it is part of this step.
    report(progress, Phase::Downloading, std::nullopt, stepDetail("Downloading", variant, std::nullopt));
    auto config = configuration(variant, *folder);
    config.preparationProgress = [progress, variant](const murmant::ModelPreparationStep& step) {
        using Step = murmant::ModelPreparationStep::Phase;
        switch (step.phase) {
        case Step::Downloading:
            return report(progress, Phase::Downloading, step.fraction,
                          stepDetail("Downloading", variant, step.fraction));
        case Step::Converting:
            return report(progress, Phase::Validating, step.fraction,
                          stepDetail("Converting", variant, step.fraction));
        case Step::Loading:
            return report(progress, Phase::Loading, step.fraction,
                          stepDetail("Loading", variant, step.fraction));
        }
    };
    auto created = factory_(config, stop);
    if (!created) {
        // Whatever a stopped download failed with, it was stopped on purpose.
        if (stop.stop_requested()) return finish(fail(Error::cancelled()));
        const Error& error = created.error();
        // The caller logs the failure it is given; what that replaces is logged here.
        if (!meansNotDownloaded(error)) return finish(fail(error));
        log_.info("%s is not to be had: %s", variant.c_str(), error.localizedDescription().c_str());
        return finish(fail(TranscriptionEngineError::modelNotInstalled(kWhisper)));
    }
    {
        std::lock_guard lock(mutex_);
        pipeline_ = std::move(*created);
        loadedVariant_ = variant;
    }
    report(progress, Phase::Ready, 1.0, "");
    log_.info("loaded %s", variant.c_str());
    finish({});
}

Result<std::shared_ptr<TranscriptionSession>, Error>
WhisperEngine::makeSession(const std::string& language, const std::vector<std::string>& vocabulary) {
    auto loaded = pipeline();
    if (!loaded) return fail(TranscriptionEngineError::modelNotInstalled(kWhisper));
    WhisperStreamingSession::Settings settings;
    settings.pipeline = std::move(loaded);
    settings.executor = executor_;
    settings.scheduler = &scheduler_;
    settings.language = EngineLanguageCode::code(language);
    settings.vocabulary = vocabulary;
    settings.cadence = previewCadence();
    return std::shared_ptr<TranscriptionSession>(
        std::make_shared<WhisperStreamingSession>(std::move(settings)));
}

void WhisperEngine::transcribeFile(const std::filesystem::path& file, const std::string& language,
                                   const std::vector<std::string>& vocabulary, std::stop_token stop,
                                   TextCompletion completion) {
    decodeFile<std::string>(
        pipeline(), *executor_, file, std::move(stop), std::move(completion),
        [language, vocabulary](const murmant::Murmant& loaded) {
            return WhisperDecoding::options(EngineLanguageCode::code(language), vocabulary,
                                            loaded.tokenizer());
        },
        [](const murmant::TranscriptionResults& results) { return WhisperDecoding::joined(results); });
}

void WhisperEngine::transcribeFileSegments(const std::filesystem::path& file, const std::string& language,
                                           std::stop_token stop, TimedTextCompletion completion) {
    decodeFile<std::vector<TimedText>>(
        pipeline(), *executor_, file, std::move(stop), std::move(completion),
        [language](const murmant::Murmant& loaded) {
            return WhisperDecoding::timedOptions(EngineLanguageCode::code(language), loaded.tokenizer());
        },
        [](const murmant::TranscriptionResults& results) { return WhisperDecoding::timedTexts(results); });
}

} // namespace talvora
