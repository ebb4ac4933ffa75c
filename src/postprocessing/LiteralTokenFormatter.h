#pragma once

#include "postprocessing/AppWritingContext.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

class Regex;

// Turns spoken slash commands ("run slash deploy") and at-mentions ("ping at sign dana") into the
// literal tokens ("/deploy", "@dana"): slash commands only for code and terminal applications,
// mentions there and in chats. A command needs a command's place and a word that can name one; a bare
// "at" needs a word that reads as a name. Ordinary speech ("meet at noon", "km slash hour", "press slash
// again", "add at checkout") stays as it was. Pure functions.
class LiteralTokenFormatter {
public:
    LiteralTokenFormatter() = delete;

    // `knownNames` are the user's own words (the dictionary's terms): after a bare "at" they make a
    // mention even when written in lower case.
    static std::string format(std::string_view text, AppWritingContext context,
                              const std::vector<std::string>& knownNames = {});

    static std::string applySlashCommands(std::string_view text);
    static std::string applyMentions(std::string_view text, const std::vector<std::string>& knownNames = {});

    // What a transform learns about one match: the token as transcribed, the last word before the
    // match (lower-cased, letters and numbers only; empty when there is none) and whether the match
    // opens a sentence.
    using Transform = std::function<std::optional<std::string>(
        std::string_view token, std::string_view previousWord, bool sentenceStart)>;
    // Replaces every match of the pattern (group 1 is the token) with what the transform makes of it.
    static std::string rewrite(std::string_view text, const Regex& pattern, const Transform& transform);
};

} // namespace talvora
