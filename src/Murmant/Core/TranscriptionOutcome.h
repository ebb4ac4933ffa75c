#pragma once

#include "Murmant/Core/TranscriptionResult.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <memory>
#include <optional>
#include <vector>

namespace talvora::murmant {

using TranscriptionResults = std::vector<std::shared_ptr<TranscriptionResult>>;

// What transcribing one input (or one chunk) came to: its results or its error.
using TranscriptionOutcome = Result<TranscriptionResults, Error>;

// The outcomes with every error replaced by nothing, same length and order.
inline std::vector<std::optional<TranscriptionResults>>
toOptionalArrays(const std::vector<TranscriptionOutcome>& outcomes) {
    std::vector<std::optional<TranscriptionResults>> out;
    out.reserve(outcomes.size());
    for (const TranscriptionOutcome& outcome : outcomes)
        out.push_back(outcome ? std::optional<TranscriptionResults>(outcome.value()) : std::nullopt);
    return out;
}

} // namespace talvora::murmant
