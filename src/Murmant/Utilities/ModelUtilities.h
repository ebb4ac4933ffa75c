#pragma once

#include "Murmant/Core/ModelSupportConfig.h"
#include "Murmant/Core/ModelVariant.h"

#include "platform/ml/MLModel.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora::murmant {

// Dimension lookups in a model's description. Each gives nothing without a model, for a feature the model
// does not have or whose shape it does not constrain, for a position beyond the shape, and for a
// dimension that is not positive (a malformed description must not size our arrays).
struct ModelUtilities {
    static std::optional<int> getModelInputDimension(const MLModel* model, const std::string& name,
                                                     int position);
    static std::optional<int> getModelOutputDimension(const MLModel* model, const std::string& name,
                                                      int position);
    // Whether the model has an output of that name.
    static bool hasModelOutput(const MLModel* model, const std::string& name);

    // The variant from the decoder's vocabulary size and the encoder's width (51864 English-only, 51865
    // multilingual, 51866 large-v3; unknown sizes give base after an error line).
    static ModelVariant detectVariant(int logitsDim, int encoderDim);
    // The variant folder names of a repository listing, grouped by model size and sorted by name.
    static std::vector<std::string> formatModelFiles(const std::vector<std::string>& modelFiles);
    // The models supported on the device, from the configuration or the built-in table.
    static ModelSupport modelSupport(const std::string& deviceIdentifier,
                                     const std::optional<ModelSupportConfig>& config = std::nullopt);
};

} // namespace talvora::murmant
