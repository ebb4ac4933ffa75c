// How soon the settings window shows and how fast its tabs switch.
//
//  - BM_SettingsWindowFirstFrame: milliseconds from the window's creation (its view models built and
//    its views compiled) to the first frame of the General tab drawn: cold (the first window of the
//    process), then the median and longest of the windows opened after it. Goal: cold under 300 ms.
//  - BM_SettingsTabSwitch: milliseconds from choosing another tab in the controller to the first
//    frame showing its page, over the tabs of this build in turn: median and longest, and each tab's
//    first build (first_<tab>_ms). Goal: under 50 ms.
//
// Runs headless: offscreen unless $DISPLAY is set (./test.sh starts Xvfb); the software scene graph,
// as the application uses. The services are the tests' fakes, so nothing but the window is measured.

#include "app/AppState.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"
#include "ui/support/SettingsWindowRequest.h"
#include "ui/support/WindowServicesFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include "QtBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace talvora;

void addSampleHistory(AppState& app, Scheduler& main) {
    std::vector<PipelineHistoryItem> items;
    for (int i = 0; i < 20; ++i) {
        PipelineHistoryItem item;
        item.timestamp = main.wallNow().addingSeconds(-3600.0 * i);
        item.rawTranscript = "a dictation";
        items.push_back(item);
    }
    app.pipelineHistory.set(items);
}

void BM_SettingsWindowFirstFrame(benchmark::State& state) {
    testing::WindowServicesFixture fixture;
    addSampleHistory(*fixture.appState, fixture.app.main);
    QtApplicationShell shell(makeWindowContentProvider("Talvora", fixture.services()));
    double cold = -1;
    std::vector<double> warm;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto window = shell.makeWindow(testing::settingsWindowRequest("Talvora"));
        QQuickView* view = static_cast<QtWindow&>(*window).view();
        window->makeKeyAndOrderFront();
        const bool drawn = waitForFrame(view);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        window->close();
        QCoreApplication::processEvents();
        if (!drawn) {
            state.SkipWithError("the settings window drew no frame");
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
BENCHMARK(BM_SettingsWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SettingsTabSwitch(benchmark::State& state) {
    testing::WindowServicesFixture fixture;
    addSampleHistory(*fixture.appState, fixture.app.main);
    QtApplicationShell shell(makeWindowContentProvider("Talvora", fixture.services()));
    auto window = shell.makeWindow(testing::settingsWindowRequest("Talvora"));
    QQuickView* view = static_cast<QtWindow&>(*window).view();
    window->makeKeyAndOrderFront();
    if (!waitForFrame(view)) {
        state.SkipWithError("the settings window drew no frame");
        return;
    }
    const std::vector<SettingsTab> tabs = visibleSettingsTabs(false);
    size_t next = 1;
    std::vector<double> times;
    // Each tab's first build, the costliest switch to it.
    std::map<SettingsTab, double> firstBuild;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const SettingsTab tab = tabs[next % tabs.size()];
        fixture.appState->selectedSettingsTab.set(tab);
        ++next;
        if (!waitForFrame(view)) {
            state.SkipWithError("no frame after switching tabs");
            return;
        }
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        firstBuild.try_emplace(tab, times.back());
    }
    window->close();
    QCoreApplication::processEvents();
    state.counters["median_ms"] = median(times);
    state.counters["longest_ms"] = *std::max_element(times.begin(), times.end());
    for (const auto& [tab, ms] : firstBuild) state.counters["first_" + std::string(rawValue(tab)) + "_ms"] = ms;
}
BENCHMARK(BM_SettingsTabSwitch)->Unit(benchmark::kMillisecond)->Iterations(44);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // As the application draws its windows.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
