// From a key press to the shortcut event: the user's key (an XTEST key from a second connection of
// this program, reported like a keyboard's) goes through the X server, the input source's thread, the
// main thread's Qt event loop, the backend, the matcher and the hotkey manager, up to onShortcutEvent.
// Each iteration presses or releases F5, bound as the hold shortcut, and times until HoldActivated or
// HoldDeactivated arrives (the press is grabbed: the server holds the keyboard until that answer).
// Counters: median, 99th percentile and longest time in milliseconds.
//
// Needs an X display ($DISPLAY; ./test.sh starts Xvfb). It links the Linux platform layer, which the
// programs built from bench/*.cpp do not, so it is built by its own lines in bench/CMakeLists.txt:
//   add_executable(ShortcutLatencyBench ${CMAKE_SOURCE_DIR}/bench/linux/ShortcutLatencyBench.cpp)
//   target_link_libraries(ShortcutLatencyBench PRIVATE talvora_platform_linux talvora_core
//   benchmark::benchmark) talvora_warnings(ShortcutLatencyBench)

#include "ShortcutCore/HotkeyManager.h"
#include "platform/linux/GlobalInputShortcutBackend.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/X11GlobalInputSource.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "platform/linux/X11Headers.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace talvora;
using Clock = std::chrono::steady_clock;

void BM_KeyPressToShortcutEvent(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display (DISPLAY is unset)");
        return;
    }
    QtScheduler scheduler;
    X11GlobalInputSource source(scheduler, {std::string(), true, 10.0});
    GlobalInputShortcutBackend backend(source, scheduler);
    HotkeyManager manager(backend);
    backend.shortcutKeys = [&] {
        return GlobalInputShortcutBackend::shortcutKeysOf(manager.configuration());
    };
    Clock::time_point arrived;
    int events = 0;
    manager.onShortcutEvent = [&](ShortcutEvent) {
        arrived = Clock::now();
        ++events;
    };
    auto configuration = ShortcutConfiguration::standard();
    configuration.hold = ShortcutBinding::forPreset(ShortcutPreset::F5);
    if (!manager.start(configuration, std::nullopt).ok()) {
        state.SkipWithError("global shortcut monitoring could not start");
        return;
    }
    Display* keyboard = XOpenDisplay(nullptr);
    const unsigned f5 = XKeysymToKeycode(keyboard, XK_F5);

    std::vector<double> latencies;
    bool down = false;
    for (auto _ : state) {
        down = !down;
        const int before = events;
        const auto pressed = Clock::now();
        XTestFakeKeyEvent(keyboard, f5, down ? x11::kTrue : x11::kFalse, CurrentTime);
        XFlush(keyboard);
        while (events == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double seconds = std::chrono::duration<double>(arrived - pressed).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds);
    }
    if (down) XTestFakeKeyEvent(keyboard, f5, x11::kFalse, CurrentTime);
    XCloseDisplay(keyboard);
    manager.stop();
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<std::size_t>(p * double(latencies.size())))] *
               1e3;
    };
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["max_ms"] = latencies.back() * 1e3;
}
BENCHMARK(BM_KeyPressToShortcutEvent)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
