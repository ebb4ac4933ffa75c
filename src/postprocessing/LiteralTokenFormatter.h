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
// mentions there and in chats. A command needs a place no ordinary sentence can fill ("run slash
// deploy", "slash deploy" alone) and a word that can name one; a bare "at" needs a word shaped like a
// handle, or one of the user's names where a handle fits ("ping at dana"). Ordinary speech ("meet at
// noon", "ask at Tesco", "write slash poetry", "add at checkout") stays as it was. Pure functions.
class LiteralTokenFormatter {
public:
    LiteralTokenFormatter() = delete;

    // `knownNames` are the user's own words (the dictionary's terms): after "ping at", "cc at" or "dm at"
    // they make a mention.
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
