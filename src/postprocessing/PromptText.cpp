#include "postprocessing/PromptText.h"

#include "foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace talvora::prompttext {

namespace {

icu::UnicodeString fromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string promptUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Character boundaries in UTF-16 units, starting with 0 and ending with the length.
std::vector<int32_t> boundaries(const icu::UnicodeString& u) {
    std::vector<int32_t> out{0};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        // Without break data, fall back to code points.
        for (int32_t i = 0; i < u.length();) {
            i += U16_LENGTH(u.char32At(i));
            out.push_back(i);
        }
        return out;
    }
    it->setText(u);
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) out.push_back(p);
    return out;
}

std::string slice(const icu::UnicodeString& u, int32_t begin, int32_t end) {
    icu::UnicodeString part;
    u.extractBetween(begin, end, part);
    return promptUtf8(part);
}

} // namespace

std::vector<std::string> characters(std::string_view text) {
    icu::UnicodeString u = fromUtf8(text);
    auto bounds = boundaries(u);
    std::vector<std::string> out;
    out.reserve(bounds.size() - 1);
    for (size_t i = 1; i < bounds.size(); ++i) out.push_back(slice(u, bounds[i - 1], bounds[i]));
    return out;
}

std::string prefix(std::string_view text, size_t count) {
    icu::UnicodeString u = fromUtf8(text);
    auto bounds = boundaries(u);
    if (bounds.size() - 1 <= count) return std::string(text);
    return slice(u, 0, bounds[count]);
}

std::string suffix(std::string_view text, size_t count) {
    icu::UnicodeString u = fromUtf8(text);
    auto bounds = boundaries(u);
    size_t total = bounds.size() - 1;
    if (total <= count) return std::string(text);
    return slice(u, bounds[total - count], u.length());
}

std::string joinFirst(const std::vector<std::string>& items, size_t count, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size() && i < count; ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

char32_t firstScalar(std::string_view character) {
    if (character.empty()) return 0;
    size_t pos = 0;
    return text::decodeUtf8(character, pos);
}

bool isLetter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }
bool isNumber(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }
bool isUppercase(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool isLowercase(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }

std::optional<std::string> languageCode(std::string_view identifier) {
    std::string id(identifier);
    icu::Locale locale(id.c_str());
    if (locale.isBogus()) return std::nullopt;
    std::string code = locale.getLanguage();
    if (code.empty() || code == "und") return std::nullopt;
    return code;
}

std::optional<std::string> englishLanguageName(std::string_view code) {
    std::string id(code);
    if (id.empty()) return std::nullopt;
    icu::Locale locale(id.c_str());
    if (locale.isBogus()) return std::nullopt;
    icu::UnicodeString name;
    locale.getDisplayLanguage(icu::Locale("en"), name);
    std::string utf8 = promptUtf8(name);
    // ICU echoes the code when it knows no name for it.
    if (utf8.empty() || text::lowercased(utf8) == text::lowercased(locale.getLanguage())) return std::nullopt;
    return utf8;
}

namespace {

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isTagNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

// Whether a closing tag named `tag` starts at content[at] (which is '<').
bool closingTagAt(std::string_view content, size_t at, std::string_view tag) {
    size_t pos = at + 1;
    while (pos < content.size() && isAsciiSpace(content[pos])) ++pos;
    if (pos >= content.size() || content[pos] != '/') return false;
    ++pos;
    while (pos < content.size() && isAsciiSpace(content[pos])) ++pos;
    if (content.size() - pos < tag.size()) return false;
    for (size_t i = 0; i < tag.size(); ++i)
        if (asciiLower(content[pos + i]) != asciiLower(tag[i])) return false;
    pos += tag.size();
    return pos == content.size() || !isTagNameChar(content[pos]);
}

} // namespace

std::string escapeTaggedBlock(std::string_view content, std::string_view tag) {
    std::string out;
    out.reserve(content.size());
    for (size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '<' && !tag.empty() && closingTagAt(content, i, tag))
            out += "&lt;";
        else
            out += content[i];
    }
    return out;
}

} // namespace talvora::prompttext
