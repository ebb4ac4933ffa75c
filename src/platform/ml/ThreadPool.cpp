#include "platform/ml/ThreadPool.h"

#include "platform/ml/UsableCpus.h"

#include <algorithm>
#include <chrono>
#include <map>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TALVORA_PAUSE() _mm_pause()
#else
#define TALVORA_PAUSE() std::this_thread::yield()
#endif

namespace talvora {

namespace {

constexpr std::uint64_t kTaskBits = 20;
constexpr std::uint64_t kTaskMask = (std::uint64_t{1} << kTaskBits) - 1;
constexpr std::uint32_t kGenerationMask = (1u << 24) - 1;
// How long an idle worker keeps spinning before it sleeps: longer than the gap between two jobs of one
// decoder step, short enough that idle pools do not hold cores.
constexpr auto kSpinTime = std::chrono::microseconds(150);

std::uint64_t pack(std::uint32_t generation, int tasks, int next) {
    return (std::uint64_t{generation & kGenerationMask} << (2 * kTaskBits)) |
           (static_cast<std::uint64_t>(tasks) << kTaskBits) | static_cast<std::uint64_t>(next);
}

} // namespace

int ThreadPool::coreCount() { return UsableCpus::count(); }

std::shared_ptr<ThreadPool> ThreadPool::shared(int threads) {
    if (threads <= 0) threads = coreCount();
    static std::mutex mutex;
    static std::map<int, std::weak_ptr<ThreadPool>> pools;
    std::lock_guard lock(mutex);
    auto& slot = pools[threads];
    auto pool = slot.lock();
    if (!pool) {
        pool = std::make_shared<ThreadPool>(threads);
        slot = pool;
    }
    return pool;
}

ThreadPool::ThreadPool(int threads) : threads_(threads < 1 ? 1 : (threads > 1024 ? 1024 : threads)) {
    for (int worker = 1; worker < threads_; ++worker)
        workers_.emplace_back([this, worker] { workerLoop(worker); });
}

ThreadPool::~ThreadPool() {
    stopping_.store(true);
    generation_.fetch_add(1, std::memory_order_seq_cst);
    {
        std::lock_guard lock(sleepMutex_);
        wake_.notify_all();
    }
    for (auto& thread : workers_) thread.join();
}

void ThreadPool::run(int tasks, TaskFunction function, void* context) {
    if (static_cast<std::uint64_t>(tasks) > kTaskMask) {
        // More tasks than a claim word can count: run them in rounds.
        for (int start = 0; start < tasks; start += static_cast<int>(kTaskMask)) {
            const int count = std::min(tasks - start, static_cast<int>(kTaskMask));
            struct Offset {
                TaskFunction function;
                void* context;
                int start;
            } offset{function, context, start};
            run(
                count,
                [](void* c, int task, int worker) {
                    auto* o = static_cast<Offset*>(c);
                    o->function(o->context, o->start + task, worker);
                },
                &offset);
        }
        return;
    }
    std::lock_guard lock(submit_);
    function_ = function;
    context_ = context;
    pending_.store(tasks, std::memory_order_relaxed);
    const std::uint32_t generation = (generation_.load(std::memory_order_relaxed) + 1) & kGenerationMask;
    claim_.store(pack(generation, tasks, 0), std::memory_order_release);
    generation_.store(generation, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard sleepLock(sleepMutex_);
        wake_.notify_all();
    }
    drain(generation, 0);
    // Spin for the last tasks; on a busy machine a worker may have lost its core, so stop hogging ours.
    for (int spins = 0; pending_.load(std::memory_order_acquire) > 0; ++spins) {
        if (spins < 4096)
            TALVORA_PAUSE();
        else
            std::this_thread::yield();
    }
}

void ThreadPool::drain(std::uint64_t generation, int worker) {
    std::uint64_t word = claim_.load(std::memory_order_acquire);
    for (;;) {
        if ((word >> (2 * kTaskBits)) != (generation & kGenerationMask)) return;
        const int tasks = static_cast<int>((word >> kTaskBits) & kTaskMask);
        const int next = static_cast<int>(word & kTaskMask);
        if (next >= tasks) return;
        if (!claim_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
            continue;
        function_(context_, next, worker);
        pending_.fetch_sub(1, std::memory_order_acq_rel);
        word = claim_.load(std::memory_order_acquire);
    }
}

void ThreadPool::workerLoop(int worker) {
    // The generation when the pool was made: a worker that starts late must still see every job
    // published since (and the stop of a pool destroyed at once).
    std::uint32_t seen = 0;
    for (;;) {
        std::uint32_t current = generation_.load(std::memory_order_acquire);
        if (current == seen) {
            const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
            int spins = 0;
            while ((current = generation_.load(std::memory_order_acquire)) == seen) {
                TALVORA_PAUSE();
                if ((++spins & 63) == 0 && std::chrono::steady_clock::now() > deadline) {
                    std::unique_lock lock(sleepMutex_);
                    sleepers_.fetch_add(1, std::memory_order_seq_cst);
                    wake_.wait(lock, [&] {
                        return generation_.load(std::memory_order_seq_cst) != seen || stopping_.load();
                    });
                    sleepers_.fetch_sub(1, std::memory_order_relaxed);
                    break;
                }
            }
            continue;
        }
        seen = current;
        if (stopping_.load()) return;
        drain(current, worker);
    }
}

} // namespace talvora
