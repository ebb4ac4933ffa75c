#include "platform/ml/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace talvora {
namespace {

// Runs one job and checks what the runtime relies on: every task exactly once, worker numbers in range,
// and no two tasks of the job running at the same time under one worker number (per-worker scratch).
bool runCheckedJob(ThreadPool& pool, int tasks) {
    std::vector<std::atomic<int>> runs(static_cast<size_t>(tasks));
    std::vector<std::atomic<int>> busy(static_cast<size_t>(pool.threads()));
    std::atomic<bool> ok{true};
    pool.parallelFor(tasks, [&](int task, int worker) {
        if (worker < 0 || worker >= pool.threads()) {
            ok = false;
            return;
        }
        if (busy[worker].fetch_add(1) != 0) ok = false;
        runs[task].fetch_add(1);
        if (task % 3 == 0) std::this_thread::yield(); // let other tasks overlap this one
        busy[worker].fetch_sub(1);
    });
    for (const auto& count : runs) {
        if (count.load() != 1) ok = false;
    }
    return ok.load();
}

TEST(ThreadPoolTest, RunsEveryTaskOnceWithDistinctWorkers) {
    for (int threads : {1, 2, 5}) {
        ThreadPool pool(threads);
        for (int tasks : {0, 1, 2, 3, 17, 1000}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, " << tasks << " tasks");
            for (int repeat = 0; repeat < 20; ++repeat) ASSERT_TRUE(runCheckedJob(pool, tasks));
        }
    }
}

// More callers than the pool keeps jobs in progress at once, each with jobs of its own: every job stays
// whole and separate.
TEST(ThreadPoolTest, ManyCallersAtOnceKeepTheirJobsApart) {
    ThreadPool pool(4);
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 12; ++caller) {
        callers.emplace_back([&, caller] {
            for (int job = 0; job < 200; ++job) {
                if (!runCheckedJob(pool, 1 + (caller * 7 + job) % 40)) ++failures;
            }
        });
    }
    for (auto& thread : callers) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// A job of one caller can run while another caller's job is still in progress: the first job's tasks
// wait for a task of the second. Were jobs run one at a time, the first would wait forever (the
// deadline only keeps a broken pool from hanging the test).
TEST(ThreadPoolTest, JobsOfTwoCallersRunAtTheSameTime) {
    ThreadPool pool(3);
    std::mutex mutex;
    std::condition_variable changed;
    bool secondRan = false;
    std::atomic<int> firstStarted{0};
    std::atomic<bool> timedOut{false};
    std::thread first([&] {
        pool.parallelFor(2, [&](int, int) {
            firstStarted.fetch_add(1);
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return secondRan; })) timedOut = true;
        });
    });
    while (firstStarted.load() < 1) std::this_thread::yield();
    pool.parallelFor(2, [&](int, int) {
        std::lock_guard lock(mutex);
        secondRan = true;
        changed.notify_all();
    });
    first.join();
    EXPECT_FALSE(timedOut.load());
    EXPECT_TRUE(secondRan);
}

TEST(ThreadPoolTest, SharedPoolsAreKeptPerThreadCount) {
    auto a = ThreadPool::shared(3);
    auto b = ThreadPool::shared(3);
    auto c = ThreadPool::shared(2);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(ThreadPool::shared(0)->threads(), ThreadPool::coreCount());
}

} // namespace
} // namespace talvora
