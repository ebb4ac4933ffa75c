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
// are done. Workers spin briefly between jobs (the decoder runs some fifty short jobs per token) and
// then sleep.
// One job runs at a time: concurrent callers take turns, job by job. Never call parallelFor from a task.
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
    void run(int tasks, TaskFunction function, void* context);
    void workerLoop(int worker);
    // Claims and runs tasks of the job published as `generation`; false once none is left.
    void drain(std::uint64_t generation, int worker);

    int threads_;
    std::vector<std::thread> workers_;
    std::mutex submit_;
    // gen (24 bits) | task count (20 bits) | next task (20 bits): a claim is one compare-and-swap that
    // can never take a task of a newer job.
    std::atomic<std::uint64_t> claim_{0};
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<int> pending_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stopping_{false};
    std::mutex sleepMutex_;
    std::condition_variable wake_;
    TaskFunction function_ = nullptr;
    void* context_ = nullptr;
};

} // namespace talvora
