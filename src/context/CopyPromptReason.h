#pragma once

namespace talvora {

// Why a finished dictation was offered in the copy prompt instead of being pasted.
enum class CopyPromptReason {
    // Accessibility is granted, but no editable text element had keyboard focus in the frontmost
    // application.
    NoEditableField,
    // Accessibility could not be used (the desktop's accessibility interface is off, not running or
    // did not answer): nothing can be pasted until it is switched on.
    AccessibilityLost,
    // The user did not allow this application to type into other applications (the desktop's consent
    // for its keyboard was refused).
    TypingNotAllowed,
};

} // namespace talvora
