#pragma once

#include "Murmant/Core/Audio/AudioEncoder.h"
#include "Murmant/Core/Audio/AudioProcessing.h"
#include "Murmant/Core/Audio/FeatureExtractor.h"
#include "Murmant/Core/Audio/VoiceActivityDetector.h"
#include "Murmant/Core/AudioInputConfig.h"
#include "Murmant/Core/DecodingOptions.h"
#include "Murmant/Core/ModelComputeOptions.h"
#include "Murmant/Core/ModelSupportConfig.h"
#include "Murmant/Core/ModelVariant.h"
#include "Murmant/Core/MurmantConfig.h"
#include "Murmant/Core/SegmentSeeker.h"
#include "Murmant/Core/TextDecoder.h"
#include "Murmant/Core/TranscribeTask.h"
#include "Murmant/Core/TranscriptionOutcome.h"
#include "Murmant/Core/TranscriptionProgress.h"
#include "Murmant/Core/WhisperTokenizer.h"

#include "KeldrinCore/Logging.h"
#include "KeldrinCore/ModelState.h"
#include "KeldrinCore/Progress.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora::murmant {

// Reports every model-state assignment: (previous state, new state).
using ModelStateCallback = std::function<void(std::optional<keldrin::ModelState>, keldrin::ModelState)>;
using TranscriptionStateCallback = std::function<void(TranscriptionState)>;

// The spoken language of the start of a recording and a probability per language.
struct LanguageDetection {
    std::string language;
    std::map<std::string, float> langProbs;
};

// The Whisper pipeline: the processing stages, the tokenizer, the model folder and state, and the
// transcription entry points. Create it with Murmant::create(config) on a worker thread: that resolves
// (or downloads) the model folder, specialises and loads the models and loads the tokenizer, as the
// configuration asks.
//
// Operations that block take a std::stop_token; a stop request makes them fail with Error::cancelled()
// at the next stage boundary (each window, each decoder step). Several transcriptions may run on one
// pipeline at once (each has its own task); the fields are guarded, and callbacks are called on whatever
// thread does the work, so they must be safe to call from any thread.
class Murmant : public std::enable_shared_from_this<Murmant> {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int hopLength = 160;
    static constexpr float secondsPerTimeToken = 0.02f;
    // Chunks and arrays transcribed at the same time by the batch entries, whatever the options ask.
    static constexpr int kMaxConcurrentTranscriptions = 4;

    // The machine's hardware model string.
    static std::string deviceName();
    // The recommended models from the built-in table for this machine.
    static ModelSupport recommendedModels();

    // Builds the pipeline and sets its models up (see setup()). Fails with the first error of the model
    // set-up, prewarm or load.
    static Result<std::shared_ptr<Murmant>, Error> create(const MurmantConfig& config,
                                                          std::stop_token stop = {});

    // Two steps for subclasses: the constructor takes the configuration's components, compute units and
    // log level (nothing is loaded); setup() then resolves the model folder, prewarms when `prewarm` is
    // true, and loads when `load` is true or unset with a model folder given. Make the object with
    // std::make_shared so that the batch entries can refer to it weakly.
    explicit Murmant(const MurmantConfig& config);
    virtual Result<void, Error> setup(const MurmantConfig& config, std::stop_token stop = {});
    // Stops a live capture of the audio processor.
    virtual ~Murmant();
    Murmant(const Murmant&) = delete;
    Murmant& operator=(const Murmant&) = delete;

    // ---- State ----

    ModelVariant modelVariant() const;
    keldrin::ModelState modelState() const;
    // Also reports to the model-state callback (an assignment of the same state too).
    void setModelState(keldrin::ModelState state);
    ModelComputeOptions modelCompute() const;
    void setModelCompute(ModelComputeOptions options);
    AudioInputConfig audioInputConfig() const;
    void setAudioInputConfig(AudioInputConfig config);
    std::shared_ptr<const WhisperTokenizer> tokenizer() const;
    // Also hands the tokenizer (or none) to the text decoder held now.
    void setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer);
    std::shared_ptr<AudioProcessing> audioProcessor() const;
    void setAudioProcessor(std::shared_ptr<AudioProcessing> processor);
    std::shared_ptr<FeatureExtracting> featureExtractor() const;
    void setFeatureExtractor(std::shared_ptr<FeatureExtracting> extractor);
    std::shared_ptr<AudioEncoding> audioEncoder() const;
    void setAudioEncoder(std::shared_ptr<AudioEncoding> encoder);
    std::shared_ptr<TextDecoding> textDecoder() const;
    void setTextDecoder(std::shared_ptr<TextDecoding> decoder);
    std::shared_ptr<SegmentSeeking> segmentSeeker() const;
    void setSegmentSeeker(std::shared_ptr<SegmentSeeking> seeker);
    std::shared_ptr<const VoiceActivityDetector> voiceActivityDetector() const;
    void setVoiceActivityDetector(std::shared_ptr<const VoiceActivityDetector> detector);
    TranscriptionTimings currentTimings() const;
    std::shared_ptr<keldrin::Progress> progress() const;
    std::optional<std::filesystem::path> modelFolder() const;
    void setModelFolder(std::optional<std::filesystem::path> folder);
    std::optional<std::filesystem::path> tokenizerFolder() const;
    void setTokenizerFolder(std::optional<std::filesystem::path> folder);
    bool useBackgroundDownloadSession() const;
    SegmentDiscoveryCallback segmentDiscoveryCallback() const;
    void setSegmentDiscoveryCallback(SegmentDiscoveryCallback callback);
    ModelStateCallback modelStateCallback() const;
    void setModelStateCallback(ModelStateCallback callback);
    TranscriptionStateCallback transcriptionStateCallback() const;
    void setTranscriptionStateCallback(TranscriptionStateCallback callback);

    // ---- Models ----

    // The model folder: `modelFolder` as given (not checked); none when download is off; otherwise the
    // variant downloaded into (or, offline, found complete in) the mirror below `downloadBase`.
    virtual Result<void, Error> setupModels(const std::optional<std::string>& model,
                                            const std::optional<std::filesystem::path>& downloadBase,
                                            const std::optional<std::string>& modelRepo,
                                            const std::optional<std::string>& modelToken,
                                            const std::optional<std::string>& modelFolder, bool download,
                                            const std::string& remoteConfigName, const std::string& endpoint,
                                            std::stop_token stop = {});
    virtual Result<void, Error> prewarmModels(std::stop_token stop = {});
    // Loads mel, decoder and encoder from the model folder (all three must exist first); without prewarm
    // mode the tokenizer follows and the state ends `loaded`. A failure leaves the state at `loading` (or
    // `prewarming`).
    virtual Result<void, Error> loadModels(bool prewarmMode = false, std::stop_token stop = {});
    // Detects the variant from the loaded models and loads its tokenizer, once per pipeline.
    virtual Result<void, Error> loadTokenizerIfNeeded(std::stop_token stop = {});
    virtual void unloadModels();
    // Stops a live capture and resets the timings.
    virtual void clearState();
    // Installs (or, with none, removes) the engine logger's line callback.
    virtual void loggingCallback(keldrin::Logging::LoggingCallback callback);

    // ---- Transcription ----

    // The language spoken in the first 30 s of a file (all channels summed), or of the first window of
    // samples. Fails with decodingFailed "Language detection not supported for this model" on an
    // English-only model.
    virtual Result<LanguageDetection, Error> detectLanguage(const std::string& audioPath,
                                                            std::stop_token stop = {});
    virtual Result<LanguageDetection, Error> detectLangauge(const std::vector<float>& audioArray,
                                                            std::stop_token stop = {});

    // Several files: loaded concurrently, then transcribed as a batch; one outcome per path, in order.
    virtual std::vector<std::optional<TranscriptionResults>>
    transcribe(const std::vector<std::string>& audioPaths,
               const std::optional<DecodingOptions>& decodeOptions, TranscriptionCallback callback = {},
               std::stop_token stop = {});
    virtual std::vector<TranscriptionOutcome>
    transcribeWithResults(const std::vector<std::string>& audioPaths,
                          const std::optional<DecodingOptions>& decodeOptions,
                          TranscriptionCallback callback = {}, std::stop_token stop = {});
    // Several sample arrays with one set of options.
    virtual std::vector<std::optional<TranscriptionResults>>
    transcribe(const std::vector<std::vector<float>>& audioArrays,
               const std::optional<DecodingOptions>& decodeOptions, TranscriptionCallback callback = {},
               std::stop_token stop = {});
    virtual std::vector<TranscriptionOutcome>
    transcribeWithResults(const std::vector<std::vector<float>>& audioArrays,
                          const std::optional<DecodingOptions>& decodeOptions,
                          TranscriptionCallback callback = {}, std::stop_token stop = {});
    // Each array with its own options, in batches of the largest concurrentWorkerCount (0: one batch),
    // at most kMaxConcurrentTranscriptions at a time. Progress reports carry the array's position as
    // their windowId; with seek offsets the segments handed to the segment callback are moved by the
    // array's offset. Unbalanced lists give a one-element list with the failure.
    virtual std::vector<TranscriptionOutcome>
    transcribeWithOptions(const std::vector<std::vector<float>>& audioArrays,
                          const std::vector<std::optional<DecodingOptions>>& decodeOptionsArray,
                          const std::optional<std::vector<int>>& seekOffsets = std::nullopt,
                          TranscriptionCallback callback = {}, std::stop_token stop = {});
    // One file, with the pipeline's channel mode.
    virtual Result<TranscriptionResults, Error>
    transcribe(const std::string& audioPath, const std::optional<DecodingOptions>& decodeOptions,
               TranscriptionCallback callback = {}, std::stop_token stop = {});
    // One array of 16 kHz mono samples: one task over the whole array (one result), or, with options
    // asking for `vad` chunking and more than one window of audio, the chunks cut at pauses transcribed
    // as a batch (one result per chunk, moved onto the recording's timeline). A chunk that fails fails
    // the call. Without a segment callback the pipeline's is used (single run only).
    virtual Result<TranscriptionResults, Error>
    transcribe(const std::vector<float>& audioArray,
               const std::optional<DecodingOptions>& decodeOptions = std::nullopt,
               TranscriptionCallback callback = {}, SegmentDiscoveryCallback segmentCallback = {},
               std::stop_token stop = {});
    virtual std::shared_ptr<TranscribeTask> setupTranscribeTask(
        const TranscriptionTimings& currentTimings, std::shared_ptr<keldrin::Progress> progress,
        std::shared_ptr<AudioProcessing> audioProcessor, std::shared_ptr<AudioEncoding> audioEncoder,
        std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<SegmentSeeking> segmentSeeker,
        std::shared_ptr<TextDecoding> textDecoder, std::shared_ptr<const WhisperTokenizer> tokenizer);
    // Loads the models first when they are not loaded; fails with tokenizerUnavailable without a tokenizer.
    virtual Result<TranscriptionResults, Error>
    runTranscribeTask(const std::vector<float>& audioArray,
                      const std::optional<DecodingOptions>& decodeOptions, TranscriptionCallback callback,
                      SegmentDiscoveryCallback segmentCallback, std::stop_token stop = {});

protected:
    // Finds (or downloads) the variant's tokenizer; the step of loadTokenizerIfNeeded that reaches files
    // and the hub.
    virtual Result<std::shared_ptr<const WhisperTokenizer>, Error>
    loadTokenizer(ModelVariant variant, const std::optional<std::filesystem::path>& tokenizerFolder,
                  const std::vector<std::filesystem::path>& additionalSearchPaths, bool useBackgroundSession,
                  std::stop_token stop);

private:
    Result<TranscriptionResults, Error> transcribeChunked(const std::vector<float>& audioArray,
                                                          const DecodingOptions& options, int windowSamples,
                                                          TranscriptionCallback callback,
                                                          std::stop_token stop);
    void replaceProgress();
    int windowLength() const;

    mutable std::mutex mutex_;
    ModelVariant modelVariant_ = ModelVariant::tiny;
    keldrin::ModelState modelState_ = keldrin::ModelState::unloaded;
    ModelComputeOptions modelCompute_;
    AudioInputConfig audioInputConfig_;
    std::shared_ptr<const WhisperTokenizer> tokenizer_;
    std::shared_ptr<AudioProcessing> audioProcessor_;
    std::shared_ptr<FeatureExtracting> featureExtractor_;
    std::shared_ptr<AudioEncoding> audioEncoder_;
    std::shared_ptr<TextDecoding> textDecoder_;
    std::shared_ptr<SegmentSeeking> segmentSeeker_;
    std::shared_ptr<const VoiceActivityDetector> voiceActivityDetector_;
    TranscriptionTimings currentTimings_;
    std::shared_ptr<keldrin::Progress> progress_;
    std::optional<std::filesystem::path> modelFolder_;
    std::optional<std::filesystem::path> tokenizerFolder_;
    bool useBackgroundDownloadSession_ = false;
    ModelPreparationCallback preparationProgress_; // set by the configuration, dropped when set up
    SegmentDiscoveryCallback segmentDiscoveryCallback_;
    ModelStateCallback modelStateCallback_;
    TranscriptionStateCallback transcriptionStateCallback_;
    // One model load at a time: concurrent transcriptions of an unloaded pipeline load it once.
    std::mutex loadMutex_;
};

} // namespace talvora::murmant
