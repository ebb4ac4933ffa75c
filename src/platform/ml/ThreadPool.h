#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace talvora {

// The runtime's worker threads: parallelFor(tasks, body) runs body(task, worker) for every task on the
// calling thread (worker 0) and the pool's threads (workers 1 ... threads() - 1) and returns when all
// are done. Within one job no two tasks that run at the same time share a worker number (per-worker
// scratch is safe). Workers spin briefly between jobs (the decoder runs some fifty short jobs per
// token) and then sleep.
// Jobs of several callers (two models, or a live preview next to the final decode) run at the same
// time: each caller works on its own job and the pool's workers take tasks from every job in progress,
// so a short job never waits for a long one to end. Never call parallelFor from a task.
class ThreadPool {
public:
    // A pool shared by every model of the process that asks for this many threads (0 = coreCount()).
    static std::shared_ptr<ThreadPool> shared(int threads);
    // The CPUs this process may keep busy (its affinity mask and control-group CPU limit).
    static int coreCount();

    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threads() const { return threads_; }

    template <class Body> void parallelFor(int tasks, Body&& body) {
        if (tasks <= 0) return;
        if (tasks == 1 || threads_ == 1) {
            for (int task = 0; task < tasks; ++task) body(task, 0);
            return;
        }
        using B = std::remove_reference_t<Body>;
        run(
            tasks, [](void* context, int task, int worker) { (*static_cast<B*>(context))(task, worker); },
            &body);
    }

private:
    using TaskFunction = void (*)(void*, int, int);
    // Jobs that can be in progress at once; further callers wait for a free slot.
    static constexpr int kSlots = 8;
    struct alignas(64) Slot {
        // gen (24 bits) | task count (20 bits) | next task (20 bits): a claim is one compare-and-swap
        // that can never take a task of a later job in the same slot.
        std::atomic<std::uint64_t> claim{0};
        std::atomic<int> pending{0};
        // Written by the slot's owner before it publishes the claim word, read after a claim.
        TaskFunction function = nullptr;
        void* context = nullptr;
    };

    void run(int tasks, TaskFunction function, void* context);
    void workerLoop(int worker);
    // Claims and runs tasks of the job in `slot` until none is left; true when it ran any.
    bool drain(Slot& slot, int worker);
    int acquireSlot();

    int threads_;
    std::vector<std::thread> workers_;
    Slot slots_[kSlots];
    std::atomic<std::uint32_t> busy_{0};  // one bit per slot holding a job
    std::atomic<std::uint32_t> epoch_{0}; // advanced by every published job (and by the stop)
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stopping_{false};
    std::mutex sleepMutex_;
    std::condition_variable wake_;
};

} // namespace talvora
