#include "postprocessing/ContinuationFormatter.h"

#include "foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace talvora {

namespace {

icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::unique_ptr<icu::BreakIterator> newCharacterBreaks() {
    thread_local const std::unique_ptr<icu::BreakIterator> kPrototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return kPrototype ? std::unique_ptr<icu::BreakIterator>(kPrototype->clone()) : nullptr;
}

// The user-perceived characters of a text, found only as far as they are looked at: from the start
// for a dictation (its first word), from the end for the text before the caret.
class Characters {
public:
    explicit Characters(std::string_view s) : text_(toUnicode(s)), breaks_(newCharacterBreaks()) {
        if (breaks_) breaks_->setText(text_);
        boundaries_.push_back(0);
    }

    const icu::UnicodeString& text() const { return text_; }
    int32_t length() const { return text_.length(); }

    // Counting from the start.
    bool exists(size_t i) {
        while (boundaries_.size() <= i + 1 && boundaries_.back() < text_.length()) {
            int32_t next =
                breaks_ ? breaks_->following(boundaries_.back()) : text_.moveIndex32(boundaries_.back(), 1);
            if (next == icu::BreakIterator::DONE || next <= boundaries_.back()) next = text_.length();
            boundaries_.push_back(next);
        }
        return i + 1 < boundaries_.size();
    }
    icu::UnicodeString at(size_t i) {
        if (!exists(i)) return {};
        return text_.tempSubStringBetween(boundaries_[i], boundaries_[i + 1]);
    }
    UChar32 firstScalar(size_t i) { return exists(i) ? text_.char32At(boundaries_[i]) : U_SENTINEL; }
    int32_t end(size_t i) { return exists(i) ? boundaries_[i + 1] : text_.length(); }

    // Counting from the end: the start of the character that ends at `end` (> 0).
    int32_t startOfCharacterBefore(int32_t end) {
        int32_t start = breaks_ ? breaks_->preceding(end) : text_.moveIndex32(end, -1);
        return start == icu::BreakIterator::DONE || start >= end ? text_.moveIndex32(end, -1) : start;
    }
    icu::UnicodeString between(int32_t start, int32_t end) const {
        return text_.tempSubStringBetween(start, end);
    }

private:
    icu::UnicodeString text_;
    std::unique_ptr<icu::BreakIterator> breaks_;
    std::vector<int32_t> boundaries_;
};

bool isSingleScalar(const icu::UnicodeString& c) { return c.countChar32() == 1; }

icu::UnicodeString upperMapped(icu::UnicodeString c) { return c.toUpper(icu::Locale::getRoot()); }
icu::UnicodeString lowerMapped(icu::UnicodeString c) { return c.toLower(icu::Locale::getRoot()); }

bool isUppercase(const icu::UnicodeString& c) {
    if (c.isEmpty()) return false;
    if (isSingleScalar(c)) return u_hasBinaryProperty(c.char32At(0), UCHAR_UPPERCASE);
    return upperMapped(c) == c && lowerMapped(c) != c;
}

bool isLowercase(const icu::UnicodeString& c) {
    if (c.isEmpty()) return false;
    if (isSingleScalar(c)) return u_hasBinaryProperty(c.char32At(0), UCHAR_LOWERCASE);
    return lowerMapped(c) == c && upperMapped(c) != c;
}

bool isWhitespace(UChar32 firstScalar) { return u_isUWhiteSpace(firstScalar); }

bool isNoSpaceBefore(const icu::UnicodeString& c) {
    static const icu::UnicodeString kClosing(u",.!?;:)]}'\"");
    return isSingleScalar(c) && kClosing.indexOf(c.char32At(0)) >= 0;
}

// The first character replaced by its mapping.
std::string withFirstCharacter(Characters& chars, const icu::UnicodeString& replacement) {
    icu::UnicodeString out(replacement);
    int32_t rest = chars.end(0);
    out.append(chars.text(), rest, chars.length() - rest);
    return toUtf8(out);
}

// Whether the character [start, end) of the text before the caret opens a bracket or a quote: what
// follows it is inserted as dictated, without a space ("call (" + "see above", "he said “" + "Hello").
bool isOpening(Characters& before, int32_t start, int32_t end) {
    const icu::UnicodeString c = before.between(start, end);
    if (!isSingleScalar(c)) return false;
    UChar32 scalar = c.char32At(0);
    int8_t type = u_charType(scalar);
    if (type == U_START_PUNCTUATION || type == U_INITIAL_PUNCTUATION) return true;
    // A typewriter quote opens when nothing or white space stands before it.
    if (scalar == u'"' || scalar == u'\'')
        return start == 0 || isWhitespace(before.text().char32At(before.startOfCharacterBefore(start)));
    return false;
}

} // namespace

std::string ContinuationFormatter::lowercasingFirstLetter(std::string_view text) {
    Characters chars(text);
    if (!chars.exists(0) || !isUppercase(chars.at(0))) return std::string(text);
    return withFirstCharacter(chars, lowerMapped(chars.at(0)));
}

std::string ContinuationFormatter::uppercasingFirstLetter(std::string_view text) {
    Characters chars(text);
    if (!chars.exists(0) || !isLowercase(chars.at(0))) return std::string(text);
    return withFirstCharacter(chars, upperMapped(chars.at(0)));
}

std::string ContinuationFormatter::lowercasingFirstLetterIfSafe(std::string_view text) {
    Characters chars(text);
    if (!chars.exists(0) || !isUppercase(chars.at(0))) return std::string(text);
    size_t wordEnd = 0;
    while (chars.exists(wordEnd) && !isWhitespace(chars.firstScalar(wordEnd))) ++wordEnd;
    // The pronoun keeps its capital, also before punctuation ("I,") and in contractions with either
    // apostrophe ("I'm", "I’m").
    if (chars.at(0) == icu::UnicodeString(u"I")) {
        size_t letters = wordEnd;
        while (letters > 1 && isSingleScalar(chars.at(letters - 1)) &&
               (U_GET_GC_MASK(chars.firstScalar(letters - 1)) & U_GC_P_MASK) != 0)
            --letters;
        if (letters == 1) return std::string(text);
        if (chars.at(1) == icu::UnicodeString(u"'") || chars.at(1) == icu::UnicodeString(u"\u2019"))
            return std::string(text);
    }
    size_t capitals = 0;
    for (size_t i = 0; i < wordEnd; ++i)
        if (isUppercase(chars.at(i))) ++capitals;
    if (capitals >= 2) return std::string(text);
    return withFirstCharacter(chars, lowerMapped(chars.at(0)));
}

std::string ContinuationFormatter::format(std::string_view dictated,
                                          std::optional<std::string_view> textBeforeCaret,
                                          bool searchFieldStyle) {
    std::string_view trimmed = text::trimmed(dictated);
    if (trimmed.empty()) return std::string(dictated);

    if (searchFieldStyle) {
        // A query does not end with a sentence's period; an ellipsis stays.
        if (trimmed.ends_with('.') && !trimmed.ends_with("..")) trimmed.remove_suffix(1);
        return lowercasingFirstLetterIfSafe(trimmed);
    }

    if (!textBeforeCaret || textBeforeCaret->empty()) return std::string(trimmed);
    Characters before(*textBeforeCaret);

    std::string result(trimmed);
    for (int32_t end = before.length(); end > 0;) {
        int32_t start = before.startOfCharacterBefore(end);
        UChar32 first = before.text().char32At(start);
        // A line break opens a new sentence as a period does: "Hi Sam,⏎" + "Thanks" keeps its capital.
        if (text::isNewline(static_cast<char32_t>(first))) {
            result = uppercasingFirstLetter(result);
            break;
        }
        if (!isWhitespace(first)) {
            if (isOpening(before, start, end)) break;
            const icu::UnicodeString last = before.between(start, end);
            bool ender = isSingleScalar(last) && last.char32At(0) < 0x80 &&
                         sentenceEnders.find(static_cast<char>(last.char32At(0))) != std::string_view::npos;
            result = ender ? uppercasingFirstLetter(result) : lowercasingFirstLetterIfSafe(result);
            break;
        }
        end = start;
    }

    int32_t lastStart = before.startOfCharacterBefore(before.length());
    Characters resultChars(result);
    if (isWhitespace(before.text().char32At(lastStart)) || isNoSpaceBefore(resultChars.at(0)) ||
        isOpening(before, lastStart, before.length()))
        return result;
    std::string spaced;
    spaced.reserve(result.size() + 1);
    spaced += ' ';
    spaced += result;
    return spaced;
}

} // namespace talvora
