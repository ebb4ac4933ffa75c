#pragma once

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Result.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace talvora::keldrin {

// A checkpoint's generation_config.json: the ids that end generation and the sampling settings the
// model was published with. Every field is optional in the file; the ones that are absent stay empty.
struct GenerationConfig {
    std::vector<int> eosTokenIds; // "eos_token_id": one id or a list
    std::optional<int> bosTokenId;
    std::optional<int> padTokenId;
    std::optional<bool> doSample; // false: the published settings pick the likeliest token
    std::optional<double> temperature;
    std::optional<double> topP;
    std::optional<int> topK;
    std::optional<double> repetitionPenalty;

    // Fails (malformed data) on a field of the wrong type or out of range: a negative id, a
    // negative temperature, a repetition penalty that is not positive, top_p outside (0, 1], a negative
    // top_k.
    static Result<GenerationConfig, Error> fromJson(const Json& document);
    // A folder without generation_config.json gives an empty configuration.
    static Result<GenerationConfig, Error> fromFolder(const std::filesystem::path& folder);
};

} // namespace talvora::keldrin
