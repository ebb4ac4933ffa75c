#pragma once

// Development aid: measures how long the main thread goes without running its event loop. A short
// repeating timer ticks on the main thread; a gap between two ticks longer than the threshold is logged
// as "main thread stalled for N ms" once the thread is back. A watcher thread of its own notices a stall
// while it lasts ("main thread stalled for N ms so far", as it passes the threshold, then every second), so a
// thread that never comes back is seen too. The longest gap is logged at the end and whenever the
// process receives SIGUSR1 ("main thread longest stall N ms"). Each gap counts without the timer's period.
// As a stall passes the threshold, the main thread writes its stack to the log, to show where it is stuck.

#include "foundation/Log.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace talvora {

class MainThreadHeartbeat {
public:
    static constexpr std::chrono::milliseconds kTick{10};
    static constexpr std::chrono::milliseconds kThreshold{100};

    // Starts ticking at once; call on the main thread, with the event loop about to run.
    MainThreadHeartbeat();
    ~MainThreadHeartbeat();
    MainThreadHeartbeat(const MainThreadHeartbeat&) = delete;
    MainThreadHeartbeat& operator=(const MainThreadHeartbeat&) = delete;

    // Logs the longest gap so far, a stall going on now included (also on SIGUSR1, from the watcher
    // thread, so it answers while the main thread is stuck).
    void reportLongest();

private:
    using Clock = std::chrono::steady_clock;
    static std::int64_t nowMicros();
    void tick();
    void watch();

    Logger log_{"MainThread"};
    QTimer timer_;
    std::atomic<std::int64_t> lastTick_;
    std::atomic<std::int64_t> longest_{0};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread watcher_;
};

} // namespace talvora
