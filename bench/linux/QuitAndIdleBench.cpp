// The real application with nothing happening, on the headless desktop of the test script (setup done,
// shortcuts on, status icon in the tray, nothing dictated):
// - quitIdle: from the request to quit (SIGTERM, which ends the run loop exactly as Quit in the menu does)
//   to the process's exit (quit_ms, the median of the runs; one launch per run); quitAfterDictation: the
//   same after one dictation into a GTK text view; quitFromMenu: Quit chosen in the status icon's menu
//   over a browser page, from the Return on the item to the exit;
// - idleWakeups: how often its threads wake while the user does nothing, over --idle-seconds=N (20 by
//   default) after the launch has settled: wake-ups (voluntary and involuntary context switches of all
//   its threads) per 10 s, and the CPU time used as a share of one core. The busiest threads are printed.
//   idleWakeups/Chromium: the same with a browser page in front (accessibility on), which the meeting
//   detector watches for a meeting opening in it.
// --app=PATH measures another build of the application. Needs the headless desktop of the test script;
// skips without it.
//
// A brief run (--benchmark_min_time under one second, as the test script's pass over every benchmark)
// only checks that the measurements work: one launch, one second of idling and the quit, with none of
// the waits for the launch to settle.
#include "HarnessForBenchmark.h"
#include "e2e/DictationHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace talvora::testing {
namespace {

long idleSeconds = 20;
std::filesystem::path program; // --app=PATH: another build of the application (empty: this one)
bool brief = false;            // a short --benchmark_min_time: see above

// The value of a "name:\tvalue" line of a /proc status file.
long statusField(const std::filesystem::path& file, const std::string& name) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(name + ":")) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    return 0;
}

struct ThreadCounts {
    std::string name;
    long switches = 0;
};

// Every thread's context switches so far, by thread id.
std::map<long, ThreadCounts> threadSwitches(pid_t pid) {
    std::map<long, ThreadCounts> out;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        ThreadCounts counts;
        std::ifstream comm(task.path() / "comm");
        std::getline(comm, counts.name);
        counts.switches = statusField(task.path() / "status", "voluntary_ctxt_switches") +
                          statusField(task.path() / "status", "nonvoluntary_ctxt_switches");
        out[std::strtol(task.path().filename().c_str(), nullptr, 10)] = counts;
    }
    return out;
}

// The process's user and system time so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::unique_ptr<DictationHarness> launch(benchmark::State& state,
                                         TargetApplication target = TargetApplication::NoTarget,
                                         bool selectionAssistant = true) {
    DictationHarness::Options options;
    options.target = target;
    if (!selectionAssistant) options.settings.emplace_back("selection_assistant_enabled", false);
    options.reportMainThreadStalls = false;
    options.program = program;
    auto harness = startHarnessForBenchmark(state, options);
    if (!harness) return nullptr;
    // The status icon is in the tray and the launch's own work (model preparation, first checks) is done.
    harness->waitForStatusIcon(std::chrono::seconds(10));
    if (!brief) std::this_thread::sleep_for(std::chrono::seconds(3));
    return harness;
}

// From SIGTERM to the process's exit, in milliseconds; nothing (and the benchmark skipped) when it does
// not end within 10 s.
std::optional<double> terminate(benchmark::State& state, DictationHarness& harness) {
    auto& app = harness.app();
    const auto asked = std::chrono::steady_clock::now();
    kill(app.pid(), SIGTERM);
    const bool ended = waitUntil(
        std::chrono::seconds(10), [&] { return app.exited(); }, std::chrono::milliseconds(1));
    const auto done = std::chrono::steady_clock::now();
    if (!ended) {
        state.SkipWithError("the application did not quit within 10 s");
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(done - asked).count();
}

// `dictations` dictations into `target` first (none: the application only launched).
void quitTime(benchmark::State& state, TargetApplication target, int dictations) {
    std::vector<double> times;
    for (auto _ : state) {
        auto harness = launch(state, target);
        if (!harness) return;
        for (int i = 0; i < dictations; ++i) {
            std::string failure;
            if (!harness->dictate(failure)) {
                state.SkipWithError(failure.c_str());
                return;
            }
            std::optional<std::string> clipboard;
            harness->clipboardRestored(clipboard);
        }
        const auto ms = terminate(state, *harness);
        if (!ms) return;
        times.push_back(*ms);
        state.SetIterationTime(*ms / 1000.0);
    }
    state.counters["quit_ms"] = median(times);
}

// Quit chosen in the status icon's menu with `target` in front, as a user quits (the click on the icon is
// input the application watches); from the Return on "Quit" to the process's exit.
void quitFromMenu(benchmark::State& state, TargetApplication target, bool selectionAssistant) {
    std::vector<double> times;
    for (auto _ : state) {
        auto harness = launch(state, target, selectionAssistant);
        if (!harness) return;
        auto& app = harness->app();
        Display* x = harness->display();
        auto icon = harness->waitForStatusIcon(std::chrono::seconds(15));
        if (!icon) {
            state.SkipWithError("the status icon did not show in the tray");
            return;
        }
        XTestFakeMotionEvent(x, -1, icon->first, icon->second, CurrentTime);
        XTestFakeButtonEvent(x, 1, x11::kTrue, CurrentTime);
        XTestFakeButtonEvent(x, 1, x11::kFalse, CurrentTime);
        XSync(x, x11::kFalse);
        if (!harness->waitForPopup(std::chrono::seconds(5))) {
            state.SkipWithError("the status menu did not open");
            return;
        }
        xtestTap(x, XK_Up); // the first Up selects the last item, "Quit"
        const auto asked = std::chrono::steady_clock::now();
        xtestTap(x, XK_Return);
        const bool ended = waitUntil(
            std::chrono::seconds(10), [&] { return app.exited(); }, std::chrono::milliseconds(1));
        const auto done = std::chrono::steady_clock::now();
        if (!ended) {
            state.SkipWithError("the application did not quit within 10 s");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(done - asked).count();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["quit_ms"] = median(times);
}

// `target` in front while nothing happens; `thenQuit`: the quit's time too, from the same launch.
void idleWakeups(benchmark::State& state, TargetApplication target, bool thenQuit) {
    for (auto _ : state) {
        auto harness = launch(state, target);
        if (!harness) return;
        const pid_t pid = harness->app().pid();
        const auto before = threadSwitches(pid);
        const double cpuBefore = cpuSeconds(pid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto after = threadSwitches(pid);
        const double cpu = cpuSeconds(pid) - cpuBefore;
        long total = 0;
        std::vector<std::pair<long, std::string>> busiest;
        for (const auto& [tid, counts] : after) {
            auto earlier = before.find(tid);
            const long woke = counts.switches - (earlier == before.end() ? 0 : earlier->second.switches);
            total += woke;
            if (woke > 0) busiest.emplace_back(woke, counts.name + " (" + std::to_string(tid) + ")");
        }
        std::sort(busiest.rbegin(), busiest.rend());
        for (size_t i = 0; i < busiest.size() && i < 8; ++i)
            std::printf("  %-40s %ld wake-ups in %.0f s\n", busiest[i].second.c_str(), busiest[i].first,
                        elapsed);
        state.SetIterationTime(elapsed);
        state.counters["wakeups_per_10s"] = static_cast<double>(total) * 10.0 / elapsed;
        state.counters["cpu_percent"] = cpu * 100.0 / elapsed;
        if (thenQuit) {
            const auto ms = terminate(state, *harness);
            if (!ms) return;
            state.counters["quit_ms"] = *ms;
        }
    }
}

void registerFullRun() {
    benchmark::RegisterBenchmark("quitIdle", quitTime, TargetApplication::NoTarget, 0)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    // After a dictation into an application with an accessibility tree.
    benchmark::RegisterBenchmark("quitAfterDictation", quitTime, TargetApplication::GtkTextView, 1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::RegisterBenchmark("quitFromMenu/Chromium", quitFromMenu, TargetApplication::Chromium, true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    // The same with the selection assistant off: nothing reads the page after the click.
    benchmark::RegisterBenchmark("quitFromMenu/Chromium_no_selection_assistant", quitFromMenu,
                                 TargetApplication::Chromium, false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::RegisterBenchmark("idleWakeups", idleWakeups, TargetApplication::NoTarget, false)
        ->UseManualTime()
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("idleWakeups/Chromium", idleWakeups, TargetApplication::Chromium, false)
        ->UseManualTime()
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
}

} // namespace
} // namespace talvora::testing

int main(int argc, char** argv) {
    using namespace talvora::testing;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--app=", 6) == 0)
            program = argv[i] + 6;
        else if (std::strncmp(argv[i], "--idle-seconds=", 15) == 0)
            idleSeconds = std::max(1L, std::strtol(argv[i] + 15, nullptr, 10));
        else {
            if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0)
                brief = std::strtod(argv[i] + 21, nullptr) < 1.0;
            args.push_back(argv[i]);
        }
    }
    if (brief) {
        idleSeconds = 1;
        benchmark::RegisterBenchmark("idleWakeupsThenQuit", idleWakeups, TargetApplication::NoTarget, true)
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    } else {
        registerFullRun();
    }
    return runRegisteredBenchmarks(std::move(args));
}
