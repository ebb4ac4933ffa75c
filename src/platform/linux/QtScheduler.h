#pragma once

#include "foundation/Scheduler.h"

#include <QObject>

#include <deque>
#include <mutex>
#include <thread>

namespace talvora {

// The main thread's scheduler: work runs in the Qt event loop of the thread that created it.
class QtScheduler final : public QObject, public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;

    void post(std::function<void()> fn) override;
    Cancellable after(double seconds, std::function<void()> fn) override;
    Cancellable every(double seconds, std::function<void()> fn) override;
    double now() const override;
    // The steady clock in seconds, which now() reads; callable from any thread.
    static double steadyNow();
    Date wallNow() const override;
    void blockingSleep(double seconds) override;
    bool isSchedulerThread() const override;

    // Ends the scheduler's work for good, once its run loop has ended for the last time: what is still
    // queued or waiting on a timer is dropped now, on the calling (main) thread and outside Qt's locks,
    // while everything it holds can still go; later posts and timers are dropped as they come. Qt would
    // otherwise drop queued work while tearing the application down, holding its event lock: work whose
    // destruction posts an event (a window's deleteLater) would wait on that lock forever.
    void shutDown();

private:
    void runNext();
    void startTimer(double seconds, bool repeating, Cancellable handle, std::function<void()> fn);
    bool isShutDown() const;
    std::thread::id thread_;
    mutable std::mutex mutex_;
    // Posted work, in order; each post wakes the event loop once to run the oldest.
    std::deque<std::function<void()>> queue_;
    bool shutDown_ = false;
};

} // namespace talvora
