#pragma once

#include "KeldrinCore/ModelDownloader.h"
#include "KeldrinCore/ModelLoader.h"
#include "KeldrinCore/ModelState.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace talvora::keldrin {

// Carries a loader's models through download, prewarming, loading and unloading, and reports each change
// of state. Operations block and run on the caller's thread; the direct operations are not coordinated
// with each other, while concurrent ensureModelsLoaded() calls share one download-and-load.
class ModelManager {
public:
    using StateCallback = std::function<void(ModelState oldState, ModelState newState)>;

    ModelManager(std::shared_ptr<ModelLoader> loader, std::shared_ptr<const ModelDownloader> downloader);
    virtual ~ModelManager() = default;

    ModelState modelState() const;
    // Called synchronously, outside the manager's lock, for every real change of state.
    void setModelStateCallback(StateCallback callback);
    std::optional<std::filesystem::path> modelPath() const;
    // The loader's folder, if it has one.
    std::optional<std::filesystem::path> modelFolder() const;
    // downloaded, loading or loaded.
    bool isAvailable() const;
    bool isLoaded() const;

    virtual Result<void, Error> ensureModelsLoaded();
    virtual Result<void, Error> downloadModels(const ProgressHandler& progressCallback = nullptr);
    virtual Result<void, Error> prewarmModels();
    virtual Result<void, Error> loadModels();
    virtual void unloadModels();

    // Callers currently waiting for a shared load that another caller started.
    int waitingCallers() const { return waiting_.load(); }

protected:
    void setModelState(ModelState state);
    // The unqualified name of the object's class, the prefix of every log line.
    std::string loggerName() const;

private:
    Result<std::filesystem::path, Error> currentModelPath() const;

    std::shared_ptr<ModelLoader> loader_;
    std::shared_ptr<const ModelDownloader> downloader_;

    mutable std::mutex mutex_;
    ModelState modelState_ = ModelState::unloaded;
    StateCallback modelStateCallback_;
    std::optional<std::filesystem::path> modelPath_;
    mutable std::string loggerName_;

    std::mutex coordinatorMutex_;
    std::optional<std::shared_future<Result<void, Error>>> inflightLoad_;
    std::atomic<int> waiting_{0};
};

} // namespace talvora::keldrin
