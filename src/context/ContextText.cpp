#include "context/ContextText.h"

#include "foundation/Regex.h"
#include "foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace talvora::contexttext {

namespace {

icu::UnicodeString fromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::unique_ptr<icu::BreakIterator> characterBreaks(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return nullptr;
    it->setText(text);
    return it;
}

// The code-unit offset where the last `count` characters of the text begin.
int32_t startOfLastCharacters(const icu::UnicodeString& text, size_t count) {
    auto breaks = characterBreaks(text);
    if (!breaks) return 0;
    int32_t position = breaks->last();
    for (size_t i = 0; i < count; ++i) {
        int32_t previous = breaks->previous();
        if (previous == icu::BreakIterator::DONE) return 0;
        position = previous;
    }
    return position;
}

// The code-unit offset after the first `count` characters of the text.
int32_t endOfFirstCharacters(const icu::UnicodeString& text, size_t count) {
    auto breaks = characterBreaks(text);
    if (!breaks) return text.length();
    int32_t position = breaks->first();
    for (size_t i = 0; i < count; ++i) {
        int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) return text.length();
        position = next;
    }
    return position;
}

bool isBlank(std::string_view s) { return text::trimmed(s).empty(); }

} // namespace

std::optional<std::string> normalized(std::string_view s) {
    std::string out(text::trimmed(s));
    for (char& c : out)
        if (c == '\n') c = ' ';
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> textBeforeCaret(std::string_view value, AccessibilityTextRange selection,
                                           size_t limit) {
    const icu::UnicodeString text = fromUtf8(value);
    const int64_t length = text.length();
    int64_t caret = std::clamp<int64_t>(selection.location, 0, length);
    if (caret == 0) return std::nullopt;
    if (caret < length) {
        // Never cut a surrogate pair or a character with its combining marks.
        auto breaks = characterBreaks(text);
        const auto offset = static_cast<int32_t>(caret);
        if (breaks && !breaks->isBoundary(offset)) {
            // The last boundary before the caret (preceding() would skip one inside a surrogate pair).
            breaks->following(offset);
            caret = breaks->previous();
        }
        if (caret <= 0) return std::nullopt;
    }
    icu::UnicodeString before(text, 0, static_cast<int32_t>(caret));
    int32_t start = startOfLastCharacters(before, limit);
    std::string kept = toUtf8(icu::UnicodeString(before, start));
    if (isBlank(kept)) return std::nullopt;
    return kept;
}

std::optional<AccessibilityTextRange>
rangeBeforeCaret(std::string_view value, AccessibilityTextRange selection, std::string_view text) {
    if (selection.length != 0) return std::nullopt;
    const std::string_view wanted = text::trimmed(text);
    if (wanted.empty()) return std::nullopt;
    const icu::UnicodeString units = fromUtf8(value);
    const int64_t wantedLength = fromUtf8(wanted).length();
    const int64_t caret = selection.location;
    if (caret < 0 || caret > units.length()) return std::nullopt;
    int64_t end = caret;
    if (caret > 0) {
        char16_t before = units.charAt(static_cast<int32_t>(caret - 1));
        if (!U16_IS_SURROGATE(before) && text::isWhitespaceOrNewline(before)) end = caret - 1;
    }
    if (end < wantedLength) return std::nullopt;
    icu::UnicodeString candidate(units, static_cast<int32_t>(end - wantedLength),
                                 static_cast<int32_t>(wantedLength));
    if (text::precomposed(toUtf8(candidate)) != text::precomposed(wanted)) return std::nullopt;
    return AccessibilityTextRange{end - wantedLength, caret - end + wantedLength};
}

std::string bounded(std::string text, size_t limit, size_t head, size_t tail) {
    if (text::characterCount(text) <= limit) return text;
    const icu::UnicodeString units = fromUtf8(text);
    icu::UnicodeString first(units, 0, endOfFirstCharacters(units, head));
    icu::UnicodeString last(units, startOfLastCharacters(units, tail));
    return toUtf8(first) + "\n[…]\n" + toUtf8(last);
}

std::string collapsingBlankLines(std::string_view text) {
    static const Regex blankLines = Regex::compile("\\n{3,}");
    return blankLines.replaceAll(text, "\n\n");
}

size_t utf16Length(std::string_view text) { return static_cast<size_t>(fromUtf8(text).length()); }

} // namespace talvora::contexttext
