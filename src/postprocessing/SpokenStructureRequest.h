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
    // Whether the words ask for a shape as such: a lead-in ("give me three reasons", "write this as an
    // email") or a list named by its own words ("five bullet points", "three numbered steps"), either
    // only in a sentence that is itself the request ("If you give me three reasons to go, I will." asks
    // for nothing).
    // Otherwise the words may just be part of a sentence ("I have two reasons to stay", "it came as an
    // email from the shop"), which a cleanup must not take words from.
    bool asksForShape = true;

    bool operator==(const SpokenStructureRequest&) const = default;
};

} // namespace talvora
