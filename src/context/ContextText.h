#pragma once

#include "platform/Accessibility.h"

#include <optional>
#include <string>
#include <string_view>

// The text rules of the application-context readers, as pure functions. Texts are UTF-8; positions the
// accessibility interface reports are UTF-16 code units of the element's value; lengths that cap texts
// count user-perceived characters (grapheme clusters).
namespace talvora::contexttext {

// An attribute string made readable: trimmed of white space and line breaks, every line feed replaced by
// one space (a carriage return stays); nothing when the result is empty.
std::optional<std::string> normalized(std::string_view s);

// At most the last `limit` characters before the caret of `value`, or nothing: the caret is the range's
// location, clamped to the value; a caret inside a character moves back to that character's start; a
// caret at the start, or text before it that is only white space, gives nothing. The text is returned
// untrimmed.
std::optional<std::string> textBeforeCaret(std::string_view value, AccessibilityTextRange selection,
                                           size_t limit);

// Where `text` (trimmed) ends at the caret of `value`, allowing one white-space character between it and
// the caret: the range that selects it together with that character. Nothing when the selection is not a
// bare caret, the caret lies outside the value, the text is blank, or the text before the caret differs
// (canonically equivalent text counts as equal; letter case counts).
std::optional<AccessibilityTextRange>
rangeBeforeCaret(std::string_view value, AccessibilityTextRange selection, std::string_view text);

// A text of at most `limit` characters unchanged; a longer one cut to its first `head` characters, the
// separator "\n[…]\n" and its last `tail` characters.
std::string bounded(std::string text, size_t limit, size_t head, size_t tail);

// Runs of three or more line feeds replaced by two.
std::string collapsingBlankLines(std::string_view text);

// The length of a text in UTF-16 code units.
size_t utf16Length(std::string_view text);

} // namespace talvora::contexttext
