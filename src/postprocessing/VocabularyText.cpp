#include "postprocessing/VocabularyText.h"

#include "foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace talvora::vocabulary {

namespace {

char32_t firstScalar(std::string_view character) {
    if (character.empty()) return 0;
    size_t pos = 0;
    return text::decodeUtf8(character, pos);
}

// Creating a break iterator loads rule data; keep one per thread.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

} // namespace

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    icu::BreakIterator* it = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext =
        it ? utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status) : nullptr;
    if (!it || U_FAILURE(status) || !utext) {
        // Without ICU data, fall back to one character per scalar.
        for (size_t pos = 0; pos < text.size();) {
            size_t start = pos;
            text::decodeUtf8(text, pos);
            out.push_back(text.substr(start, pos - start));
        }
        if (utext) utext_close(utext);
        return out;
    }
    it->setText(utext, status);
    // With a UTF-8 UText the iterator's positions are byte offsets.
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    utext_close(utext);
    return out;
}

bool isLetterOrNumber(std::string_view character) {
    char32_t c = firstScalar(character);
    if (c == 0) return false;
    auto scalar = static_cast<UChar32>(c);
    return u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhitespace(std::string_view character) {
    return !character.empty() && text::isWhitespaceOrNewline(firstScalar(character));
}

std::string cleaned(std::string_view textIn) {
    std::string out;
    bool pendingSpace = false;
    for (size_t pos = 0; pos < textIn.size();) {
        size_t start = pos;
        char32_t c = text::decodeUtf8(textIn, pos);
        if (text::isWhitespaceOrNewline(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        out.append(textIn.substr(start, pos - start));
    }
    return out;
}

std::string matchKey(std::string_view textIn) { return text::folded(cleaned(textIn)); }

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        // Secondary strength: accents count, letter case does not.
        c->setStrength(icu::Collator::SECONDARY);
        return c;
    }();
    if (!collator) {
        std::string la = text::lowercased(a), lb = text::lowercased(b);
        return la < lb ? -1 : (la == lb ? 0 : 1);
    }
    // Lower-cased first: a locale whose collation sorts every capital before every small letter (the
    // POSIX one, in a session without a language) would otherwise put "Zeta" before "apple".
    const std::string la = text::lowercased(a), lb = text::lowercased(b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result =
        collator->compareUTF8(icu::StringPiece(la.data(), static_cast<int32_t>(la.size())),
                              icu::StringPiece(lb.data(), static_cast<int32_t>(lb.size())), status);
    if (U_FAILURE(status)) return a < b ? -1 : (a == b ? 0 : 1);
    return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

FoldedText::FoldedText(std::string_view textIn) : text_(textIn), characters_(characters(textIn)) {
    foldedStart_.reserve(characters_.size() + 1);
    folded_.reserve(textIn.size());
    for (std::string_view character : characters_) {
        foldedStart_.push_back(folded_.size());
        folded_ += text::folded(character);
    }
    foldedStart_.push_back(folded_.size());
}

size_t FoldedText::byteOffset(size_t index) const {
    if (index >= characters_.size()) return text_.size();
    return static_cast<size_t>(characters_[index].data() - text_.data());
}

std::optional<size_t> FoldedText::matchEnd(size_t index, std::string_view foldedNeedle) const {
    if (foldedNeedle.empty() || index >= characters_.size()) return std::nullopt;
    size_t begin = foldedStart_[index];
    if (folded_.compare(begin, foldedNeedle.size(), foldedNeedle) != 0) return std::nullopt;
    size_t endOffset = begin + foldedNeedle.size();
    auto it = std::lower_bound(foldedStart_.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                               foldedStart_.end(), endOffset);
    if (it == foldedStart_.end() || *it != endOffset) return std::nullopt; // ends inside a character
    return static_cast<size_t>(it - foldedStart_.begin());
}

bool FoldedText::isWordBounded(size_t begin, size_t end) const {
    if (begin > 0 && isLetterOrNumber(characters_[begin - 1])) return false;
    if (end < characters_.size() && isLetterOrNumber(characters_[end])) return false;
    return true;
}

std::optional<std::pair<size_t, size_t>> FoldedText::findWord(std::string_view foldedNeedle,
                                                              size_t from) const {
    if (foldedNeedle.empty()) return std::nullopt;
    size_t index = from;
    while (index < characters_.size()) {
        // Jump to the next place the folded text contains the needle, then to the character there.
        size_t found = folded_.find(foldedNeedle, foldedStart_[index]);
        if (found == std::string::npos) return std::nullopt;
        auto it = std::lower_bound(foldedStart_.begin() + static_cast<std::ptrdiff_t>(index),
                                   foldedStart_.end() - 1, found);
        index = static_cast<size_t>(it - foldedStart_.begin());
        if (index >= characters_.size()) return std::nullopt;
        if (foldedStart_[index] != found) continue; // began inside a character: look on from the next one
        if (auto end = matchEnd(index, foldedNeedle); end && isWordBounded(index, *end))
            return std::make_pair(index, *end);
        ++index;
    }
    return std::nullopt;
}

} // namespace talvora::vocabulary
