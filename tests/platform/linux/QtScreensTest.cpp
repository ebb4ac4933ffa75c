#include "platform/linux/QtScreens.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "platform/linux/X11Headers.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace talvora {
namespace {

TEST(QtScreensTest, DisplayNumbersAreStablePositiveAndTellConnectorsApart) {
    std::set<std::int64_t> seen;
    for (const char* name : {"DP-1", "DP-2", "HDMI-A-1", "eDP-1", "VGA-0", "offscreen", ""}) {
        SCOPED_TRACE(name);
        const std::int64_t number = QtScreens::displayNumber(QString::fromUtf8(name));
        EXPECT_GT(number, 0) << "never the setting's 0 (key window) or -1 (first display)";
        EXPECT_EQ(number, QtScreens::displayNumber(QString::fromUtf8(name)));
        seen.insert(number);
    }
    EXPECT_EQ(seen.size(), 7u);
}

// Qt keeps a display's corner where the window system has it and divides only its size by the device
// pixel ratio: a point in the window system's pixels belongs to the display whose scaled-up area holds it.
TEST(QtScreensTest, APointInTheWindowSystemsPixelsFindsItsDisplayAtAnyScale) {
    using D = QtScreens::MappedDisplay;
    struct Case {
        const char* name;
        std::vector<D> displays;
        double x, y;
        std::optional<std::size_t> expected;
    };
    const std::vector<D> sideBySide{{{0, 0, 1024, 768}, 1}, {{1024, 0, 1024, 768}, 1}};
    const std::vector<D> doubled{{{0, 0, 512, 384}, 2}, {{1024, 0, 512, 384}, 2}};
    const std::vector<D> oneAndAHalf{{{0, 0, 1280, 720}, 1.5}, {{1920, 0, 1280, 720}, 1.5}};
    const std::vector<D> mixed{{{0, 0, 1280, 800}, 1}, {{1280, 0, 960, 540}, 2}};
    const Case cases[] = {
        {"left half", sideBySide, 500, 300, 0},
        {"right half", sideBySide, 1500, 300, 1},
        {"the seam belongs to the right", sideBySide, 1024, 0, 1},
        {"beyond every display", sideBySide, 2100, 300, std::nullopt},
        {"above every display", sideBySide, 500, -5, std::nullopt},
        // A logical reading would find no display at 1300 (the left one ends at 512, the right at 1536).
        {"at 200 %, right", doubled, 1300, 700, 1},
        {"at 200 %, the left one's far part", doubled, 900, 700, 0},
        {"at 150 %, right", oneAndAHalf, 3000, 1000, 1},
        {"at 150 %, left", oneAndAHalf, 1900, 1000, 0},
        {"a 200 % display beside a 100 % one", mixed, 3000, 1000, 1},
        {"below the shorter display", mixed, 1200, 900, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QtScreens::displayAtDevicePoint(c.displays, c.x, c.y), c.expected);
    }
}

// Nothing of ours has the keyboard: the display of the window in front holds it, else the pointer's where
// the pointer is known, else none (the overlays then take the first display).
TEST(QtScreensTest, WithoutAWindowOfOursTheFrontWindowOrThePointerNamesTheDisplay) {
    if (QGuiApplication::focusWindow()) GTEST_SKIP() << "a window of the test has the keyboard";
    const auto holding = [](const QtScreens& screens) {
        int count = 0;
        for (const auto& s : screens.screens()) count += s.holdsKeyWindow ? 1 : 0;
        return count;
    };
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    const QRect g = primary->geometry();
    const double ratio = primary->devicePixelRatio();
    std::optional<ScreenRect> front =
        ScreenRect{static_cast<double>(g.x()), static_cast<double>(g.y()), g.width() * ratio / 2, 100};
    QtScreens following({.frontWindowFrame = [&front] { return front; }, .pointerKnown = false});
    EXPECT_EQ(holding(following), 1);
    front = ScreenRect{-10000, -10000, 10, 10}; // on no display
    EXPECT_EQ(holding(following), 0);
    front.reset();
    EXPECT_EQ(holding(following), 0);
    EXPECT_EQ(holding(QtScreens()), 0);
    if (QGuiApplication::screenAt(QCursor::pos())) {
        EXPECT_EQ(holding(QtScreens({.frontWindowFrame = {}, .pointerKnown = true})), 1);
    }
}

TEST(QtScreensTest, ListsThePrimaryDisplayFirstWithItsUsableArea) {
    const auto screens = QtScreens().screens();
    ASSERT_EQ(screens.size(), static_cast<size_t>(QGuiApplication::screens().size()));
    ASSERT_FALSE(screens.empty());
    QScreen* primary = QGuiApplication::primaryScreen();
    EXPECT_EQ(screens.front().name, primary->name().toStdString());
    EXPECT_EQ(screens.front().displayNumber, QtScreens::displayNumber(primary->name()));
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        EXPECT_GT(s.frame.width, 0);
        EXPECT_GE(s.visibleFrame.x, s.frame.x);
        EXPECT_GE(s.visibleFrame.y, s.frame.y);
        EXPECT_LE(s.visibleFrame.right(), s.frame.right());
        EXPECT_LE(s.visibleFrame.bottom(), s.frame.bottom());
    }
}

TEST(QtScreensTest, TheDisplayOfAFocusedWindowHoldsTheKeyWindow) {
    QWindow window;
    window.resize(100, 100);
    window.show();
    window.requestActivate();
    testing::processEventsUntil([&] { return QGuiApplication::focusWindow() == &window; },
                                std::chrono::seconds(2));
    if (QGuiApplication::focusWindow() != &window)
        GTEST_SKIP() << "the desktop gave the test window no focus";
    const auto screens = QtScreens().screens();
    int holding = 0;
    for (const auto& s : screens) {
        if (!s.holdsKeyWindow) continue;
        ++holding;
        EXPECT_EQ(s.name, window.screen()->name().toStdString());
    }
    EXPECT_EQ(holding, 1);
}

TEST(QtScreensTest, ManySignalsOfOneTurnAreReportedOnceOnTheNext) {
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    auto screens = std::make_unique<QtScreens>();
    int reports = 0;
    Connection watch = screens->observeChanges([&] { ++reports; });

    // What a display being resized or a panel moving looks like to the application.
    for (int i = 0; i < 2; ++i) {
        Q_EMIT primary->geometryChanged(primary->geometry());
        Q_EMIT primary->availableGeometryChanged(primary->availableGeometry());
        Q_EMIT qGuiApp->primaryScreenChanged(primary);
    }
    EXPECT_EQ(reports, 0) << "reported on a later turn of the loop, not inside the signal";
    ASSERT_TRUE(testing::processEventsUntil([&] { return reports > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 1);

    // The next change is reported again.
    Q_EMIT primary->availableGeometryChanged(primary->availableGeometry());
    ASSERT_TRUE(testing::processEventsUntil([&] { return reports > 1; }));
    EXPECT_EQ(reports, 2);

    // Gone, it neither reports nor breaks, even with a report queued.
    Q_EMIT primary->geometryChanged(primary->geometry());
    screens.reset();
    Q_EMIT primary->geometryChanged(primary->geometry());
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 2);
}

// The desktop's work area (the screen without its panels), as a desktop environment publishes it on
// the root window. The display is shared with other tests: what was there is put back at the end.
class WorkArea {
public:
    explicit WorkArea(Display* display)
        : display_(display), atom_(XInternAtom(display, "_NET_WORKAREA", x11::kFalse)) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, root(), atom_, 0, 1024, x11::kFalse, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == x11::kSuccess &&
            type == XA_CARDINAL && format == 32) {
            const auto* values = reinterpret_cast<const long*>(data);
            original_.assign(values, values + count);
            hadOriginal_ = true;
        }
        if (data) XFree(data);
    }
    ~WorkArea() {
        if (hadOriginal_)
            write(original_);
        else
            XDeleteProperty(display_, root(), atom_);
        XFlush(display_);
    }
    void set(long x, long y, long width, long height) {
        write({x, y, width, height});
        XFlush(display_);
    }

private:
    ::Window root() const { return DefaultRootWindow(display_); }
    void write(const std::vector<long>& values) {
        XChangeProperty(display_, root(), atom_, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
    }

    Display* display_;
    Atom atom_;
    std::vector<long> original_;
    bool hadOriginal_ = false;
};

TEST(QtScreensTest, AChangedWorkAreaIsReportedWithTheNewVisibleFrame) {
    if (!testing::onX11Display())
        GTEST_SKIP()
            << "needs an X display (test.sh starts Xvfb): the offscreen platform has no work area to change";
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), &XCloseDisplay);
    ASSERT_TRUE(display);
    QtScreens screens;
    const ScreenRect frame = screens.screens().front().frame;
    int reports = 0;
    Connection watch = screens.observeChanges([&] { ++reports; });
    {
        // A 28-high panel appears along the top.
        WorkArea workArea(display.get());
        workArea.set(static_cast<long>(frame.x), static_cast<long>(frame.y) + 28,
                     static_cast<long>(frame.width), static_cast<long>(frame.height) - 28);
        ASSERT_TRUE(testing::processEventsUntil([&] { return reports > 0; })) << "no report of the panel";
        const ScreenInfo primary = screens.screens().front();
        EXPECT_EQ(primary.frame, frame);
        EXPECT_EQ(primary.visibleFrame, (ScreenRect{frame.x, frame.y + 28, frame.width, frame.height - 28}));
    }
    // And goes away.
    ASSERT_TRUE(testing::processEventsUntil([&] { return reports > 1; })) << "no report of the panel leaving";
    EXPECT_NE(screens.screens().front().visibleFrame.y, frame.y + 28);
}

} // namespace
} // namespace talvora
