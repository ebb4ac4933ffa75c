#include "postprocessing/InsertedTextDiff.h"

#include "foundation/Text.h"
#include "postprocessing/VocabularyText.h"

#include <algorithm>
#include <vector>

namespace talvora {

namespace {

std::string joined(const std::vector<std::string_view>& characters, size_t begin, size_t end) {
    std::string out;
    for (size_t i = begin; i < end; ++i) out.append(characters[i]);
    return out;
}

std::string widenToWords(const std::vector<std::string_view>& characters, size_t prefix,
                         size_t suffixFromEnd) {
    size_t n = characters.size();
    if (n == 0) return {};
    size_t start = std::min(n, prefix);
    size_t end = std::max(start, suffixFromEnd >= n ? 0 : n - suffixFromEnd);
    while (start > 0 && !vocabulary::isWhitespace(characters[start - 1])) --start;
    while (end < n && !vocabulary::isWhitespace(characters[end])) ++end;
    if (start >= end) return {};
    return std::string(text::trimmed(joined(characters, start, end)));
}

size_t wordCount(std::string_view s) {
    size_t words = 0;
    bool inWord = false;
    for (size_t pos = 0; pos < s.size();) {
        bool space = text::isWhitespaceOrNewline(text::decodeUtf8(s, pos));
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

} // namespace

std::string InsertedTextDiff::expandToWords(std::string_view text, size_t prefix, size_t suffixFromEnd) {
    return widenToWords(vocabulary::characters(text), prefix, suffixFromEnd);
}

std::string InsertedTextDiff::normalize(std::string_view text) {
    std::string lower = text::lowercased(text);
    std::string out;
    for (std::string_view character : vocabulary::characters(lower))
        if (vocabulary::isLetterOrNumber(character)) out.append(character);
    return out;
}

bool InsertedTextDiff::isMeaningful(std::string_view heard, std::string_view corrected) {
    if (text::characterCount(heard) > kMaxChangedCharacters ||
        text::characterCount(corrected) > kMaxChangedCharacters)
        return false;
    for (std::string_view side : {heard, corrected}) {
        size_t words = wordCount(side);
        if (words < 1 || words > kMaxWords) return false;
    }
    std::string a = normalize(heard);
    std::string b = normalize(corrected);
    if (a == b) return false; // only case, spacing or punctuation changed
    return !a.empty() && !b.empty();
}

namespace {

struct ChangedSpan {
    size_t prefix = 0;        // characters in common at the start
    size_t suffixFromEnd = 0; // characters in common at the end, never reaching into the prefix
};

ChangedSpan changedSpan(const std::vector<std::string_view>& ca, const std::vector<std::string_view>& cb) {
    size_t shorter = std::min(ca.size(), cb.size());
    size_t p = 0;
    while (p < shorter && ca[p] == cb[p]) ++p;
    size_t s = 0;
    while (s < shorter - p && ca[ca.size() - 1 - s] == cb[cb.size() - 1 - s]) ++s;
    return {p, s};
}

std::optional<LearnedCorrection> correctionOf(const std::vector<std::string_view>& ca,
                                              const std::vector<std::string_view>& cb, ChangedSpan span) {
    size_t p = span.prefix;
    size_t s = span.suffixFromEnd;
    std::string heard = widenToWords(ca, p, s);
    std::string corrected = widenToWords(cb, p, s);
    if (heard.empty() || corrected.empty()) return std::nullopt;
    if (!InsertedTextDiff::isMeaningful(heard, corrected)) return std::nullopt;
    size_t changedA = ca.size() - s - p;
    size_t changedB = cb.size() - s - p;
    if (changedA > InsertedTextDiff::kMaxChangedCharacters || changedB > InsertedTextDiff::kMaxChangedCharacters)
        return std::nullopt;
    return LearnedCorrection{std::move(heard), std::move(corrected)};
}

} // namespace

std::optional<LearnedCorrection> InsertedTextDiff::correction(std::string_view inserted,
                                                              std::string_view current) {
    // Canonically composed, so that the same text typed two ways compares equal character by character.
    std::string a = text::precomposed(text::trimmed(inserted));
    std::string b = text::precomposed(text::trimmed(current));
    if (a.empty() || b.empty() || a == b) return std::nullopt;

    auto ca = vocabulary::characters(a);
    auto cb = vocabulary::characters(b);
    return correctionOf(ca, cb, changedSpan(ca, cb));
}

std::optional<LearnedCorrection> InsertedTextDiff::correctionWithin(std::string_view inserted,
                                                                    std::string_view pasted,
                                                                    std::string_view current) {
    std::string a = text::precomposed(inserted);
    std::string b = text::precomposed(current);
    std::string words = text::precomposed(text::trimmed(pasted));
    if (words.empty() || text::trimmed(a).empty() || text::trimmed(b).empty() || a == b) return std::nullopt;

    auto ca = vocabulary::characters(a);
    auto cb = vocabulary::characters(b);
    ChangedSpan span = changedSpan(ca, cb);
    size_t changeBegin = span.prefix;
    size_t changeEnd = ca.size() - span.suffixFromEnd;

    // Character index of each byte offset where a character starts, to place the copies of the
    // pasted words.
    auto characterAt = [&ca, &a](size_t byteOffset) -> std::optional<size_t> {
        for (size_t i = 0; i < ca.size(); ++i) {
            size_t at = static_cast<size_t>(ca[i].data() - a.data());
            if (at == byteOffset) return i;
            if (at > byteOffset) break;
        }
        if (byteOffset == a.size()) return ca.size();
        return std::nullopt;
    };
    for (size_t found = a.find(words); found != std::string::npos; found = a.find(words, found + 1)) {
        auto begin = characterAt(found);
        auto end = characterAt(found + words.size());
        if (!begin || !end) continue; // not on character boundaries
        bool inside = changeBegin == changeEnd
                          ? *begin < changeBegin && changeBegin < *end // an insertion between pasted words
                          : *begin <= changeBegin && changeEnd <= *end;
        if (inside) return correctionOf(ca, cb, span);
    }
    return std::nullopt;
}

} // namespace talvora
