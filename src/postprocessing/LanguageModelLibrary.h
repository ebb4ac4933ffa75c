#pragma once

#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "foundation/Signal.h"
#include "platform/ml/LocalLanguageModel.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// The language models smart cleanup can run on this computer: open instruct models from the public model
// hub. Constant data.
struct LanguageModelCatalog {
    struct Entry {
        std::string id;    // the hub repository, "Qwen/Qwen2.5-1.5B-Instruct"
        std::string title; // for people
        std::int64_t approximateBytes = 0;
        std::string license;
    };
    // The default model first.
    static const std::vector<Entry>& models();
    static const Entry& defaultModel();
    static const Entry* find(std::string_view id);
    // The languages the models' makers name (the models read many more less well).
    static const std::vector<std::string>& languages();
    // The files of a model's folder (the weights either whole or in shards with their index).
    static const std::vector<std::string>& filePatterns();
    // What is missing from a model folder for it to be loadable; empty when nothing is.
    static std::vector<std::string> missingFiles(const std::filesystem::path& folder);
};

// Where downloaded language models are kept. Both calls block; the library calls them off the main thread.
class LanguageModelStorage {
public:
    virtual ~LanguageModelStorage() = default;
    // The folder of a complete earlier download of the model; nothing when it is not here. No network.
    virtual std::optional<std::filesystem::path> installedFolder(const std::string& id) = 0;
    // Downloads (and verifies) the model's files, reporting the share done; returns its folder.
    virtual Result<std::filesystem::path, Error>
    download(const std::string& id, const std::function<void(double)>& progress, std::stop_token stop) = 0;
};

// The models on the model hub, mirrored below `downloadBase` ("<data home>/Talvora/LanguageModels").
class HubLanguageModelStorage : public LanguageModelStorage {
public:
    // No endpoint: the environment's or the default hub; no offline mode: offline while there is no network.
    explicit HubLanguageModelStorage(std::filesystem::path downloadBase,
                                     std::optional<std::string> endpoint = {},
                                     std::optional<bool> offlineMode = {});
    std::optional<std::filesystem::path> installedFolder(const std::string& id) override;
    Result<std::filesystem::path, Error> download(const std::string& id,
                                                  const std::function<void(double)>& progress,
                                                  std::stop_token stop) override;

private:
    std::filesystem::path downloadBase_;
    std::optional<std::string> endpoint_;
    std::optional<bool> offlineMode_;
};

// Keeps the chosen language model on the machine and the on-device model told where it stands. Nothing is
// downloaded until the user asks for a model: by turning smart cleanup on, or by picking (or downloading)
// one in the settings; that request is remembered, so a download cut short goes on at the next launch.
// A chosen model already on the machine is loaded at launch. Main thread only; the storage's blocking
// work runs on a queue of its own and its results come back to the main thread.
class LanguageModelLibrary {
public:
    static constexpr const char* kSelectedModelKey = "language_model";
    static constexpr const char* kRequestedKey = "language_model_requested";

    // Where one catalogue model stands, for the settings.
    struct ModelStatus {
        enum class Kind { NotDownloaded, Downloading, Downloaded, Loading, Ready, Failed };
        Kind kind = Kind::NotDownloaded;
        double progress = 0;
        std::string message;
        bool operator==(const ModelStatus&) const = default;
    };

    LanguageModelLibrary(Scheduler& main, SettingsStore& defaults, LocalLanguageModel& model,
                         LanguageModelStorage& storage);
    // Stops a download in flight and waits for the storage queue.
    ~LanguageModelLibrary();
    LanguageModelLibrary(const LanguageModelLibrary&) = delete;
    LanguageModelLibrary& operator=(const LanguageModelLibrary&) = delete;

    // At launch: finds the downloaded models, loads the chosen one if it is here, and resumes a download
    // the user asked for earlier.
    void start(bool smartCleanupOn);
    // The cleanup mode changed; turning smart cleanup on asks for the chosen model.
    void smartCleanupChanged(bool on);
    // Picks a model (an unknown name is ignored) and asks for it, again after a failed download.
    void select(const std::string& id);
    // Asks for the chosen model again (after a failure).
    void download();

    // The chosen model (the default until one is picked, or when the stored one is unknown).
    std::string selected() const;
    ModelStatus status(const std::string& id) const;

    // Fired on the main thread after every change the settings show.
    Signal<> changed;

    // Waits until the storage queue is idle (tests).
    void drainStorage() { queue_.drain(); }

private:
    void request();
    // `atLaunch`: a download it starts goes on with one asked for at an earlier launch.
    void ensureSelected(bool atLaunch = false);
    void startDownload(const std::string& id, bool atLaunch);
    void stopDownload();

    Scheduler& main_;
    SettingsStore& defaults_;
    LocalLanguageModel& model_;
    LanguageModelStorage& storage_;
    Logger log_{"LanguageModelLibrary"};

    bool smartCleanupOn_ = false;
    std::set<std::string> installed_;
    std::map<std::string, std::string> failures_; // download failures by model
    std::optional<std::string> downloading_;
    double downloadProgress_ = 0;
    std::shared_ptr<std::stop_source> downloadStop_;
    std::uint64_t generation_ = 0; // every new choice; results of an older one are dropped
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Last, so it stops before the state above goes away.
    SerialQueue queue_;
};

} // namespace talvora
