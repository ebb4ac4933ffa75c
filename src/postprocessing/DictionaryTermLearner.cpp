#include "postprocessing/DictionaryTermLearner.h"

#include "foundation/Regex.h"
#include "foundation/Text.h"
#include "postprocessing/VocabularyText.h"

#include <unicode/uchar.h>

#include <optional>

namespace talvora {

namespace {

bool isLetterScalar(UChar32 c) {
    // Letters and marks, as the platform's letter set counts them.
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}
bool isUppercaseScalar(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_LU_MASK | U_GC_LT_MASK)) != 0; }
bool isLowercaseScalar(UChar32 c) { return u_charType(c) == U_LOWERCASE_LETTER; }
bool isDigitScalar(UChar32 c) { return u_charType(c) == U_DECIMAL_DIGIT_NUMBER; }

std::string_view withoutTrailingWhitespace(std::string_view s) {
    size_t end = 0;
    for (size_t pos = 0; pos < s.size();) {
        if (!text::isWhitespaceOrNewline(text::decodeUtf8(s, pos))) end = pos;
    }
    return s.substr(0, end);
}

// The token without the punctuation that ends it: a full stop or apostrophe after a word belongs to the
// sentence, not to the term ("Kubernetes." at a sentence's end is the term "Kubernetes"). Plus signs are
// symbols, not punctuation, so "g++" keeps them.
std::string_view withoutTrailingPunctuation(std::string_view token) {
    size_t end = 0;
    for (size_t pos = 0; pos < token.size();) {
        if (!u_ispunct(static_cast<UChar32>(text::decodeUtf8(token, pos)))) end = pos;
    }
    return token.substr(0, end);
}

const std::optional<Regex>& tokenRegex() {
    static const std::optional<Regex> regex = []() -> std::optional<Regex> {
        auto made = Regex::make(DictionaryTermLearner::kTokenPattern);
        if (!made) return std::nullopt;
        return std::move(made).value();
    }();
    return regex;
}

bool isCandidate(std::string_view token, std::string_view textBefore) {
    if (DictionaryTermLearner::commonWords().count(text::folded(token)) > 0) return false;
    if (text::lowercased(token).starts_with("http")) return false;

    size_t letters = 0, upper = 0, lower = 0;
    bool hasDigit = false;
    bool innerCapital = false;
    size_t firstCharacterBytes = vocabulary::characters(token).front().size();
    for (size_t pos = 0; pos < token.size();) {
        size_t start = pos;
        auto c = static_cast<UChar32>(text::decodeUtf8(token, pos));
        if (isDigitScalar(c)) hasDigit = true;
        if (!isLetterScalar(c)) continue;
        ++letters;
        if (isUppercaseScalar(c)) {
            ++upper;
            if (start >= firstCharacterBytes) innerCapital = true;
        } else if (isLowercaseScalar(c)) {
            ++lower;
        }
    }
    if (letters == 0) return false;
    bool hasJoiner = token.find_first_of("-_+") != std::string_view::npos;
    bool isAcronym = upper >= 2 && lower == 0;
    bool distinctive = hasDigit || hasJoiner || isAcronym || innerCapital;

    // The character before the token, white space skipped: a capital right after a sentence end is
    // only the sentence's first word.
    std::string_view trimmedBefore = withoutTrailingWhitespace(textBefore);
    if (!trimmedBefore.empty() && upper > 0) {
        auto chars = vocabulary::characters(trimmedBefore);
        std::string_view preceding = chars.back();
        bool endsSentence = preceding == "." || preceding == "!" || preceding == "?";
        return distinctive || !endsSentence;
    }
    return distinctive;
}

} // namespace

const std::set<std::string, std::less<>>& DictionaryTermLearner::commonWords() {
    static const std::set<std::string, std::less<>> words = {
        "a",     "an",    "and",  "are",    "as",   "at",    "be",   "but",  "by",    "can",  "do",
        "for",   "from",  "had",  "has",    "have", "he",    "her",  "here", "his",   "how",  "i",
        "if",    "in",    "is",   "it",     "its",  "just",  "me",   "my",   "no",    "not",  "of",
        "on",    "or",    "our",  "please", "she",  "so",    "that", "the",  "their", "them", "then",
        "there", "they",  "this", "to",     "up",   "us",    "was",  "we",   "were",  "what", "when",
        "where", "which", "who",  "will",   "with", "would", "yes",  "you",  "your"};
    return words;
}

std::vector<std::string> DictionaryTermLearner::candidates(std::string_view text) {
    std::vector<std::string> out;
    const auto& regex = tokenRegex();
    if (!regex) return out;
    for (const auto& match : regex->allMatches(text)) {
        std::string_view token = withoutTrailingPunctuation(match.text(text));
        // What is left must still be a token: a single letter never is.
        if (text::characterCount(token) < 2) continue;
        if (isCandidate(token, text.substr(0, match.range.begin))) out.emplace_back(token);
    }
    return out;
}

} // namespace talvora
