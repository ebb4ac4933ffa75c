#include "foundation/SerialQueue.h"

#include "foundation/ManualScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace talvora {
namespace {

// A gate a task can wait at. Waiting is bounded so that a fault shows as a failure, not a hang.
class Gate {
public:
    void open() { promise_.set_value(); }
    bool wait() const { return future_.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
};

// Opens a gate when destroyed: put into a task, it tells when the queue dropped that task.
struct OpensGateWhenDropped {
    Gate* gate;
    ~OpensGateWhenDropped() { gate->open(); }
};

TEST(SerialQueueTest, RunsTasksInOrderOnOneThreadOfItsOwn) {
    SerialQueue queue("com.example.test.queue");
    EXPECT_EQ(queue.label(), "com.example.test.queue");
    std::mutex mutex;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    bool allCurrent = true;
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(queue.async([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            allCurrent = allCurrent && queue.isCurrent();
        }));
    }
    queue.drain();
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(order[i], i);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_TRUE(allCurrent);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, SyncWaitsForItsTaskAfterEverythingQueuedBefore) {
    SerialQueue queue("sync");
    Gate gate;
    std::vector<std::string> order;
    queue.async([&] {
        gate.wait();
        order.push_back("first");
    });
    queue.async([&] { order.push_back("second"); });
    std::thread opener([&] { gate.open(); });
    queue.sync([&] { order.push_back("sync"); });
    // Everything queued before ran before sync returned; nothing is left.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "sync"}));
    opener.join();
}

TEST(SerialQueueTest, DrainWaitsForEverythingQueuedSoFar) {
    SerialQueue queue("drain");
    std::atomic<int> ran{0};
    Gate gate;
    queue.async([&] {
        gate.wait();
        ++ran;
    });
    for (int i = 0; i < 10; ++i) queue.async([&] { ++ran; });
    std::thread opener([&] { gate.open(); });
    queue.drain();
    EXPECT_EQ(ran.load(), 11);
    opener.join();
    queue.drain(); // an idle queue drains at once
}

TEST(SerialQueueTest, RunThenPostHandsTheResultToTheScheduler) {
    ManualScheduler main;
    SerialQueue queue("worker");
    std::thread::id workThread;
    std::vector<std::string> results;
    bool doneOnMain = false;
    queue.runThenPost(
        main,
        [&] {
            workThread = std::this_thread::get_id();
            return std::string("result");
        },
        [&](std::string result) {
            results.push_back(std::move(result));
            doneOnMain = main.isSchedulerThread();
        });
    queue.drain();
    // The work is done, but the result waits for the scheduler.
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(main.runPending(), 1);
    EXPECT_EQ(results, std::vector<std::string>{"result"});
    EXPECT_TRUE(doneOnMain);
}

TEST(SerialQueueTest, ResultsArriveOnTheSchedulerInTheOrderOfTheWork) {
    ManualScheduler main;
    SerialQueue queue("worker");
    std::vector<int> results;
    for (int i = 0; i < 5; ++i)
        queue.runThenPost(
            main, [i] { return std::make_unique<int>(i); },
            [&](std::unique_ptr<int> r) { results.push_back(*r); });
    queue.drain();
    main.runPending();
    EXPECT_EQ(results, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(SerialQueueTest, RunThenPostTellsWhenWorkWithoutAResultIsDone) {
    ManualScheduler main;
    SerialQueue queue("worker");
    bool worked = false;
    int doneCalls = 0;
    queue.runThenPost(
        main, [&] { worked = true; }, [&] { ++doneCalls; });
    queue.drain();
    EXPECT_TRUE(worked);
    EXPECT_EQ(doneCalls, 0);
    main.runPending();
    EXPECT_EQ(doneCalls, 1);
}

TEST(SerialQueueTest, DestructionDropsQueuedTasksButWaitsForTheRunningOne) {
    Gate started, release;
    std::atomic<bool> runningTaskFinished{false};
    std::atomic<bool> asyncDuringShutdown{true};
    std::atomic<int> droppedTasksRan{0};
    auto queue = std::make_unique<SerialQueue>("shutdown");
    SerialQueue* raw = queue.get();
    queue->async([&, raw] {
        started.open();
        release.wait();
        asyncDuringShutdown = raw->async([&] { ++droppedTasksRan; });
        runningTaskFinished = true;
    });
    for (int i = 0; i < 5; ++i) queue->async([&] { ++droppedTasksRan; });
    // Dropping this task (at destruction) lets the running task go on.
    std::shared_ptr<OpensGateWhenDropped> releaser(new OpensGateWhenDropped{&release});
    queue->async([releaser] {});
    releaser.reset();
    ASSERT_TRUE(started.wait());

    queue.reset();
    EXPECT_TRUE(runningTaskFinished);
    EXPECT_EQ(droppedTasksRan.load(), 0);
    EXPECT_FALSE(asyncDuringShutdown);
}

} // namespace
} // namespace talvora
