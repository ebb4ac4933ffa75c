// The Unicode-aware text operations, through ICU.
#include "foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace talvora::text {

namespace {

icu::UnicodeString fromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

} // namespace

std::string folded(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return lowercased(s);
    icu::UnicodeString decomposed = nfd->normalize(fromUtf8(s), status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
    }
    stripped.foldCase();
    icu::UnicodeString result = nfc->normalize(stripped, status);
    return U_SUCCESS(status) ? toUtf8(result) : toUtf8(stripped);
}

std::string lowercased(std::string_view s) { return toUtf8(fromUtf8(s).toLower(icu::Locale::getRoot())); }

std::string uppercased(std::string_view s) { return toUtf8(fromUtf8(s).toUpper(icu::Locale::getRoot())); }

size_t characterCount(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return s.size();
    icu::UnicodeString u = fromUtf8(s);
    it->setText(u);
    size_t count = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    return count;
}

std::string precomposed(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString result = nfc->normalize(fromUtf8(s), status);
    return U_SUCCESS(status) ? toUtf8(result) : std::string(s);
}

} // namespace talvora::text
