#include "platform/linux/QtWindowsStepAside.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include "platform/linux/X11Headers.h"

#include <chrono>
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

// The window manager stacks a window that comes back while the desktop's dialog still has the keyboard
// right below that dialog, and hands it the keyboard when the dialog goes. Such a window steps aside once
// more and comes back without the keyboard. Taken by the user's hand (a press on our window first, or
// after the settling time), the keyboard stays with it.
TEST(QtWindowsStepAsideTest, AWindowHandedTheKeyboardAsItCameBackStepsAsideOnceMore) {
    if (!onX11Display()) GTEST_SKIP() << "needs the test desktop's X display (run through ./test.sh)";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    struct Case {
        const char* name;
        std::chrono::milliseconds settle;
        bool pressedFirst;
        bool stepsAsideAgain;
        // The application brings the window in front at the user's request (another start of the
        // program): while it is aside (it then stays as the request left it) or once it came back.
        enum class Request { None, WhileAside, AfterComingBack } request = Request::None;
    };
    // A settling time no loaded machine runs out of between the window's return and its activation.
    constexpr std::chrono::milliseconds unending = std::chrono::minutes(10);
    const Case cases[] = {
        {"handed the keyboard as it came back", unending, false, true},
        {"the user pressed a button on it first", unending, true, false},
        {"activated after the settling time", std::chrono::milliseconds(0), false, false},
        {"brought in front on request while aside", unending, false, false, Case::Request::WhileAside},
        {"brought in front on request once back", unending, false, false, Case::Request::AfterComingBack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWindow dashboard;
        dashboard.resize(200, 120);
        dashboard.show();
        ASSERT_TRUE(processEventsUntil([&] { return dashboard.isExposed(); }));
        int hidden = 0;
        QObject::connect(&dashboard, &QWindow::visibleChanged, [&](bool visible) { hidden += !visible; });

        QtWindowsStepAside aside(c.settle);
        aside.stepAside();
        if (c.request == Case::Request::WhileAside) {
            QtWindowsStepAside::broughtFrontOnRequest(&dashboard);
            dashboard.show();
        }
        aside.comeBack();
        ASSERT_EQ(hidden, 1);
        EXPECT_EQ(aside.settling(), c.request != Case::Request::WhileAside);
        if (c.request == Case::Request::AfterComingBack) {
            QtWindowsStepAside::broughtFrontOnRequest(&dashboard);
        }
        if (c.pressedFirst) {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&dashboard, &press);
        }
        ASSERT_TRUE(processEventsUntil([&] { return dashboard.isExposed(); }));
        if (c.settle.count() == 0) {
            ASSERT_TRUE(processEventsUntil([&] { return !aside.settling(); }));
        }

        // What the window manager does when the dialog above it goes.
        dashboard.requestActivate();
        if (c.stepsAsideAgain) {
            ASSERT_TRUE(processEventsUntil([&] { return hidden == 2 && dashboard.isVisible(); }));
            XSync(display, x11::kFalse);
            EXPECT_EQ(stepAsideUserTime(display, dashboard), 0L) << "back without asking for the keyboard";
            EXPECT_FALSE(aside.settling());
            // Once only: handed the keyboard again, it keeps it.
            dashboard.requestActivate();
        }
        ASSERT_TRUE(processEventsUntil([&] { return QGuiApplication::focusWindow() == &dashboard; }));
        EXPECT_EQ(hidden, c.stepsAsideAgain ? 2 : 1);
        EXPECT_TRUE(dashboard.isVisible());
    }
    XCloseDisplay(display);
}

} // namespace
} // namespace talvora
