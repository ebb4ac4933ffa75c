#pragma once

#include <optional>
#include <string>
#include <vector>

// Xlib stays out of our headers: only .cpp files include it (through X11Headers.h).
struct _XDisplay;

// Reads of X window properties, each bounded in size. The caller owns the display connection and makes
// sure one thread uses it at a time; X errors (a window that vanished) must be trapped by the connection
// (x11::Connection does), and every read then gives nothing.
namespace talvora::windowproperties {

using WindowId = unsigned long;

std::optional<unsigned long> cardinal(_XDisplay* display, WindowId window, const char* property);
std::optional<WindowId> window(_XDisplay* display, WindowId window, const char* property);
// The name of the first atom of an ATOM property (_NET_WM_WINDOW_TYPE, say).
std::optional<std::string> atomName(_XDisplay* display, WindowId window, const char* property);
// The window's children, bottom to top.
std::vector<WindowId> stackedChildren(_XDisplay* display, WindowId window);
// A UTF8_STRING (or STRING, read as Latin-1) property.
std::optional<std::string> utf8(_XDisplay* display, WindowId window, const char* property);
std::optional<std::vector<WindowId>> windowList(_XDisplay* display, WindowId window, const char* property);
bool has(_XDisplay* display, WindowId window, const char* property);

// The window's title: _NET_WM_NAME, else WM_NAME in whatever encoding it was set.
std::optional<std::string> title(_XDisplay* display, WindowId window);
// WM_CLASS: the instance and the class name.
struct WindowClass {
    std::optional<std::string> instance;
    std::optional<std::string> className;
};
WindowClass windowClass(_XDisplay* display, WindowId window);
// The process that owns the window (_NET_WM_PID), when it runs on this machine.
int processIdentifier(_XDisplay* display, WindowId window);

// The application window a window belongs to: the window carrying WM_STATE at, above or (under a
// window manager's frame) below it; without a window manager, the top-level window that holds it.
std::optional<WindowId> clientWindow(_XDisplay* display, WindowId window);
// The same, but only a window carrying WM_STATE (one a window manager manages) counts.
std::optional<WindowId> managedWindow(_XDisplay* display, WindowId window);

// The window that a running window manager names as its own (_NET_SUPPORTING_WM_CHECK on the root window,
// naming a window that names itself). A window manager that exited leaves the root's properties behind:
// then there is none, and neither _NET_ACTIVE_WINDOW nor any other of its properties still holds.
std::optional<WindowId> runningWindowManager(_XDisplay* display);
// Whether the two windows were created by the same client (connection).
bool sameClient(_XDisplay* display, WindowId a, WindowId b);
// The top-level application windows: the window manager's client list, else the root's mapped children.
std::vector<WindowId> topLevelWindows(_XDisplay* display);

} // namespace talvora::windowproperties
