#include "MainThreadHeartbeat.h"

#include <glib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace talvora {

namespace {

std::atomic<bool> longestRequested{false};

void requestLongest(int) { longestRequested.store(true); }

pthread_t mainThread;

// Qt's main-thread event loop runs on GLib's default context; its poll is where the thread waits.
MainThreadHeartbeat* watched = nullptr;
GPollFunc originalPoll = nullptr;

gint watchedPoll(GPollFD* fds, guint count, gint timeout) {
    if (watched) watched->aboutToBlock();
    const gint result = originalPoll(fds, count, timeout);
    if (watched) watched->awake();
    return result;
}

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

std::int64_t MainThreadHeartbeat::runQueueWaitMicros() const {
    // "<time on a processor> <time waiting on a run queue> <time slices>", in nanoseconds.
    if (schedstat_ < 0) return 0;
    char text[96];
    const ssize_t length = pread(schedstat_, text, sizeof text - 1, 0);
    if (length <= 0) return 0;
    text[length] = '\0';
    unsigned long long running = 0, waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return 0;
    return static_cast<std::int64_t>(waiting / 1000);
}

std::int64_t MainThreadHeartbeat::notOursMicros() const {
    // A starved process shows in both; take the larger rather than count the same time twice.
    const std::int64_t queued = std::max<std::int64_t>(runQueueWaitMicros() - queuedAtAwake_.load(), 0);
    return std::max(paused_.load(), queued);
}

MainThreadHeartbeat::MainThreadHeartbeat() {
    // Opened on the main thread, the file stays that thread's whichever thread reads it.
    schedstat_ = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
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

    watched = this;
    originalPoll = g_main_context_get_poll_func(g_main_context_default());
    g_main_context_set_poll_func(g_main_context_default(), &watchedPoll);
    watcher_ = std::thread([this] { watch(); });
    log_.info("main thread watched, stalls over %lld ms reported",
              static_cast<long long>(kThreshold.count()));
}

MainThreadHeartbeat::~MainThreadHeartbeat() {
    g_main_context_set_poll_func(g_main_context_default(), originalPoll);
    watched = nullptr;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    watcher_.join();
    // The shutdown's own work is not a stall.
    log_.info("main thread longest stall %lld ms", static_cast<long long>(longest_.load() / 1000));
    if (schedstat_ >= 0) close(schedstat_);
}

void MainThreadHeartbeat::awake() {
    paused_ = 0;
    queuedAtAwake_ = runQueueWaitMicros();
    busySince_ = nowMicros();
}

void MainThreadHeartbeat::aboutToBlock() {
    const std::int64_t since = busySince_.exchange(0);
    if (since == 0) return;
    // Time the whole process did not run (the watcher was held up too), or the thread waited for a
    // processor, is not the main thread's doing.
    const std::int64_t busy = std::max<std::int64_t>(nowMicros() - since - notOursMicros(), 0);
    paused_ = 0;
    if (busy > longest_.load()) longest_.store(busy);
    if (busy > std::chrono::microseconds(kThreshold).count())
        log_.info("main thread stalled for %lld ms", static_cast<long long>(busy / 1000));
}

void MainThreadHeartbeat::reportLongest() {
    // A stall going on now counts with its length so far.
    const std::int64_t since = busySince_.load();
    const std::int64_t current = since ? std::max<std::int64_t>(nowMicros() - since - notOursMicros(), 0) : 0;
    const std::int64_t longest = std::max(longest_.load(), current);
    log_.info("main thread longest stall %lld ms", static_cast<long long>(longest / 1000));
}

void MainThreadHeartbeat::watch() {
    using namespace std::chrono;
    const auto threshold = duration_cast<microseconds>(kThreshold).count();
    std::int64_t reportedSince = 0; // the stretch whose stall was last reported
    std::int64_t reportedAt = 0;    // and when
    const auto period = milliseconds(25);
    // A watcher woken this much later than asked was not running either: the process was paused.
    const auto pauseSlack = duration_cast<microseconds>(milliseconds(20)).count();
    std::int64_t lastWake = nowMicros();
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, period, [this] { return stopping_; })) {
        const std::int64_t now = nowMicros();
        const std::int64_t late = now - lastWake - duration_cast<microseconds>(period).count();
        lastWake = now;
        if (late > pauseSlack) {
            paused_ += late;
            if (late > threshold)
                log_.info("the whole process was paused for %lld ms", static_cast<long long>(late / 1000));
        }
        if (longestRequested.exchange(false)) reportLongest();
        const std::int64_t since = busySince_.load();
        if (since == 0) continue;
        const std::int64_t stalled = now - since - notOursMicros();
        if (stalled <= threshold) continue;
        // Once as the stall passes the threshold, then every second while it lasts.
        if (since != reportedSince || now - reportedAt >= duration_cast<microseconds>(seconds(1)).count()) {
            log_.info("main thread stalled for %lld ms so far", static_cast<long long>(stalled / 1000));
            if (since != reportedSince) pthread_kill(mainThread, SIGURG);
            reportedSince = since;
            reportedAt = now;
        }
    }
}

} // namespace talvora
