#include "Murmant/Core/WhisperMLModel.h"

namespace talvora::murmant {

std::shared_ptr<MLModel> WhisperMLModel::model() const {
    std::lock_guard guard(mutex_);
    return model_;
}

void WhisperMLModel::setModel(std::shared_ptr<MLModel> model) {
    std::lock_guard guard(mutex_);
    model_ = std::move(model);
}

void WhisperMLModel::setModelLoader(ModelLoader loader) {
    std::lock_guard guard(mutex_);
    loader_ = std::move(loader);
}

Result<void, Error> WhisperMLModel::loadModel(const std::filesystem::path& location,
                                              MLComputeUnits computeUnits, bool prewarmMode) {
    ModelLoader loader;
    {
        std::lock_guard guard(mutex_);
        loader = loader_;
    }
    MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    auto loaded = loader ? loader(location, configuration) : MLModel::load(location, configuration);
    if (!loaded) return fail(loaded.error());
    setModel(prewarmMode ? nullptr : std::move(loaded).value());
    return {};
}

void WhisperMLModel::unloadModel() { setModel(nullptr); }

keldrin::ModelState WhisperMLModel::modelState() const {
    return model() ? keldrin::ModelState::loaded : keldrin::ModelState::unloaded;
}

} // namespace talvora::murmant
