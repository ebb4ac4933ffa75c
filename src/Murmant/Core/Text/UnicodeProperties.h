#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvora::murmant::unicode {

// General category P* (connector, dash, open, close, initial, final and other punctuation).
bool isPunctuation(char32_t c);
// Simple (one-to-one) lower-case mapping.
char32_t toLower(char32_t c);
// Space separators and the tab (not line breaks).
bool isWhitespace(char32_t c);

// The text split into characters (Unicode scalars); invalid bytes read as U+FFFD.
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view text);
std::string encode(char32_t c);

} // namespace talvora::murmant::unicode
