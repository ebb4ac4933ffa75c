// From the key press of a desktop's own shortcut that runs the program with --toggle-dictation (GNOME's
// custom shortcuts, a launcher's action) to the recording's start in the running application, on the
// headless desktop of the test script (setup done, nothing in front). The desktop's part, from the key
// to running the command, is its own and not measured: each run starts the command at once, as the
// desktop would, and ends when the running copy says its recorder has started. A second command stops the
// dictation, and the next run begins once it is stored.
// Counters: the median, 90th percentile and longest time from the command to the recording's start
// (start_ms, p90_ms, max_ms), and the command's own life, from its start to its exit (command_ms).
// --runs=N: N starts (20 for the figures); --app=PATH measures another build of the application; a brief
// run (--benchmark_min_time under one second, as test.sh's pass over every benchmark) makes two. Needs the
// headless desktop of the test script; skips without it.
#include "HarnessForBenchmark.h"
#include "e2e/DictationHarness.h"
#include "platform/InstanceChannel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

namespace talvora::testing {
namespace {

RepeatedLaunchOptions launches{{}, 20};

// Runs the program with the toggle option, as the desktop does; when it ended (nothing: it did not).
std::optional<SteadyTime> runToggleCommand(const std::vector<std::string>& environment) {
    const pid_t pid = spawnProcess({launches.path(), std::string(kToggleDictationOption)}, environment, {});
    if (pid <= 0) return std::nullopt;
    int status = 0;
    const bool ended = waitUntil(
        std::chrono::seconds(10), [&] { return waitpid(pid, &status, WNOHANG) == pid; },
        std::chrono::milliseconds(1));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::chrono::steady_clock::now();
}

void toggleCommand(benchmark::State& state) {
    auto harness = launches.startApplication(state);
    if (!harness) return;
    auto& app = harness->app();
    std::vector<double> starts, commands;
    for (auto _ : state) {
        const size_t from = app.lineCount();
        const size_t runsBefore = harness->history().size();
        const auto pressed = std::chrono::steady_clock::now();
        const auto commandEnded = runToggleCommand(harness->environment());
        if (!commandEnded) {
            state.SkipWithError("the toggle command failed");
            return;
        }
        const auto started =
            app.waitForLine("audioRecorder.startRecording() done", std::chrono::seconds(10), from);
        if (!started) {
            state.SkipWithError(("no recording started\n" + app.tail()).c_str());
            return;
        }
        const double ms = elapsedMilliseconds(started->arrived - pressed);
        starts.push_back(ms);
        commands.push_back(elapsedMilliseconds(*commandEnded - pressed));
        state.SetIterationTime(ms / 1000.0);
        // Something said (a dictation that heard nothing for a moment is a tap the history does not keep),
        // then the same command stops it; the next run waits for the stored run.
        if (!harness->speak()) {
            state.SkipWithError("the sentence could not be played");
            return;
        }
        if (!runToggleCommand(harness->environment())) {
            state.SkipWithError("the toggle command failed to stop the dictation");
            return;
        }
        if (!waitUntil(std::chrono::seconds(30), [&] { return harness->history().size() > runsBefore; })) {
            state.SkipWithError(("the dictation was not stored\n" + app.tail()).c_str());
            return;
        }
    }
    std::sort(starts.begin(), starts.end());
    state.counters["start_ms"] = median(starts);
    state.counters["p90_ms"] = starts[std::min(starts.size() - 1, starts.size() * 9 / 10)];
    state.counters["max_ms"] = starts.back();
    state.counters["command_ms"] = median(commands);
}

} // namespace
} // namespace talvora::testing

int main(int argc, char** argv) {
    return talvora::testing::launches.run("toggleCommandToRecording", talvora::testing::toggleCommand, argc,
                                          argv);
}
