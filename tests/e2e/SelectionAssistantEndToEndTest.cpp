// The selection assistant in the running application: text selected with the keyboard in another
// application's field brings up the round rewrite bubble beside it, without taking that application's
// focus; a click elsewhere takes it away.
#include "e2e/DictationHarness.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <fstream>

namespace talvora::testing {
namespace {

// Shown windows of the process, at most two levels below the root (the window manager's frames), each
// with its place on the screen.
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
                Window child = 0;
                if (XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable) {
                    // Its place on the screen, not in the window manager's frame.
                    XTranslateCoordinates(display, children[i], attributes.root, 0, 0, &attributes.x,
                                          &attributes.y, &child);
                    found.push_back(attributes);
                }
            }
            if (data) XFree(data);
            if (depth < 2) visit(children[i], depth + 1);
        }
        if (children) XFree(children);
    };
    visit(DefaultRootWindow(display), 1);
    return found;
}

std::optional<XWindowAttributes> shownBubble(DictationHarness& harness) {
    for (auto window : shownWindowsOf(harness.display(), harness.app().pid())) {
        if (window.width != 28 || window.height != 28) continue;
        return window;
    }
    return std::nullopt;
}

bool bubbleShown(DictationHarness& harness) { return shownBubble(harness).has_value(); }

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

// The whole road of the action panel with the user's own pointer: the bubble clicked, an instant action
// clicked in the panel, and the model's answer in place of the selection in the other application.
TEST(SelectionAssistantEndToEnd, AnInstantActionChosenInThePanelReplacesTheSelection) {
    TempDir folder;
    const auto replyFile = folder / "model-reply.txt";
    {
        std::ofstream reply(replyFile);
        reply << "Hello there, friend.";
    }
    DictationHarness::Options options;
    options.target = TargetApplication::GtkTextView;
    options.settings = {{"selection_assistant_enabled", true}};
    options.modelReplyFile = replyFile;
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    if (!harness) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    UiDriver ui(harness->display(), static_cast<int>(harness->app().pid()));
    if (!ui.available()) GTEST_SKIP() << UiDriver::whyUnavailable().value_or("no accessibility bus");
    ASSERT_TRUE(harness->activateTarget());
    Display* display = harness->display();

    for (KeySym letter : {XK_h, XK_e, XK_l, XK_l, XK_o, XK_space, XK_f, XK_r, XK_e, XK_n, XK_d})
        tap(display, letter);
    ASSERT_TRUE(waitUntil(std::chrono::seconds(5), [&] { return harness->fieldText() == "hello frend"; }));
    key(display, XK_Shift_L, true);
    tap(display, XK_Home);
    key(display, XK_Shift_L, false);
    std::optional<XWindowAttributes> bubble;
    ASSERT_TRUE(waitUntil(std::chrono::seconds(10), [&] {
        return (bubble = shownBubble(*harness)).has_value();
    })) << harness->app().tail();

    ASSERT_TRUE(ui.clickAt(bubble->x + bubble->width / 2, bubble->y + bubble->height / 2));
    UiQuery grammar;
    grammar.role = "push button";
    grammar.name = "Grammar";
    const auto row = ui.waitFor(grammar, std::chrono::seconds(10));
    harness->saveScreenshot("selection-panel-debug");
    ASSERT_TRUE(row) << "no Grammar action on screen:\n" << ui.dump();
    harness->saveScreenshot("selection-panel-in-application");
    EXPECT_FALSE(bubbleShown(*harness)) << "the bubble stays while the panel shows";

    const size_t from = harness->app().lineCount();
    ASSERT_TRUE(ui.click(*row));
    ASSERT_TRUE(harness->app().waitForLine("model answered", std::chrono::seconds(15), from))
        << harness->app().tail();
    EXPECT_TRUE(
        waitUntil(std::chrono::seconds(10), [&] { return harness->fieldText() == "Hello there, friend."; }))
        << "the field holds \"" << harness->fieldText().value_or("(unreadable)") << "\"\n"
        << harness->app().tail();
    EXPECT_TRUE(ui.waitUntilGone(grammar, std::chrono::seconds(10))) << "the panel stays after replacing";
    EXPECT_TRUE(harness->targetIsActive());
    std::optional<std::string> clipboard;
    EXPECT_TRUE(harness->clipboardRestored(clipboard))
        << "the clipboard holds " << clipboard.value_or("nothing");
}

} // namespace
} // namespace talvora::testing
