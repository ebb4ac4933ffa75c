#include "Transcription/LiveTranscriptBuffer.h"

#include "foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace talvora {
namespace {

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    size_t start = std::string_view::npos;
    for (size_t pos = 0; pos < text.size();) {
        size_t at = pos;
        char32_t c = text::decodeUtf8(text, pos);
        if (text::isWhitespaceOrNewline(c)) {
            if (start != std::string_view::npos) out.emplace_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) out.emplace_back(text.substr(start));
    return out;
}

// Lower-cased, keeping only letters and numbers, so "Hello," and "hello" agree.
std::string normalized(const std::string& word) {
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(text::lowercased(word));
    icu::UnicodeString kept;
    for (int32_t i = 0; i < lowered.length();) {
        UChar32 c = lowered.char32At(i);
        i += U16_LENGTH(c);
        const int8_t type = u_charType(c);
        const bool number =
            type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        if (u_isalpha(c) || number) kept.append(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

std::string joined(const std::vector<std::string>& list, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (i > from) out += ' ';
        out += list[i];
    }
    return out;
}

} // namespace

std::string LiveTranscriptBuffer::fullText() const {
    if (finalized.empty()) return volatileTail;
    if (volatileTail.empty()) return finalized;
    return finalized + " " + volatileTail;
}

std::string LiveTranscriptBuffer::displayText() const {
    const std::string full = fullText();
    const size_t budget = characterBudget > 0 ? static_cast<size_t>(characterBudget) : 0;
    if (text::characterCount(full) <= budget) return full;

    // Keep the last `budget` grapheme clusters.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(full);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    int32_t cut = 0;
    if (U_SUCCESS(status)) {
        it->setText(u);
        int32_t boundary = it->last();
        for (size_t kept = 0; kept < budget && boundary != icu::BreakIterator::DONE; ++kept)
            boundary = it->previous();
        cut = boundary == icu::BreakIterator::DONE ? 0 : boundary;
    }
    icu::UnicodeString tail = u.tempSubString(cut);
    std::string kept;
    tail.toUTF8String(kept);

    const size_t space = kept.find(' ');
    if (space != std::string::npos && space + 1 < kept.size()) return kept.substr(space + 1);
    return kept;
}

void LiveTranscriptBuffer::applyRedecode(const std::string& text) {
    const std::string trimmed(text::trimmed(text));
    if (trimmed.empty()) return;
    const std::vector<std::string> shown = words(fullText());
    const std::vector<std::string> fresh = words(trimmed);
    if (shown.empty()) {
        finalized.clear();
        volatileTail = trimmed;
        return;
    }
    size_t common = 0;
    const size_t limit = std::min(shown.size(), fresh.size());
    while (common < limit && normalized(shown[common]) == normalized(fresh[common])) ++common;
    if (2 * common > shown.size()) {
        finalized = joined(fresh, 0, common);
        volatileTail = joined(fresh, common, fresh.size());
    } else {
        finalized.clear();
        volatileTail = trimmed;
    }
}

} // namespace talvora
