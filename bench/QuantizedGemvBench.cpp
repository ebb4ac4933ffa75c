// The language model's int8 matrix-vector products, at the shapes of the two cleanup models' layers: one
// scale per row against blocks of kernels::kQ8Block values with a scale each (the latter's time includes
// quantizing the input vector, which a step does once per product, on the calling thread). Every kernel
// set the processor runs is measured, the portable one aside. One thread unless --threads=N is given: then
// the rows are spread over a pool of N as a decoding step spreads them (four parts per thread).
//
// "streamed" cycles through copies of the matrix that together far exceed the caches (512 MB; 32 MB
// without TALVORA_BENCH_FULL=1, as in ./test.sh's smoke run, which only shows that it runs), as a
// decoding step reads its weights; "cached" repeats one copy, which shows the kernels' own arithmetic.
// The two formats' products are taken in turn. Figures: microseconds per product of each ("rows_us",
// "blocks_us") and the blocks' speed relative to the rows' ("blocks_speed", above 1 when faster).
#include "BenchSupport.h"
#include "platform/ml/Half.h"
#include "platform/ml/Kernels.h"
#include "platform/ml/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace talvora;

namespace {

struct Shape {
    const char* name;
    int rows, cols;
};

// Gate and up projections side by side, the down projection, and attention's output projection.
constexpr Shape kShapes[] = {
    {"0.5B-up", 9728, 896},   {"0.5B-down", 896, 4864},  {"0.5B-out", 896, 896},
    {"1.5B-up", 17920, 1536}, {"1.5B-down", 1536, 8960},
};

std::unique_ptr<ThreadPool> gPool;

// body(r0, r1) over the rows, on the pool when there is one, in parts as the decoder's products make them.
template <class Body> void overRows(int rows, Body&& body) {
    if (!gPool) return body(0, rows);
    const int parts = std::max(1, std::min(gPool->threads() * 4, rows / 16));
    gPool->parallelFor(parts, [&](int part, int) {
        const int r0 = static_cast<int>(static_cast<std::int64_t>(rows) * part / parts) & ~3;
        const int r1 = part + 1 == parts ? rows
                                         : static_cast<int>(static_cast<std::int64_t>(rows) * (part + 1) / parts) & ~3;
        if (r0 < r1) body(r0, r1);
    });
}

size_t streamedBytes() { return bench::fullRun() ? size_t{512} << 20 : size_t{32} << 20; }

struct Weights {
    int rows = 0, cols = 0, blocks = 0;
    std::vector<std::int8_t> q;
    std::vector<float> rowScales;
    std::vector<std::uint16_t> blockScales;
};

Weights makeWeights(int rows, int cols, unsigned seed) {
    Weights w;
    w.rows = rows, w.cols = cols, w.blocks = (cols + kernels::kQ8Block - 1) / kernels::kQ8Block;
    w.q.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& v : w.q) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<std::int8_t>(static_cast<int>(state >> 24) - 128);
    }
    w.rowScales.assign(static_cast<size_t>(rows), 0.01f);
    w.blockScales.resize(static_cast<size_t>(rows) * static_cast<size_t>(w.blocks));
    for (size_t i = 0; i < w.blockScales.size(); ++i)
        w.blockScales[i] = floatToHalf(0.001f * static_cast<float>(i % 17 + 1));
    return w;
}

// Both formats' products taken in turn (the first of each pair alternating), so that load from other
// programs on the machine falls on both alike.
void Products(benchmark::State& state, const kernels::KernelSet* k, Shape shape, bool streamed) {
    const size_t bytes = static_cast<size_t>(shape.rows) * static_cast<size_t>(shape.cols);
    const int copies = streamed ? static_cast<int>(streamedBytes() / bytes + 1) : 1;
    std::vector<Weights> weights;
    weights.push_back(makeWeights(shape.rows, shape.cols, 1));
    for (int c = 1; c < copies; ++c) weights.push_back(weights.front());
    std::vector<float> x(static_cast<size_t>(shape.cols)), y(static_cast<size_t>(shape.rows));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(static_cast<int>(i * 37 % 101) - 50) * 0.02f;
    std::vector<std::int16_t> xq(x.size());
    std::vector<float> xScales(static_cast<size_t>(weights[0].blocks));
    const size_t ld = static_cast<size_t>(shape.cols);
    int next = 0;
    double seconds[2] = {0, 0};
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const int format = (static_cast<int>(state.iterations()) + turn) % 2;
            const Weights& w = weights[static_cast<size_t>(next)];
            next = (next + 1) % copies;
            const auto start = std::chrono::steady_clock::now();
            if (format == 1) {
                k->quantizeQ8Input(x.data(), xq.data(), xScales.data(), shape.cols);
                const size_t nb = static_cast<size_t>(w.blocks);
                overRows(shape.rows, [&](int r0, int r1) {
                    k->gemvQ8(w.q.data() + r0 * ld, ld, w.blockScales.data() + r0 * nb, nb, xq.data(),
                              xScales.data(), y.data() + r0, r1 - r0, shape.cols);
                });
            } else {
                overRows(shape.rows, [&](int r0, int r1) {
                    k->gemvI8(w.q.data() + r0 * ld, ld, w.rowScales.data() + r0, x.data(), y.data() + r0,
                              r1 - r0, shape.cols);
                });
            }
            seconds[format] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(y.data());
            benchmark::ClobberMemory();
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows_us"] = seconds[0] / n * 1e6;
    state.counters["blocks_us"] = seconds[1] / n * 1e6;
    state.counters["blocks_speed"] = seconds[0] / seconds[1];
}

} // namespace

int main(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--threads=", 0) == 0) {
            const int threads = std::atoi(argument.c_str() + 10);
            if (threads < 1) {
                std::fprintf(stderr, "--threads wants a count of at least 1\n");
                return 1;
            }
            if (threads > 1) gPool = std::make_unique<ThreadPool>(threads);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    std::printf("runtime kernels: %s; threads: %d\n", kernels::active().name, gPool ? gPool->threads() : 1);
    for (int s = 0; s + 1 < kernels::availableCount(); ++s) {
        const kernels::KernelSet* k = &kernels::available(s);
        for (const Shape& shape : kShapes) {
            for (bool streamed : {true, false}) {
                const std::string name =
                    std::string(k->name) + "/" + shape.name + "/" + (streamed ? "streamed" : "cached");
                benchmark::RegisterBenchmark(name.c_str(), Products, k, shape, streamed)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
