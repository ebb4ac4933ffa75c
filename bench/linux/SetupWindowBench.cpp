// How soon the first-run setup window shows: from the window's creation (its view model built from the
// application's services and its view compiled) to the first frame of its content drawn on screen.
//
//  - BM_SetupWindowFirstFrame: counters in milliseconds: cold (the first window of the process, with
//    the QML engine, the design kit and the step views compiled for the first time), then the median
//    and longest of the windows opened after it (each one a new window, as when setup is run again).
//    Goal: cold under 300 ms.
//
// Runs headless: offscreen unless $DISPLAY is set (./test.sh starts Xvfb); QT_QUICK_BACKEND=software
// gives the figures of a machine without a GPU. The services are the tests' fakes, so nothing but the
// window is measured.
// It links the views, the Linux platform layer and the tests' fakes, so it is built by its own lines in
// bench/CMakeLists.txt.

#include "QtBenchmarkMain.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"
#include "ui/support/WindowServicesFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace talvora;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds from creating the setup window to its first frame; negative when no frame came.
double openSetupWindow(QtApplicationShell& shell) {
    QElapsedTimer clock;
    clock.start();
    WindowRequest request;
    request.content = WindowContent::Setup;
    request.title = "Talvora";
    request.contentWidth = request.minimumWidth = 520;
    request.contentHeight = request.minimumHeight = 620;
    auto window = shell.makeWindow(request);
    QQuickView* view = static_cast<QtWindow&>(*window).view();
    bool drawn = false;
    QEventLoop loop;
    QObject::connect(view, &QQuickWindow::frameSwapped, &loop, [&] {
        drawn = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    window->makeKeyAndOrderFront();
    if (!drawn) loop.exec();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    window->close();
    QCoreApplication::processEvents();
    return drawn ? ms : -1;
}

void BM_SetupWindowFirstFrame(benchmark::State& state) {
    testing::WindowServicesFixture fixture;
    fixture.app.dictation.devices.setDevices({{{"built-in", "Built-in Audio"}}}, "built-in");
    QtApplicationShell shell(makeWindowContentProvider("Talvora", fixture.services()));
    static double cold = -1;
    std::vector<double> warm;
    for (auto _ : state) {
        const double ms = openSetupWindow(shell);
        if (ms < 0) {
            state.SkipWithError("the setup window drew no frame");
            return;
        }
        if (cold < 0)
            cold = ms;
        else
            warm.push_back(ms);
    }
    state.counters["cold_ms"] = cold;
    if (!warm.empty()) {
        state.counters["median_ms"] = median(warm);
        state.counters["longest_ms"] = *std::max_element(warm.begin(), warm.end());
    }
}
BENCHMARK(BM_SetupWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(12);

} // namespace

int main(int argc, char** argv) { return runQtBenchmarks(argc, argv); }
