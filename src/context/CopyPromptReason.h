#pragma once

namespace talvora {

// Why a finished dictation was offered in the copy prompt instead of being pasted.
enum class CopyPromptReason {
    // Accessibility is granted, but no editable text element had keyboard focus in the frontmost
    // application.
    NoEditableField,
    // The accessibility permission was found missing (typically after an update): nothing can be
    // pasted until it is granted again.
    AccessibilityLost,
};

} // namespace talvora
