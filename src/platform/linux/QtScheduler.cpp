#include "platform/linux/QtScheduler.h"

#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <memory>

namespace talvora {

QtScheduler::QtScheduler() : thread_(std::this_thread::get_id()) {}

void QtScheduler::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void QtScheduler::startTimer(double seconds, bool repeating, Cancellable handle, std::function<void()> fn) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(!repeating);
    timer->setTimerType(seconds < 2.0 ? Qt::PreciseTimer : Qt::CoarseTimer);
    int ms = static_cast<int>(std::llround(std::max(0.0, seconds) * 1000.0));
    connect(timer, &QTimer::timeout, this, [timer, repeating, handle, fn] {
        if (handle.isCancelled()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (!repeating) timer->deleteLater();
        fn();
        if (repeating && handle.isCancelled()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(ms);
}

Cancellable QtScheduler::after(double seconds, std::function<void()> fn) {
    auto handle = Cancellable::make();
    if (isSchedulerThread()) startTimer(seconds, false, handle, std::move(fn));
    else post([this, seconds, handle, fn = std::move(fn)]() mutable { startTimer(seconds, false, handle, std::move(fn)); });
    return handle;
}

Cancellable QtScheduler::every(double seconds, std::function<void()> fn) {
    auto handle = Cancellable::make();
    if (isSchedulerThread()) startTimer(seconds, true, handle, std::move(fn));
    else post([this, seconds, handle, fn = std::move(fn)]() mutable { startTimer(seconds, true, handle, std::move(fn)); });
    return handle;
}

double QtScheduler::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Date QtScheduler::wallNow() const { return Date::now(); }

void QtScheduler::blockingSleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, seconds)));
}

bool QtScheduler::isSchedulerThread() const { return std::this_thread::get_id() == thread_; }

} // namespace talvora
