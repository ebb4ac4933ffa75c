#include "Murmant/Utilities/ModelUtilities.h"

#include "Murmant/Core/Constants.h"

#include "KeldrinCore/FoundationHelpers.h"
#include "KeldrinCore/Logging.h"

#include <algorithm>
#include <climits>
#include <set>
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

ModelVariant ModelUtilities::detectVariant(int logitsDim, int encoderDim) {
    switch (logitsDim) {
    case 51864:
        switch (encoderDim) {
        case 384: return ModelVariant::tinyEn;
        case 512: return ModelVariant::baseEn;
        case 768: return ModelVariant::smallEn;
        case 1024: return ModelVariant::mediumEn;
        default: return ModelVariant::baseEn;
        }
    case 51865:
        switch (encoderDim) {
        case 384: return ModelVariant::tiny;
        case 512: return ModelVariant::base;
        case 768: return ModelVariant::small;
        case 1024: return ModelVariant::medium;
        case 1280: return ModelVariant::largev2;
        default: return ModelVariant::base;
        }
    case 51866: return ModelVariant::largev3;
    default:
        keldrin::Logging::error("Unrecognized vocabulary size: " + std::to_string(logitsDim) +
                                ", defaulting to base variant");
        return ModelVariant::base;
    }
}

std::vector<std::string> ModelUtilities::formatModelFiles(const std::vector<std::string>& modelFiles) {
    std::vector<std::string> variantTexts;
    std::vector<std::string> matchList;
    for (ModelVariant variant : allModelVariants()) {
        const std::string text = description(variant);
        variantTexts.push_back(text);
        matchList.push_back(text.find("large") == std::string::npos ? text + "/" : text);
    }
    std::vector<std::string> folders;
    for (const std::string& file : modelFiles) {
        const std::string folder = file.substr(0, file.find('/')) + "/";
        const bool matches = std::any_of(matchList.begin(), matchList.end(), [&](const std::string& entry) {
            return folder.find(entry) != std::string::npos;
        });
        if (matches) folders.push_back(folder);
    }
    std::vector<std::string> names;
    for (const std::string& folder : keldrin::orderedSet(folders))
        names.push_back(keldrin::trimmingFromEnd(folder, U'/', 1));
    auto key = [&](const std::string& name) {
        for (size_t i = 0; i < variantTexts.size(); ++i)
            if (name.find(variantTexts[i]) != std::string::npos) return i;
        return variantTexts.size();
    };
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        const size_t ka = key(a), kb = key(b);
        return ka != kb ? ka < kb : a < b;
    });
    return names;
}

ModelSupport ModelUtilities::modelSupport(const std::string& deviceIdentifier,
                                          const std::optional<ModelSupportConfig>& config) {
    return config ? config->modelSupport(deviceIdentifier)
                  : Constants::fallbackModelSupportConfig().modelSupport(deviceIdentifier);
}

} // namespace talvora::murmant
