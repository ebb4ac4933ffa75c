#pragma once

#include <string>
#include <string_view>

namespace talvora::text {

// White space and line breaks as the platform's text APIs count them: Unicode space separators, tab
// and the line-break characters (LF, VT, FF, CR, NEL, LINE and PARAGRAPH SEPARATOR).
bool isWhitespaceOrNewline(char32_t c);
bool isNewline(char32_t c);
// White space within a line: tab and the Unicode space separators.
bool isHorizontalSpace(char32_t c);

// Decodes one UTF-8 character at `pos` and advances it; an invalid byte reads as U+FFFD, one byte long.
char32_t decodeUtf8(std::string_view s, size_t& pos);
// Appends the UTF-8 form of one character.
void appendUtf8(std::string& out, char32_t c);
std::string encodeUtf8(std::u32string_view s);

// The text without white space and line breaks at both ends.
std::string_view trimmed(std::string_view s);

} // namespace talvora::text

namespace talvora::text {

// Case- and diacritic-insensitive form of a text, for comparing terms, triggers and spoken forms:
// canonical decomposition, combining marks removed, full case folding, recomposed.
std::string folded(std::string_view s);
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);
// The number of user-perceived characters (grapheme clusters).
size_t characterCount(std::string_view s);
// Canonically composed (NFC) form, so equal texts compare equal byte for byte.
std::string precomposed(std::string_view s);

} // namespace talvora::text
