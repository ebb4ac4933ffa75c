#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// Fits the start of a dictation to the text just before the caret: a capital after a sentence end or
// at the start of a line, a small letter in mid-sentence (the pronoun "I" and words with several
// capitals such as "NASA" keep theirs), and one space between the existing text and the dictation
// unless one is there, the dictation starts with closing punctuation or the text ends with an opening
// bracket or quote (after which the dictation follows as it was said). Pure functions; characters are
// user-perceived characters.
class ContinuationFormatter {
public:
    ContinuationFormatter() = delete;

    // The characters after which a dictation opens a new sentence (a line break does too).
    static constexpr std::string_view sentenceEnders = ".!?:;";

    // The text to insert. A dictation of nothing but white space comes back as it was. In search-field
    // style a single final period goes and the first letter is made small (words with several
    // capitals and the pronoun "I" excepted); the text before the caret is not consulted.
    static std::string format(std::string_view dictated, std::optional<std::string_view> textBeforeCaret,
                              bool searchFieldStyle);

    // The first character made small when it is a capital.
    static std::string lowercasingFirstLetter(std::string_view text);
    // The first character made a capital when it is small.
    static std::string uppercasingFirstLetter(std::string_view text);
    // Like lowercasingFirstLetter, but the pronoun "I" ("I", "I'm", "I," ...) and a first word with two
    // or more capitals ("NASA", "McDonald") stay as they are.
    static std::string lowercasingFirstLetterIfSafe(std::string_view text);
};

} // namespace talvora
