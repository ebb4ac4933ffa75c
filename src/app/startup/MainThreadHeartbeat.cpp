#include "MainThreadHeartbeat.h"

#include <algorithm>
#include <csignal>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

namespace talvora {

namespace {

std::atomic<bool> longestRequested{false};

void requestLongest(int) { longestRequested.store(true); }

pthread_t mainThread;

// Where the main thread is while it is stuck: its stack, written straight to standard error (the log).
void writeMainThreadStack(int) {
    void* frames[64];
    const int count = backtrace(frames, 64);
    static const char header[] = "main thread stack during the stall:\n";
    [[maybe_unused]] const auto written = write(STDERR_FILENO, header, sizeof header - 1);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

} // namespace

std::int64_t MainThreadHeartbeat::nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

MainThreadHeartbeat::MainThreadHeartbeat() : lastTick_(nowMicros()) {
    struct sigaction action {};
    action.sa_handler = requestLongest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);

    mainThread = pthread_self();
    void* preload[1];
    backtrace(preload, 1); // loads the unwinder now, not inside the signal handler
    struct sigaction stackAction {};
    stackAction.sa_handler = writeMainThreadStack;
    sigemptyset(&stackAction.sa_mask);
    stackAction.sa_flags = SA_RESTART;
    sigaction(SIGURG, &stackAction, nullptr);

    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(static_cast<int>(kTick.count()));
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
    watcher_ = std::thread([this] { watch(); });
    log_.info("main thread heartbeat every %lld ms, stalls over %lld ms reported",
              static_cast<long long>(kTick.count()), static_cast<long long>(kThreshold.count()));
}

MainThreadHeartbeat::~MainThreadHeartbeat() {
    timer_.stop();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    watcher_.join();
    // The quiet time after the last tick is the shutdown's, not a stall.
    log_.info("main thread longest stall %lld ms", static_cast<long long>(longest_.load() / 1000));
}

void MainThreadHeartbeat::tick() {
    const std::int64_t now = nowMicros();
    const std::int64_t gap = now - lastTick_.exchange(now);
    // The timer's own period is not a stall.
    const std::int64_t stall = gap - std::chrono::microseconds(kTick).count();
    if (stall > longest_.load()) longest_.store(stall);
    if (stall > std::chrono::microseconds(kThreshold).count())
        log_.info("main thread stalled for %lld ms", static_cast<long long>(stall / 1000));
}

void MainThreadHeartbeat::reportLongest() {
    // A stall going on now counts with its length so far.
    const std::int64_t current = nowMicros() - lastTick_.load() - std::chrono::microseconds(kTick).count();
    const std::int64_t longest = std::max(longest_.load(), current);
    log_.info("main thread longest stall %lld ms",
              static_cast<long long>(std::max<std::int64_t>(longest, 0) / 1000));
}

void MainThreadHeartbeat::watch() {
    using namespace std::chrono;
    const auto threshold = duration_cast<microseconds>(kThreshold).count();
    std::int64_t reportedTick = 0; // the tick whose stall was last reported
    std::int64_t reportedAt = 0;   // and when
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, milliseconds(25), [this] { return stopping_; })) {
        if (longestRequested.exchange(false)) reportLongest();
        const std::int64_t last = lastTick_.load();
        const std::int64_t now = nowMicros();
        const std::int64_t stalled = now - last - duration_cast<microseconds>(kTick).count();
        if (stalled <= threshold) continue;
        // Once as the stall passes the threshold, then every second while it lasts.
        if (last != reportedTick || now - reportedAt >= duration_cast<microseconds>(seconds(1)).count()) {
            log_.info("main thread stalled for %lld ms so far", static_cast<long long>(stalled / 1000));
            if (last != reportedTick) pthread_kill(mainThread, SIGURG);
            reportedTick = last;
            reportedAt = now;
        }
    }
}

} // namespace talvora
