#include "ui/overlays/OverlayFrameClock.h"

#include "foundation/Date.h"
#include "overlays/OverlayTime.h"

#include <QCoreApplication>
#include <QPointer>

namespace talvora {

OverlayFrameClock& OverlayFrameClock::shared() {
    // Owned by the application object, so it goes before the event loop does.
    static QPointer<OverlayFrameClock> clock;
    if (!clock) clock = new OverlayFrameClock(QCoreApplication::instance());
    return *clock;
}

OverlayFrameClock::OverlayFrameClock(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(tickMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] {
        refreshTime();
        Q_EMIT ticked();
    });
    refreshTime();
}

void OverlayFrameClock::refreshTime() { time_ = fixed_ ? *fixed_ : talvora::frameTime(Date::now()); }

void OverlayFrameClock::subscribe() {
    if (subscribers_++ == 0) {
        refreshTime();
        timer_.start();
    }
}

void OverlayFrameClock::unsubscribe() {
    if (subscribers_ == 0) return;
    if (--subscribers_ == 0) timer_.stop();
}

void OverlayFrameClock::setFixedTime(std::optional<double> time) {
    fixed_ = time;
    refreshTime();
    Q_EMIT ticked();
}

} // namespace talvora
