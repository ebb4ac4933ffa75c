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
    epoch_.fetch_add(1, std::memory_order_seq_cst);
    {
        std::lock_guard lock(sleepMutex_);
        wake_.notify_all();
    }
    for (auto& thread : workers_) thread.join();
}

int ThreadPool::acquireSlot() {
    constexpr std::uint32_t kAll = (1u << kSlots) - 1;
    std::uint32_t busy = busy_.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint32_t free = ~busy & kAll;
        if (free == 0) {
            // More callers than slots at once: rare, wait for one to finish its job.
            std::this_thread::yield();
            busy = busy_.load(std::memory_order_relaxed);
            continue;
        }
        const int index = __builtin_ctz(free);
        if (busy_.compare_exchange_weak(busy, busy | (1u << index), std::memory_order_acquire,
                                        std::memory_order_relaxed))
            return index;
    }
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
    const int index = acquireSlot();
    Slot& slot = slots_[index];
    slot.function = function;
    slot.context = context;
    slot.pending.store(tasks, std::memory_order_relaxed);
    const auto generation =
        static_cast<std::uint32_t>((slot.claim.load(std::memory_order_relaxed) >> (2 * kTaskBits)) + 1);
    slot.claim.store(pack(generation, tasks, 0), std::memory_order_release);
    epoch_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard sleepLock(sleepMutex_);
        wake_.notify_all();
    }
    drain(slot, 0);
    // Spin for the last tasks; on a busy machine a worker may have lost its core, so stop hogging ours.
    for (int spins = 0; slot.pending.load(std::memory_order_acquire) > 0; ++spins) {
        if (spins < 4096)
            TALVORA_PAUSE();
        else
            std::this_thread::yield();
    }
    busy_.fetch_and(~(1u << index), std::memory_order_release);
}

bool ThreadPool::drain(Slot& slot, int worker) {
    bool ran = false;
    std::uint64_t word = slot.claim.load(std::memory_order_acquire);
    for (;;) {
        const int tasks = static_cast<int>((word >> kTaskBits) & kTaskMask);
        const int next = static_cast<int>(word & kTaskMask);
        if (next >= tasks) return ran;
        if (!slot.claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
            continue;
        // The claimed task keeps the job (and so the slot's function and context) alive until it ends.
        slot.function(slot.context, next, worker);
        slot.pending.fetch_sub(1, std::memory_order_acq_rel);
        ran = true;
        word = slot.claim.load(std::memory_order_acquire);
    }
}

void ThreadPool::workerLoop(int worker) {
    for (;;) {
        // Read before looking at the jobs: a job published after this read changes the epoch, so the
        // wait below cannot sleep through it.
        const std::uint32_t epoch = epoch_.load(std::memory_order_acquire);
        if (stopping_.load()) return;
        bool ran = false;
        const std::uint32_t busy = busy_.load(std::memory_order_acquire);
        if (busy != 0) {
            // Start at a different slot per worker, so that concurrent jobs all get workers.
            for (int i = 0; i < kSlots; ++i) {
                const int index = (i + worker) % kSlots;
                if (busy & (1u << index)) ran |= drain(slots_[index], worker);
            }
        }
        if (ran) continue;
        const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
        int spins = 0;
        while (epoch_.load(std::memory_order_acquire) == epoch) {
            TALVORA_PAUSE();
            if ((++spins & 63) == 0 && std::chrono::steady_clock::now() > deadline) {
                std::unique_lock lock(sleepMutex_);
                sleepers_.fetch_add(1, std::memory_order_seq_cst);
                wake_.wait(lock, [&] {
                    return epoch_.load(std::memory_order_seq_cst) != epoch || stopping_.load();
                });
                sleepers_.fetch_sub(1, std::memory_order_relaxed);
                break;
            }
        }
    }
}

} // namespace talvora
