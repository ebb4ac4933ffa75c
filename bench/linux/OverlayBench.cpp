// What the floating pill costs while a dictation records, and how soon it shows after the dictation
// controller asks for it. The real pill (manager, Qt Quick panel, shared indicator clock, pointer
// polling) runs in this process's event loop, as in the application.
//
//  - BM_RecordingPillLoad: one-second windows of a recording pill on screen, while levels arrive 50
//    times a second (one per 20 ms audio chunk) and the pointer is polled for hover, taken in turn with
//    one-second windows of the idle application. Counters (medians over the windows): cpu_percent
//    (process CPU time over wall time in percent of one core, idle subtracted), idle_cpu_percent and
//    frames_per_second (frames the pill's window drew).
//  - BM_ShowToFirstFrame: from the presenter's call to the first frame of a new pill window on screen
//    (the panel is created anew for each dictation). Counters in milliseconds: prepare (compiling the
//    views, done once at start-up), first, median and longest of the following shows.
//  - BM_PhaseChangeToFrame: from showTranscribing() on a recording pill to the frame that shows it.
//  - BM_RecordingIslandLoad: as BM_RecordingPillLoad, for the notch island (island variant) while a
//    dictation records: the waveform pulls the level at 30 frames a second and the pointer is polled
//    for hover. Counters as above.
//  - BM_IslandShowToFirstFrame/0 and /1: from the controller's showDictating() to the first frame that
//    shows it, for the island variant (/0: the window is made for the first dictation and then stays
//    at rest) and the dropdown pill (/1: the window goes away at rest and comes back for each
//    dictation). Counters in milliseconds: prepare (compiling the views, done once at start-up), the
//    first dictation, median and longest of the following ones.
//
// Runs headless: offscreen unless $DISPLAY is set (./test.sh starts Xvfb); QT_QUICK_BACKEND=software
// gives the figures of a machine without a GPU. $TALVORA_BENCH_SECONDS sets the number of load windows
// (default 3).
// It links the views and the Linux platform layer, which the programs built from bench/*.cpp do not,
// so it is built by its own lines in bench/CMakeLists.txt:
//   add_executable(OverlayBench ${CMAKE_SOURCE_DIR}/bench/linux/OverlayBench.cpp)
//   target_link_libraries(OverlayBench PRIVATE talvora_ui talvora_platform_linux talvora_core
//   benchmark::benchmark) talvora_warnings(OverlayBench)

#include "QtBenchmarkMain.h"
#include "foundation/SettingsStore.h"
#include "overlays/IslandPresenter.h"
#include "overlays/NotchIslandManager.h"
#include "overlays/OverlayPresenter.h"
#include "overlays/OverlayStyle.h"
#include "overlays/RecordingOverlayManager.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/X11DesktopCompositing.h"
#include "platform/linux/X11GlobalPointer.h"
#include "ui/overlays/IslandQuickPanel.h"
#include "ui/overlays/IslandViewModel.h"
#include "ui/overlays/PillQuickPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using namespace talvora;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double loadSeconds() {
    const char* text = std::getenv("TALVORA_BENCH_SECONDS");
    const double seconds = text ? std::atof(text) : 3.0;
    return seconds > 0 ? seconds : 3.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The figures of a load run: the overlay's own share of a core (above the idle loop's), the idle share
// and the frames per second, as medians over the rounds.
void reportLoad(benchmark::State& state, const std::vector<double>& overlayCpu,
                const std::vector<double>& idleCpu, const std::vector<double>& fps) {
    state.counters["cpu_percent"] = 100.0 * std::max(0.0, median(overlayCpu) - median(idleCpu));
    state.counters["idle_cpu_percent"] = 100.0 * median(idleCpu);
    state.counters["frames_per_second"] = median(fps);
}

// Runs the event loop for `seconds` of real time.
void runFor(double seconds) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(50);
    while (clock.elapsed() < static_cast<qint64>(seconds * 1000))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

template <class Predicate> bool runUntil(Predicate done, double limitSeconds = 5) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (clock.elapsed() > static_cast<qint64>(limitSeconds * 1000)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The pill's benchmarks run in the pill style: the island is never reached.
struct NoIsland final : IslandPresenter {
    void showDictating(std::function<float()>, bool) override {}
    void updateLiveTranscript(const std::string&) override {}
    void showTranscribing() override {}
    void showCleaningUp() override {}
    void showError(const std::string&) override {}
    void showNotice(const std::string&, double) override {}
    void showCopyPrompt(const std::string&, CopyPromptReason, const std::optional<CopyPromptApp>&,
                        const std::string&) override {}
    void showUpdateAvailable(const std::string&) override {}
    void endDictation() override {}
};

// The pill as the application wires it, with the presenter in front.
struct Pill {
    QtScheduler main;
    SettingsStore defaults;
    QtScreens screens;
    X11GlobalPointer pointer;
    // As the application runs: clipped to the outline on a display without a compositing manager.
    X11DesktopCompositing compositing;
    NoIsland island;
    PillQuickPanel* panel = nullptr;
    RecordingOverlayManager manager{
        {main, defaults, screens, pointer, [this]() -> std::unique_ptr<PillPanel> {
             auto made = std::make_unique<PillQuickPanel>(&compositing);
             panel = made.get();
             return made;
         }}};
    OverlayPresenter presenter{{main, defaults, manager, island, {}, {}, {}, {}}};

    ~Pill() {
        manager.dismiss();
        runFor(0.05);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

void BM_RecordingPillLoad(benchmark::State& state) {
    // Windows of one second, the pill recording and the application idle in turn, so that other work
    // on the machine weighs on both alike; the figures are medians over the windows.
    const int pairs = std::max(2, static_cast<int>(std::lround(loadSeconds())));
    for (auto _ : state) {
        Pill pill;
        double phase = 0;
        QTimer feed;
        QObject::connect(&feed, &QTimer::timeout, [&] {
            phase += 0.3;
            pill.presenter.presentDictationAudioLevel(static_cast<float>(0.45 + 0.4 * std::sin(phase)));
        });
        std::vector<double> pillCpu, idleCpu, fps;
        for (int i = 0; i < pairs; ++i) {
            const double idle0 = processCpuSeconds();
            QElapsedTimer idleWall;
            idleWall.start();
            runFor(1.0);
            idleCpu.push_back((processCpuSeconds() - idle0) /
                              (static_cast<double>(idleWall.elapsed()) / 1000.0));

            pill.panel = nullptr;
            pill.presenter.presentDictationRecording(RecordingTriggerMode::Hold, false);
            if (!runUntil(
                    [&] { return pill.panel && pill.panel->view() && pill.panel->view()->isExposed(); })) {
                state.SkipWithError("the pill did not appear");
                return;
            }
            runFor(0.4); // past the fade-in
            int frames = 0;
            auto counting =
                QObject::connect(pill.panel->view(), &QQuickWindow::frameSwapped, [&] { ++frames; });
            feed.start(20);
            const double cpu0 = processCpuSeconds();
            QElapsedTimer wall;
            wall.start();
            runFor(1.0);
            const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
            pillCpu.push_back((processCpuSeconds() - cpu0) / elapsed);
            fps.push_back(frames / elapsed);
            feed.stop();
            QObject::disconnect(counting);
            pill.presenter.presentDictationDone(false);
            runFor(0.2);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        reportLoad(state, pillCpu, idleCpu, fps);
    }
}
BENCHMARK(BM_RecordingPillLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ShowToFirstFrame(benchmark::State& state) {
    std::vector<double> shows;
    double first = -1;
    for (auto _ : state) {
        // As at start-up: the views are compiled before the first dictation.
        QElapsedTimer preparing;
        preparing.start();
        PillQuickPanel::prepare();
        state.counters["prepare_ms"] = static_cast<double>(preparing.nsecsElapsed()) / 1e6;
        Pill pill;
        for (int i = 0; i < 12; ++i) {
            pill.panel = nullptr;
            bool drawn = false;
            QElapsedTimer clock;
            clock.start();
            pill.presenter.presentDictationInitializing(RecordingTriggerMode::Hold, false);
            // The panel is made on the next turn of the loop; its first frame follows.
            QMetaObject::Connection connection;
            if (!runUntil([&] {
                    if (pill.panel && !connection)
                        connection = QObject::connect(pill.panel->view(), &QQuickWindow::frameSwapped,
                                                      [&] { drawn = true; });
                    return drawn;
                })) {
                state.SkipWithError("the pill never drew");
                return;
            }
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            QObject::disconnect(connection);
            if (first < 0)
                first = ms;
            else
                shows.push_back(ms);
            pill.presenter.presentDictationDone(false);
            runFor(0.1);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    std::sort(shows.begin(), shows.end());
    state.counters["first_ms"] = first;
    state.counters["median_ms"] = shows.empty() ? 0 : shows[shows.size() / 2];
    state.counters["longest_ms"] = shows.empty() ? 0 : shows.back();
}
BENCHMARK(BM_ShowToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PhaseChangeToFrame(benchmark::State& state) {
    std::vector<double> changes;
    for (auto _ : state) {
        Pill pill;
        for (int i = 0; i < 12; ++i) {
            pill.presenter.presentDictationRecording(RecordingTriggerMode::Hold, false);
            if (!runUntil([&] { return pill.panel && pill.panel->view()->isExposed(); })) {
                state.SkipWithError("the pill did not appear");
                return;
            }
            runFor(0.4);
            bool drawn = false;
            // The first frame drawn after the change reached the pill's state.
            auto connection = QObject::connect(pill.panel->view(), &QQuickWindow::frameSwapped, [&] {
                if (pill.manager.state().phase() == OverlayPhase::Transcribing) drawn = true;
            });
            QElapsedTimer clock;
            clock.start();
            pill.presenter.presentDictationTranscribing();
            runUntil([&] { return drawn; });
            changes.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            QObject::disconnect(connection);
            runFor(0.1);
        }
    }
    std::sort(changes.begin(), changes.end());
    state.counters["median_ms"] = changes[changes.size() / 2];
    state.counters["longest_ms"] = changes.back();
}
BENCHMARK(BM_PhaseChangeToFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// The island as the application wires it, in the "notch" style (island variant).
struct Island {
    QtScheduler main;
    SettingsStore defaults;
    QtScreens screens;
    X11GlobalPointer pointer;
    FakePasteboard pasteboard; // nothing is copied here
    X11DesktopCompositing compositing;
    IslandQuickPanel* panel = nullptr;
    std::unique_ptr<NotchIslandManager> manager;

    Island() {
        defaults.set(kOverlayStyleStorageKey, "notch");
        manager = std::make_unique<NotchIslandManager>(NotchIslandManager::Services{
            main, defaults, screens, pointer, nullptr,
            [this]() -> std::unique_ptr<IslandPanel> {
                auto made = std::make_unique<IslandQuickPanel>(main, pasteboard, &compositing);
                panel = made.get();
                return made;
            },
            &IslandViewModel::errorTextWidth});
    }
    ~Island() {
        manager->teardown();
        runFor(0.05);
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool exposed() const { return panel && panel->view() && panel->view()->isExposed(); }
};

void BM_RecordingIslandLoad(benchmark::State& state) {
    const int pairs = std::max(2, static_cast<int>(std::lround(loadSeconds())));
    for (auto _ : state) {
        IslandQuickPanel::prepare();
        Island island;
        double phase = 0;
        // The recorder's level moves with every 20 ms chunk; the island pulls it as it draws.
        QTimer feed;
        float level = 0;
        QObject::connect(&feed, &QTimer::timeout, [&] {
            phase += 0.3;
            level = static_cast<float>(0.45 + 0.4 * std::sin(phase));
        });
        std::vector<double> islandCpu, idleCpu, fps;
        for (int i = 0; i < pairs; ++i) {
            const double idle0 = processCpuSeconds();
            QElapsedTimer idleWall;
            idleWall.start();
            runFor(1.0);
            idleCpu.push_back((processCpuSeconds() - idle0) /
                              (static_cast<double>(idleWall.elapsed()) / 1000.0));

            island.manager->showDictating([&level] { return level; }, true);
            if (!runUntil([&] { return island.exposed(); })) {
                state.SkipWithError("the island did not appear");
                return;
            }
            runFor(1.0); // past the fade-in and the new window's first frames
            int frames = 0;
            auto counting =
                QObject::connect(island.panel->view(), &QQuickWindow::frameSwapped, [&] { ++frames; });
            feed.start(20);
            const double cpu0 = processCpuSeconds();
            QElapsedTimer wall;
            wall.start();
            runFor(1.0);
            const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
            islandCpu.push_back((processCpuSeconds() - cpu0) / elapsed);
            fps.push_back(frames / elapsed);
            feed.stop();
            QObject::disconnect(counting);
            // Back to rest, and the island's window away, as between dictations in another style.
            island.manager->endDictation();
            island.manager->teardown();
            island.panel = nullptr;
            runFor(0.2);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        reportLoad(state, islandCpu, idleCpu, fps);
    }
}
BENCHMARK(BM_RecordingIslandLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IslandShowToFirstFrame(benchmark::State& state) {
    // Argument 0: the island variant, whose window stays at rest between dictations; 1: the dropdown
    // pill, whose window goes away at rest and is made anew for each dictation.
    const bool dropdown = state.range(0) == 1;
    std::vector<double> shows;
    double first = -1;
    for (auto _ : state) {
        QElapsedTimer preparing;
        preparing.start();
        IslandQuickPanel::prepare();
        state.counters["prepare_ms"] = static_cast<double>(preparing.nsecsElapsed()) / 1e6;
        Island island;
        if (dropdown) island.defaults.set(kNotchStyleStorageKey, "dropdownPill");
        for (int i = 0; i < 12; ++i) {
            bool drawn = false;
            QMetaObject::Connection connection;
            QQuickView* watched = nullptr;
            auto watch = [&] {
                if (!island.panel || island.panel->view() == watched) return;
                QObject::disconnect(connection);
                watched = island.panel->view();
                connection = QObject::connect(watched, &QQuickWindow::frameSwapped, [&] {
                    if (island.manager->model().phase().is(NotchIslandPhase::Kind::Dictating)) drawn = true;
                });
            };
            QElapsedTimer clock;
            clock.start();
            island.manager->showDictating([] { return 0.5f; }, true);
            // A new window is made within the call; its first frame follows.
            watch();
            if (!runUntil([&] {
                    watch();
                    return drawn;
                })) {
                state.SkipWithError("the island never drew");
                return;
            }
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            QObject::disconnect(connection);
            if (i == 0)
                first = ms;
            else
                shows.push_back(ms);
            island.manager->endDictation();
            runFor(0.3); // the dropdown pill fades out and its window closes
            if (!island.manager->hasPanel()) island.panel = nullptr;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    std::sort(shows.begin(), shows.end());
    state.counters["first_ms"] = first;
    state.counters["median_ms"] = shows.empty() ? 0 : shows[shows.size() / 2];
    state.counters["longest_ms"] = shows.empty() ? 0 : shows.back();
}
BENCHMARK(BM_IslandShowToFirstFrame)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return runQtBenchmarks(argc, argv); }
