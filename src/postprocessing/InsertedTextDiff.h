#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// A fix the user made by hand: the words of the pasted text they changed, and what they put instead.
struct LearnedCorrection {
    std::string heard;
    std::string corrected;
    bool operator==(const LearnedCorrection&) const = default;
};

// Compares a field's text right after a paste with its text later and finds a short, word-sized change.
// Pure; lengths count user-perceived characters.
class InsertedTextDiff {
public:
    static constexpr size_t kMaxChangedCharacters = 40;
    static constexpr size_t kMaxWords = 3;

    // The change between the two texts (trimmed), widened to whole words, when it is 1 to 3 words on
    // each side, at most 40 characters, and more than a change of case, spacing or punctuation.
    static std::optional<LearnedCorrection> correction(std::string_view inserted, std::string_view current);

    // The same, for a field that held more than the pasted text: the change must lie inside a copy of
    // `pasted` (trimmed) in `inserted`. Text typed before or after the pasted words, even right against
    // them, is the user's own writing and no correction of what was heard.
    static std::optional<LearnedCorrection> correctionWithin(std::string_view inserted, std::string_view pasted,
                                                             std::string_view current);

    // The characters [prefix, count - suffixFromEnd) of the text, widened to the white space around
    // them and trimmed.
    static std::string expandToWords(std::string_view text, size_t prefix, size_t suffixFromEnd);
    // Lower-cased, letters and numbers only.
    static std::string normalize(std::string_view text);
    static bool isMeaningful(std::string_view heard, std::string_view corrected);
};

} // namespace talvora
