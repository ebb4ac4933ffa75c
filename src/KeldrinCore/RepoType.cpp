#include "KeldrinCore/RepoType.h"

namespace talvora::keldrin {

const char* rawValue(RepoType type) {
    switch (type) {
    case RepoType::models: return "models";
    case RepoType::datasets: return "datasets";
    case RepoType::spaces: return "spaces";
    }
    return "models";
}

std::optional<RepoType> repoTypeFromRawValue(std::string_view rawValue) {
    if (rawValue == "models") return RepoType::models;
    if (rawValue == "datasets") return RepoType::datasets;
    if (rawValue == "spaces") return RepoType::spaces;
    return std::nullopt;
}

} // namespace talvora::keldrin
