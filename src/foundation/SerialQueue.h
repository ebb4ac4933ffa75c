#pragma once

#include "foundation/Scheduler.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace talvora {

// One worker thread that runs tasks in the order they were queued: our serial dispatch queue and our
// actor. Results go back to the main thread through its Scheduler (see runThenPost).
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Tasks not yet started are dropped; a running task is waited for.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    // Queues a task; false when the queue is shutting down and the task was dropped.
    bool async(std::function<void()> task);
    // Runs the task on the queue and waits for it (returns at once if the queue drops it at shutdown).
    // Must not be called from the queue itself.
    void sync(const std::function<void()>& task);
    // Waits until everything queued so far has run.
    void drain();
    bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

    // Runs work on the queue, then hands its result to `done` on the scheduler's thread (`done` takes no
    // argument when the work returns nothing). The result may be move-only, such as a loaded model.
    template <class Work, class Done> void runThenPost(Scheduler& scheduler, Work work, Done done) {
        async([&scheduler, work = std::move(work), done = std::move(done)]() mutable {
            using R = std::invoke_result_t<Work&>;
            if constexpr (std::is_void_v<R>) {
                work();
                scheduler.post([done = std::move(done)]() mutable { done(); });
            } else {
                // Boxed so the posted function stays copyable, as std::function requires.
                auto result = std::make_shared<R>(work());
                scheduler.post([done = std::move(done), result]() mutable { done(std::move(*result)); });
            }
        });
    }

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace talvora
