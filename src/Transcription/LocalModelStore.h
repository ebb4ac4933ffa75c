#pragma once

#include "Transcription/LocalModel.h"
#include "Transcription/LocalModelPaths.h"
#include "Transcription/TranscriptionEngine.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/Result.h"
#include "foundation/SettingsStore.h"
#include "foundation/Signal.h"

#include <cstdint>
#include <map>
#include <string>

namespace talvora {

// What the speech-model settings watch: the chosen variant per engine, the downloaded models and their
// disk usage, and the live progress of every model being prepared. Lives on the main thread: every
// call, and every signal, happens there (background work hops to the main scheduler first).
class LocalModelStore {
public:
    // Model key ("whisper/openai_whisper-small") to the latest progress report.
    using PreparationMap = std::map<std::string, ModelPreparationProgress>;

    LocalModelStore(SettingsStore& defaults, LocalModelPaths paths);
    LocalModelStore(const LocalModelStore&) = delete;
    LocalModelStore& operator=(const LocalModelStore&) = delete;

    // A model's entry exists while it is being prepared or after its preparation failed.
    Published<PreparationMap> preparing;
    // Bytes all downloaded models occupy; 0 until first refreshed.
    Published<std::int64_t> diskUsageBytes{0};
    // Fired after every change of the store (also those of the published values above).
    Signal<> changed;

    const LocalModelPaths& paths() const { return paths_; }

    // Stores the chosen variant (unchecked: reading falls back to the default for an unknown one).
    void select(const std::string& variant, TranscriptionEngineID engine);
    // Deletes the model's folder; a model not on disk is no error. On failure nothing else changes.
    Result<void, Error> remove(const LocalModel& model);
    // Deletes everything in the engine folder but its generation marker; stops at the first failure.
    Result<void, Error> removeDownloads(TranscriptionEngineID engine);
    // Files a progress report under the model's key; `ready` removes the key and refreshes the disk usage.
    void report(const ModelPreparationProgress& progress, const LocalModel& model);
    // Replaces the progress stored under one key.
    void setPreparation(const std::string& key, const ModelPreparationProgress& progress);
    // Forgets the progress or failure stored under one key (nothing happens when there is none).
    void removePreparation(const std::string& key);
    // Recomputes diskUsageBytes from the disk.
    void refreshDiskUsage();

private:
    SettingsStore& defaults_;
    LocalModelPaths paths_;
    Logger log_{"LocalModelStore"};
};

} // namespace talvora
