#include "KeldrinCore/ModelInfo.h"

#include <vector>

namespace talvora::keldrin {

namespace {

const char* computeUnitWord(MLComputeUnits units) {
    switch (units) {
    case MLComputeUnits::CpuOnly: return "cpuOnly";
    case MLComputeUnits::CpuAndGPU: return "cpuAndGPU";
    case MLComputeUnits::All: return "all";
    case MLComputeUnits::CpuAndNeuralEngine: return "cpuAndNeuralEngine";
    }
    return "unknown";
}

} // namespace

std::string ModelInfo::downloadPattern() const {
    return name + "/" + version.value_or("*") + "/" + variant.value_or("*") + "/*";
}

std::string ModelInfo::description() const {
    std::string text = name;
    if (version) text += "/" + *version;
    if (variant) text += "/" + *variant;
    return text;
}

std::string ModelInfo::debugDescription() const {
    return "ModelInfo(name: " + name + ", version: " + version.value_or("nil") +
           ", variant: " + variant.value_or("nil") + ", computeUnit: " + computeUnitWord(computeUnits) + ")";
}

std::filesystem::path ModelInfo::modelURL(const std::filesystem::path& baseURL) const {
    std::filesystem::path url = baseURL / name;
    if (version) url /= *version;
    if (variant) url /= *variant;
    return url;
}

std::optional<std::filesystem::path> ModelInfo::findBaseFolder(const std::filesystem::path& url) const {
    std::vector<std::filesystem::path> components;
    for (const auto& component : url) {
        if (!component.empty()) components.push_back(component);
    }
    while (components.size() >= 2) {
        if (components.back() == name) {
            components.pop_back();
            std::filesystem::path base;
            for (const auto& component : components) base /= component;
            return base;
        }
        components.pop_back();
    }
    return std::nullopt;
}

} // namespace talvora::keldrin
