// Speed of our CPU runtime for the Whisper models, on random weights at the real sizes.
//
// By default (and so under ./test.sh's --benchmark_min_time=0.01 smoke run) only "tiny" is measured,
// which takes a few seconds. TALVORA_BENCH_FULL=1 adds "base" and "small" (the models are generated
// into a temporary folder first, which takes a few seconds more per size).
//
// Figures: mel time per window; encoder time per window with its GFLOP/s and the ratio of that rate to
// the sgemm rate measured in the same run (1500 x 1536 x 384 on the same thread count); decoder time
// per token (positions 0 ... 31, the length of a dictation); a 10-second dictation (mel + encoder + 30
// tokens) on 2 and 8 threads with its real-time factor; memory: "rss_MB" is the resident size with the
// models loaded so far (every size and thread count of the run), "peak_MB" the process's peak, which also
// counts making the random weights.
#include "platform/ml/Blas.h"
#include "platform/ml/MLModel.h"
#include "platform/ml/ThreadPool.h"
#include "platform/ml/WhisperModelWriter.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace talvora;

namespace {

constexpr int kDictationTokens = 30;

bool fullRun() {
    const char* value = std::getenv("TALVORA_BENCH_FULL");
    return value != nullptr && std::string(value) == "1";
}

// Resident memory now (the models and their working memory; the peak also counts the generation of the
// random weights).
double residentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::filesystem::path benchFolder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("talvora-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("talvora-bench-" + std::to_string(::getpid())),
                                        error);
        });
        return path;
    }();
    return folder;
}

struct Variant {
    WhisperDimensions dims;
    std::map<int, std::shared_ptr<MLModel>> mel, encoder, decoder; // by thread count
    std::shared_ptr<MLMultiArray> audio;
};

Variant* variant(const std::string& size, int threads) {
    static std::map<std::string, std::unique_ptr<Variant>> variants;
    auto& slot = variants[size];
    if (!slot) {
        auto v = std::make_unique<Variant>();
        if (!WhisperModelWriter::dimensionsOf(size, v->dims)) return nullptr;
        WhisperModelWriter::RandomOptions options;
        options.dimensions = v->dims;
        options.alignmentHeads = {{v->dims.nTextLayer / 2, 0}, {v->dims.nTextLayer - 1, 1}};
        if (!WhisperModelWriter::writeRandomVariant(benchFolder() / size, options).ok()) return nullptr;
        v->audio = *MLMultiArray::make({480000}, MLMultiArrayDataType::Float32);
        float* samples = v->audio->mutablePointer<float>();
        for (int i = 0; i < 480000; ++i) {
            samples[i] = i < 160000 ? 0.3f * std::sin(0.05f * static_cast<float>(i)) *
                                          std::sin(0.0003f * static_cast<float>(i))
                                    : 0.0f;
        }
        slot = std::move(v);
    }
    Variant* v = slot.get();
    if (!v->mel.count(threads)) {
        const MLModelConfiguration configuration{MLComputeUnits::CpuOnly, threads};
        const auto folder = benchFolder() / size;
        v->mel[threads] = *MLModel::load(folder / "MelSpectrogram.mlmodelc", configuration);
        v->encoder[threads] = *MLModel::load(folder / "AudioEncoder.mlmodelc", configuration);
        v->decoder[threads] = *MLModel::load(folder / "TextDecoder.mlmodelc", configuration);
    }
    return v;
}

double encoderFlops(const WhisperDimensions& d) {
    const double T = d.nAudioCtx, D = d.nAudioState, F = 2.0 * T;
    double flops = 2 * F * D * 3 * d.nMels + 2 * T * D * 3 * D;
    flops += d.nAudioLayer * (2 * T * D * 3 * D + 2 * 2 * T * T * D + 2 * T * D * D + 2 * 2 * T * D * 4 * D);
    return flops;
}

// OpenBLAS's own multi-threaded sgemm rate for the encoder's typical product on `threads` threads: the
// yardstick for the encoder's rate, measured next to each encoder measurement (best of three 100 ms
// windows, so that a moment of load from other programs does not lower it). The runtime itself keeps
// OpenBLAS on one thread and tiles products over its pool, so the setting is put back afterwards.
double sgemmRate(int threads) {
    const int m = 1500, n = 1536, k = 384;
    std::vector<float> a(static_cast<size_t>(m) * k, 0.5f), b(static_cast<size_t>(n) * k, 0.25f),
        c(static_cast<size_t>(m) * n);
    blas::SerialScope gate;
    openblas_set_num_threads(threads);
    auto run = [&] {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0f, a.data(), k, b.data(), k, 0.0f,
                    c.data(), n);
    };
    run();
    double best = 0;
    for (int window = 0; window < 3; ++window) {
        const auto start = std::chrono::steady_clock::now();
        int runs = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100)) {
            run();
            ++runs;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, 2.0 * m * n * k * runs / seconds);
    }
    openblas_set_num_threads(1);
    return best;
}

std::shared_ptr<MLMultiArray> runMel(Variant& v, int threads) {
    MLDictionaryFeatureProvider in({{"audio", v.audio}});
    return (*v.mel[threads]->prediction(in))->featureValue("melspectrogram_features");
}

std::shared_ptr<MLMultiArray> runEncoder(Variant& v, int threads, const std::shared_ptr<MLMultiArray>& mel) {
    MLDictionaryFeatureProvider in({{"melspectrogram_features", mel}});
    return (*v.encoder[threads]->prediction(in))->featureValue("encoder_output_embeds");
}

// The decoder's inputs for one window, advanced the way the caller advances them.
struct DecoderState {
    std::shared_ptr<MLMultiArray> ids, position, keys, values, update, padding;
    int length = 224;
    explicit DecoderState(const WhisperDimensions& d) {
        const std::int64_t e = std::int64_t{d.nTextLayer} * d.nTextState;
        ids = *MLMultiArray::make({1}, MLMultiArrayDataType::Int32);
        position = *MLMultiArray::make({1}, MLMultiArrayDataType::Int32);
        keys = *MLMultiArray::make({1, e, 1, length}, MLMultiArrayDataType::Float16);
        values = *MLMultiArray::make({1, e, 1, length}, MLMultiArrayDataType::Float16);
        update = *MLMultiArray::make({1, length}, MLMultiArrayDataType::Int32);
        padding = *MLMultiArray::make({1, length}, MLMultiArrayDataType::Float16);
        reset();
    }
    void reset() {
        position->setValue(0, 0);
        update->fill(0);
        update->setValue(0, 1);
        padding->fill(-10000);
        padding->setValue(0, 0);
    }
    void step(MLModel& decoder, const std::shared_ptr<MLMultiArray>& encoder, int token) {
        const int p = static_cast<int>(position->value(0));
        ids->setValue(0, token);
        MLDictionaryFeatureProvider in({{"input_ids", ids},
                                        {"cache_length", position},
                                        {"key_cache", keys},
                                        {"value_cache", values},
                                        {"kv_cache_update_mask", update},
                                        {"encoder_output_embeds", encoder},
                                        {"decoder_key_padding_mask", padding}});
        auto out = *decoder.prediction(in);
        const auto k = out->featureValue("key_cache_updates");
        const auto v = out->featureValue("value_cache_updates");
        const std::int64_t e = k->count();
        auto* keyData = keys->mutablePointer<std::uint16_t>();
        auto* valueData = values->mutablePointer<std::uint16_t>();
        for (std::int64_t i = 0; i < e; ++i) {
            keyData[i * length + p] = k->pointer<std::uint16_t>()[i];
            valueData[i * length + p] = v->pointer<std::uint16_t>()[i];
        }
        position->setValue(0, p + 1);
        update->setValue(p, 0);
        update->setValue(p + 1, 1);
        padding->setValue(p + 1, 0);
    }
};

const std::vector<std::string>& sizes() {
    static const std::vector<std::string> list =
        fullRun() ? std::vector<std::string>{"tiny", "base", "small"} : std::vector<std::string>{"tiny"};
    return list;
}

void Sgemm(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    double rate = 0;
    for (auto _ : state) rate = sgemmRate(threads);
    state.counters["GFLOP/s"] = rate / 1e9;
}

void Mel(benchmark::State& state, std::string size) {
    Variant* v = variant(size, ThreadPool::coreCount());
    for (auto _ : state) benchmark::DoNotOptimize(runMel(*v, ThreadPool::coreCount()));
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["rss_MB"] = residentMegabytes();
}

void Encoder(benchmark::State& state, std::string size) {
    const int threads = ThreadPool::coreCount();
    Variant* v = variant(size, threads);
    auto mel = runMel(*v, threads);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runEncoder(*v, threads, mel));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double rate = encoderFlops(v->dims) * static_cast<double>(state.iterations()) / seconds;
    const double sgemm = sgemmRate(threads);
    state.counters["GFLOP/s"] = rate / 1e9;
    state.counters["sgemm_GFLOP/s"] = sgemm / 1e9;
    state.counters["ratio"] = rate / sgemm;
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["rss_MB"] = residentMegabytes();
}

void DecoderToken(benchmark::State& state, std::string size) {
    const int threads = ThreadPool::coreCount();
    Variant* v = variant(size, threads);
    auto encoder = runEncoder(*v, threads, runMel(*v, threads));
    DecoderState decoder(v->dims);
    decoder.step(*v->decoder[threads], encoder, 1); // computes the window's cross-attention keys
    int token = 0;
    for (auto _ : state) {
        if (decoder.position->value(0) >= 32) {
            state.PauseTiming();
            decoder.reset();
            state.ResumeTiming();
        }
        decoder.step(*v->decoder[threads], encoder, (token++ * 7919) % v->dims.nVocab);
    }
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["rss_MB"] = residentMegabytes();
}

void Dictation(benchmark::State& state, std::string size) {
    const int threads = static_cast<int>(state.range(0));
    Variant* v = variant(size, threads);
    DecoderState decoder(v->dims);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto encoder = runEncoder(*v, threads, runMel(*v, threads));
        decoder.reset();
        for (int t = 0; t < kDictationTokens; ++t)
            decoder.step(*v->decoder[threads], encoder, 50258 % v->dims.nVocab + t);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["RTF"] = seconds / static_cast<double>(state.iterations()) / 10.0;
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["rss_MB"] = residentMegabytes();
}

int registerAll() {
    benchmark::RegisterBenchmark("Sgemm_1500x1536x384", Sgemm)->Arg(ThreadPool::coreCount())->Iterations(1);
    for (const auto& size : sizes()) {
        benchmark::RegisterBenchmark(("Mel/" + size).c_str(), Mel, size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Encoder/" + size).c_str(), Encoder, size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DecoderToken/" + size).c_str(), DecoderToken, size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Dictation10s/" + size).c_str(), Dictation, size)
            ->Arg(2)
            ->Arg(8)
            ->ArgName("threads")
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

const int registered = registerAll();

} // namespace

BENCHMARK_MAIN();
