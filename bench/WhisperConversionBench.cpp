// Converting hub checkpoints into our variant folders, at the real sizes with random weights.
//
// By default (and so under ./test.sh's smoke run) only "tiny" is converted. TALVORA_BENCH_FULL=1 adds
// "base", "small" and "large-v3-turbo". Each size's checkpoint is written first (not timed) in the dtype
// its published checkpoint has: F32 for tiny, base and small, F16 for large-v3-turbo. Just written, it is
// in the page cache, as after a download.
//
// Figures: the time per conversion; "checkpoint_MB" the size of model.safetensors and "MB/s" the rate
// through it; "peak_MB" the process's peak resident memory during the conversions (VmHWM, reset before
// them through /proc/self/clear_refs) and "peak_over_start_MB" how far that is above the resident memory
// before them (the conversion's own need: the checkpoint is mapped, so its pages are only resident while
// a tensor is converted).
#include "BenchSupport.h"
#include "platform/ml/WhisperCheckpointConverter.h"
#include "platform/ml/WhisperModelWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace talvora;
namespace fs = std::filesystem;

namespace {

// A field of /proc/self/status in MiB ("VmHWM", "VmRSS").
double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
    }
    return 0;
}

// Starts the peak resident memory afresh from the current resident memory.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

fs::path checkpoint(const std::string& size) {
    static std::map<std::string, fs::path> written;
    auto& folder = written[size];
    if (folder.empty()) {
        WhisperModelWriter::StandardCheckpointOptions options;
        if (!WhisperModelWriter::dimensionsOf(size, options.dimensions)) return {};
        options.dtype = size == "large-v3-turbo" ? SafeTensorsFile::DType::F16 : SafeTensorsFile::DType::F32;
        options.alignmentHeads = {{options.dimensions.nTextLayer - 1, 0}};
        const fs::path path = bench::scratchFolder("talvora-conversion-bench-") / ("checkpoint-" + size);
        if (!WhisperModelWriter::writeStandardCheckpoint(path, options)) return {};
        // The converter copies the tokenizer files without reading the vocabulary: a stand-in will do.
        std::ofstream(path / "tokenizer.json")
            << R"({"version": "1.0", "model": {"type": "BPE", "vocab": {}}})";
        std::ofstream(path / "tokenizer_config.json") << R"({"tokenizer_class": "WhisperTokenizer"})";
        folder = path;
    }
    return folder;
}

void Convert(benchmark::State& state, std::string size) {
    const fs::path source = checkpoint(size);
    if (source.empty()) {
        state.SkipWithError("could not write the checkpoint");
        return;
    }
    const fs::path destination = bench::scratchFolder("talvora-conversion-bench-") / ("converted-" + size);
    const double startMegabytes = statusMegabytes("VmRSS");
    const bool peakReset = resetPeak();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto converted = WhisperCheckpointConverter::convert(source, destination);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        if (!converted) {
            state.SkipWithError(converted.error().message.c_str());
            return;
        }
        state.PauseTiming();
        std::error_code error;
        fs::remove_all(destination, error);
        state.ResumeTiming();
    }
    const double checkpointMegabytes =
        static_cast<double>(fs::file_size(source / "model.safetensors")) / (1 << 20);
    state.counters["checkpoint_MB"] = checkpointMegabytes;
    state.counters["MB/s"] = checkpointMegabytes * static_cast<double>(state.iterations()) / total;
    state.counters["peak_MB"] = statusMegabytes("VmHWM");
    state.counters["peak_over_start_MB"] = peakReset ? statusMegabytes("VmHWM") - startMegabytes : -1;
}

int registerAll() {
    const std::vector<std::string> sizes =
        bench::fullRun() ? std::vector<std::string>{"tiny", "base", "small", "large-v3-turbo"}
                         : std::vector<std::string>{"tiny"};
    for (const auto& size : sizes) {
        benchmark::RegisterBenchmark(("Convert/" + size).c_str(), Convert, size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

const int registered = registerAll();

} // namespace

BENCHMARK_MAIN();
