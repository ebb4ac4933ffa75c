#pragma once

#include "foundation/Date.h"

#include <atomic>
#include <functional>
#include <memory>

namespace talvora {

// Handle of a delayed or repeating action. cancel() stops it from running (again); dropping the handle
// does not cancel. Safe to use from any thread.
class Cancellable {
public:
    Cancellable() = default;
    static Cancellable make() {
        Cancellable c;
        c.flag_ = std::make_shared<std::atomic<bool>>(false);
        return c;
    }
    void cancel() const {
        if (flag_) flag_->store(true);
    }
    bool isCancelled() const { return !flag_ || flag_->load(); }
    bool isValid() const { return static_cast<bool>(flag_); }
    bool operator==(const Cancellable& other) const { return flag_ == other.flag_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// The clock and run loop of one thread (the main thread in the application). Every delay, debounce,
// poll and time-out goes through it, so tests replace it by a ManualScheduler with virtual time.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Runs fn soon on the scheduler's thread, after what is already queued. Callable from any thread.
    virtual void post(std::function<void()> fn) = 0;
    // Runs fn once, `seconds` from now, on the scheduler's thread. Callable from any thread.
    virtual Cancellable after(double seconds, std::function<void()> fn) = 0;
    // Runs fn every `seconds` until cancelled, first after one interval.
    virtual Cancellable every(double seconds, std::function<void()> fn) = 0;

    // Monotonic seconds.
    virtual double now() const = 0;
    // Wall-clock time.
    virtual Date wallNow() const = 0;
    // Blocks the calling thread (only for the few places that must wait before the run loop starts).
    virtual void blockingSleep(double seconds) = 0;
    // True on the thread that runs this scheduler's work.
    virtual bool isSchedulerThread() const = 0;
};

} // namespace talvora
