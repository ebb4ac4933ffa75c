#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers shared by the dictionary, the term learner, correction learning and the snippet store:
// user-perceived characters, the letter/number test used for word boundaries, cleaning of terms and
// triggers, and case- and diacritic-insensitive matching that maps back to the original text.
namespace talvora::vocabulary {

// The user-perceived characters (grapheme clusters) of a UTF-8 text, in order.
std::vector<std::string_view> characters(std::string_view text);

// A character is a letter when its first scalar has the Alphabetic property, a number when its first
// scalar has a numeric type. Everything else (spaces, punctuation, symbols, emoji) is a word boundary.
bool isLetterOrNumber(std::string_view character);
// The character's first scalar is white space or a line break.
bool isWhitespace(std::string_view character);

// Trimmed of white space and line breaks at both ends, inner runs of white space joined by one space:
// "  Acme \t Cloud\n" becomes "Acme Cloud".
std::string cleaned(std::string_view text);
// The comparison key of a term or trigger: its cleaned form, case- and diacritic-folded.
std::string matchKey(std::string_view text);

// Localized comparison that ignores letter case but not accents, in the user's locale: <0, 0 or >0.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// A text prepared for literal, case- and diacritic-insensitive matching (no locale) at character
// boundaries. Each character is folded on its own, so a match always starts and ends between two
// characters of the original text.
class FoldedText {
public:
    explicit FoldedText(std::string_view text);

    size_t count() const { return characters_.size(); }
    std::string_view character(size_t index) const { return characters_[index]; }
    // Byte offset of character `index` in the original text (the text's size for index == count()).
    size_t byteOffset(size_t index) const;

    // When the text from character `index` on starts with `foldedNeedle` (already folded, not empty)
    // and the match ends between two characters: the index of the character after the match.
    std::optional<size_t> matchEnd(size_t index, std::string_view foldedNeedle) const;
    // True when the characters just before `begin` and at `end` (where they exist) are not letters or
    // numbers: the range stands as whole words.
    bool isWordBounded(size_t begin, size_t end) const;
    // The first character index at or after `from` where `foldedNeedle` matches as whole words.
    std::optional<std::pair<size_t, size_t>> findWord(std::string_view foldedNeedle, size_t from = 0) const;

private:
    std::string_view text_;
    std::vector<std::string_view> characters_;
    std::string folded_;
    // Offset in folded_ where each character's folded form begins; one more entry for the end.
    std::vector<size_t> foldedStart_;
};

} // namespace talvora::vocabulary
