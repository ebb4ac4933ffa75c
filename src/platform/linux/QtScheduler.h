#pragma once

#include "foundation/Scheduler.h"

#include <QObject>

#include <thread>

namespace talvora {

// The main thread's scheduler: work runs in the Qt event loop of the thread that created it.
class QtScheduler final : public QObject, public Scheduler {
public:
    QtScheduler();

    void post(std::function<void()> fn) override;
    Cancellable after(double seconds, std::function<void()> fn) override;
    Cancellable every(double seconds, std::function<void()> fn) override;
    double now() const override;
    // The steady clock in seconds, which now() reads; callable from any thread.
    static double steadyNow();
    Date wallNow() const override;
    void blockingSleep(double seconds) override;
    bool isSchedulerThread() const override;

private:
    void startTimer(double seconds, bool repeating, Cancellable handle, std::function<void()> fn);
    std::thread::id thread_;
};

} // namespace talvora
