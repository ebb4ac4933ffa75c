#pragma once

namespace talvora {

// Why a finished dictation was offered in the copy prompt instead of being pasted.
enum class CopyPromptReason {
    // Accessibility is granted, but no editable text element had keyboard focus in the frontmost
    // application (or no window had the keyboard at all).
    NoEditableField,
    // The caret may well have been in a text field of another application, but the text could not be
    // typed there: that application was no longer the one dictated into, a menu of ours held the
    // keyboard, or the keys could not be sent.
    NotTypedThere,
    // The paste keys went out, but the application did not take the text (it never asked for it): it
    // pastes with other keys, or had no field ready. It may still take it late: the prompt stays.
    NotTaken,
    // Accessibility could not be used (the desktop's accessibility interface is off, not running or
    // did not answer): nothing can be pasted until it is switched on.
    AccessibilityLost,
    // The user did not allow this application to type into other applications (the desktop's consent
    // for its keyboard was refused).
    TypingNotAllowed,
    // The desktop offers no way to type into other applications (no remote-desktop permission in its
    // portal, no virtual keyboard the user may create): nothing can be asked for, only set up.
    TypingUnavailable,
    // The keyboard layout has no key that types the paste shortcut's letter (a Cyrillic, Greek or Hebrew
    // layout alone), and the application takes no other paste key: nothing can be pasted until a layout
    // with Latin letters is added beside it.
    NoPasteKeyInLayout,
};

// The prompt names a permission the user can give again: it shows a warning, offers the button that asks
// for the permission, and stays until the user closes it or copies.
constexpr bool copyPromptAsksForPermission(CopyPromptReason reason) {
    return reason == CopyPromptReason::AccessibilityLost || reason == CopyPromptReason::TypingNotAllowed;
}

// The prompt says that nothing could be typed for a reason that lasts, or holds a text that reached no one
// and that nothing else keeps: it stays until the user closes it or copies (or the application takes it).
constexpr bool copyPromptStays(CopyPromptReason reason) {
    return copyPromptAsksForPermission(reason) || reason == CopyPromptReason::TypingUnavailable ||
           reason == CopyPromptReason::NotTaken || reason == CopyPromptReason::NoPasteKeyInLayout;
}

} // namespace talvora
