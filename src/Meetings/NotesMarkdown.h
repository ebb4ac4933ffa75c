#pragma once

#include "Meetings/NotesText.h"

#include <string>
#include <string_view>

namespace talvora {

// Converts a meeting's edited notes between their Markdown form and the styled text of the notes editor.
// One block style per line ("# ", "## ", "- " or "* ", "1. ", or body text) and three inline styles
// (**bold**, *italic*, ~~strikethrough~~) with backslash escapes. Both directions accept anything.
struct NotesMarkdown {
    static NotesText attributed(std::string_view markdown);
    static std::string markdown(const NotesText& text);

    // The marker that starts a list paragraph in the styled text: "•\t", or the number, "." and "\t".
    static NotesText marker(const std::u16string& text, NotesBlockStyle style);
};

} // namespace talvora
