#include "platform/linux/QtScheduler.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <thread>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;

// Records what ran, in order, and on which thread.
struct Trace {
    std::vector<int> order;
    bool allOnMainThread = true;
    void add(int step) {
        order.push_back(step);
        allOnMainThread = allOnMainThread && std::this_thread::get_id() == mainThread;
    }
    std::thread::id mainThread = std::this_thread::get_id();
};

TEST(QtSchedulerTest, PostRunsInOrderOnTheMainThreadAfterTheCurrentWork) {
    QtScheduler scheduler;
    Trace trace;
    for (int i = 0; i < 5; ++i) scheduler.post([&, i] { trace.add(i); });
    // Nested posts go behind what is already queued.
    scheduler.post([&] {
        trace.add(5);
        scheduler.post([&] { trace.add(7); });
    });
    scheduler.post([&] { trace.add(6); });
    EXPECT_TRUE(trace.order.empty()) << "post ran synchronously";
    ASSERT_TRUE(processEventsUntil([&] { return trace.order.size() == 8; }));
    EXPECT_EQ(trace.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(trace.allOnMainThread);
}

TEST(QtSchedulerTest, PostFromOtherThreadsRunsOnTheMainThreadInEachThreadsOrder) {
    QtScheduler scheduler;
    constexpr int kPerThread = 200;
    std::vector<int> first, second;
    bool onMain = true;
    const auto mainThread = std::this_thread::get_id();
    auto producer = [&](std::vector<int>& sink) {
        for (int i = 0; i < kPerThread; ++i)
            scheduler.post([&, i] {
                sink.push_back(i);
                onMain = onMain && std::this_thread::get_id() == mainThread && scheduler.isSchedulerThread();
            });
    };
    std::thread a(producer, std::ref(first)), b(producer, std::ref(second));
    a.join();
    b.join();
    ASSERT_TRUE(processEventsUntil(
        [&] { return first.size() == size_t(kPerThread) && second.size() == size_t(kPerThread); }));
    std::vector<int> expected(kPerThread);
    for (int i = 0; i < kPerThread; ++i) expected[size_t(i)] = i;
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    EXPECT_TRUE(onMain);
}

TEST(QtSchedulerTest, IsSchedulerThreadOnlyOnTheCreatingThread) {
    QtScheduler scheduler;
    EXPECT_TRUE(scheduler.isSchedulerThread());
    bool elsewhere = true;
    std::thread([&] { elsewhere = scheduler.isSchedulerThread(); }).join();
    EXPECT_FALSE(elsewhere);
}

TEST(QtSchedulerTest, AfterRunsOnceAndACancelledOneNeverRuns) {
    QtScheduler scheduler;
    Trace trace;
    Cancellable cancelledAtOnce = scheduler.after(0.0, [&] { trace.add(-1); });
    cancelledAtOnce.cancel();
    Cancellable cancelledLater = scheduler.after(0.005, [&] { trace.add(-2); });
    scheduler.after(0.001, [&] { trace.add(1); });
    scheduler.post([&] { cancelledLater.cancel(); });
    // Scheduled from another thread: still runs on the main thread; and one cancelled there never runs.
    std::thread([&] {
        scheduler.after(0.002, [&] { trace.add(2); });
        scheduler.after(0.0, [&] { trace.add(-3); }).cancel();
    }).join();
    bool done = false;
    scheduler.after(0.02, [&] { done = true; });
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_EQ(trace.order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(trace.allOnMainThread);
}

TEST(QtSchedulerTest, AVeryLongDelayDoesNotFireEarly) {
    QtScheduler scheduler;
    bool fired = false, done = false;
    // 2^32 ms + 5 ms: a delay that wraps around a 32-bit millisecond count comes out as 5 ms.
    Cancellable longOne = scheduler.after(4294967.301, [&] { fired = true; });
    Cancellable longTick = scheduler.every(4294967.301, [&] { fired = true; });
    scheduler.after(0.02, [&] { done = true; });
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_FALSE(fired);
    longOne.cancel();
    longTick.cancel();
}

TEST(QtSchedulerTest, EveryRepeatsUntilCancelled) {
    QtScheduler scheduler;
    int ticks = 0;
    Cancellable tick = scheduler.every(0.001, [&] { ++ticks; });
    ASSERT_TRUE(processEventsUntil([&] { return ticks >= 3; }));
    tick.cancel();
    const int atCancel = ticks;
    // A tick still due would come long before this.
    bool done = false;
    scheduler.after(0.02, [&] { done = true; });
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_EQ(ticks, atCancel);
}

TEST(QtSchedulerTest, EveryCancelledFromInsideItsOwnTickStops) {
    QtScheduler scheduler;
    int ticks = 0;
    Cancellable tick;
    tick = scheduler.every(0.0, [&] {
        if (++ticks == 2) tick.cancel();
    });
    ASSERT_TRUE(processEventsUntil([&] { return ticks >= 2; }));
    bool done = false;
    scheduler.after(0.02, [&] { done = true; });
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_EQ(ticks, 2);
}

TEST(QtSchedulerTest, EveryFromAnotherThreadTicksOnTheMainThread) {
    QtScheduler scheduler;
    Trace trace;
    Cancellable tick;
    std::thread([&] { tick = scheduler.every(0.001, [&] { trace.add(int(trace.order.size())); }); }).join();
    ASSERT_TRUE(processEventsUntil([&] { return trace.order.size() >= 2; }));
    tick.cancel();
    EXPECT_TRUE(trace.allOnMainThread);
}

// Work still queued when the application quits holds things (a hidden window kept for its deletion)
// whose destruction may post again or ask Qt for a deletion. The shut-down drops it at once, on the
// calling thread, with Qt's event lock free; what it posts meanwhile or afterwards is dropped too.
TEST(QtSchedulerTest, ShutDownDropsQueuedAndTimedWorkAtOnceAndEverythingPostedAfterIt) {
    QtScheduler scheduler;
    Trace trace;
    struct Holder {
        Holder(QtScheduler& s, Trace& t, int n, bool* r) : scheduler(s), trace(t), step(n), released(r) {}
        Holder(const Holder&) = delete;
        QtScheduler& scheduler;
        Trace& trace;
        int step;
        bool* released;
        ~Holder() {
            *released = true;
            trace.add(step);
            // As a window's deleteLater does: Qt's event lock must be free here.
            (new QObject)->deleteLater();
            scheduler.post([t = &trace] { t->add(-1); });
            scheduler.after(0.0, [t = &trace] { t->add(-2); });
        }
    };
    bool queuedReleased = false, timedReleased = false;
    auto queued = std::make_shared<Holder>(scheduler, trace, 1, &queuedReleased);
    auto timed = std::make_shared<Holder>(scheduler, trace, 2, &timedReleased);
    scheduler.post([queued] { queued->trace.add(-3); });
    scheduler.after(60.0, [timed] { timed->trace.add(-4); });
    queued.reset();
    timed.reset();
    EXPECT_FALSE(queuedReleased);

    scheduler.shutDown();
    EXPECT_TRUE(queuedReleased);
    EXPECT_TRUE(timedReleased) << "a timer's work outlived the shut-down";
    scheduler.post([&] { trace.add(-5); });
    scheduler.every(0.0, [&] { trace.add(-6); });
    // Nothing runs any more, however long the loop turns.
    bool done = false;
    QTimer::singleShot(20, [&] { done = true; });
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    std::sort(trace.order.begin(), trace.order.end());
    EXPECT_EQ(trace.order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(trace.allOnMainThread);
}

} // namespace
} // namespace talvora
