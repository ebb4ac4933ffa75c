#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvora::keldrin {

// The kind of a model-hub repository. The raw value names the kind in the hub's HTTP paths and in the
// local mirror layout.
enum class RepoType { models, datasets, spaces };

// "models", "datasets" or "spaces".
const char* rawValue(RepoType type);
// Exactly one of the three raw values (case-sensitive); nothing for any other text.
std::optional<RepoType> repoTypeFromRawValue(std::string_view rawValue);

} // namespace talvora::keldrin
