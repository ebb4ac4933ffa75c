#include "overlays/HoverTracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvora {
namespace {

struct HoverTrackerTest : ::testing::Test {
    HoverTrackerTest() {
        tracker.onHoverChange = [this](bool inside) { reported.push_back(inside); };
    }
    HoverTracker tracker;
    std::vector<bool> reported;
};

TEST_F(HoverTrackerTest, ReportsOnlyRealChanges) {
    for (bool inside : {false, true, true, true, false, false, true}) tracker.update(inside);
    EXPECT_EQ(reported, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(tracker.isInside());
}

TEST_F(HoverTrackerTest, NewContentReportsAPointerAlreadyInsideAgain) {
    tracker.update(true);
    tracker.restart();
    EXPECT_EQ(reported, std::vector<bool>{true}) << "restarting reports nothing by itself";
    tracker.update(true);
    EXPECT_EQ(reported, (std::vector<bool>{true, true}));
    // A pointer that was outside stays unreported until it comes in.
    tracker.update(false);
    tracker.restart();
    tracker.update(false);
    EXPECT_EQ(reported, (std::vector<bool>{true, true, false}));
}

TEST_F(HoverTrackerTest, AHandlerMayReplaceItselfWhileCalled) {
    int later = 0;
    tracker.onHoverChange = [&](bool) { tracker.onHoverChange = [&](bool) { ++later; }; };
    tracker.update(true);
    tracker.update(false);
    EXPECT_EQ(later, 1);
}

} // namespace
} // namespace talvora
