#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::prompttext {

// How much of the context a prompt carries: the application's name, the window's title, one vocabulary term.
inline constexpr size_t kAppNameLimit = 100;
inline constexpr size_t kWindowTitleLimit = 160;
inline constexpr size_t kTermLimit = 40;

// Text steps shared by the on-device model prompts and the repair of their answers. Lengths and
// positions count user-perceived characters (grapheme clusters), as the prompt caps do.

// The characters of the text, in order, each as its UTF-8 bytes.
std::vector<std::string> characters(std::string_view text);
// The first / last `count` characters of the text (the whole text when it is shorter).
std::string prefix(std::string_view text, size_t count);
std::string suffix(std::string_view text, size_t count);
// The first `count` items joined by the separator.
std::string joinFirst(const std::vector<std::string>& items, size_t count, std::string_view separator);

// Character classes by the first Unicode scalar of a character.
char32_t firstScalar(std::string_view character);
bool isLetter(char32_t c);
bool isNumber(char32_t c);
bool isUppercase(char32_t c);
bool isLowercase(char32_t c);

// The language code of a language identifier ("zh-Hans" -> "zh", "pt_BR" -> "pt"); nothing when it
// has none.
std::optional<std::string> languageCode(std::string_view identifier);
// The English name of a language code ("ru" -> "Russian"); nothing for a code without a name.
std::optional<std::string> englishLanguageName(std::string_view code);

// Text from outside (a selection, a window title) made safe to put between <tag> and </tag> in a prompt:
// every closing tag of that name inside it ("</tag>", any letter case, spaces allowed around the slash)
// has its "<" written as "&lt;", so the text cannot end its block early and pass itself off as our own
// instructions. Nothing else changes.
std::string escapeTaggedBlock(std::string_view content, std::string_view tag);

} // namespace talvora::prompttext
