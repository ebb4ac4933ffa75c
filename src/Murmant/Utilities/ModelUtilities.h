#pragma once

#include "platform/ml/MLModel.h"

#include <optional>
#include <string>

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
};

} // namespace talvora::murmant
