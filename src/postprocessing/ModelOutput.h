#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "postprocessing/SmartCleanupError.h"

#include <string>
#include <string_view>

namespace talvora {

// Cleaning and checking the on-device model's answers. Pure functions.
struct ModelOutput {
    // Trims the answer and takes off what the model wraps around it: an echoed data section of the
    // prompt at the start, wrapper tags around the whole answer (repeated while that changes
    // something), and item tags, which become "- " list lines. Never fails.
    static std::string normalizeCommandOutput(std::string_view answer);

    // How much longer than its source an answer may be.
    enum class Length {
        // A cleaned-up transcript: at most twice its source, or 200 characters more (60 in scripts
        // that pack more into a character), whichever is larger.
        Cleanup,
        // A rewrite, an answer to a request or a chat reply, which may grow: at most eight times its
        // source, or 1500 characters more, whichever is larger.
        Expansion,
    };

    // The checks every answer of the model passes before it is pasted, replaces text or is offered
    // for that: valid text (well-formed UTF-8 without control characters, and no replacement
    // characters, C1 controls or bidirectional overrides and isolates that the source and the
    // reference do not have), no runaway repetition of a phrase beyond what they repeat, and the length
    // bound against the source. invalidOutput with the reason, naming the feature that asked. The
    // reference is text the answer may draw on without being bound by its length (the screen a wake
    // command saw).
    static Result<void, Error> check(std::string_view output, std::string_view source, Length length,
                                     SmartCleanupError::Feature feature = SmartCleanupError::Feature::Cleanup,
                                     std::string_view reference = {});

    // Rejects an answer that must not be inserted: empty (emptyOutput), not valid text, opening like an
    // assistant reply when the source does not open that way, written in another script than the
    // source (unless a translation was asked for), repeating itself, or far longer than the source
    // (the cleanup bound, or the expansion bound when expansion is allowed). The error names the
    // feature that asked.
    static Result<void, Error>
    validate(std::string_view output, std::string_view source, bool allowsExpansion,
             bool translationRequested,
             SmartCleanupError::Feature feature = SmartCleanupError::Feature::Cleanup);

    // The number of characters of the longest stretch made of one phrase (of any length, a paragraph
    // too) repeated back to back at least four times; 0 when there is none.
    static size_t longestRepetition(std::string_view text);
};

} // namespace talvora
