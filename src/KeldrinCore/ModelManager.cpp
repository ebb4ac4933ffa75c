#include "KeldrinCore/ModelManager.h"

#include "KeldrinCore/KeldrinCoreError.h"
#include "KeldrinCore/Logging.h"

#include <cxxabi.h>
#include <typeinfo>

namespace talvora::keldrin {

namespace fs = std::filesystem;

namespace {

std::string describe(const Error& error) {
    return error.domain + "(" + std::to_string(error.code) + "): " + error.message;
}

} // namespace

ModelManager::ModelManager(std::shared_ptr<ModelLoader> loader,
                           std::shared_ptr<const ModelDownloader> downloader)
    : loader_(std::move(loader)), downloader_(std::move(downloader)) {}

ModelState ModelManager::modelState() const {
    std::lock_guard guard(mutex_);
    return modelState_;
}

void ModelManager::setModelStateCallback(StateCallback callback) {
    std::lock_guard guard(mutex_);
    modelStateCallback_ = std::move(callback);
}

void ModelManager::setModelState(ModelState state) {
    ModelState old;
    StateCallback callback;
    {
        std::lock_guard guard(mutex_);
        old = modelState_;
        modelState_ = state;
        callback = modelStateCallback_;
    }
    if (old != state && callback) callback(old, state);
}

std::optional<fs::path> ModelManager::modelPath() const {
    std::lock_guard guard(mutex_);
    return modelPath_;
}

std::optional<fs::path> ModelManager::modelFolder() const {
    auto folder = loader_->modelFolder();
    if (!folder) return std::nullopt;
    return fs::path(*folder);
}

bool ModelManager::isAvailable() const {
    ModelState state = modelState();
    return state == ModelState::downloaded || state == ModelState::loading || state == ModelState::loaded;
}

bool ModelManager::isLoaded() const { return modelState() == ModelState::loaded; }

std::string ModelManager::loggerName() const {
    std::lock_guard guard(mutex_);
    if (loggerName_.empty()) {
        const char* mangled = typeid(*this).name();
        int status = 0;
        char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        std::string name = status == 0 && demangled ? demangled : mangled;
        std::free(demangled);
        // Unqualified: drop namespaces (template arguments are not expected here).
        size_t colon = name.rfind("::");
        loggerName_ = colon == std::string::npos ? name : name.substr(colon + 2);
    }
    return loggerName_;
}

Result<fs::path, Error> ModelManager::currentModelPath() const {
    if (auto path = modelPath()) return *path;
    if (auto folder = modelFolder()) return *folder;
    return fail(KeldrinCoreError::invalidConfiguration(
        "No model path available. Call downloadModels() first, or provide modelFolder."));
}

Result<void, Error> ModelManager::downloadModels(const ProgressHandler& progressCallback) {
    std::string prefix("[");
    prefix += loggerName();
    ModelState state = modelState();
    if (state != ModelState::unloaded) {
        Logging::debug(prefix + "] Models already downloaded (state: " + description(state) +
                       "), skipping download");
        return {};
    }
    if (auto folder = loader_->modelFolder()) {
        Logging::debug(prefix + "] modelFolder is set, skipping download");
        {
            std::lock_guard guard(mutex_);
            modelPath_ = fs::path(*folder);
        }
        setModelState(ModelState::downloaded);
        return {};
    }
    Logging::info(prefix + "] Starting download process...");
    setModelState(ModelState::downloading);
    auto resolved = loader_->resolveModels(*downloader_, progressCallback);
    if (!resolved) {
        setModelState(ModelState::unloaded);
        Logging::error(prefix + "] Failed to download models: " + describe(resolved.error()));
        return fail(resolved.error());
    }
    {
        std::lock_guard guard(mutex_);
        modelPath_ = fs::path(*resolved);
    }
    setModelState(ModelState::downloaded);
    Logging::info(prefix + "] Models downloaded to " + *resolved);
    return {};
}

Result<void, Error> ModelManager::prewarmModels() {
    std::string prefix("[");
    prefix += loggerName();
    if (modelState() == ModelState::unloaded) {
        if (auto downloaded = downloadModels(); !downloaded) return downloaded;
    }
    auto path = currentModelPath();
    if (!path) return fail(path.error());
    ModelState state = modelState();
    if (state == ModelState::prewarmed) {
        Logging::debug(prefix + "] Models already prewarmed, skipping");
        return {};
    }
    if (state != ModelState::downloaded) {
        return fail(KeldrinCoreError::invalidConfiguration("Cannot prewarm in state: " + description(state)));
    }
    setModelState(ModelState::prewarming);
    auto loaded = loader_->load(path->string(), true);
    if (!loaded) {
        setModelState(ModelState::unloaded);
        Logging::error(prefix + "] Failed to prewarm models: " + describe(loaded.error()));
        return loaded;
    }
    setModelState(ModelState::prewarmed);
    Logging::info(prefix + "] Models prewarmed successfully");
    return {};
}

Result<void, Error> ModelManager::loadModels() {
    std::string prefix("[");
    prefix += loggerName();
    if (modelState() == ModelState::unloaded) {
        if (auto downloaded = downloadModels(); !downloaded) return downloaded;
    }
    auto path = currentModelPath();
    if (!path) return fail(path.error());
    ModelState state = modelState();
    if (state == ModelState::loaded) {
        Logging::debug(prefix + "] Models already loaded, skipping");
        return {};
    }
    if (state != ModelState::downloaded && state != ModelState::prewarmed) {
        return fail(KeldrinCoreError::invalidConfiguration("Cannot load in state: " + description(state)));
    }
    setModelState(ModelState::loading);
    auto loaded = loader_->load(path->string(), false);
    if (!loaded) {
        setModelState(ModelState::unloaded);
        Logging::error(prefix + "] Failed to load models: " + describe(loaded.error()));
        return loaded;
    }
    setModelState(ModelState::loaded);
    Logging::info(prefix + "] Models loaded successfully");
    return {};
}

void ModelManager::unloadModels() {
    ModelState state = modelState();
    if (state != ModelState::prewarmed && state != ModelState::loaded) return;
    setModelState(ModelState::unloading);
    loader_->unload();
    setModelState(ModelState::unloaded);
}

Result<void, Error> ModelManager::ensureModelsLoaded() {
    if (modelState() == ModelState::loaded) return {};

    std::shared_future<Result<void, Error>> joined;
    std::promise<Result<void, Error>> promise;
    {
        std::lock_guard guard(coordinatorMutex_);
        if (inflightLoad_) {
            joined = *inflightLoad_;
        } else {
            inflightLoad_ = promise.get_future().share();
        }
    }
    if (joined.valid()) {
        ++waiting_;
        Result<void, Error> outcome = joined.get();
        --waiting_;
        return outcome;
    }

    // The first caller runs the shared load; later callers wait for its outcome.
    Result<void, Error> outcome = [this]() -> Result<void, Error> {
        if (modelState() == ModelState::loaded) return {};
        if (auto downloaded = downloadModels(); !downloaded) return downloaded;
        return loadModels();
    }();
    {
        std::lock_guard guard(coordinatorMutex_);
        inflightLoad_.reset();
    }
    promise.set_value(outcome);
    return outcome;
}

} // namespace talvora::keldrin
