#pragma once

namespace talvora {

// How this application can type into other applications in a Wayland session. (An X11 session lets it
// type everywhere; there nothing asks.)
enum class TypingAccess {
    DesktopPermission, // the desktop's remote-control permission is given: every application
    VirtualKeyboard,   // a virtual keyboard through /dev/uinput: every application
    AwaitingAnswer,    // the desktop's dialog is asking the user
    NotGiven,          // the user refused the dialog, closed the session, or was not asked yet
    NotOffered,        // the desktop has no remote-control permission and /dev/uinput is closed to us
};

// What a Wayland session allows, for the permission rows of setup and settings. Main thread only.
class SessionAccess {
public:
    virtual ~SessionAccess() = default;
    virtual TypingAccess typing() const = 0;
    // Asks the desktop again, in its own dialog, for the permission to type.
    virtual void requestTyping() = 0;
};

} // namespace talvora
