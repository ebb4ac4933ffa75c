// What a keystroke costs on the dashboard's home page with a long history: 10,000 runs in the list and a
// year of day counts (this device's and another's) behind the statistics.
//
//  - BM_HomeSearchKeystroke: milliseconds from a key typed into the search field (a real key event) to
//    the frame that shows the filtered list: a query typed letter by letter and erased again. Median and
//    longest. Goal: under 16 ms.
//  - BM_HomeRangeChange: milliseconds from a choice of time range to the frame that shows the list and
//    statistics of that range, over the ranges in turn. Median and longest. Goal: under 16 ms.
//  - BM_HomeFilterOnly / BM_HomeStatisticsOnly: the plain logic of one keystroke (the filter over the
//    10,000 prepared runs) and of one range change (the four statistic lines over a year of days).
//
// Runs headless: offscreen unless $DISPLAY is set (./test.sh starts Xvfb), in the real dashboard window
// drawn by the software scene graph as the application draws it, on the tests' fakes, so nothing but the page
// is measured. ./test.sh runs it briefly as a smoke test.

#include "app/AppState.h"
#include "history/DictationStatsStore.h"
#include "history/LocalCalendar.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"
#include "ui/dashboard/DashboardHome.h"
#include "ui/dashboard/DashboardHomeModel.h"
#include "ui/support/WindowServicesFixture.h"

#include "QtBenchmarkMain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace talvora;

constexpr int kRuns = 10000;


const char* const kPhrases[] = {
    "Send the quarterly numbers to the team before the meeting on Friday.",
    "Thanks for the quick turnaround, I'll merge it after lunch.",
    "Let's move the standup to 9:30 tomorrow so the design team can join.",
    "Remind me to book the flights for the conference in March.",
    "The budget review moved to Thursday afternoon; please update the invite.",
    "Could you double-check the onboarding copy before we ship it?",
};

// 10,000 runs over the last year, newest first, and a dictation count for every day of it.
void addYearOfUse(AppState& app, DictationStatsStore& stats, Scheduler& main) {
    std::vector<PipelineHistoryItem> items;
    items.reserve(kRuns);
    const double step = 365.0 * 86400.0 / kRuns;
    for (int i = 0; i < kRuns; ++i) {
        PipelineHistoryItem item;
        item.timestamp = main.wallNow().addingSeconds(-step * i);
        item.postProcessedTranscript =
            std::string(kPhrases[i % std::size(kPhrases)]) + " (#" + std::to_string(i) + ")";
        item.rawTranscript = item.postProcessedTranscript;
        item.postProcessingStatus = "Basic on-device cleanup used";
        items.push_back(std::move(item));
    }
    app.pipelineHistory.set(std::move(items));
    for (int day = 364; day >= 0; --day)
        stats.record(kPhrases[day % std::size(kPhrases)], main.wallNow().addingSeconds(-86400.0 * day));
    std::vector<DayBucket> remote;
    for (int day = 0; day < 365; ++day)
        remote.push_back(
            {LocalCalendar::dayKey(main.wallNow().addingSeconds(-86400.0 * day)), 40 + day % 17, 3});
    stats.setRemoteDays(remote);
}

WindowRequest dashboardRequest() {
    WindowRequest request;
    request.content = WindowContent::Dashboard;
    request.title = "Talvora";
    request.contentWidth = 960;
    request.contentHeight = 620;
    request.resizable = true;
    return request;
}


QQuickItem* findByName(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findByName(child, name)) return found;
    return nullptr;
}

// The dashboard open on its home page over a year of use.
struct OpenHome {
    testing::WindowServicesFixture fixture;
    std::unique_ptr<QtApplicationShell> shell;
    std::shared_ptr<Window> window;
    QQuickView* view = nullptr;
    DashboardHomeModel* model = nullptr;

    bool open() {
        addYearOfUse(*fixture.appState, fixture.appState->statsStore(), fixture.app.main);
        shell =
            std::make_unique<QtApplicationShell>(makeWindowContentProvider("Talvora", fixture.services()));
        window = shell->makeWindow(dashboardRequest());
        view = static_cast<QtWindow&>(*window).view();
        window->makeKeyAndOrderFront();
        if (!waitForFrame(view, true)) return false;
        model = qobject_cast<DashboardHomeModel*>(
            view->rootContext()->contextProperty("dashboardHome").value<QObject*>());
        return model && findByName(view->contentItem(), QStringLiteral("dashboardHomePage"));
    }
    ~OpenHome() {
        if (window) window->close();
        QCoreApplication::processEvents();
    }
};

void BM_HomeSearchKeystroke(benchmark::State& state) {
    OpenHome home;
    if (!home.open()) {
        state.SkipWithError("the home page did not open");
        return;
    }
    QQuickItem* search = findByName(home.view->contentItem(), QStringLiteral("homeSearch"));
    auto* input = search ? search->property("input").value<QQuickItem*>() : nullptr;
    if (!input) {
        state.SkipWithError("no search field");
        return;
    }
    input->forceActiveFocus();
    // Typed, then erased: every keystroke filters all 10,000 runs again.
    // (key, text) of each keystroke.
    std::vector<std::pair<int, QString>> keys;
    const QString query = QStringLiteral("budget review");
    for (QChar c : query) keys.emplace_back(0, QString(c));
    for (int i = 0; i < query.size(); ++i) keys.emplace_back(Qt::Key_Backspace, QString());
    std::vector<double> times, handled, idle;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer clock;
        clock.start();
        waitForFrame(home.view, true);
        idle.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    size_t next = 0;
    for (auto _ : state) {
        const auto& [code, text] = keys[next++ % keys.size()];
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QElapsedTimer clock;
        clock.start();
        QCoreApplication::sendEvent(home.view, &press);
        QCoreApplication::sendEvent(home.view, &release);
        handled.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (!waitForFrame(home.view, true)) {
            state.SkipWithError("no frame after a keystroke");
            return;
        }
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = median(times);
    state.counters["longest_ms"] = *std::max_element(times.begin(), times.end());
    if (std::getenv("TALVORA_BENCH_VERBOSE"))
        for (size_t i = 0; i < times.size(); ++i) std::fprintf(stderr, "keystroke %zu: %.1f ms\n", i, times[i]);
    state.counters["handled_median_ms"] = median(handled);
    // A frame drawn with nothing changed, for comparison.
    state.counters["idle_frame_ms"] = median(idle);
    state.counters["rows_listed"] = home.model->history()->property("count").toInt();
}
BENCHMARK(BM_HomeSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(52);

void BM_HomeRangeChange(benchmark::State& state) {
    OpenHome home;
    if (!home.open()) {
        state.SkipWithError("the home page did not open");
        return;
    }
    std::vector<double> times;
    int next = 0;
    for (auto _ : state) {
        // All, Today, 3d, 7d, 30d and around again (the custom range is picked by hand).
        const int range = ++next % 5;
        QElapsedTimer clock;
        clock.start();
        home.model->setRangeIndex(range);
        if (!waitForFrame(home.view, true)) {
            state.SkipWithError("no frame after a range change");
            return;
        }
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = median(times);
    state.counters["longest_ms"] = *std::max_element(times.begin(), times.end());
}
BENCHMARK(BM_HomeRangeChange)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_HomeFilterOnly(benchmark::State& state) {
    testing::WindowServicesFixture fixture;
    addYearOfUse(*fixture.appState, fixture.appState->statsStore(), fixture.app.main);
    const DashboardHistoryIndex index(fixture.appState->pipelineHistory());
    const Date now = fixture.app.main.wallNow();
    const auto range = dashboardDayRange(DashboardStatsRange::thirtyDays, now, now, now);
    size_t kept = 0;
    for (auto _ : state) {
        kept = index.filter(range, "budget").size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["rows_kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_HomeFilterOnly)->Unit(benchmark::kMicrosecond);

void BM_HomeStatisticsOnly(benchmark::State& state) {
    testing::WindowServicesFixture fixture;
    addYearOfUse(*fixture.appState, fixture.appState->statsStore(), fixture.app.main);
    const auto& stats = fixture.appState->statsStore();
    const Date now = fixture.app.main.wallNow();
    const auto range = dashboardDayRange(DashboardStatsRange::thirtyDays, now, now, now);
    for (auto _ : state) benchmark::DoNotOptimize(dashboardStatLines(stats, range));
}
BENCHMARK(BM_HomeStatisticsOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // As the application draws its windows.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return runQtBenchmarks(argc, argv);
}
