#include "platform/linux/QtKeyboardReturn.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>

#include "platform/linux/X11Headers.h"

#include <optional>

namespace talvora {
namespace {

using testing::onX11Display;
using testing::processEventsUntil;

// What the tests' window system says of the keyboard, and what the keyboard return asked of it.
struct KeyboardReturnDesk {
    std::optional<bool> elsewhere; // another application's (true), ours (false), none named
    int activations = 0;
    QtKeyboardReturn keyboardReturn{[this] { return elsewhere; }, [this] { ++activations; }};
};

// Our window had the keyboard and Qt still calls the application active (as it does after our tray menu
// or a window of ours closed), but the window system gives the keyboard to another application: a
// delivery goes there as it is, and nothing is activated. Where our window has it, the user's application
// is activated, and the keyboard counts as returned once the window system names another one.
TEST(QtKeyboardReturnTest, OnlyAWindowOfOursThatHasTheKeyboardNowHandsItOver) {
    if (!onX11Display()) GTEST_SKIP() << "needs the test desktop's X display (run through ./test.sh)";
    KeyboardReturnDesk desk;
    QWindow dashboard;
    dashboard.resize(200, 120);
    dashboard.show();
    dashboard.requestActivate();
    ASSERT_TRUE(processEventsUntil([&] { return QGuiApplication::focusWindow() == &dashboard; }));
    ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);

    struct Case {
        const char* name;
        std::optional<bool> elsewhere;
        bool ours;
    };
    const Case cases[] = {
        {"another application's window has the keyboard", true, false},
        {"our window has the keyboard", false, true},
        // Qt's focus window is still ours: what Qt keeps after our window closed while a Wayland window
        // got the keyboard.
        {"the X server names no window: none of ours has it", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk.elsewhere = c.elsewhere;
        EXPECT_EQ(desk.keyboardReturn.ownWindowHasKeyboard(), c.ours);
    }

    desk.elsewhere = true;
    std::optional<bool> returned;
    desk.keyboardReturn.returnKeyboard([&](bool gone) { returned = gone; });
    EXPECT_EQ(returned, true) << "answered at once";
    EXPECT_EQ(desk.activations, 0) << "nothing is activated while another application has the keyboard";

    desk.elsewhere = false;
    returned.reset();
    desk.keyboardReturn.returnKeyboard([&](bool gone) { returned = gone; });
    EXPECT_EQ(desk.activations, 1);
    EXPECT_FALSE(returned) << "not before the window system names another application";
    desk.elsewhere = true;
    ASSERT_TRUE(processEventsUntil([&] { return returned.has_value(); }));
    EXPECT_EQ(returned, true);

    // Named by the X server as nobody's while Qt still calls our window focused: the keyboard is not ours
    // to give, so nothing is activated and nothing waits.
    desk.elsewhere = std::nullopt;
    returned.reset();
    desk.keyboardReturn.returnKeyboard([&](bool gone) { returned = gone; });
    EXPECT_EQ(returned, true) << "answered at once";
    EXPECT_EQ(desk.activations, 1);

    // Our window gone, the state Qt keeps may still say active: the window system's answer counts.
    dashboard.hide();
    ASSERT_TRUE(processEventsUntil([&] { return !QGuiApplication::focusWindow(); }));
    desk.elsewhere = std::nullopt;
    EXPECT_FALSE(desk.keyboardReturn.ownWindowHasKeyboard());
    returned.reset();
    desk.keyboardReturn.returnKeyboard([&](bool gone) { returned = gone; });
    EXPECT_EQ(returned, true);
    EXPECT_EQ(desk.activations, 1);
}

// The window manager names another active window (the user clicked into another application): the
// change is reported, so that the application the keyboard goes back to follows the user.
TEST(QtKeyboardReturnTest, TheWindowManagersChangeOfTheActiveWindowIsReported) {
    if (!onX11Display()) GTEST_SKIP() << "needs the test desktop's X display (run through ./test.sh)";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    KeyboardReturnDesk desk;
    int changes = 0;
    desk.keyboardReturn.onActiveWindowChanged = [&] { ++changes; };

    const ::Window root = DefaultRootWindow(display);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", x11::kFalse);
    // Another property of the root window first, which changes nothing; the window manager's write next,
    // the same value again as when a window is activated anew.
    const Atom other = XInternAtom(display, "_TALVORA_TEST_OTHER_PROPERTY", x11::kFalse);
    unsigned long none = 0;
    XChangeProperty(display, root, other, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&none), 1);
    unsigned long window = 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, active, 0, 1, x11::kFalse, XA_WINDOW, &type, &format, &count,
                           &after, &data) == x11::kSuccess &&
        data && count == 1)
        window = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&window), 1);
    XSync(display, x11::kFalse);
    EXPECT_TRUE(processEventsUntil([&] { return changes > 0; })) << "no change reported";
    EXPECT_EQ(changes, 1) << "the other property's change came first and counts for nothing";
    XDeleteProperty(display, root, other);
    XCloseDisplay(display);
}

// A menu of ours holds the keyboard while it is open, though the window system never names it active.
TEST(QtKeyboardReturnTest, AnOpenPopupOfOursIsSeenWhileItShows) {
    if (!onX11Display()) GTEST_SKIP() << "needs the test desktop's X display (run through ./test.sh)";
    EXPECT_FALSE(QtKeyboardReturn::ownPopupOpen());
    QWindow tool;
    tool.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    tool.resize(80, 40);
    tool.show();
    QWindow menu;
    menu.setFlags(Qt::Popup);
    menu.resize(120, 200);
    EXPECT_FALSE(QtKeyboardReturn::ownPopupOpen()) << "a window that is not a popup, and a hidden popup";
    menu.show();
    EXPECT_TRUE(QtKeyboardReturn::ownPopupOpen());
    menu.hide();
    EXPECT_FALSE(QtKeyboardReturn::ownPopupOpen());
}

} // namespace
} // namespace talvora
