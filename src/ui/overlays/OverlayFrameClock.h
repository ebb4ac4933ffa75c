#pragma once

#include <QObject>
#include <QTimer>

#include <optional>

namespace talvora {

// The one clock of every animated overlay indicator: its time is the frame time (seconds since
// 2001-01-01 UTC), read once per tick and shared, so all indicators on screen draw the same moment
// and stay in phase. It ticks at most 30 times a second, and only while some indicator on screen
// subscribes; with none it is idle.
class OverlayFrameClock : public QObject {
    Q_OBJECT
public:
    static constexpr int tickMilliseconds = 34; // just under 30 ticks a second

    // The application's clock (created on first use, owned by the application object).
    static OverlayFrameClock& shared();

    // The frame time of the current tick.
    double frameTime() const { return time_; }
    bool isRunning() const { return timer_.isActive(); }
    int subscriberCount() const { return subscribers_; }

    // An indicator comes on screen, or leaves it. The first subscriber starts the clock at a fresh
    // time; the last one stops it.
    void subscribe();
    void unsubscribe();

    // For checks and pictures: every tick shows this time instead of the wall clock's, until reset.
    void setFixedTime(std::optional<double> time);

Q_SIGNALS:
    void ticked();

private:
    explicit OverlayFrameClock(QObject* parent);
    void refreshTime();

    QTimer timer_;
    int subscribers_ = 0;
    double time_ = 0;
    std::optional<double> fixed_;
};

} // namespace talvora
