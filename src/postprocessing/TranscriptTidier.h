#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// The last rule-based step of a dictation: normalises white space, removes filler words, collapses
// stuttered repeats of short function words, repairs stutters ("th- the"), applies the user's word
// corrections and repairs the spacing around punctuation. Pure functions; they never fail.
class TranscriptTidier {
public:
    TranscriptTidier() = delete;

    // One line of the user's word-correction list: what the speech engine writes and what to write
    // instead.
    struct CorrectionMapping {
        std::string spoken;      // trimmed, internal spacing as typed
        std::string replacement; // inserted verbatim, with its own letter case

        bool operator==(const CorrectionMapping&) const = default;

        // Parses the multi-line correction text ("heard -> written", "=>" or "→" also work; "#"
        // starts a comment). Unusable lines are skipped; the first rule for a spoken form wins.
        static std::vector<CorrectionMapping> parse(std::string_view text);
    };

    static constexpr std::array<std::string_view, 8> fillerWords{"uh", "uhh", "uhhh", "uhm",
                                                                 "um", "umm", "ummm", "erm"};
    // Words whose immediate repetition may be a stutter ("the the"); other repeats ("very very") are
    // meant and stay. A repeat of these is written once only where it can only be a stutter: where a
    // reading gives each word work of its own ("what it was was fine", "Will will come"), it stays.
    static constexpr std::array<std::string_view, 26> safelyCollapsibleWords{
        "a",  "an",  "and",  "are", "at",   "but",  "for", "he", "i",   "in",   "is",   "it",   "of",
        "or", "she", "that", "the", "they", "this", "to",  "we", "was", "were", "will", "with", "you"};

    // The tidied transcript; "" when nothing but white space and fillers was said (callers then keep
    // the text they passed in).
    static std::string tidy(std::string_view transcript, const std::vector<CorrectionMapping>& corrections);
    // The word corrections alone; the longest spoken form wins where several match.
    static std::string apply(const std::vector<CorrectionMapping>& corrections, std::string_view text);

    // The individual steps of tidy(), in the order it runs them (word corrections come between the
    // stutter repair and the punctuation repair).
    static std::string normalizeWhitespace(std::string_view text);
    static std::string removeFillers(std::string_view text);
    static std::string collapseSafeRepeatedWords(std::string_view text);
    static std::string repairStutters(std::string_view text);
    static std::string normalizePunctuationSpacing(std::string_view text);
};

} // namespace talvora
