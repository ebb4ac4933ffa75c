#pragma once

#include "Murmant/Core/Murmant.h"
#include "Murmant/Core/MurmantConfig.h"
#include "Transcription/LocalModelPaths.h"
#include "Transcription/TranscriptionEngine.h"
#include "Transcription/TranscriptionExecutor.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/SettingsStore.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace talvora {

class SerialQueue;

// The Whisper pipeline behind the engine interface. prepare() loads the user's selected Whisper variant
// from the models folder (downloading it there first when needed) and keeps it for the life of the
// engine; files and live audio are then decoded with fixed options (WhisperDecoding). Every decode runs
// on the engine's one executor, each file transcription and each streaming session in its own lane.
//
// Construct with the user defaults (selected variant), the model paths (the models folder) and the
// scheduler that times live previews (the main one in the application):
//     auto whisper = std::make_shared<WhisperEngine>(defaults, store.paths(), main);
// Tests may hand in a pipeline factory in place of Murmant::create.
class WhisperEngine final : public TranscriptionEngine {
public:
    using PipelineFactory = std::function<Result<std::shared_ptr<murmant::Murmant>, Error>(
        const murmant::MurmantConfig&, std::stop_token)>;

    WhisperEngine(SettingsStore& defaults, LocalModelPaths paths, Scheduler& scheduler,
                  PipelineFactory factory = {});
    // Stops a preparation in progress and waits for it to end.
    ~WhisperEngine() override;
    WhisperEngine(const WhisperEngine&) = delete;
    WhisperEngine& operator=(const WhisperEngine&) = delete;

    TranscriptionEngineID id() const override { return TranscriptionEngineID::Whisper; }
    // True once a pipeline is loaded (whichever variant).
    bool isReady() const override;
    // Loads the selected variant on the engine's own preparation thread and returns at once; progress and
    // the completion run there. The language plays no part: one pipeline serves every language. A variant
    // that is not in the model repository (or, offline, not in the local copy) fails with
    // modelNotInstalled; every other failure (a damaged or unloadable model, the network, the disk) is
    // passed on as it is. A failure keeps the pipeline loaded before.
    void prepare(const std::string& language, ProgressCallback progress, VoidCompletion completion) override;
    // A download in progress stops at its next chunk; its kept bytes stay for a later download to resume.
    void cancelPreparation() override;
    Result<std::shared_ptr<TranscriptionSession>, Error>
    makeSession(const std::string& language, const std::vector<std::string>& vocabulary) override;
    // Reads and decodes the file on the executor's thread; the completion runs there.
    void transcribeFile(const std::filesystem::path& file, const std::string& language,
                        const std::vector<std::string>& vocabulary, std::stop_token stop,
                        TextCompletion completion) override;
    // The speech of a long recording as the decoder's segments, each with its times in seconds from the
    // file's start (decoded with timestamps, without the vocabulary). Read and decoded on the executor's
    // thread like transcribeFile, in a lane of its own; the completion runs there. A stop request ends it
    // with the cancellation error.
    void transcribeFileSegments(const std::filesystem::path& file, const std::string& language,
                                std::stop_token stop, TimedTextCompletion completion);

    // The pipeline configuration prepare() uses for a variant below a models folder.
    static murmant::MurmantConfig configuration(const std::string& variant,
                                                const std::filesystem::path& modelsFolder);
    // Seconds between live previews for the selected variant: its catalogue cadence when it streams,
    // else 0 (no previews).
    double previewCadence() const;
    std::optional<std::string> loadedVariant() const;
    std::shared_ptr<murmant::Murmant> pipeline() const;
    const std::shared_ptr<TranscriptionExecutor>& executor() const { return executor_; }

private:
    void load(const std::string& variant, const ProgressCallback& progress, const VoidCompletion& completion,
              std::stop_token stop);

    SettingsStore& defaults_;
    const LocalModelPaths paths_;
    Scheduler& scheduler_;
    PipelineFactory factory_;
    Logger log_{"WhisperEngine"};

    mutable std::mutex mutex_;
    std::shared_ptr<murmant::Murmant> pipeline_;
    std::optional<std::string> loadedVariant_;

    std::shared_ptr<TranscriptionExecutor> executor_;
    std::stop_source stopPreparation_; // guarded by mutex_; replaced by each cancelPreparation()
    std::unique_ptr<SerialQueue> preparation_;
};

} // namespace talvora
