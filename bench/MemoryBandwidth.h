#pragma once

// The machine's memory bandwidth, measured the way the runtime reads its weights: a streaming read on the
// runtime's own thread pool. Decoding a model is bound by it, so the runtime benchmarks print it beside
// their figures.

#include "platform/ml/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace talvora::bench {

// Streaming read rate on `threads` threads over 512 MB (far beyond any cache): best of a few passes, in
// bytes per second.
inline double streamingRead(int threads) {
    constexpr size_t kWords = (size_t{512} << 20) / sizeof(std::uint64_t);
    ThreadPool pool(threads);
    std::unique_ptr<std::uint64_t[]> buffer(new std::uint64_t[kWords]);
    const int tasks = threads * 8;
    pool.parallelFor(tasks, [&](int task, int) {
        for (size_t i = kWords * task / tasks; i < kWords * (task + 1) / tasks; ++i)
            buffer[i] = i * 2654435761u;
    });
    std::atomic<std::uint64_t> sink{0};
    double best = 0;
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        pool.parallelFor(tasks, [&](int task, int) {
            const std::uint64_t* p = buffer.get() + kWords * task / tasks;
            const std::uint64_t* end = buffer.get() + kWords * (task + 1) / tasks;
            std::uint64_t a = 0, b = 0, c = 0, e = 0;
            for (; p + 4 <= end; p += 4) {
                a += p[0];
                b += p[1];
                c += p[2];
                e += p[3];
            }
            sink.fetch_add(a ^ b ^ c ^ e, std::memory_order_relaxed);
        });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, static_cast<double>(kWords * sizeof(std::uint64_t)) / seconds);
    }
    benchmark::DoNotOptimize(sink.load());
    return best;
}

// streamingRead() in a child process, so that its buffer never counts in this process's peak memory;
// 0 when it cannot be measured.
inline double memoryBandwidth(int threads) {
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const double rate = streamingRead(threads);
        const bool written = ::write(fds[1], &rate, sizeof rate) == static_cast<ssize_t>(sizeof rate);
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    double rate = 0;
    if (child > 0) {
        if (::read(fds[0], &rate, sizeof rate) != static_cast<ssize_t>(sizeof rate)) rate = 0;
        ::waitpid(child, nullptr, 0);
    }
    ::close(fds[0]);
    return rate;
}

} // namespace talvora::bench
