#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talvora::languagetext {

// Small text steps shared by everything that reads a spoken-language preference or a locale identifier.

// The text lower-cased with the full Unicode mapping (language-neutral rules).
std::string lowercased(std::string_view text);

// The text without white space and line breaks at both ends, lower-cased: the first step of every
// language-code normalisation.
std::string trimmedLowercased(std::string_view text);

// The first piece of the text split at "-", empty pieces dropped ("en-gb" -> "en", "-de" -> "de",
// "pt_br" -> "pt_br"); nothing when every piece is empty ("", "-", "--").
std::optional<std::string> firstDashPiece(std::string_view text);

// The number of user-perceived characters (grapheme clusters).
std::size_t characterCount(std::string_view text);

} // namespace talvora::languagetext
