// From letting go of the hold shortcut to the text in the field, through the real application (stop delay
// 0), split into: release (key up to the recorder's stop), stop (recorder closed), transcription (the
// engine's final text), processing (the transcript steps) and paste (delivery until the field shows the
// text). The application's own log gives the split; the total is timed here. Each iteration speaks a
// sentence of about 3 s, so real figures need a long --benchmark_min_time (60 gives about 8 runs).
// Needs the headless desktop of the test script; skips without it.
#include "e2e/DictationHarness.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <regex>

namespace talvora::testing {
namespace {

double milliseconds(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void dictationLatency(benchmark::State& state, const char* cleanupMode) {
    std::vector<std::pair<std::string, Value>> settings;
    if (std::string(cleanupMode) != "default")
        settings.emplace_back("smart_cleanup_mode", std::string(cleanupMode));
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, settings);
    if (!harness) {
        state.SkipWithError(("skipped: " + whyNot).c_str());
        return;
    }
    if (!harness->launchFailure().empty()) {
        state.SkipWithError(harness->launchFailure().c_str());
        return;
    }
    auto& app = harness->app();
    const std::regex timings(
        R"(dictation timings: stop ([0-9.]+)ms, transcription ([0-9.]+)ms, processing ([0-9.]+)ms)");
    double release = 0, stop = 0, transcription = 0, processing = 0, paste = 0;
    std::string before = harness->fieldText().value_or("");

    for (auto _ : state) {
        std::string failure;
        if (!harness->startRecording(failure) || !harness->speak()) {
            state.SkipWithError(failure.empty() ? "could not play the sentence" : failure.c_str());
            break;
        }
        const size_t from = app.lineCount();
        const auto released = std::chrono::steady_clock::now();
        harness->pressHoldKey(false);
        std::string now;
        const bool arrived = waitUntil(
            std::chrono::seconds(30),
            [&] {
                now = harness->fieldText().value_or(before);
                return now != before;
            },
            std::chrono::milliseconds(1));
        const auto seen = std::chrono::steady_clock::now();
        if (!arrived) {
            state.SkipWithError("no text arrived in the field within 30 s");
            break;
        }
        before = now;
        state.SetIterationTime(milliseconds(released, seen) / 1000.0);

        auto stopLine = app.waitForLine("stopRecording() called", std::chrono::seconds(1), from);
        auto timingLine = app.waitForLine("dictation timings:", std::chrono::seconds(1), from);
        std::smatch match;
        if (!stopLine || !timingLine || !std::regex_search(timingLine->text, match, timings)) {
            state.SkipWithError("the application did not log its timings");
            break;
        }
        release += milliseconds(released, stopLine->arrived);
        stop += std::stod(match[1]);
        transcription += std::stod(match[2]);
        processing += std::stod(match[3]);
        paste += milliseconds(timingLine->arrived, seen);
        // The clipboard goes back a second after the paste; the next run starts after that.
        waitUntil(std::chrono::seconds(5), [&] {
            return harness->clipboardText() == std::string(DictationHarness::kClipboardBefore);
        });
    }
    const auto average = benchmark::Counter::kAvgIterations;
    state.counters["release_ms"] = benchmark::Counter(release, average);
    state.counters["stop_ms"] = benchmark::Counter(stop, average);
    state.counters["transcription_ms"] = benchmark::Counter(transcription, average);
    state.counters["processing_ms"] = benchmark::Counter(processing, average);
    state.counters["paste_ms"] = benchmark::Counter(paste, average);
}

BENCHMARK_CAPTURE(dictationLatency, basic_cleanup, "basic")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dictationLatency, default_cleanup, "default")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace talvora::testing

BENCHMARK_MAIN();
