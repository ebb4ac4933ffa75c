#pragma once

#include "postprocessing/AppWritingContext.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// What the on-device model is told to rewrite existing text: Edit Mode (a spoken editing command on
// the selection) and stored transforms (a written directive). Pure functions.
struct TransformPrompt {
    // The fixed instructions of every Edit Mode session.
    static std::string_view editSessionInstructions();
    // The instructions of a directive session: the fixed rewrite rules, then the directive.
    static std::string transformSessionInstructions(std::string_view directive);

    // The Edit Mode prompt: destination, writing context and guidance, preferred spellings, then the
    // selected text and the spoken command, each unchanged except that it cannot close its own block.
    static std::string selectionPrompt(std::string_view selectedText, std::string_view command,
                                       const std::optional<std::string>& appName,
                                       const std::optional<std::string>& bundleIdentifier,
                                       const std::optional<std::string>& windowTitle,
                                       const std::vector<std::string>& vocabulary,
                                       WritingFormality formality);
    // The directive prompt: preferred spellings, then the text to rewrite (it cannot close its block).
    static std::string transformPrompt(std::string_view text, const std::vector<std::string>& vocabulary);
};

} // namespace talvora
