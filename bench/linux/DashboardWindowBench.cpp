// How soon the dashboard shows, and what an open dashboard costs in memory.
//
//  - BM_DashboardFirstFrame: milliseconds from the window's creation (what the menu command does: its
//    view models built and its views compiled) to the first frame of the home page drawn: cold (the
//    first window of the process), then the median and longest of the windows opened after it. Goals:
//    cold under 300 ms, warm under 100 ms.
//  - BM_DashboardPages: milliseconds from a sidebar choice to the first frame of that page, over the
//    pages in turn: median and longest.
//  - Resident memory: the process's resident set before the first window and with the dashboard open
//    (counters rss_before_mb, rss_open_mb).
//
// Runs headless: offscreen unless $DISPLAY is set (./test.sh starts Xvfb); the software scene graph,
// as the application uses. The services are the tests' fakes filled with a year of use, so nothing but
// the window is measured.

#include "app/AppState.h"
#include "history/PipelineHistoryItem.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"
#include "ui/dashboard/DashboardFrameModel.h"
#include "ui/support/WindowServicesFixture.h"

#include "QtBenchmarkMain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlContext>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using namespace talvora;

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

WindowRequest dashboardRequest() {
    WindowRequest request;
    request.content = WindowContent::Dashboard;
    request.title = "Talvora";
    request.contentWidth = 960;
    request.contentHeight = 620;
    request.minimumWidth = 860;
    request.minimumHeight = 560;
    request.resizable = true;
    return request;
}


// A year of dictation: a few runs every day.
void addYearOfUse(AppState& app, Scheduler& main) {
    std::vector<PipelineHistoryItem> items;
    for (int i = 0; i < 1500; ++i) {
        PipelineHistoryItem item;
        item.timestamp = main.wallNow().addingSeconds(-21000.0 * i);
        item.rawTranscript = "send the quarterly numbers to the team before the meeting on friday";
        item.postProcessedTranscript = "Send the quarterly numbers to the team before the meeting on Friday.";
        items.push_back(item);
    }
    app.pipelineHistory.set(items);
}

double rssBefore = -1;

void BM_DashboardFirstFrame(benchmark::State& state) {
    testing::WindowServicesFixture fixture;
    addYearOfUse(*fixture.appState, fixture.app.main);
    QtApplicationShell shell(makeWindowContentProvider("Talvora", fixture.services()));
    rssBefore = residentMegabytes();
    double cold = -1, rssOpen = 0;
    std::vector<double> warm;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto window = shell.makeWindow(dashboardRequest());
        QQuickView* view = static_cast<QtWindow&>(*window).view();
        window->makeKeyAndOrderFront();
        const bool drawn = waitForFrame(view);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        rssOpen = std::max(rssOpen, residentMegabytes());
        window->close();
        QCoreApplication::processEvents();
        if (!drawn) {
            state.SkipWithError("the dashboard drew no frame");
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
    state.counters["rss_before_mb"] = rssBefore;
    state.counters["rss_open_mb"] = rssOpen;
}
BENCHMARK(BM_DashboardFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DashboardPages(benchmark::State& state) {
    testing::WindowServicesFixture fixture;
    addYearOfUse(*fixture.appState, fixture.app.main);
    QtApplicationShell shell(makeWindowContentProvider("Talvora", fixture.services()));
    auto window = shell.makeWindow(dashboardRequest());
    QQuickView* view = static_cast<QtWindow&>(*window).view();
    window->makeKeyAndOrderFront();
    if (!waitForFrame(view)) {
        state.SkipWithError("the dashboard drew no frame");
        return;
    }
    auto* frame = qobject_cast<DashboardFrameModel*>(
        view->rootContext()->contextProperty("dashboardFrame").value<QObject*>());
    size_t next = 1;
    std::vector<double> times;
    for (auto _ : state) {
        const auto& tab = kDashboardTabs[next++ % kDashboardTabs.size()];
        QElapsedTimer clock;
        clock.start();
        frame->select(QString::fromUtf8(tab.id.data(), static_cast<qsizetype>(tab.id.size())));
        if (!waitForFrame(view)) {
            state.SkipWithError("no frame after choosing a page");
            return;
        }
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    window->close();
    QCoreApplication::processEvents();
    state.counters["median_ms"] = median(times);
    state.counters["longest_ms"] = *std::max_element(times.begin(), times.end());
}
BENCHMARK(BM_DashboardPages)->Unit(benchmark::kMillisecond)->Iterations(24);

} // namespace

int main(int argc, char** argv) {
    // As the application draws its windows.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return runQtBenchmarks(argc, argv);
}
