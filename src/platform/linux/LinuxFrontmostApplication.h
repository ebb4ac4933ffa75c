#pragma once

#include "platform/FrontmostApplication.h"
#include "platform/Screens.h"
#include "platform/linux/DesktopEntryIndex.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct _XDisplay;

namespace talvora {

namespace x11 {
class Connection;
}

// What the window system says about the active window, before the application is identified.
struct ActiveWindowFacts {
    unsigned long windowId = 0;
    int processIdentifier = 0;
    std::optional<std::string> gtkApplicationId; // _GTK_APPLICATION_ID
    std::optional<std::string> kdeDesktopFile;   // _KDE_NET_WM_DESKTOP_FILE
    std::optional<std::string> classInstance;    // WM_CLASS, first part
    std::optional<std::string> className;        // WM_CLASS, second part
    std::optional<std::string> title;
};

// The application in front on an X11 desktop: the running window manager's active window
// (_NET_ACTIVE_WINDOW), or the window with the input focus when no running window manager says (never the
// window manager's own window); its process (_NET_WM_PID) and the
// application's identifier and name (see identify()). Opens its own display connection on first use;
// safe from any thread (calls are serialised). Without an X display there is no frontmost application.
class LinuxFrontmostApplication : public FrontmostApplicationReader {
public:
    explicit LinuxFrontmostApplication(
        std::shared_ptr<DesktopEntryIndex> desktopEntries = std::make_shared<DesktopEntryIndex>(),
        std::string displayName = {});
    ~LinuxFrontmostApplication() override;

    std::optional<FrontmostApplication> frontmostApplication() override;
    std::optional<ActiveWindowFacts> activeWindow();
    // Where the window in front lies, its frame included, in the X server's pixels (the root window's
    // coordinates); nothing when no application window is in front or it is not on screen.
    std::optional<ScreenRect> activeWindowFrame();
    // Whether keys typed now reach no window: the X server's input focus is none or the running window
    // manager's own window (which it focuses when no application has the keyboard), or the running window
    // manager names no active window (the user clicked the empty desktop). Meaningful on an X11 session only:
    // on Wayland the X server names none while the compositor's own clients have the keyboard.
    bool keyboardGoesNowhere();
    // Whether another client holds the keyboard (an open menu grabs it): keys typed now go to that client
    // alone. Asked without taking the keyboard from anyone. Our own connections are other clients too.
    bool keyboardGrabbedElsewhere();
    // The same for the pointer: some menus (a browser's context menu) grab only the pointer, and keys
    // typed meanwhile go to the menu. A mouse button held down also grabs it, until it comes up.
    bool pointerGrabbedElsewhere();
    // Whether the client holding the keyboard is the program whose window has the input focus, showing a
    // popover of its own (a rename field over its window, as GTK 4 programs grab the keyboard for their
    // popovers): keys typed now go to that popover. Its classic menus (popup, drop-down, combo box) are
    // menus like any other. Asked only once keyboardGrabbedElsewhere() said so.
    bool keyboardGrabbedByFocusedProgramsPopover();
    // Asks the window manager to activate the topmost window of this process, as a click on it would
    // (a pager's request, which focus-stealing rules let through). False when the window manager lists
    // no window of the process (a Wayland client, say) or there is no X display.
    bool activateWindowOf(int processIdentifier);

    // The application identifier, in order of trust: the toolkit's application id (_GTK_APPLICATION_ID,
    // _KDE_NET_WM_DESKTOP_FILE); the desktop file the desktop launched the process from
    // (GIO_LAUNCHED_DESKTOP_FILE in /proc/<pid>/environ, when it names this process); the desktop file
    // declaring the window class (StartupWMClass); the desktop file named like the window class; else the
    // window class itself. The name is the desktop file's (in the user's language), else the window
    // class, else the process's command name.
    static FrontmostApplication identify(const ActiveWindowFacts& facts, DesktopEntryIndex& desktopEntries,
                                         const std::filesystem::path& procRoot = "/proc");

private:
    // The connection, opened (again) when needed; null without a display. Under the lock.
    _XDisplay* openDisplay();
    // An input-only window that is never mapped: a grab asked for on it cannot succeed (lock held).
    unsigned long grabProbe(_XDisplay* display);

    std::shared_ptr<DesktopEntryIndex> desktopEntries_;
    std::string displayName_;
    std::mutex mutex_;
    std::unique_ptr<x11::Connection> connection_;
    // An unmapped window of the connection, for asking whether another client holds the keyboard.
    unsigned long grabProbe_ = 0;
    std::string openError_;
};

} // namespace talvora
