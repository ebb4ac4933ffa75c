#pragma once

// What the long-recording benchmarks share: the process's CPU time and memory, the length of audio to
// record (an hour, ten seconds in the test script's smoke run, or what an environment variable says),
// and their main(). Header only.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace talvora::bench {

// User and system CPU time of the whole process so far (all threads), in seconds.
inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double peakRSSMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

inline double currentRSSMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The audio length: `environmentVariable` when set, ten seconds for a smoke run (a minimum time below
// one second), an hour otherwise.
inline double audioSeconds(int argc, char** argv, const char* environmentVariable) {
    if (const char* seconds = std::getenv(environmentVariable)) return std::max(0.01, std::atof(seconds));
    const std::string flag = "--benchmark_min_time=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(flag, 0) == 0 && std::atof(arg.c_str() + flag.size()) < 1.0) return 10.0;
    }
    return 3600.0;
}

inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace talvora::bench
