#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <string>
#include <string_view>

namespace talvora {

// Cleaning and checking the on-device model's answers. Pure functions.
struct ModelOutput {
    // Trims the answer and takes off what the model wraps around it: an echoed data section of the
    // prompt at the start, wrapper tags around the whole answer (repeated while that changes
    // something), and item tags, which become "- " list lines. Never fails.
    static std::string normalizeCommandOutput(std::string_view answer);

    // Rejects an answer that must not be inserted: empty (emptyOutput), opening like an assistant
    // reply when the source does not open that way, written in another script than the source (unless
    // a translation was asked for), or far longer than the source (unless expansion is allowed).
    static Result<void, Error> validate(std::string_view output, std::string_view source,
                                        bool allowsExpansion, bool translationRequested);
};

} // namespace talvora
