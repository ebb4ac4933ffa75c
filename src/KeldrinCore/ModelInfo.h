#pragma once

#include "platform/ml/MLModel.h"

#include <filesystem>
#include <optional>
#include <string>

namespace talvora::keldrin {

// Where one model lies in a repository: <name>/<version>/<variant>, an absent level dropped.
struct ModelInfo {
    std::optional<std::string> version;
    std::optional<std::string> variant;
    std::string name;
    MLComputeUnits computeUnits = MLComputeUnits::All;

    // "<name>/<version or *>/<variant or *>/*": selects the model's files on the hub.
    std::string downloadPattern() const;
    // The present levels joined with "/".
    std::string description() const;
    std::string debugDescription() const;
    // The model's folder below a repository root.
    std::filesystem::path modelURL(const std::filesystem::path& baseURL) const;
    // The repository root above a model folder: the path up to the nearest component equal to `name`.
    std::optional<std::filesystem::path> findBaseFolder(const std::filesystem::path& url) const;
};

} // namespace talvora::keldrin
