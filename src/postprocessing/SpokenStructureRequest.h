#pragma once

#include "postprocessing/WritingMode.h"

#include <optional>
#include <string>

namespace talvora {

// A spoken request for the shape of the result ("give me three bullet points about ...").
struct SpokenStructureRequest {
    WritingMode mode = WritingMode::Auto;
    // The number of items asked for, only for counted lists; 2 to 20.
    std::optional<int> count;
    // The transcript without the request's words; may be empty.
    std::string strippedTranscript;

    bool operator==(const SpokenStructureRequest&) const = default;
};

} // namespace talvora
