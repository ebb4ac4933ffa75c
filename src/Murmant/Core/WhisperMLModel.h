#pragma once

#include "KeldrinCore/ModelState.h"

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/ml/MLModel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace talvora::murmant {

// A component backed by one compiled model (feature extractor, audio encoder, text decoder).
class WhisperMLModel {
public:
    using ModelLoader = std::function<Result<std::shared_ptr<MLModel>, Error>(const std::filesystem::path&,
                                                                              const MLModelConfiguration&)>;

    virtual ~WhisperMLModel() = default;

    std::shared_ptr<MLModel> model() const;
    void setModel(std::shared_ptr<MLModel> model);

    // Loads the compiled model with the compute units. A prewarm load prepares the model and drops it at
    // once (the component is left without a model); a failed load keeps the previous model.
    virtual Result<void, Error> loadModel(const std::filesystem::path& location, MLComputeUnits computeUnits,
                                          bool prewarmMode = false);
    virtual void unloadModel();
    // loaded while a model is held, unloaded otherwise.
    keldrin::ModelState modelState() const;

    // How compiled models are loaded; the default is our runtime's loader.
    void setModelLoader(ModelLoader loader);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<MLModel> model_;
    ModelLoader loader_;
};

} // namespace talvora::murmant
