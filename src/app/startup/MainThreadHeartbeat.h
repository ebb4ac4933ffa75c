#pragma once

// Development aid: measures how long the main thread goes without getting back to its event loop. The
// event loop's poll (GLib's, which Qt runs on) says when the thread starts waiting for events and when it
// wakes up; a stretch of work between the two longer than the threshold is logged as "main thread stalled
// for N ms" once the thread is back. A watcher thread of its own notices a stall while it lasts ("main
// thread stalled for N ms so far", as it passes the threshold, then every second), so a thread that never
// comes back is seen too, and as a stall passes the threshold the main thread writes its stack to the
// log, to show where it is stuck. Time the thread spends waiting for events is not a stall, nor is time
// the whole process did not run (the watcher thread was held up as long: a paused or starved process,
// not a busy thread), nor time the main thread waited for a processor the rest of the machine kept busy
// (the kernel counts it for each thread). The longest stall is logged at the end and whenever the process
// receives SIGUSR1 ("main thread longest stall N ms").

#include "foundation/Log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace talvora {

class MainThreadHeartbeat {
public:
    static constexpr std::chrono::milliseconds kThreshold{100};

    // Starts measuring at once; call on the main thread, with the event loop about to run.
    MainThreadHeartbeat();
    ~MainThreadHeartbeat();
    MainThreadHeartbeat(const MainThreadHeartbeat&) = delete;
    MainThreadHeartbeat& operator=(const MainThreadHeartbeat&) = delete;

    // Logs the longest stall so far, one going on now included (also on SIGUSR1, from the watcher thread,
    // so it answers while the main thread is stuck).
    void reportLongest();

    // From the event loop's poll: the thread starts waiting, and is back.
    void aboutToBlock();
    void awake();

private:
    using Clock = std::chrono::steady_clock;
    static std::int64_t nowMicros();
    void watch();
    // How long the main thread has waited, runnable, for a processor since it started (0 where the kernel
    // does not say).
    std::int64_t runQueueWaitMicros() const;
    // Of the current stretch since `since`, the time that was not the main thread's doing.
    std::int64_t notOursMicros() const;

    Logger log_{"MainThread"};
    std::atomic<std::int64_t> busySince_{0}; // 0 while the thread waits for events
    std::atomic<std::int64_t> longest_{0};
    std::atomic<std::int64_t> paused_{0}; // of the current stretch, while the watcher could not run either
    std::atomic<std::int64_t> queuedAtAwake_{0}; // runQueueWaitMicros() as the current stretch began
    int schedstat_ = -1;                         // the main thread's scheduler statistics
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread watcher_;
};

} // namespace talvora
