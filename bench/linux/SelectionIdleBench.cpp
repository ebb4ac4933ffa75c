// What the selection assistant costs while the user does nothing: the monitor is started as the
// application starts it (the desktop watched through X11, its accessibility queue waiting), then the
// process sits idle in its event loop for each iteration. The threads the monitor started should neither
// wake up nor use the processor. Counters per iteration: wake-ups (context switches) and CPU
// milliseconds of the monitor's threads.
//
// Needs an X display ($DISPLAY; ./test.sh starts Xvfb). Built by its own lines in bench/CMakeLists.txt.

#include "Selection/SelectionMonitor.h"
#include "context/AppContextService.h"
#include "context/LazyAccessibilityPrimer.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeFrontmostApplicationReader.h"
#include "platform/fake/FakeGlobalPointer.h"
#include "platform/fake/FakePermissionService.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/X11GlobalEventMonitor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace talvora;

std::set<int> threads() {
    std::set<int> out;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') out.insert(std::atoi(entry->d_name));
        closedir(dir);
    }
    return out;
}

struct ThreadCost {
    long switches = 0;
    long ticks = 0; // user + system clock ticks
};

ThreadCost costOf(int tid) {
    ThreadCost cost;
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
            cost.switches += std::atol(line.substr(line.find(':') + 1).c_str());
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) cost.ticks += std::atol(field.c_str());
    return cost;
}

class NoBubble final : public SelectionBubblePresenting {
public:
    void show(ScreenPoint, std::function<void()>) override {}
    void hide() override {}
    bool isShown() const override { return false; }
};
class NoPanel final : public SelectionPanelPresenting {
public:
    void show(const SelectionContext&, TextTranslating*, SelectionReplacing&, std::optional<std::string>,
              ScreenPoint, std::function<void()>) override {}
    void hide() override {}
    bool isShown() const override { return false; }
};
class NoReplacer final : public SelectionReplacing {
public:
    void replace(std::string, SelectionContext, std::function<void()>,
                 std::function<void(Outcome)>) override {}
};

void BM_IdleSelectionMonitor(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display (DISPLAY is unset)");
        return;
    }
    QtScheduler main;
    SettingsStore defaults;
    FakeGlobalPointer pointer;
    FakeFrontmostApplicationReader frontmost;
    FakeAccessibility accessibility;
    FakePermissionService permissions;
    LazyAccessibilityPrimer primer(accessibility);
    SerialQueue contextQueue("bench.context");
    AppContextService context(main, contextQueue, frontmost, accessibility, permissions, primer, defaults);
    X11GlobalEventMonitor events(main);
    NoBubble bubble;
    NoPanel panel;
    NoReplacer replacer;

    const std::set<int> before = threads();
    SelectionMonitor monitor(SelectionMonitorParts{main, events, pointer, frontmost, accessibility, primer,
                                                   context, bubble, panel, replacer, nullptr,
                                                   static_cast<int>(getpid())},
                             SelectionMonitor::Options{"bench.selection.ax", {}});
    monitor.start();
    if (!events.isWatching()) {
        state.SkipWithError("the desktop cannot be watched");
        return;
    }
    std::set<int> started;
    for (int tid : threads())
        if (!before.contains(tid)) started.insert(tid);

    const int idleMs = static_cast<int>(state.range(0));
    long switches = 0, ticks = 0;
    for (auto _ : state) {
        std::map<int, ThreadCost> at;
        for (int tid : started) at[tid] = costOf(tid);
        QEventLoop loop;
        QTimer::singleShot(idleMs, &loop, &QEventLoop::quit);
        loop.exec();
        for (int tid : started) {
            const ThreadCost now = costOf(tid);
            switches += now.switches - at[tid].switches;
            ticks += now.ticks - at[tid].ticks;
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["monitor_threads"] = static_cast<double>(started.size());
    state.counters["wakeups_per_idle_period"] = static_cast<double>(switches) / iterations;
    state.counters["cpu_ms_per_idle_period"] =
        static_cast<double>(ticks) * 1000.0 / sysconf(_SC_CLK_TCK) / iterations;
}
BENCHMARK(BM_IdleSelectionMonitor)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
