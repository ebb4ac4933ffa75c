#pragma once

#include "context/CopyPromptReason.h"

#include <string>
#include <string_view>

namespace talvora {

// The words of the copy prompt.
struct CopyPromptText {
    static constexpr std::string_view dismissToolTip = "Dismiss";
    // The action of the accessibility prompt: switching the desktop's accessibility interface on.
    static constexpr std::string_view regrant = "Enable";
    // The action of the typing prompt: asking the desktop again, in its own dialog, as the permission row
    // of the settings does.
    static constexpr std::string_view allowTyping = "Allow";
    static constexpr std::string_view copy = "Copy";
    static constexpr std::string_view copied = "Copied";

    static std::string_view title(CopyPromptReason reason);
    // The label of the button that asks for the missing permission (empty where none is missing).
    static std::string_view permissionAction(CopyPromptReason reason);
    // Where the desktop offers no way to type: what is missing, and how the user lets `appName` type
    // anyway (said under the prompt's title, and in the settings' permission row).
    static std::string noTypingPermission();
    static std::string virtualKeyboardHowTo(std::string_view appName);
    // Where the keyboard layout has no key for the paste shortcut: the way out (said under the title).
    static std::string latinLayoutHowTo();
    // The always-paste button before use ("Always paste in …") and after ("Always pasting in …").
    static std::string alwaysPasteLabel(std::string_view appName, bool added);
    static std::string alwaysPasteToolTip(std::string_view appName, bool added);
};

} // namespace talvora
