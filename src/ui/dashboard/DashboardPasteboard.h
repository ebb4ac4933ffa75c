#pragma once

#include <string>

namespace talvora {

class Pasteboard;

// Puts the text on the clipboard as plain text and nothing else; an empty text leaves the clipboard as
// it was.
void dashboardCopyToPasteboard(Pasteboard& pasteboard, const std::string& text);

} // namespace talvora
