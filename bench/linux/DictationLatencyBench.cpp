// From letting go of the hold shortcut to the text in the application in front, through the real
// application (stop delay 0), for each kind of application dictated into (a GTK 3 text view, a Qt text
// field, a terminal, xterm, a browser's text area), all with accessibility on. Reported per application:
// the median of the runs (median_ms), and the application's own split of the runs' averages: release (key
// up to the recorder's stop), stop (recorder closed), transcription (the engine's final text), processing
// (the transcript steps) and paste (delivery until the text shows). Also the longest stall of the
// application's main thread over the whole benchmark (longest_stall_ms). Each run speaks a sentence of
// about 3 s. --dictations=N runs N dictations per application (5 for the figures); without it the
// benchmark library decides (one run each with a short --benchmark_min_time, the smoke mode of test.sh).
// GtkTextViewBesideTable is the GTK 3 text view beside a table of 100,000 rows (a spreadsheet's sheet
// beside its formula bar): its paste_ms, from the dictation's end to the text in the field, stays within
// twice GtkTextView's; target_longest_round_trip_ms is the longest its own main loop took to answer a ping.
// Wayland_GtkTextView is the same into a native Wayland text view on a headless Wayland desktop, the
// shortcut and keys through the desktop portal. Needs the headless desktop of the test script; skips
// without it.
#include "HarnessForBenchmark.h"
#include "e2e/DictationHarness.h"
#include "e2e/EventLoopPing.h"
#include "e2e/WaylandDictationHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>

namespace talvora::testing {
namespace {

double milliseconds(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void dictationLatency(benchmark::State& state, TargetApplication target, const char* cleanupMode) {
    DictationHarness::Options options;
    options.target = target;
    if (std::string(cleanupMode) != "default")
        options.settings.emplace_back("smart_cleanup_mode", std::string(cleanupMode));
    auto harness = startHarnessForBenchmark(state, options);
    if (!harness) return;
    auto& app = harness->app();
    const std::regex timings(
        R"(dictation timings: stop ([0-9.]+)ms, transcription ([0-9.]+)ms, processing ([0-9.]+)ms)");
    double release = 0, stop = 0, transcription = 0, processing = 0, paste = 0;
    std::vector<double> totals;
    std::unique_ptr<EventLoopPing> ping;
    if (target == TargetApplication::GtkTextViewBesideTable) {
        ping = EventLoopPing::start(harness->targetPingSocket());
        if (!ping) {
            state.SkipWithError("the window beside the table does not answer pings");
            return;
        }
    }

    for (auto _ : state) {
        std::string failure;
        const size_t from = app.lineCount();
        DictationHarness::DictationTimes times;
        const auto text = harness->dictate(failure, &times);
        if (!text) {
            state.SkipWithError(failure.c_str());
            break;
        }
        // Only the run's own text counts as arrived (a terminal shows stray control characters too).
        const auto runs = harness->history();
        const std::string runText = runs.empty() ? "" : trimmed(runs.front().postProcessedTranscript);
        if (runText.empty() || trimmed(*text).find(runText) == std::string::npos) {
            state.SkipWithError(
                ("the run's text \"" + runText + "\" did not arrive; the target shows \"" + *text + "\"")
                    .c_str());
            break;
        }
        const double total = milliseconds(times.released, times.arrived);
        totals.push_back(total);
        state.SetIterationTime(total / 1000.0);

        auto stopLine = app.waitForLine("stopRecording() called", std::chrono::seconds(1), from);
        auto timingLine = app.waitForLine("dictation timings:", std::chrono::seconds(1), from);
        std::smatch match;
        if (!stopLine || !timingLine || !std::regex_search(timingLine->text, match, timings)) {
            state.SkipWithError("the application did not log its timings");
            break;
        }
        release += milliseconds(times.released, stopLine->arrived);
        stop += std::stod(match[1]);
        transcription += std::stod(match[2]);
        processing += std::stod(match[3]);
        paste += milliseconds(timingLine->arrived, times.arrived);
        // The clipboard goes back a second after the paste; the next run starts after that.
        std::optional<std::string> clipboard;
        harness->clipboardRestored(clipboard);
    }
    const auto average = benchmark::Counter::kAvgIterations;
    state.counters["median_ms"] = median(totals);
    state.counters["release_ms"] = benchmark::Counter(release, average);
    state.counters["stop_ms"] = benchmark::Counter(stop, average);
    state.counters["transcription_ms"] = benchmark::Counter(transcription, average);
    state.counters["processing_ms"] = benchmark::Counter(processing, average);
    state.counters["paste_ms"] = benchmark::Counter(paste, average);
    if (const auto longest = harness->longestStall())
        state.counters["longest_stall_ms"] = static_cast<double>(*longest);
    if (ping) state.counters["target_longest_round_trip_ms"] = static_cast<double>(ping->longest().count());
}

// The same on a Wayland desktop: the shortcut through the desktop portal, the text into a native Wayland
// GTK text view through the portal's keyboard (median_ms only: the split is the same application's).
void waylandDictationLatency(benchmark::State& state) {
    std::string skip, failure;
    auto harness = WaylandDictationHarness::start(skip, failure);
    if (!harness) {
        state.SkipWithError((failure.empty() ? "skipped: " + skip : failure).c_str());
        return;
    }
    if (!harness->launch(failure)) {
        state.SkipWithError(failure.c_str());
        return;
    }
    std::vector<double> totals;
    for (auto _ : state) {
        auto dictation = harness->dictate();
        if (!dictation.failure.empty()) {
            state.SkipWithError(dictation.failure.c_str());
            break;
        }
        const double total = std::chrono::duration<double, std::milli>(dictation.releaseToText).count();
        totals.push_back(total);
        state.SetIterationTime(total / 1000.0);
        std::optional<std::string> clipboard;
        harness->clipboardRestored(clipboard);
    }
    state.counters["median_ms"] = median(totals);
}

} // namespace
} // namespace talvora::testing

int main(int argc, char** argv) {
    using namespace talvora::testing;
    // --dictations=N: exactly N runs per application.
    long dictations = 0;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dictations=", 13) == 0)
            dictations = std::strtol(argv[i] + 13, nullptr, 10);
        else
            args.push_back(argv[i]);
    }
    const auto add = [&](const std::string& name, TargetApplication target, const char* cleanupMode) {
        auto* registered = benchmark::RegisterBenchmark(name.c_str(), dictationLatency, target, cleanupMode);
        registered->UseManualTime()->Unit(benchmark::kMillisecond);
        if (dictations > 0) registered->Iterations(dictations);
    };
    for (TargetApplication target :
         {TargetApplication::GtkTextView, TargetApplication::QtTextField, TargetApplication::Terminal,
          TargetApplication::Xterm, TargetApplication::Chromium, TargetApplication::GtkTextViewBesideTable})
        add(std::string("dictationLatency/") + targetName(target), target, "default");
    add("dictationLatency/QtTextField_basic_cleanup", TargetApplication::QtTextField, "basic");
    auto* wayland =
        benchmark::RegisterBenchmark("dictationLatency/Wayland_GtkTextView", waylandDictationLatency);
    wayland->UseManualTime()->Unit(benchmark::kMillisecond);
    if (dictations > 0) wayland->Iterations(dictations);

    return runRegisteredBenchmarks(std::move(args));
}
