// The running application on the test script's headless desktop, for a benchmark: skipped (with why)
// where the machine cannot run it or the application did not start.
#pragma once

#include "e2e/DictationHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace talvora::testing {

inline std::unique_ptr<DictationHarness> startHarnessForBenchmark(benchmark::State& state,
                                                                  const DictationHarness::Options& options) {
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    if (!harness) {
        state.SkipWithError(("skipped: " + whyNot).c_str());
        return nullptr;
    }
    if (!harness->launchFailure().empty()) {
        state.SkipWithError(harness->launchFailure().c_str());
        return nullptr;
    }
    return harness;
}

// Runs the registered benchmarks with the command line left for Google Benchmark; the exit status.
inline int runRegisteredBenchmarks(std::vector<char*> args) {
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The options of a benchmark that starts the application again and again: --app=PATH measures another
// build of the application, --runs=N sets how many times; a brief run (--benchmark_min_time under one
// second, as test.sh's pass over every benchmark) makes two.
struct RepeatedLaunchOptions {
    std::filesystem::path program; // empty: the built one
    long runs = 0;
    bool brief = false;

    // Takes its options off the command line; what is left is Google Benchmark's.
    std::vector<char*> read(int argc, char** argv) {
        std::vector<char*> rest;
        for (int i = 0; i < argc; ++i) {
            if (std::strncmp(argv[i], "--app=", 6) == 0) {
                program = argv[i] + 6;
                continue;
            }
            if (std::strncmp(argv[i], "--runs=", 7) == 0) {
                runs = std::max(1L, std::strtol(argv[i] + 7, nullptr, 10));
                continue;
            }
            if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0)
                brief = std::strtod(argv[i] + 21, nullptr) < 1.0;
            rest.push_back(argv[i]);
        }
        return rest;
    }
    long iterations() const { return brief ? 2 : runs; }
    // Reads the command line and runs `measure` as often as it says, timed by the benchmark itself in
    // milliseconds; the exit status.
    int run(const char* name, void (*measure)(benchmark::State&), int argc, char** argv) {
        auto args = read(argc, argv);
        benchmark::RegisterBenchmark(name, measure)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations());
        return runRegisteredBenchmarks(std::move(args));
    }
    std::string path() const { return program.empty() ? std::string(TALVORA_APP_PATH) : program.string(); }
    // The application on its own (nothing to dictate into, no heartbeat waking it), started from `path()`;
    // nothing with the benchmark skipped where it cannot run.
    std::unique_ptr<DictationHarness> startApplication(benchmark::State& state) const {
        DictationHarness::Options options;
        options.target = TargetApplication::NoTarget;
        options.reportMainThreadStalls = false;
        options.program = program;
        return startHarnessForBenchmark(state, options);
    }
};

} // namespace talvora::testing
