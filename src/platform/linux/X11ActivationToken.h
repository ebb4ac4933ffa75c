#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;

namespace talvora {

// A launch's activation token handed to a window of ours on the X server (ours run there on Wayland
// desktops too). The window manager matches the window's _NET_STARTUP_ID with the launch it saw begin
// (a startup notification on X11, the activation token on a Wayland desktop's X server) and brings the
// window to the front as one the user asked for; a change of the property on a window already shown
// counts as well. Then the launch is over: the "remove" message ends the desktop's launch feedback.
class X11ActivationToken {
public:
    // The startup-notification message that ends the launch `id`, in the 20-byte pieces the X server
    // carries it in (the first sent as _NET_STARTUP_INFO_BEGIN, the rest as _NET_STARTUP_INFO); the text
    // ends with a NUL, and the last piece is padded with NULs.
    static std::vector<std::array<char, 20>> removeMessage(std::string_view id);

    // Sets `window`'s _NET_STARTUP_ID to `token` and sends the end of the launch; false when the X server
    // could not be asked. The caller activates the window afterwards.
    static bool apply(_XDisplay* display, unsigned long window, const std::string& token);
    // Sends only the end of the launch, for a launch that shows no window (the application starts into
    // its status icon, or the launch toggles a dictation): without it the desktop keeps its busy cursor
    // until its own time-out. `sender` 0: the root window. False when the X server could not be asked.
    static bool end(_XDisplay* display, unsigned long sender, const std::string& token);
};

} // namespace talvora
