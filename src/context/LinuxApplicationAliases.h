#pragma once

#include "postprocessing/AppWritingContext.h"

#include <optional>
#include <string_view>
#include <vector>

// Application identifiers of Linux desktops that the application tables (written with other platforms'
// bundle identifiers and names) would never recognise: terminals, code editors, mail clients and word
// processors, by desktop-file id or window class; call applications and web browsers by desktop-file id,
// window class or program name. Matching is exact on the lower-case identifier, except for the
// "jetbrains-" family of IDEs, matched by prefix.
namespace talvora::linuxapplicationaliases {

// A terminal emulator: it always receives paste, even though its text area is not an editable element.
bool isTerminal(std::string_view applicationId);

// A terminal of the xterm family (xterm, uxterm, rxvt, urxvt): it pastes the primary selection on
// Shift+Insert and has no key that pastes the clipboard.
bool pastesPrimarySelection(std::string_view applicationId);

// An editor where Control+V is no paste (Emacs scrolls, gvim's insert mode inserts a literal ^V) and
// Shift+Insert pastes: Emacs the clipboard, gvim the primary selection.
bool pastesOnShiftInsert(std::string_view applicationId);

// The writing context an identifier stands for, when it is one of the table's.
std::optional<AppWritingContext> writingContext(std::string_view applicationId);

// The writing context of the destination: the application's own rules first; when they find nothing
// (neutral), the Linux identifier table.
AppWritingContext classify(std::optional<std::string_view> appName,
                           std::optional<std::string_view> bundleIdentifier,
                           std::optional<std::string_view> windowTitle);

// The bundle identifier the meeting tables know a call application or web browser by, for one of its
// Linux identifiers (desktop-file id, window class, or the program name a sound stream reports):
// "zoom" and "us.zoom.Zoom" give "us.zoom.xos", "firefox-esr" gives "org.mozilla.firefox".
std::optional<std::string_view> meetingBundleIdentifier(std::string_view applicationId);

// The other way round: the Linux identifiers (lower case) of a bundle identifier of those tables.
std::vector<std::string_view> linuxIdentifiersOf(std::string_view bundleIdentifier);

} // namespace talvora::linuxapplicationaliases
