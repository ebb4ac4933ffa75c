// The running application on the test script's headless desktop, for a benchmark: skipped (with why)
// where the machine cannot run it or the application did not start.
#pragma once

#include "e2e/DictationHarness.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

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

} // namespace talvora::testing
