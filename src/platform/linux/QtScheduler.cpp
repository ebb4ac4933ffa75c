#include "platform/linux/QtScheduler.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace talvora {

QtScheduler::QtScheduler() : thread_(std::this_thread::get_id()) {}

QtScheduler::~QtScheduler() { shutDown(); }

void QtScheduler::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        // Dropped after the lock is let go: its captures may post in turn.
        if (shutDown_) return;
        queue_.push_back(std::move(fn));
    }
    // The event carries nothing of the work, so Qt never holds what the work holds.
    QMetaObject::invokeMethod(
        this, [this] { runNext(); }, Qt::QueuedConnection);
}

void QtScheduler::runNext() {
    std::function<void()> fn;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
    }
    fn();
}

bool QtScheduler::isShutDown() const {
    std::lock_guard lock(mutex_);
    return shutDown_;
}

void QtScheduler::shutDown() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        dropped.swap(queue_);
    }
    // A timer's slot holds its work.
    for (QTimer* timer : findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) delete timer;
    dropped.clear();
}

namespace {
// A QTimer counts in int milliseconds, about 24.8 days at most.
constexpr long long kLongestWait = std::numeric_limits<int>::max();
} // namespace

void QtScheduler::startTimer(double seconds, bool repeating, Cancellable handle, std::function<void()> fn) {
    if (isShutDown()) return;
    const double bounded =
        std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e12) : (seconds > 0 ? 1e12 : 0.0);
    const long long interval = std::llround(bounded * 1000.0);
    auto* timer = new QTimer(this);
    timer->setTimerType(seconds < 2.0 ? Qt::PreciseTimer : Qt::CoarseTimer);
    // A longer wait is a chain of shorter ones, rather than a millisecond count that wraps around.
    timer->setSingleShot(!repeating || interval > kLongestWait);
    auto remaining = std::make_shared<long long>(interval);
    auto arm = [timer, remaining] {
        const auto step = std::min(*remaining, kLongestWait);
        *remaining -= step;
        timer->start(static_cast<int>(step));
    };
    connect(timer, &QTimer::timeout, this, [timer, repeating, handle, fn, interval, remaining, arm] {
        if (handle.isCancelled()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (*remaining > 0) return arm();
        if (!repeating) timer->deleteLater();
        fn();
        if (repeating && handle.isCancelled()) {
            timer->stop();
            timer->deleteLater();
        } else if (repeating && interval > kLongestWait) {
            *remaining = interval;
            arm();
        }
    });
    arm();
}

Cancellable QtScheduler::after(double seconds, std::function<void()> fn) {
    auto handle = Cancellable::make();
    if (isSchedulerThread())
        startTimer(seconds, false, handle, std::move(fn));
    else
        post([this, seconds, handle, fn = std::move(fn)]() mutable {
            startTimer(seconds, false, handle, std::move(fn));
        });
    return handle;
}

Cancellable QtScheduler::every(double seconds, std::function<void()> fn) {
    auto handle = Cancellable::make();
    if (isSchedulerThread())
        startTimer(seconds, true, handle, std::move(fn));
    else
        post([this, seconds, handle, fn = std::move(fn)]() mutable {
            startTimer(seconds, true, handle, std::move(fn));
        });
    return handle;
}

double QtScheduler::now() const { return steadyNow(); }

double QtScheduler::steadyNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Date QtScheduler::wallNow() const { return Date::now(); }

void QtScheduler::blockingSleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, seconds)));
}

bool QtScheduler::isSchedulerThread() const { return std::this_thread::get_id() == thread_; }

} // namespace talvora
