#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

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
