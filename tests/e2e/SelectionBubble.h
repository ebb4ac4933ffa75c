#pragma once

// The selection assistant's rewrite bubble as the test display shows it: a 28-pixel window of the
// application.

#include "e2e/DictationHarness.h"

#include "platform/linux/X11Headers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace talvora::testing {

// Shown windows of the process, at most two levels below the root (the window manager's frames), each
// with its place on the screen.
inline std::vector<XWindowAttributes> shownWindowsOf(Display* display, long pid) {
    std::vector<XWindowAttributes> found;
    const std::function<void(Window, int)> visit = [&](Window window, int depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
        for (unsigned int i = 0; i < count; ++i) {
            if (windowProcessOf(display, children[i]) == pid) {
                XWindowAttributes attributes;
                Window child = 0;
                if (XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable) {
                    // Its place on the screen, not in the window manager's frame.
                    XTranslateCoordinates(display, children[i], attributes.root, 0, 0, &attributes.x,
                                          &attributes.y, &child);
                    found.push_back(attributes);
                }
            }
            if (depth < 2) visit(children[i], depth + 1);
        }
        if (children) XFree(children);
    };
    visit(DefaultRootWindow(display), 1);
    return found;
}

inline std::optional<XWindowAttributes> shownBubble(DictationHarness& harness) {
    for (auto window : shownWindowsOf(harness.display(), harness.app().pid())) {
        if (window.width != 28 || window.height != 28) continue;
        return window;
    }
    return std::nullopt;
}

inline bool bubbleShown(DictationHarness& harness) { return shownBubble(harness).has_value(); }

// Types `letters` into the target's field, selects the line with Shift+Home and waits for the bubble.
inline ::testing::AssertionResult
selectTypedTextForTheBubble(DictationHarness& harness, const std::vector<KeySym>& letters,
                            const std::string& typed, std::optional<XWindowAttributes>* shown = nullptr) {
    Display* display = harness.display();
    for (KeySym letter : letters) xtestTap(display, letter);
    if (!waitUntil(std::chrono::seconds(5), [&] { return harness.fieldText() == typed; }))
        return ::testing::AssertionFailure()
               << "the field holds \"" << harness.fieldText().value_or("") << "\"";
    std::optional<XWindowAttributes> bubble;
    // On a busy machine the accessibility bus may leave the selection unread (the application then logs that
    // the bus did not answer in time): with no bubble, the user selects the line once more.
    for (int selection = 0; selection < 2 && !bubble; ++selection) {
        if (selection > 0) {
            std::printf("no bubble after the selection: the line is selected again\n");
            xtestTap(display, XK_End);
        }
        xtestKey(display, XK_Shift_L, true);
        xtestTap(display, XK_Home);
        xtestKey(display, XK_Shift_L, false);
        waitUntil(std::chrono::seconds(10), [&] { return (bubble = shownBubble(harness)).has_value(); });
    }
    if (!bubble) return ::testing::AssertionFailure() << "no bubble on screen\n" << harness.app().tail();
    if (shown) *shown = bubble;
    return ::testing::AssertionSuccess();
}

} // namespace talvora::testing
