#pragma once

#include "foundation/Scheduler.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace talvora {

// A scheduler with virtual time for tests: nothing runs until the test advances time or runs what is
// pending. Posting is thread-safe, so work finished on a SerialQueue can hop back here.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(Date startWallTime = Date{1'800'000'000.0});

    void post(std::function<void()> fn) override;
    Cancellable after(double seconds, std::function<void()> fn) override;
    Cancellable every(double seconds, std::function<void()> fn) override;
    double now() const override;
    Date wallNow() const override;
    // Advances virtual time (running what falls due), so code that sleeps finishes at once.
    void blockingSleep(double seconds) override;
    bool isSchedulerThread() const override;

    // Runs everything due at the current time, including what that work posts. Returns how many ran.
    int runPending();
    // Moves time forward by `seconds`, running each task at its own due time in order.
    int advance(double seconds);
    // Moves time forward by `seconds` running nothing, as when the process is stopped: what fell due runs
    // at the next advance, a repeating task once (a real timer does not make up the ticks it missed).
    void stall(double seconds);
    // Waits (really) until another thread posts work, or `realTimeoutSeconds` pass; then runs what is
    // pending. For hand-offs from worker threads; returns false on time-out.
    bool waitForPosted(double realTimeoutSeconds = 5.0);
    // Number of tasks not yet run (delayed ones included; cancelled ones not).
    size_t pendingCount() const;

private:
    struct Task {
        double due;
        std::uint64_t sequence;
        double interval; // > 0 for repeating tasks
        Cancellable handle;
        std::function<void()> fn;
    };
    Cancellable schedule(double delay, double interval, std::function<void()> fn);
    bool popDue(double limit, Task& out);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<Task> tasks_;
    std::uint64_t nextSequence_ = 0;
    std::uint64_t postCount_ = 0;
    double now_ = 0;
    Date startWall_;
    std::thread::id ownerThread_;
};

} // namespace talvora
