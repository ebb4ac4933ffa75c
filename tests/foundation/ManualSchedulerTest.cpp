#include "foundation/ManualScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace talvora {
namespace {

TEST(ManualSchedulerTest, RunsDelayedWorkInDueOrderAtItsOwnTime) {
    ManualScheduler s;
    std::vector<std::string> ran;
    std::vector<double> at;
    s.after(2.0, [&] {
        ran.push_back("b");
        at.push_back(s.now());
    });
    s.after(1.0, [&] {
        ran.push_back("a");
        at.push_back(s.now());
    });
    s.post([&] {
        ran.push_back("now");
        at.push_back(s.now());
    });
    EXPECT_EQ(s.advance(1.5), 2);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "a"}));
    EXPECT_DOUBLE_EQ(s.now(), 1.5);
    s.advance(1.0);
    EXPECT_EQ(ran.back(), "b");
    EXPECT_EQ(at, (std::vector<double>{0.0, 1.0, 2.0}));
}

TEST(ManualSchedulerTest, EqualDueTimesKeepPostingOrder) {
    ManualScheduler s;
    std::string order;
    s.after(1.0, [&] { order += "1"; });
    s.after(1.0, [&] { order += "2"; });
    s.post([&] { order += "0"; });
    s.advance(1.0);
    EXPECT_EQ(order, "012");
}

TEST(ManualSchedulerTest, WorkScheduledWhileRunningRunsWhenItFallsDueInsideTheSameAdvance) {
    ManualScheduler s;
    std::vector<double> at;
    s.after(1.0, [&] {
        at.push_back(s.now());
        s.after(0.5, [&] { at.push_back(s.now()); });
    });
    s.advance(3.0);
    EXPECT_EQ(at, (std::vector<double>{1.0, 1.5}));
}

TEST(ManualSchedulerTest, RepeatingTaskTicksUntilCancelledEvenFromInside) {
    ManualScheduler s;
    int ticks = 0;
    Cancellable timer;
    timer = s.every(2.0, [&] {
        if (++ticks == 3) timer.cancel();
    });
    s.advance(100);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(s.pendingCount(), 0u);
}

// A stopped process runs nothing; once it goes on, a timer that missed ticks fires once, late, and then
// keeps its interval from there, as a real timer does.
TEST(ManualSchedulerTest, AfterAStallOverdueWorkRunsOnceAtTheLateTime) {
    ManualScheduler s;
    std::vector<double> ticks, later;
    s.every(0.1, [&] { ticks.push_back(s.now()); });
    s.after(0.5, [&] { later.push_back(s.now()); });
    s.advance(0.25);
    s.stall(2.0);
    EXPECT_EQ(ticks.size(), 2u) << "nothing runs during the stall";
    EXPECT_TRUE(later.empty());
    s.advance(0.2);
    ASSERT_EQ(ticks.size(), 5u);
    EXPECT_DOUBLE_EQ(ticks[2], 2.25);
    EXPECT_NEAR(ticks[3], 2.35, 1e-9);
    EXPECT_NEAR(ticks[4], 2.45, 1e-9);
    EXPECT_EQ(later, std::vector<double>{2.25});
}

TEST(ManualSchedulerTest, CancelledTaskNeverRuns) {
    ManualScheduler s;
    bool ran = false;
    auto c = s.after(1.0, [&] { ran = true; });
    c.cancel();
    s.advance(5);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(c.isCancelled());
}

TEST(ManualSchedulerTest, BlockingSleepAdvancesVirtualTimeAndWallClock) {
    ManualScheduler s(Date{1000});
    bool ran = false;
    s.after(0.04, [&] { ran = true; });
    s.blockingSleep(0.05);
    EXPECT_TRUE(ran);
    EXPECT_DOUBLE_EQ(s.now(), 0.05);
    EXPECT_DOUBLE_EQ(s.wallNow().secondsSince1970, 1000.05);
}

TEST(ManualSchedulerTest, WorkPostedFromAnotherThreadIsPickedUp) {
    ManualScheduler s;
    bool ran = false;
    std::thread worker([&] { s.post([&] { ran = true; }); });
    EXPECT_TRUE(s.waitForPosted());
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(s.isSchedulerThread());
}

} // namespace
} // namespace talvora
