#include "foundation/ManualScheduler.h"

#include <algorithm>
#include <chrono>

namespace talvora {

ManualScheduler::ManualScheduler(Date startWallTime)
    : startWall_(startWallTime), ownerThread_(std::this_thread::get_id()) {}

Cancellable ManualScheduler::schedule(double delay, double interval, std::function<void()> fn) {
    auto handle = Cancellable::make();
    // Notify under the lock: once a waiting test has seen the task it may destroy the scheduler, so the
    // posting thread must be done with it by then.
    std::lock_guard lock(mutex_);
    tasks_.push_back(Task{now_ + std::max(0.0, delay), nextSequence_++, interval, handle, std::move(fn)});
    ++postCount_;
    posted_.notify_all();
    return handle;
}

void ManualScheduler::post(std::function<void()> fn) { schedule(0, 0, std::move(fn)); }

Cancellable ManualScheduler::after(double seconds, std::function<void()> fn) {
    return schedule(seconds, 0, std::move(fn));
}

Cancellable ManualScheduler::every(double seconds, std::function<void()> fn) {
    return schedule(seconds, std::max(seconds, 1e-9), std::move(fn));
}

double ManualScheduler::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

Date ManualScheduler::wallNow() const {
    std::lock_guard lock(mutex_);
    return startWall_.addingSeconds(now_);
}

void ManualScheduler::blockingSleep(double seconds) { advance(seconds); }

bool ManualScheduler::isSchedulerThread() const { return std::this_thread::get_id() == ownerThread_; }

bool ManualScheduler::popDue(double limit, Task& out) {
    std::lock_guard lock(mutex_);
    std::erase_if(tasks_, [](const Task& t) { return t.handle.isCancelled(); });
    auto it = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    if (it == tasks_.end() || it->due > limit) return false;
    out = std::move(*it);
    tasks_.erase(it);
    now_ = std::max(now_, out.due);
    if (out.interval > 0) {
        // Re-arm before running so the task can cancel itself.
        // Behind by more than an interval (after a stall): the next tick is an interval after this one runs.
        const double next = out.due + out.interval > now_ ? out.due + out.interval : now_ + out.interval;
        tasks_.push_back(Task{next, nextSequence_++, out.interval, out.handle, out.fn});
    }
    return true;
}

int ManualScheduler::runPending() { return advance(0); }

void ManualScheduler::stall(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += std::max(0.0, seconds);
}

int ManualScheduler::advance(double seconds) {
    double limit;
    {
        std::lock_guard lock(mutex_);
        limit = now_ + std::max(0.0, seconds);
    }
    int ran = 0;
    Task task;
    while (popDue(limit, task)) {
        if (!task.handle.isCancelled()) {
            task.fn();
            ++ran;
        }
    }
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, limit);
    return ran;
}

bool ManualScheduler::waitForPosted(double realTimeoutSeconds) {
    {
        std::unique_lock lock(mutex_);
        auto hasWork = [this] {
            return std::any_of(tasks_.begin(), tasks_.end(),
                               [this](const Task& t) { return t.due <= now_ && !t.handle.isCancelled(); });
        };
        if (!posted_.wait_for(lock, std::chrono::duration<double>(realTimeoutSeconds), hasWork)) return false;
    }
    runPending();
    return true;
}

size_t ManualScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(
        std::count_if(tasks_.begin(), tasks_.end(), [](const Task& t) { return !t.handle.isCancelled(); }));
}

} // namespace talvora
