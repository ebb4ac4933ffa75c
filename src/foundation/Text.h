#pragma once

#include <string>
#include <string_view>

namespace talvora::text {

// White space and line breaks as the platform's text APIs count them: Unicode space separators, tab
// and the line-break characters (LF, VT, FF, CR, NEL, LINE and PARAGRAPH SEPARATOR).
bool isWhitespaceOrNewline(char32_t c);
bool isNewline(char32_t c);

// Decodes one UTF-8 character at `pos` and advances it; an invalid byte reads as U+FFFD, one byte long.
char32_t decodeUtf8(std::string_view s, size_t& pos);

// The text without white space and line breaks at both ends.
std::string_view trimmed(std::string_view s);

} // namespace talvora::text
