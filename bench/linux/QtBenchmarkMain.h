#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QQuickView>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <vector>

// The main() of the benchmarks that show Qt windows: offscreen unless a display is there, one
// application object, then the registered benchmarks.
inline int runQtBenchmarks(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The middle value of the samples.
inline double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Waits for the view's next frame (asking for one first when `askForOne`); false when none came within 5 s.
inline bool waitForFrame(QQuickView* view, bool askForOne = false) {
    bool drawn = false;
    QEventLoop loop;
    auto connection = QObject::connect(view, &QQuickWindow::frameSwapped, &loop, [&] {
        drawn = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (askForOne) view->update();
    if (!drawn) loop.exec();
    QObject::disconnect(connection);
    return drawn;
}
inline bool waitForFrame(QQuickView& view, bool askForOne = false) { return waitForFrame(&view, askForOne); }
