#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// Resolves spoken self-corrections ("meet at the cafe no wait at the library" becomes "meet at the
// library"): the words the speaker abandoned go together with the cue, what was said after it stays.
// A cue corrects only when what follows restates what came before it, within one clause: the abandoned
// phrase restarted, or the last word replaced by one of its kind ("at 5 no wait 6", "Tuesday, I mean
// Wednesday"). In ordinary speech ("there was no wait at all", "I mean it", "it's not that bad, I mean
// it's fine") every word stays, and so it does where the cue's words are grammar: "no" as a determiner
// ("practically no wait"), "make", "scratch" or "wait" as verbs ("the kitten will scratch that"), reported
// or quoted speech. Works on words only; punctuation and capitals are left to later steps.
// Pure functions.
class SelfCorrectionResolver {
public:
    SelfCorrectionResolver() = delete;

    // What became of a transcript.
    struct Resolution {
        // The resolved transcript, its words separated by single spaces; empty when the speaker
        // cancelled or when nothing was left after the abandoned words were dropped.
        std::string text;
        // A cue that says no and a cancellation ended the dictation ("... no wait never mind"): the
        // speaker withdrew the whole dictation, so nothing should be inserted. Reported speech ("he said
        // no sorry forget it") and a cue split by a sentence end withdraw nothing. An empty `text` without
        // this flag means only that the corrections left no words, and the caller may keep its own text.
        bool cancelled = false;

        bool operator==(const Resolution&) const = default;
    };

    // The correction cues, tried in this order at each word.
    static constexpr std::array<std::string_view, 13> triggers{
        "no no",        "no wait", "no sorry", "no actually",  "wait no",   "sorry no", "sorry i meant",
        "sorry i mean", "i meant", "i mean",   "scratch that", "make that", "or rather"};
    // Said right after a cue as the last words, these withdraw the whole dictation.
    static constexpr std::array<std::string_view, 6> cancellations{
        "cancel that", "never mind", "nevermind", "forget it", "forget that", "delete that"};

    // The resolved transcript; "" when the speaker cancelled or when nothing is left. Callers that
    // must tell a cancellation from an empty result use resolution().
    static std::string resolve(std::string_view transcript);
    // The resolved transcript and whether the speaker cancelled the dictation.
    static Resolution resolution(std::string_view transcript);

    // A word as compared with the cues: lower-cased, only letters, numbers and the ASCII apostrophe
    // kept ("Wait," is "wait").
    static std::string normalize(std::string_view word);
};

} // namespace talvora
