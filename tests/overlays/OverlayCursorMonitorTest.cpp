#include "overlays/OverlayCursorMonitor.h"

#include "platform/fake/FakeGlobalPointer.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvora {
namespace {

// A monitor over (100, 100, 200 × 50) and a pointer that starts far away.
struct OverlayCursorMonitorTest : ::testing::Test {
    OverlayCursorMonitorTest() {
        pointer.location = ScreenPoint{0, 0};
        monitor.setRect({100, 100, 200, 50});
        monitor.onInsideChange = [this](bool inside) { reported.push_back(inside); };
        monitor.onClickOutside = [this] { ++clicksOutside; };
    }
    FakeGlobalPointer pointer;
    OverlayCursorMonitor monitor{pointer};
    std::vector<bool> reported;
    int clicksOutside = 0;
};

TEST_F(OverlayCursorMonitorTest, ReportsEachEnterAndLeaveOnceAndOnlyWhileRunning) {
    pointer.moveTo(150, 120);
    EXPECT_TRUE(reported.empty()) << "not running yet";
    EXPECT_EQ(pointer.watchCount(), 0u) << "the desktop is not watched before start";

    monitor.start();
    EXPECT_EQ(reported, std::vector<bool>{true}) << "a pointer already inside is reported at start";
    monitor.start();
    EXPECT_EQ(pointer.watchCount(), 1u) << "starting twice watches once";

    pointer.moveTo(160, 130);
    pointer.moveTo(300, 120); // the right edge belongs to the outside
    pointer.moveTo(500, 500);
    pointer.moveTo(299, 149);
    EXPECT_EQ(reported, (std::vector<bool>{true, false, true}));

    monitor.stop();
    EXPECT_EQ(reported.size(), 3u) << "stopping reports nothing";
    EXPECT_FALSE(monitor.isInside());
    EXPECT_EQ(pointer.watchCount(), 0u);
    pointer.moveTo(0, 0);
    pointer.moveTo(150, 120);
    EXPECT_EQ(reported.size(), 3u);

    monitor.start();
    EXPECT_EQ(reported, (std::vector<bool>{true, false, true, true})) << "entered again after a restart";
}

TEST_F(OverlayCursorMonitorTest, MovingTheRectangleUnderAStillPointerReportsTheChange) {
    pointer.moveTo(350, 120);
    monitor.start();
    EXPECT_TRUE(reported.empty());
    monitor.setRect({100, 100, 300, 50}); // now reaches the pointer
    monitor.setRect({100, 100, 300, 50});
    monitor.setRect({0, 0, 10, 10});
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    monitor.stop();
    monitor.setRect({300, 100, 100, 50});
    EXPECT_EQ(reported.size(), 2u) << "a stopped monitor tests nothing";
}

TEST_F(OverlayCursorMonitorTest, OnlyClicksOutsideAreReported) {
    monitor.start();
    pointer.pressLeft();
    EXPECT_EQ(clicksOutside, 1);
    pointer.moveTo(150, 120);
    pointer.pressLeft();
    EXPECT_EQ(clicksOutside, 1) << "a click inside is not outside";
    pointer.location.reset();
    pointer.pressLeft();
    EXPECT_EQ(clicksOutside, 1) << "where the pointer cannot be told, nothing is known to be outside";
    monitor.stop();
    pointer.moveTo(0, 0);
    pointer.pressLeft();
    EXPECT_EQ(clicksOutside, 1);
}

TEST_F(OverlayCursorMonitorTest, AHandlerMayStopTheMonitor) {
    monitor.onInsideChange = [this](bool inside) {
        reported.push_back(inside);
        monitor.stop();
    };
    monitor.start();
    pointer.moveTo(150, 120);
    pointer.moveTo(0, 0);
    EXPECT_EQ(reported, std::vector<bool>{true});
    EXPECT_EQ(pointer.watchCount(), 0u);
}

TEST_F(OverlayCursorMonitorTest, DestroyingARunningMonitorStopsWatching) {
    {
        OverlayCursorMonitor other(pointer);
        other.start();
        EXPECT_EQ(pointer.watchCount(), 1u);
    }
    EXPECT_EQ(pointer.watchCount(), 0u);
}

} // namespace
} // namespace talvora
