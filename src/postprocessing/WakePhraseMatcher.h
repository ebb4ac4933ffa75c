#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// How the dictation called the assistant: with a greeting ("Hey Talvora", also reported for the
// name heard as two words) or by the bare name.
enum class WakePhrase { HeyTalvora, Talvora };

inline std::string_view rawValue(WakePhrase phrase) {
    return phrase == WakePhrase::HeyTalvora ? "heyTalvora" : "talvora";
}

struct WakePhraseMatch {
    WakePhrase phrase = WakePhrase::HeyTalvora;
    // What follows the wake phrase, leading separators removed; may be empty.
    std::string command;

    bool operator==(const WakePhraseMatch&) const = default;
};

// Decides whether a dictation opens with the wake phrase and splits off the command after it. After a
// greeting the name and its common mis-hearings are accepted; without one the name heard as two
// words, and the bare name only when the user turned it on. Pure functions.
class WakePhraseMatcher {
public:
    WakePhraseMatcher() = delete;

    static std::optional<WakePhraseMatch> match(std::string_view transcript, bool plainWakeWordEnabled);

    // Phrases added to the speech engines' vocabulary while wake commands are on.
    static constexpr std::array<std::string_view, 5> recognitionHints{
        "Hey Talvora", "Talvora", "Hey Tal Vora", "Hey Al Vora", "Hey Tal Devora"};
};

} // namespace talvora
