// The selection assistant in the running application: text selected with the keyboard in another
// application's field brings up the round rewrite bubble beside it, without taking that application's
// focus; a click elsewhere takes it away.
#include "e2e/DictationHarness.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>

namespace talvora::testing {
namespace {

// Shown windows of the process, at most two levels below the root (the window manager's frames).
std::vector<XWindowAttributes> shownWindowsOf(Display* display, long pid) {
    std::vector<XWindowAttributes> found;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const std::function<void(Window, int)> visit = [&](Window window, int depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
        for (unsigned int i = 0; i < count; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                   &items, &after, &data) == Success &&
                data && format == 32 && items == 1 &&
                static_cast<long>(*reinterpret_cast<unsigned long*>(data)) == pid) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable)
                    found.push_back(attributes);
            }
            if (data) XFree(data);
            if (depth < 2) visit(children[i], depth + 1);
        }
        if (children) XFree(children);
    };
    visit(DefaultRootWindow(display), 1);
    return found;
}

bool bubbleShown(DictationHarness& harness) {
    for (const auto& window : shownWindowsOf(harness.display(), harness.app().pid()))
        if (window.width == 28 && window.height == 28) return true;
    return false;
}

void key(Display* display, KeySym keysym, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, CurrentTime);
    XSync(display, False);
}

void tap(Display* display, KeySym keysym) {
    key(display, keysym, true);
    key(display, keysym, false);
}

TEST(SelectionAssistantEndToEnd, SelectingTextInAnotherApplicationShowsTheBubbleBesideIt) {
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot);
    if (!harness) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    ASSERT_TRUE(harness->activateTarget());
    Display* display = harness->display();

    for (KeySym letter : {XK_h, XK_e, XK_l, XK_l, XK_o, XK_space, XK_t, XK_h, XK_e, XK_r, XK_e})
        tap(display, letter);
    ASSERT_TRUE(waitUntil(std::chrono::seconds(5), [&] { return harness->fieldText() == "hello there"; }));
    EXPECT_FALSE(bubbleShown(*harness)) << "typing selects nothing";

    // Shift + Home selects the line; the Home key's release, with Shift held, ends the selection.
    const size_t from = harness->app().lineCount();
    key(display, XK_Shift_L, true);
    tap(display, XK_Home);
    key(display, XK_Shift_L, false);
    ASSERT_TRUE(harness->app().waitForLine("→ show bubble", std::chrono::seconds(10), from))
        << harness->app().tail();
    EXPECT_TRUE(waitUntil(std::chrono::seconds(5), [&] { return bubbleShown(*harness); }))
        << "no bubble on screen";
    EXPECT_TRUE(harness->targetIsActive()) << "the bubble took the focus";

    // A click elsewhere on the desktop takes it away.
    XTestFakeMotionEvent(display, 0, 5, 5, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(waitUntil(std::chrono::seconds(5), [&] { return !bubbleShown(*harness); }));
}

} // namespace
} // namespace talvora::testing
