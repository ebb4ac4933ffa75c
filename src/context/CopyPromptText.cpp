#include "context/CopyPromptText.h"

namespace talvora {

std::string_view CopyPromptText::title(CopyPromptReason reason) {
    switch (reason) {
    case CopyPromptReason::AccessibilityLost: return "Accessibility bus is not running or not enabled";
    case CopyPromptReason::TypingNotAllowed: return "Typing into other apps was not allowed";
    case CopyPromptReason::NotTypedThere:
    case CopyPromptReason::NotTaken: return "Couldn't type the text there. Copy it and paste it instead";
    case CopyPromptReason::TypingUnavailable: return "Typing into other apps is not possible here";
    case CopyPromptReason::NoPasteKeyInLayout:
        return "Couldn't paste there: your keyboard layout has no \"V\" key";
    case CopyPromptReason::NoEditableField: break;
    }
    return "Select a textbox first, then dictate";
}

std::string_view CopyPromptText::permissionAction(CopyPromptReason reason) {
    switch (reason) {
    case CopyPromptReason::AccessibilityLost: return regrant;
    case CopyPromptReason::TypingNotAllowed: return allowTyping;
    case CopyPromptReason::NotTypedThere:
    case CopyPromptReason::NotTaken:
    case CopyPromptReason::TypingUnavailable:
    case CopyPromptReason::NoPasteKeyInLayout:
    case CopyPromptReason::NoEditableField: break;
    }
    return {};
}

std::string CopyPromptText::noTypingPermission() {
    return "Your desktop offers no remote-control permission.";
}

std::string CopyPromptText::latinLayoutHowTo() {
    return "Add a layout with Latin letters, such as English (US), beside it in your keyboard settings, "
           "and dictations are pasted again.";
}

std::string CopyPromptText::virtualKeyboardHowTo(std::string_view appName) {
    return "Giving your user write access to /dev/uinput (a udev rule) lets " + std::string(appName) +
           " type everywhere.";
}

std::string CopyPromptText::alwaysPasteLabel(std::string_view appName, bool added) {
    return std::string(added ? "Always pasting in " : "Always paste in ") + std::string(appName);
}

std::string CopyPromptText::alwaysPasteToolTip(std::string_view appName, bool added) {
    if (added)
        return std::string(appName) +
               " is now in Settings ▸ Shortcuts & Input ▸ Apps that always receive paste.";
    return "Skip the focus check in " + std::string(appName) +
           " and paste there from now on. Removable in Settings ▸ Shortcuts & Input.";
}

} // namespace talvora
