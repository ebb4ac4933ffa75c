#include "platform/linux/QtWindowsStepAside.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QWindow>

#include "platform/linux/X11Headers.h"

#include <optional>

namespace talvora {
namespace {

using testing::onX11Display;
using testing::processEventsUntil;

// The window's _NET_WM_USER_TIME as the X server holds it: a window manager gives a window that appears
// with 0 there no keyboard.
std::optional<long> stepAsideUserTime(Display* display, const QWindow& window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> time;
    if (XGetWindowProperty(display, static_cast<::Window>(window.winId()),
                           XInternAtom(display, "_NET_WM_USER_TIME", x11::kFalse), 0, 1, x11::kFalse,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == x11::kSuccess &&
        data && format == 32 && count == 1)
        time = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return time;
}

// Our windows step aside while the desktop's dialog shows and come back afterwards without taking the
// keyboard from where the user went on typing; windows that stay on top (overlays) never step aside.
TEST(QtWindowsStepAsideTest, WindowsComeBackWithoutAskingForTheKeyboard) {
    if (!onX11Display()) GTEST_SKIP() << "needs the test desktop's X display (run through ./test.sh)";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    QWindow dashboard;
    dashboard.resize(200, 120);
    QWindow overlay;
    overlay.setFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    overlay.resize(40, 20);
    dashboard.show();
    overlay.show();
    ASSERT_TRUE(processEventsUntil([&] { return dashboard.isExposed() && overlay.isExposed(); }));

    QtWindowsStepAside aside;
    aside.stepAside();
    EXPECT_FALSE(dashboard.isVisible());
    EXPECT_TRUE(overlay.isVisible());
    aside.comeBack();
    EXPECT_TRUE(dashboard.isVisible());
    XSync(display, x11::kFalse);
    EXPECT_EQ(stepAsideUserTime(display, dashboard), 0L);
    // Shown later by the user's own hand, the window asks for the keyboard as usual.
    EXPECT_FALSE(dashboard.property("_q_showWithoutActivating").toBool());

    // One window alone (the one with the keyboard), when it is an ordinary window.
    aside.stepAside(&overlay);
    EXPECT_TRUE(overlay.isVisible());
    aside.stepAside(&dashboard);
    EXPECT_FALSE(dashboard.isVisible());
    aside.comeBack();
    EXPECT_TRUE(dashboard.isVisible());
    XCloseDisplay(display);
}

} // namespace
} // namespace talvora
