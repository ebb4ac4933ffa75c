#include "Murmant/Core/Murmant.h"

#include "Murmant/Core/Audio/AudioChunker.h"
#include "Murmant/Core/Audio/AudioFile.h"
#include "Murmant/Core/Audio/AudioProcessor.h"
#include "Murmant/Core/Constants.h"
#include "Murmant/Core/ModelSetup.h"
#include "Murmant/Core/TokenizerLoader.h"
#include "Murmant/Core/WhisperError.h"
#include "Murmant/Core/WhisperMLModel.h"
#include "Murmant/Utilities/ModelUtilities.h"

#include "KeldrinCore/ModelUtilities.h"
#include "KeldrinCore/SystemInfo.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace talvora::murmant {

using keldrin::Logging;
using keldrin::logText;
using keldrin::ModelState;
namespace fs = std::filesystem;

namespace {

double now() { return TranscriptionTimings::currentAbsoluteTime(); }

std::string format2(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Runs body(i) for i in [0, count) on up to `threads` threads (the caller's included).
template <class Body> void runConcurrently(size_t count, size_t threads, Body body) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++) body(i);
    };
    threads = std::max<size_t>(1, std::min(threads, count));
    std::vector<std::jthread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
}

} // namespace

// ---- Construction ----

std::string Murmant::deviceName() { return keldrin::SystemInfo::hwModel(); }

ModelSupport Murmant::recommendedModels() {
    const std::string device = deviceName();
    Logging::debug("Running on " + device);
    return ModelUtilities::modelSupport(device);
}

Result<std::shared_ptr<Murmant>, Error> Murmant::create(const MurmantConfig& config, std::stop_token stop) {
    auto pipeline = std::make_shared<Murmant>(config);
    auto ready = pipeline->setup(config, stop);
    if (!ready) return fail(ready.error());
    return pipeline;
}

Murmant::Murmant(const MurmantConfig& config)
    : modelCompute_(config.computeOptions.value_or(ModelComputeOptions{})),
      audioInputConfig_(config.audioInputConfig.value_or(AudioInputConfig{})),
      audioProcessor_(config.audioProcessor ? config.audioProcessor : AudioProcessor::make()),
      featureExtractor_(config.featureExtractor ? config.featureExtractor
                                                : std::make_shared<FeatureExtractor>()),
      audioEncoder_(config.audioEncoder ? config.audioEncoder : std::make_shared<AudioEncoder>()),
      textDecoder_(config.textDecoder ? config.textDecoder : std::make_shared<TextDecoder>()),
      segmentSeeker_(config.segmentSeeker ? config.segmentSeeker : std::make_shared<SegmentSeeker>()),
      voiceActivityDetector_(config.voiceActivityDetector), progress_(keldrin::Progress::make()),
      tokenizerFolder_(config.tokenizerFolder ? config.tokenizerFolder : config.downloadBase),
      useBackgroundDownloadSession_(config.useBackgroundDownloadSession),
      preparationProgress_(config.preparationProgress) {
    if (config.logitsFilters) textDecoder_->setLogitsFilters(*config.logitsFilters);
    Logging::updateLogLevel(config.verbose ? config.logLevel : Logging::LogLevel::none);
}

Result<void, Error> Murmant::setup(const MurmantConfig& config, std::stop_token stop) {
    // The progress callback belongs to the caller of this set-up only.
    struct DropWhenDone {
        ModelPreparationCallback& callback;
        ~DropWhenDone() { callback = nullptr; }
    } dropProgress{preparationProgress_};
    const std::string endpoint = config.modelEndpoint ? *config.modelEndpoint : ModelSetup::defaultEndpoint();
    auto folder =
        setupModels(config.model, config.downloadBase, config.modelRepo, config.modelToken,
                    config.modelFolder, config.download, Constants::defaultRemoteConfigName, endpoint, stop);
    if (!folder) return folder;
    const bool willLoad = config.load.value_or(config.modelFolder.has_value());
    if (preparationProgress_ && (willLoad || config.prewarm.value_or(false)))
        preparationProgress_(ModelPreparationStep{ModelPreparationStep::Phase::Loading, std::nullopt});
    if (config.prewarm.value_or(false)) {
        Logging::info("Prewarming models...");
        auto prewarmed = prewarmModels(stop);
        if (!prewarmed) return prewarmed;
    }
    if (willLoad) {
        Logging::info("Loading models...");
        auto loaded = loadModels(false, stop);
        if (!loaded) return loaded;
    }
    return {};
}

Murmant::~Murmant() {
    if (audioProcessor_) audioProcessor_->stopRecording();
}

// ---- State ----

ModelVariant Murmant::modelVariant() const {
    std::lock_guard guard(mutex_);
    return modelVariant_;
}

ModelState Murmant::modelState() const {
    std::lock_guard guard(mutex_);
    return modelState_;
}

void Murmant::setModelState(ModelState state) {
    ModelState previous;
    ModelStateCallback callback;
    {
        std::lock_guard guard(mutex_);
        previous = modelState_;
        modelState_ = state;
        callback = modelStateCallback_;
    }
    if (callback) callback(previous, state);
}

ModelComputeOptions Murmant::modelCompute() const {
    std::lock_guard guard(mutex_);
    return modelCompute_;
}

void Murmant::setModelCompute(ModelComputeOptions options) {
    std::lock_guard guard(mutex_);
    modelCompute_ = options;
}

AudioInputConfig Murmant::audioInputConfig() const {
    std::lock_guard guard(mutex_);
    return audioInputConfig_;
}

void Murmant::setAudioInputConfig(AudioInputConfig config) {
    std::lock_guard guard(mutex_);
    audioInputConfig_ = std::move(config);
}

std::shared_ptr<const WhisperTokenizer> Murmant::tokenizer() const {
    std::lock_guard guard(mutex_);
    return tokenizer_;
}

void Murmant::setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) {
    std::shared_ptr<TextDecoding> decoder;
    {
        std::lock_guard guard(mutex_);
        tokenizer_ = tokenizer;
        decoder = textDecoder_;
    }
    if (decoder) decoder->setTokenizer(std::move(tokenizer));
}

#define TALVORA_GUARDED_PROPERTY(Type, getter, setter, member)                                               \
    Type Murmant::getter() const {                                                                           \
        std::lock_guard guard(mutex_);                                                                       \
        return member;                                                                                       \
    }                                                                                                        \
    void Murmant::setter(Type value) {                                                                       \
        std::lock_guard guard(mutex_);                                                                       \
        member = std::move(value);                                                                           \
    }

TALVORA_GUARDED_PROPERTY(std::shared_ptr<AudioProcessing>, audioProcessor, setAudioProcessor, audioProcessor_)
TALVORA_GUARDED_PROPERTY(std::shared_ptr<FeatureExtracting>, featureExtractor, setFeatureExtractor,
                         featureExtractor_)
TALVORA_GUARDED_PROPERTY(std::shared_ptr<AudioEncoding>, audioEncoder, setAudioEncoder, audioEncoder_)
TALVORA_GUARDED_PROPERTY(std::shared_ptr<TextDecoding>, textDecoder, setTextDecoder, textDecoder_)
TALVORA_GUARDED_PROPERTY(std::shared_ptr<SegmentSeeking>, segmentSeeker, setSegmentSeeker, segmentSeeker_)
TALVORA_GUARDED_PROPERTY(std::shared_ptr<const VoiceActivityDetector>, voiceActivityDetector,
                         setVoiceActivityDetector, voiceActivityDetector_)
TALVORA_GUARDED_PROPERTY(std::optional<std::filesystem::path>, modelFolder, setModelFolder, modelFolder_)
TALVORA_GUARDED_PROPERTY(std::optional<std::filesystem::path>, tokenizerFolder, setTokenizerFolder,
                         tokenizerFolder_)
TALVORA_GUARDED_PROPERTY(SegmentDiscoveryCallback, segmentDiscoveryCallback, setSegmentDiscoveryCallback,
                         segmentDiscoveryCallback_)
TALVORA_GUARDED_PROPERTY(ModelStateCallback, modelStateCallback, setModelStateCallback, modelStateCallback_)
TALVORA_GUARDED_PROPERTY(TranscriptionStateCallback, transcriptionStateCallback,
                         setTranscriptionStateCallback, transcriptionStateCallback_)

#undef TALVORA_GUARDED_PROPERTY

TranscriptionTimings Murmant::currentTimings() const {
    std::lock_guard guard(mutex_);
    return currentTimings_;
}

std::shared_ptr<keldrin::Progress> Murmant::progress() const {
    std::lock_guard guard(mutex_);
    return progress_;
}

bool Murmant::useBackgroundDownloadSession() const {
    std::lock_guard guard(mutex_);
    return useBackgroundDownloadSession_;
}

void Murmant::replaceProgress() {
    std::lock_guard guard(mutex_);
    progress_ = keldrin::Progress::make();
}

int Murmant::windowLength() const {
    auto extractor = featureExtractor();
    const int samples = extractor ? extractor->windowSamples().value_or(Constants::defaultWindowSamples)
                                  : Constants::defaultWindowSamples;
    return std::max(samples, 1);
}

// ---- Models ----

Result<void, Error> Murmant::setupModels(const std::optional<std::string>& model,
                                         const std::optional<std::filesystem::path>& downloadBase,
                                         const std::optional<std::string>& modelRepo,
                                         const std::optional<std::string>& modelToken,
                                         const std::optional<std::string>& modelFolder, bool download,
                                         const std::string& remoteConfigName, const std::string& endpoint,
                                         std::stop_token stop) {
    auto folder = ModelSetup::setupModels(model, downloadBase, modelRepo, modelToken, modelFolder, download,
                                          remoteConfigName, endpoint, useBackgroundDownloadSession(), stop,
                                          preparationProgress_);
    if (!folder) return fail(folder.error());
    if (folder.value()) setModelFolder(folder.value());
    return {};
}

Result<void, Error> Murmant::prewarmModels(std::stop_token stop) { return loadModels(true, stop); }

Result<void, Error> Murmant::loadModels(bool prewarmMode, std::stop_token stop) {
    setModelState(prewarmMode ? ModelState::prewarming : ModelState::loading);
    const double start = now();
    const std::optional<fs::path> folder = modelFolder();
    if (!folder) return fail(WhisperError::modelsUnavailable("Model folder is not set."));
    Logging::debug("Loading models from " + folder->string() + " with prewarmMode: " + logText(prewarmMode));

    const fs::path melURL = keldrin::ModelUtilities::detectModelURL(*folder, "MelSpectrogram");
    const fs::path encoderURL = keldrin::ModelUtilities::detectModelURL(*folder, "AudioEncoder");
    const fs::path decoderURL = keldrin::ModelUtilities::detectModelURL(*folder, "TextDecoder");
    for (const fs::path& url : {melURL, encoderURL, decoderURL}) {
        std::error_code ec;
        if (!fs::exists(url, ec))
            return fail(WhisperError::modelsUnavailable("Model file not found at " + url.string()));
    }

    const ModelComputeOptions compute = modelCompute();
    auto load = [&](auto component, const fs::path& url, MLComputeUnits units) -> Result<void, Error> {
        auto model = std::dynamic_pointer_cast<WhisperMLModel>(component);
        if (!model) return {};
        if (stop.stop_requested()) return fail(Error::cancelled());
        return model->loadModel(url, units, prewarmMode);
    };
    if (std::dynamic_pointer_cast<WhisperMLModel>(featureExtractor())) {
        Logging::debug("Loading feature extractor");
        auto loaded = load(featureExtractor(), melURL, compute.melCompute);
        if (!loaded) return loaded;
        Logging::debug("Loaded feature extractor");
    }
    if (std::dynamic_pointer_cast<WhisperMLModel>(textDecoder())) {
        Logging::debug("Loading text decoder");
        const double decoderStart = now();
        auto loaded = load(textDecoder(), decoderURL, compute.textDecoderCompute);
        if (!loaded) return loaded;
        const double elapsed = now() - decoderStart;
        {
            std::lock_guard guard(mutex_);
            (prewarmMode ? currentTimings_.decoderSpecializationTime : currentTimings_.decoderLoadTime) =
                elapsed;
        }
        Logging::debug("Loaded text decoder in " + format2(elapsed) + "s");
    }
    if (std::dynamic_pointer_cast<WhisperMLModel>(audioEncoder())) {
        Logging::debug("Loading audio encoder");
        const double encoderStart = now();
        auto loaded = load(audioEncoder(), encoderURL, compute.audioEncoderCompute);
        if (!loaded) return loaded;
        const double elapsed = now() - encoderStart;
        {
            std::lock_guard guard(mutex_);
            (prewarmMode ? currentTimings_.encoderSpecializationTime : currentTimings_.encoderLoadTime) =
                elapsed;
        }
        Logging::debug("Loaded audio encoder in " + format2(elapsed) + "s");
    }

    if (prewarmMode) {
        setModelState(ModelState::prewarmed);
        std::lock_guard guard(mutex_);
        currentTimings_.prewarmLoadTime = now() - start;
        return {};
    }
    auto tokenizerLoaded = loadTokenizerIfNeeded(stop);
    if (!tokenizerLoaded) return tokenizerLoaded;
    setModelState(ModelState::loaded);
    double loading;
    {
        std::lock_guard guard(mutex_);
        currentTimings_.modelLoading = now() - start + currentTimings_.prewarmLoadTime;
        loading = currentTimings_.modelLoading;
    }
    Logging::info("Loaded models for whisper size: " + description(modelVariant()) + " in " +
                  format2(loading) + "s");
    return {};
}

Result<void, Error> Murmant::loadTokenizerIfNeeded(std::stop_token stop) {
    if (tokenizer()) {
        Logging::debug("Tokenizer already exists on Murmant, skipping load");
        return {};
    }
    auto decoder = textDecoder();
    auto encoder = audioEncoder();
    if (!decoder || !encoder) return fail(WhisperError::tokenizerUnavailable());
    const int logitsDim = decoder->logitsSize().value_or(0);
    const int encoderDim = encoder->embedSize().value_or(0);
    if (logitsDim <= 0 || encoderDim <= 0) return fail(WhisperError::tokenizerUnavailable());
    decoder->setModelMultilingual(logitsDim != 51864);
    const ModelVariant variant = ModelUtilities::detectVariant(logitsDim, encoderDim);
    {
        std::lock_guard guard(mutex_);
        modelVariant_ = variant;
    }
    Logging::debug("Loading tokenizer for " + description(variant));
    const double start = now();
    auto loaded = loadTokenizer(variant, tokenizerFolder(),
                                TokenizerLoader::tokenizerSearchPaths(variant, modelFolder()),
                                useBackgroundDownloadSession(), stop);
    if (!loaded) return fail(loaded.error());
    const double elapsed = now() - start;
    {
        std::lock_guard guard(mutex_);
        currentTimings_.tokenizerLoadTime = elapsed;
    }
    setTokenizer(loaded.value());
    Logging::debug("Loaded tokenizer in " + format2(elapsed) + "s");
    return {};
}

Result<std::shared_ptr<const WhisperTokenizer>, Error>
Murmant::loadTokenizer(ModelVariant variant, const std::optional<std::filesystem::path>& tokenizerFolder,
                       const std::vector<std::filesystem::path>& additionalSearchPaths,
                       bool useBackgroundSession, std::stop_token stop) {
    auto loaded = TokenizerLoader::loadTokenizer(variant, tokenizerFolder, additionalSearchPaths,
                                                 useBackgroundSession, std::nullopt, stop);
    if (!loaded) return fail(loaded.error());
    return std::shared_ptr<const WhisperTokenizer>(loaded.value());
}

void Murmant::unloadModels() {
    setModelState(ModelState::unloading);
    if (auto model = std::dynamic_pointer_cast<WhisperMLModel>(featureExtractor())) model->unloadModel();
    if (auto model = std::dynamic_pointer_cast<WhisperMLModel>(audioEncoder())) model->unloadModel();
    if (auto model = std::dynamic_pointer_cast<WhisperMLModel>(textDecoder())) model->unloadModel();
    setModelState(ModelState::unloaded);
    Logging::info("Unloaded all models");
}

void Murmant::clearState() {
    if (auto processor = audioProcessor()) processor->stopRecording();
    std::lock_guard guard(mutex_);
    currentTimings_ = TranscriptionTimings{};
}

void Murmant::loggingCallback(Logging::LoggingCallback callback) {
    Logging::updateCallback(std::move(callback));
}

// ---- Language detection ----

Result<LanguageDetection, Error> Murmant::detectLanguage(const std::string& audioPath, std::stop_token stop) {
    std::error_code ec;
    if (!fs::exists(audioPath, ec))
        return fail(WhisperError::loadAudioFailed("Resource path does not exist " + audioPath));
    auto file = AudioFile::open(audioPath);
    if (!file) return fail(file.error());
    auto buffer = AudioProcessor::loadAudio(*file.value(), ChannelMode::sumChannels(), 0.0, 30.0);
    if (!buffer) return fail(buffer.error());
    return detectLangauge(AudioProcessor::convertBufferToArray(*buffer.value(), AudioProcessor::kCopyChunk),
                          stop);
}

Result<LanguageDetection, Error> Murmant::detectLangauge(const std::vector<float>& audioArray,
                                                         std::stop_token stop) {
    if (modelState() != ModelState::loaded) {
        std::lock_guard load(loadMutex_);
        if (modelState() != ModelState::loaded) {
            auto loaded = loadModels(false, stop);
            if (!loaded) return fail(loaded.error());
        }
    }
    auto decoder = textDecoder();
    if (!decoder || !decoder->isModelMultilingual())
        return fail(WhisperError::decodingFailed("Language detection not supported for this model"));
    auto currentTokenizer = tokenizer();
    if (!currentTokenizer) return fail(WhisperError::tokenizerUnavailable());
    const DecodingOptions options;
    auto inputs = decoder->prepareDecoderInputs({currentTokenizer->specialTokens().startOfTranscriptToken});
    if (!inputs) return fail(inputs.error());
    // Fewer samples than one window are padded; an empty array becomes one window of silence.
    const std::vector<float> samples = audioArray.empty() ? std::vector<float>(1, 0.0f) : audioArray;
    auto window = audioProcessor()->padOrTrim(samples, 0, windowLength());
    if (!window) return fail(WhisperError::transcriptionFailed("Audio samples are nil"));
    auto mel = featureExtractor()->logMelSpectrogram(window, stop);
    if (!mel) return fail(mel.error());
    if (!mel.value()) return fail(WhisperError::transcriptionFailed("Mel output is nil"));
    auto encoded = audioEncoder()->encodeFeatures(mel.value(), stop);
    if (!encoded) return fail(encoded.error());
    if (!encoded.value()) return fail(WhisperError::transcriptionFailed("Encoder output is nil"));
    GreedyTokenSampler sampler(0.0f, currentTokenizer->specialTokens().endToken, options);
    auto detected = decoder->detectLanguage(encoded.value(), inputs.value(), sampler, options, 0.0f, stop);
    if (!detected) {
        if (detected.error().isCancellation()) return fail(detected.error());
        return fail(WhisperError::decodingFailed("Language detection failed"));
    }
    return LanguageDetection{detected.value().language, detected.value().languageProbs};
}

// ---- Transcription ----

std::vector<std::optional<TranscriptionResults>>
Murmant::transcribe(const std::vector<std::string>& audioPaths,
                    const std::optional<DecodingOptions>& decodeOptions, TranscriptionCallback callback,
                    std::stop_token stop) {
    return toOptionalArrays(transcribeWithResults(audioPaths, decodeOptions, std::move(callback), stop));
}

std::vector<TranscriptionOutcome>
Murmant::transcribeWithResults(const std::vector<std::string>& audioPaths,
                               const std::optional<DecodingOptions>& decodeOptions,
                               TranscriptionCallback callback, std::stop_token stop) {
    if (auto report = transcriptionStateCallback()) report(TranscriptionState::convertingAudio);
    const double start = now();
    std::vector<Result<std::vector<float>, Error>> loaded =
        AudioProcessor::loadAudio(audioPaths, audioInputConfig().channelMode, stop);
    std::vector<std::vector<float>> arrays;
    for (const auto& outcome : loaded)
        if (outcome) arrays.push_back(outcome.value());
    const double elapsed = now() - start;
    {
        std::lock_guard guard(mutex_);
        currentTimings_.audioLoading = elapsed;
    }
    Logging::debug("Total Audio Loading and Converting Time: " + logText(elapsed));
    if (auto report = transcriptionStateCallback()) report(TranscriptionState::transcribing);
    std::vector<TranscriptionOutcome> transcribed =
        transcribeWithResults(arrays, decodeOptions, std::move(callback), stop);

    std::vector<TranscriptionOutcome> merged;
    size_t next = 0;
    for (const auto& outcome : loaded) {
        if (!outcome) {
            merged.push_back(fail(outcome.error()));
        } else if (next < transcribed.size()) {
            merged.push_back(transcribed[next++]);
        } else {
            merged.push_back(fail(WhisperError::transcriptionFailed("The audio was not transcribed")));
        }
    }
    if (auto report = transcriptionStateCallback()) report(TranscriptionState::finished);
    return merged;
}

std::vector<std::optional<TranscriptionResults>>
Murmant::transcribe(const std::vector<std::vector<float>>& audioArrays,
                    const std::optional<DecodingOptions>& decodeOptions, TranscriptionCallback callback,
                    std::stop_token stop) {
    return toOptionalArrays(transcribeWithResults(audioArrays, decodeOptions, std::move(callback), stop));
}

std::vector<TranscriptionOutcome>
Murmant::transcribeWithResults(const std::vector<std::vector<float>>& audioArrays,
                               const std::optional<DecodingOptions>& decodeOptions,
                               TranscriptionCallback callback, std::stop_token stop) {
    return transcribeWithOptions(
        audioArrays, std::vector<std::optional<DecodingOptions>>(audioArrays.size(), decodeOptions),
        std::nullopt, std::move(callback), stop);
}

std::vector<TranscriptionOutcome>
Murmant::transcribeWithOptions(const std::vector<std::vector<float>>& audioArrays,
                               const std::vector<std::optional<DecodingOptions>>& decodeOptionsArray,
                               const std::optional<std::vector<int>>& seekOffsets,
                               TranscriptionCallback callback, std::stop_token stop) {
    if (decodeOptionsArray.size() != audioArrays.size())
        return {fail(WhisperError::transcriptionFailed(
            "The number of audio arrays and decoding options must be balanced."))};
    if (seekOffsets && seekOffsets->size() != audioArrays.size())
        return {fail(WhisperError::transcriptionFailed(
            "The number of audio arrays and seek offset indexes must be balanced."))};

    // The batch size: the largest worker count asked for; 0 (or less) means one batch.
    int batchSize = 0;
    for (const auto& options : decodeOptionsArray)
        if (options) batchSize = std::max(batchSize, options->concurrentWorkerCount);
    const size_t count = audioArrays.size();
    const size_t perBatch = batchSize > 0 ? static_cast<size_t>(batchSize) : std::max<size_t>(count, 1);

    const std::weak_ptr<Murmant> weak = weak_from_this();
    const bool shared = !weak.expired();
    std::vector<std::optional<TranscriptionOutcome>> outcomes(count);
    for (size_t batchStart = 0; batchStart < count; batchStart += perBatch) {
        const size_t batchEnd = std::min(count, batchStart + perBatch);
        runConcurrently(
            batchEnd - batchStart, static_cast<size_t>(kMaxConcurrentTranscriptions), [&](size_t offset) {
                const size_t position = batchStart + offset;
                std::shared_ptr<Murmant> self = weak.lock();
                if (shared && !self) {
                    outcomes[position] = TranscriptionOutcome(
                        fail(WhisperError::transcriptionFailed("Murmant instance was deallocated")));
                    return;
                }
                Murmant& pipeline = self ? *self : *this;
                const int windowId = static_cast<int>(position);
                TranscriptionCallback progressCallback;
                if (callback) {
                    progressCallback = [callback, windowId](const TranscriptionProgress& progress) {
                        TranscriptionProgress copy = progress;
                        copy.windowId = windowId;
                        return callback(copy);
                    };
                }
                SegmentDiscoveryCallback segmentCallback = pipeline.segmentDiscoveryCallback();
                if (seekOffsets && segmentCallback) {
                    const int shift = (*seekOffsets)[position];
                    segmentCallback = [segmentCallback,
                                       shift](const std::vector<TranscriptionSegment>& segments) {
                        std::vector<TranscriptionSegment> moved = segments;
                        for (auto& segment : moved) segment.seek += shift;
                        segmentCallback(moved);
                    };
                }
                outcomes[position] = pipeline.transcribe(audioArrays[position], decodeOptionsArray[position],
                                                         progressCallback, segmentCallback, stop);
            });
    }
    std::vector<TranscriptionOutcome> results;
    results.reserve(count);
    for (auto& outcome : outcomes) results.push_back(std::move(*outcome));
    return results;
}

Result<TranscriptionResults, Error> Murmant::transcribe(const std::string& audioPath,
                                                        const std::optional<DecodingOptions>& decodeOptions,
                                                        TranscriptionCallback callback,
                                                        std::stop_token stop) {
    if (auto report = transcriptionStateCallback()) report(TranscriptionState::convertingAudio);
    const double start = now();
    auto samples =
        AudioProcessor::loadAudioAsFloatArray(audioPath, audioInputConfig().channelMode, 0.0, std::nullopt);
    const double elapsed = now() - start;
    {
        std::lock_guard guard(mutex_);
        currentTimings_.audioLoading = elapsed;
    }
    Logging::debug("Audio loading and convert time: " + logText(elapsed));
    Logging::logCurrentMemoryUsage("Audio Loading and Convert");
    if (!samples) return fail(samples.error());
    if (auto report = transcriptionStateCallback()) report(TranscriptionState::transcribing);
    auto results = transcribe(samples.value(), decodeOptions, std::move(callback), {}, stop);
    if (auto report = transcriptionStateCallback()) report(TranscriptionState::finished);
    return results;
}

Result<TranscriptionResults, Error> Murmant::transcribe(const std::vector<float>& audioArray,
                                                        const std::optional<DecodingOptions>& decodeOptions,
                                                        TranscriptionCallback callback,
                                                        SegmentDiscoveryCallback segmentCallback,
                                                        std::stop_token stop) {
    const int window = windowLength();
    if (audioArray.size() > static_cast<size_t>(window) && decodeOptions &&
        decodeOptions->chunkingStrategy == ChunkingStrategy::vad)
        return transcribeChunked(audioArray, *decodeOptions, window, std::move(callback), stop);

    if (!segmentCallback) segmentCallback = segmentDiscoveryCallback();
    auto results =
        runTranscribeTask(audioArray, decodeOptions, std::move(callback), std::move(segmentCallback), stop);
    if (!results) return results;
    if (decodeOptions && decodeOptions->verbose) {
        Logging::info("Total Transcription Results: " + logText(results.value().size()));
        for (size_t i = 0; i < results.value().size(); ++i) {
            Logging::debug("[Result " + logText(i) + "]");
            results.value()[i]->logSegments();
        }
    }
    return results;
}

Result<TranscriptionResults, Error>
Murmant::transcribeChunked(const std::vector<float>& audioArray, const DecodingOptions& options,
                           int windowSamples, TranscriptionCallback callback, std::stop_token stop) {
    VADAudioChunker chunker(16000, voiceActivityDetector());
    auto chunks = chunker.chunkAll(audioArray, windowSamples, options, stop);
    if (!chunks) return fail(chunks.error());
    Logging::debug("Found " + logText(chunks.value().size()) + " VAD chunks");
    {
        auto pipelineProgress = progress();
        pipelineProgress->setTotalUnitCount(std::max<std::int64_t>(
            static_cast<std::int64_t>(chunks.value().size()), pipelineProgress->totalUnitCount()));
    }
    DecodingOptions chunkOptions = options;
    chunkOptions.clipTimestamps.clear();
    std::vector<std::vector<float>> samples;
    std::vector<int> offsets;
    for (const AudioChunk& chunk : chunks.value()) {
        samples.push_back(chunk.audioSamples);
        offsets.push_back(chunk.seekOffsetIndex);
    }
    std::vector<TranscriptionOutcome> outcomes = transcribeWithOptions(
        samples, std::vector<std::optional<DecodingOptions>>(samples.size(), chunkOptions), offsets,
        std::move(callback), stop);
    // A chunk that failed is audio the caller would never see: the call fails with its error.
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i]) continue;
        Logging::error("Error transcribing chunk " + logText(i) + ": " + outcomes[i].error().message);
        return fail(outcomes[i].error());
    }
    TranscriptionResults results = AudioChunking::updateSeekOffsetsForResults(outcomes, chunks.value());
    if (options.verbose) {
        Logging::info("Total Transcription Results: " + logText(results.size()));
        for (size_t i = 0; i < results.size(); ++i) {
            Logging::debug("[Result " + logText(i) + "]");
            results[i]->logSegments();
        }
    }
    return results;
}

std::shared_ptr<TranscribeTask> Murmant::setupTranscribeTask(
    const TranscriptionTimings& currentTimings, std::shared_ptr<keldrin::Progress> progress,
    std::shared_ptr<AudioProcessing> audioProcessor, std::shared_ptr<AudioEncoding> audioEncoder,
    std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<SegmentSeeking> segmentSeeker,
    std::shared_ptr<TextDecoding> textDecoder, std::shared_ptr<const WhisperTokenizer> tokenizer) {
    return std::make_shared<TranscribeTask>(
        currentTimings, std::move(progress), std::move(audioProcessor), std::move(audioEncoder),
        std::move(featureExtractor), std::move(segmentSeeker), std::move(textDecoder), std::move(tokenizer));
}

Result<TranscriptionResults, Error> Murmant::runTranscribeTask(
    const std::vector<float>& audioArray, const std::optional<DecodingOptions>& decodeOptions,
    TranscriptionCallback callback, SegmentDiscoveryCallback segmentCallback, std::stop_token stop) {
    if (modelState() != ModelState::loaded) {
        std::lock_guard load(loadMutex_);
        if (modelState() != ModelState::loaded) {
            auto loaded = loadModels(false, stop);
            if (!loaded) return fail(loaded.error());
        }
    }
    auto currentTokenizer = tokenizer();
    if (!currentTokenizer) return fail(WhisperError::tokenizerUnavailable());
    if (stop.stop_requested()) {
        replaceProgress();
        return fail(Error::cancelled());
    }
    auto pipelineProgress = progress();
    auto child = keldrin::Progress::make();
    pipelineProgress->setTotalUnitCount(std::max<std::int64_t>(pipelineProgress->totalUnitCount(), 1));
    pipelineProgress->addChild(child, 1);

    auto task = setupTranscribeTask(currentTimings(), child, audioProcessor(), audioEncoder(),
                                    featureExtractor(), segmentSeeker(), textDecoder(), currentTokenizer);
    task->setSegmentDiscoveryCallback(std::move(segmentCallback));
    auto result = task->run(audioArray, decodeOptions, std::move(callback), stop);
    if (!result) {
        if (result.error().isCancellation()) replaceProgress();
        return fail(result.error());
    }
    if (decodeOptions && decodeOptions->verbose) result.value()->logTimings();
    {
        std::lock_guard guard(mutex_);
        if (progress_ == pipelineProgress && pipelineProgress->isFinished())
            progress_ = keldrin::Progress::make();
    }
    return TranscriptionResults{result.value()};
}

} // namespace talvora::murmant
