#pragma once

// The dictation pill's finish button, worked as a user does on any desktop whose X server holds our
// windows: the pointer goes over the pill, which widens to show its controls beside the capsule, and a
// click on the button at its right end finishes the dictation. The desktop's own pointer moves and clicks
// (through the compositor where it has one), so what reaches the pill is what a mouse would send.

#include "e2e/DictationHarness.h"

#include "platform/linux/X11Headers.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora::testing {

// A window of a process on an X server, where it is on the screen.
struct ProcessWindowOnScreen {
    int x = 0, y = 0, width = 0, height = 0;
};

// The viewable windows of the process below `window`, wherever the window manager put them (it may wrap a
// client's window in a frame of its own).
inline void processWindowsOnScreen(Display* x, Window window, long pid, int depth,
                                   std::vector<ProcessWindowOnScreen>& out) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (depth > 4 || !XQueryTree(x, window, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (windowProcessOf(x, children[i]) == pid) {
            ProcessWindowOnScreen found{0, 0, attributes.width, attributes.height};
            Window ignored = 0;
            XTranslateCoordinates(x, children[i], DefaultRootWindow(x), 0, 0, &found.x, &found.y, &ignored);
            out.push_back(found);
        } else {
            processWindowsOnScreen(x, children[i], pid, depth + 1, out);
        }
    }
    if (children) XFree(children);
}

// The pill of the process `pid`: its small window on the screen (nothing when none shows).
inline std::optional<ProcessWindowOnScreen> pillOnScreen(Display* x, long pid) {
    std::vector<ProcessWindowOnScreen> windows;
    processWindowsOnScreen(x, DefaultRootWindow(x), pid, 0, windows);
    std::optional<ProcessWindowOnScreen> pill;
    for (const auto& window : windows)
        if (window.height <= 120 && window.width <= 400) pill = window;
    return pill;
}

// The pill's buttons beside its capsule: cancel at the left end, finish at the right end.
enum class PillButton { Cancel, Finish };

// Points at the recording pill until it has widened to its controls, then clicks one of its buttons.
// `pointTo` and `click` work the desktop's pointer at a point of the screen. Empty when clicked; else
// what went wrong.
inline std::string clickPillButton(Display* x, long pid, const std::function<bool(int, int)>& pointTo,
                                   const std::function<bool(int, int)>& click, PillButton button) {
    std::optional<ProcessWindowOnScreen> pill;
    if (!waitUntil(std::chrono::seconds(5), [&] { return (pill = pillOnScreen(x, pid)).has_value(); }))
        return "no pill on screen";
    const ProcessWindowOnScreen narrow = *pill;
    // The capsule's row is the bottom 28 pixels (a live transcript would show above it).
    if (!pointTo(narrow.x + narrow.width / 2, narrow.y + narrow.height - 14))
        return "the pointer did not move";
    // Widened, and done widening (it grows over a third of a second).
    int lastWidth = 0;
    if (!waitUntil(
            std::chrono::seconds(5),
            [&] {
                pill = pillOnScreen(x, pid);
                const int before = std::exchange(lastWidth, pill ? pill->width : 0);
                return lastWidth >= narrow.width + 40 && lastWidth == before;
            },
            std::chrono::milliseconds(100)))
        return "the pill did not widen under the pointer (" + std::to_string(narrow.width) + "x" +
               std::to_string(narrow.height) + ", then " + std::to_string(lastWidth) + " wide)";
    // The buttons sit at the ends of the row, 22 pixels wide, their centres 21 from the edges.
    const int buttonX = button == PillButton::Finish ? pill->x + pill->width - 21 : pill->x + 21;
    if (!click(buttonX, pill->y + pill->height - 14)) return "the click was not sent";
    return {};
}

inline std::string clickPillFinishButton(Display* x, long pid, const std::function<bool(int, int)>& pointTo,
                                         const std::function<bool(int, int)>& click) {
    return clickPillButton(x, pid, pointTo, click, PillButton::Finish);
}

} // namespace talvora::testing
