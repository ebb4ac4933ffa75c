#pragma once

#include "postprocessing/EmojiPolicy.h"

#include <array>
#include <string>
#include <string_view>

namespace talvora {

// Replaces spoken emoji names with emoji ("thumbs up" becomes 👍). Names that are also ordinary words
// ("fire", "heart") are replaced only when "emoji" follows them ("fire emoji"). Pure functions.
class SpokenEmojiResolver {
public:
    SpokenEmojiResolver() = delete;

    struct SpokenEmoji {
        std::string_view spoken;
        std::string_view emoji;
    };

    // Replaced with or without "emoji" after them.
    static constexpr std::array<SpokenEmoji, 13> unambiguous{{
        {"smiley face", "\U0001F642"},
        {"smiling face", "\U0001F642"},
        {"winking face", "\U0001F609"},
        {"laughing face", "\U0001F602"},
        {"crying face", "\U0001F622"},
        {"sad face", "\U0001F641"},
        {"angry face", "\U0001F620"},
        {"thinking face", "\U0001F914"},
        {"thumbs up", "\U0001F44D"},
        {"thumbs down", "\U0001F44E"},
        {"party popper", "\U0001F389"},
        {"rolling eyes", "\U0001F644"},
        {"shrug emoji", "\U0001F937"},
    }};
    // Replaced only when "emoji" follows them.
    static constexpr std::array<SpokenEmoji, 16> requiresAnnouncement{{
        {"fire", "\U0001F525"},
        {"heart", "\u2764\uFE0F"},
        {"star", "\u2B50"},
        {"rocket", "\U0001F680"},
        {"check mark", "\u2705"},
        {"checkmark", "\u2705"},
        {"cross mark", "\u274C"},
        {"clap", "\U0001F44F"},
        {"wave", "\U0001F44B"},
        {"eyes", "\U0001F440"},
        {"hundred", "\U0001F4AF"},
        {"skull", "\U0001F480"},
        {"sparkles", "\u2728"},
        {"brain", "\U0001F9E0"},
        {"pray", "\U0001F64F"},
        {"muscle", "\U0001F4AA"},
    }};

    // The transcript with spoken emoji names replaced, spaces and tabs trimmed from both ends;
    // unchanged under the never policy.
    static std::string resolve(std::string_view transcript, EmojiPolicy policy);
};

} // namespace talvora
