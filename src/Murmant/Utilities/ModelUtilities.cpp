#include "Murmant/Utilities/ModelUtilities.h"

#include <climits>
#include <vector>

namespace talvora::murmant {

namespace {

std::optional<int> dimension(const std::vector<MLFeatureDescription>& features, const std::string& name,
                             int position) {
    for (const auto& feature : features) {
        if (feature.name != name) continue;
        if (position < 0 || static_cast<size_t>(position) >= feature.shape.size()) return std::nullopt;
        std::int64_t value = feature.shape[static_cast<size_t>(position)];
        if (value <= 0 || value > INT_MAX) return std::nullopt;
        return static_cast<int>(value);
    }
    return std::nullopt;
}

} // namespace

std::optional<int> ModelUtilities::getModelInputDimension(const MLModel* model, const std::string& name,
                                                          int position) {
    if (!model) return std::nullopt;
    return dimension(model->modelDescription().inputs, name, position);
}

std::optional<int> ModelUtilities::getModelOutputDimension(const MLModel* model, const std::string& name,
                                                           int position) {
    if (!model) return std::nullopt;
    return dimension(model->modelDescription().outputs, name, position);
}

bool ModelUtilities::hasModelOutput(const MLModel* model, const std::string& name) {
    if (!model) return false;
    for (const auto& feature : model->modelDescription().outputs) {
        if (feature.name == name) return true;
    }
    return false;
}

} // namespace talvora::murmant
