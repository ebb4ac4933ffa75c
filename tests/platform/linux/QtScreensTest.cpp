#include "platform/linux/QtScreens.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <set>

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

} // namespace
} // namespace talvora
