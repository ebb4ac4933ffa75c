// Speed and memory of our CPU runtime for the Whisper models, on random weights at the real sizes.
//
// By default (and so under ./test.sh's --benchmark_min_time=0.01 smoke run) only "tiny" is measured,
// which takes a few seconds. TALVORA_BENCH_FULL=1 adds "base" and "small"; --sizes=tiny,base,...
// picks the sizes ("large-v3-turbo" too: 128 mel bins, 32 encoder and 4 decoder layers). The models are
// generated into a temporary folder first, in a child process so that the making of the random weights
// never counts in this process's peak memory; TALVORA_BENCH_MODELS=<folder> keeps them there for the
// next run. --threads=N sets the thread count (default: the CPUs this process may use).
//
// Figures: mel time per window; encoder time per window with its GFLOP/s and the ratio of that rate to
// the sgemm rate measured in the same run (1500 x 1536 x 384 on the same thread count); the memory
// bandwidth (a streaming read of a buffer far larger than the caches, on the same thread count) and the
// decoder's time per token (positions 0 ... 31, the length of a dictation) with the bytes it must read
// per token (fp16 weights and the window's cross-attention keys and values), the rate that makes and its
// share of the measured bandwidth; a 10-second dictation (mel + encoder + 30 tokens) on 2 threads and
// the default count, with its real-time factor; "SideBySide" an encoder window and 30 decoder tokens
// run alone and then at the same time from two threads. Memory: "Load" gives the resident size right
// after loading one size's three models ("rss_MB") and the most held while loading them ("load_peak_MB",
// counted from just before the load); every other figure gives the process's peak so far ("peak_MB"):
// run one size per process to read a size's own peak over loading and running. The first lines name the
// processor type OpenBLAS runs its kernels for (OPENBLAS_CORETYPE, when set, overrides its detection)
// and the runtime's own kernel set, so that figures of different runs can be compared.
#include "BenchSupport.h"
#include "MemoryBandwidth.h"
#include "platform/ml/Blas.h"
#include "platform/ml/Half.h"
#include "platform/ml/Kernels.h"
#include "platform/ml/MLModel.h"
#include "platform/ml/ThreadPool.h"
#include "platform/ml/WhisperModelWriter.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace talvora;

namespace {

constexpr int kDictationTokens = 30;

// Command-line settings (taken out of argv before the benchmark library reads it).
int gThreads = 0;
std::vector<std::string> gSizes;

int threadCount() { return gThreads > 0 ? gThreads : ThreadPool::coreCount(); }

struct Variant {
    WhisperDimensions dims;
    std::map<int, std::shared_ptr<MLModel>> mel, encoder, decoder; // by thread count
    std::shared_ptr<MLMultiArray> audio;
};

bool dimensionsOf(const std::string& size, WhisperDimensions& dims) {
    if (size == "large-v3-turbo") {
        if (!WhisperModelWriter::dimensionsOf("large-v3", dims)) return false;
        dims.nTextLayer = 4;
        return true;
    }
    return WhisperModelWriter::dimensionsOf(size, dims);
}

// Writes the variant in a child process (its random weights take several times the model's size) unless
// a kept folder already holds it.
bool writeVariant(const std::string& size, const WhisperDimensions& dims) {
    const auto folder = bench::scratchFolder("talvora-bench-", true) / size;
    if (std::filesystem::exists(folder / "complete")) return true;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        WhisperModelWriter::RandomOptions options;
        options.dimensions = dims;
        options.alignmentHeads = {{dims.nTextLayer / 2, 0}, {dims.nTextLayer - 1, 1}};
        const bool ok = WhisperModelWriter::writeRandomVariant(folder, options).ok();
        if (ok) std::fclose(std::fopen((folder / "complete").c_str(), "w"));
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Variant* variant(const std::string& size, int threads) {
    static std::map<std::string, std::unique_ptr<Variant>> variants;
    auto& slot = variants[size];
    if (!slot) {
        auto v = std::make_unique<Variant>();
        if (!dimensionsOf(size, v->dims) || !writeVariant(size, v->dims)) return nullptr;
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
        const auto folder = bench::scratchFolder("talvora-bench-", true) / size;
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
    static const std::vector<std::string> list = !gSizes.empty() ? gSizes
                                                 : bench::fullRun()
                                                     ? std::vector<std::string>{"tiny", "base", "small"}
                                                     : std::vector<std::string>{"tiny"};
    return list;
}

// Bytes the decoder must bring in per token: every per-token weight matrix in fp16 (per layer the
// self-attention's query, key, value and output, the cross-attention's query and output and the two MLP
// matrices: 14 d^2; and the token embedding for the logits) and the window's cross-attention keys and
// values (fp16, per layer 2 x frames x d).
double decoderWeightBytes(const WhisperDimensions& d) {
    const double D = d.nTextState;
    return 2.0 * (d.nTextLayer * 14.0 * D * D + static_cast<double>(d.nVocab) * D);
}

double decoderCrossBytes(const WhisperDimensions& d) {
    return 2.0 * d.nTextLayer * 2.0 * d.nAudioCtx * d.nTextState;
}

// Measured once per thread count and run.
double memoryBandwidth(int threads) {
    static std::map<int, double> measured;
    if (auto it = measured.find(threads); it != measured.end()) return it->second;
    return measured[threads] = bench::memoryBandwidth(threads);
}

void Sgemm(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    double rate = 0;
    for (auto _ : state) rate = sgemmRate(threads);
    state.counters["GFLOP/s"] = rate / 1e9;
}

void Load(benchmark::State& state, std::string size) {
    const double before = bench::residentMegabytes();
    Variant* v = nullptr;
    double loadPeak = 0;
    for (auto _ : state) {
        bench::resetPeakMemory();
        v = variant(size, threadCount());
        loadPeak = bench::peakSinceResetMegabytes();
    }
    if (v == nullptr) {
        state.SkipWithError("could not make the model");
        return;
    }
    state.counters["models_MB"] = bench::residentMegabytes() - before;
    state.counters["load_peak_MB"] = loadPeak;
    state.counters["peak_MB"] = bench::peakMegabytes();
    state.counters["rss_MB"] = bench::residentMegabytes();
}

void Mel(benchmark::State& state, std::string size) {
    Variant* v = variant(size, threadCount());
    for (auto _ : state) benchmark::DoNotOptimize(runMel(*v, threadCount()));
    state.counters["peak_MB"] = bench::peakMegabytes();
    state.counters["rss_MB"] = bench::residentMegabytes();
}

void Encoder(benchmark::State& state, std::string size) {
    const int threads = threadCount();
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
    state.counters["peak_MB"] = bench::peakMegabytes();
    state.counters["rss_MB"] = bench::residentMegabytes();
}

void Bandwidth(benchmark::State& state) {
    double rate = 0;
    for (auto _ : state) rate = memoryBandwidth(threadCount());
    state.counters["GB/s"] = rate / 1e9;
}

void DecoderToken(benchmark::State& state, std::string size) {
    const int threads = threadCount();
    Variant* v = variant(size, threads);
    auto encoder = runEncoder(*v, threads, runMel(*v, threads));
    DecoderState decoder(v->dims);
    decoder.step(*v->decoder[threads], encoder, 1); // computes the window's cross-attention keys
    int token = 0;
    double seconds = 0;
    for (auto _ : state) {
        if (decoder.position->value(0) >= 32) {
            state.PauseTiming();
            decoder.reset();
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        decoder.step(*v->decoder[threads], encoder, (token++ * 7919) % v->dims.nVocab);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perToken = seconds / static_cast<double>(state.iterations());
    const double bytes = decoderWeightBytes(v->dims) + decoderCrossBytes(v->dims);
    const double bandwidth = memoryBandwidth(threads);
    state.counters["read_MB"] = bytes / 1e6;
    state.counters["GB/s"] = bytes / perToken / 1e9;
    state.counters["bandwidth_GB/s"] = bandwidth / 1e9;
    state.counters["of_bandwidth"] = bytes / perToken / bandwidth;
    state.counters["peak_MB"] = bench::peakMegabytes();
    state.counters["rss_MB"] = bench::residentMegabytes();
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
    state.counters["peak_MB"] = bench::peakMegabytes();
    state.counters["rss_MB"] = bench::residentMegabytes();
}

// The encoder's products with fp16 weights widened tile by tile against the same products with the
// weights kept in fp32 (what the runtime did before): best of alternating runs, so that load from other
// programs hits both alike. Shapes of base's MLP (1500 x 2048 x 512 and 1500 x 512 x 2048).
void HalfWeights(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1)), m = 1500;
    auto pool = ThreadPool::shared(threadCount());
    std::vector<float> a(static_cast<size_t>(m) * k), w(static_cast<size_t>(n) * k),
        c(static_cast<size_t>(m) * n);
    std::vector<std::uint16_t> half(w.size());
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>(i % 97) * 0.01f - 0.4f;
    for (size_t i = 0; i < w.size(); ++i) {
        half[i] = floatToHalf(static_cast<float>(i % 89) * 0.001f - 0.04f);
        w[i] = halfToFloat(half[i]);
    }
    using Clock = std::chrono::steady_clock;
    double best32 = 1e9, best16 = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 10; ++round) {
            auto start = Clock::now();
            blas::gemm(*pool, true, m, n, k, 1.0f, a.data(), k, w.data(), k, 0.0f, c.data(), n);
            best32 =
                std::min(best32, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            start = Clock::now();
            blas::gemmHalf(*pool, m, n, k, 1.0f, a.data(), k, half.data(), k, 0.0f, c.data(), n);
            best16 =
                std::min(best16, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    state.counters["fp32_ms"] = best32;
    state.counters["fp16_ms"] = best16;
    state.counters["fp16_over_fp32"] = best16 / best32;
}

// An encoder window on one thread and 30 decoder tokens on another (a final decode next to a live
// preview, say), first each alone and then both at once: "together_ms" against "alone_sum_ms" shows
// whether the two predictions overlap or take turns.
void SideBySide(benchmark::State& state, std::string size) {
    const int threads = threadCount();
    Variant* v = variant(size, threads);
    auto mel = runMel(*v, threads);
    auto encoder = runEncoder(*v, threads, mel);
    DecoderState decoder(v->dims);
    auto decode = [&] {
        decoder.reset();
        for (int t = 0; t < kDictationTokens; ++t)
            decoder.step(*v->decoder[threads], encoder, 50258 % v->dims.nVocab + t);
    };
    decode(); // the window's cross-attention keys
    using Clock = std::chrono::steady_clock;
    auto time = [](auto&& work) {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    double encodeAlone = 0, decodeAlone = 0, together = 0, encodeTogether = 0, decodeTogether = 0;
    for (auto _ : state) {
        encodeAlone += time([&] { benchmark::DoNotOptimize(runEncoder(*v, threads, mel)); });
        decodeAlone += time(decode);
        double encodeMs = 0;
        together += time([&] {
            std::thread other(
                [&] { encodeMs = time([&] { benchmark::DoNotOptimize(runEncoder(*v, threads, mel)); }); });
            decodeTogether += time(decode);
            other.join();
        });
        encodeTogether += encodeMs;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["encode_alone_ms"] = encodeAlone / n;
    state.counters["decode30_alone_ms"] = decodeAlone / n;
    state.counters["alone_sum_ms"] = (encodeAlone + decodeAlone) / n;
    state.counters["together_ms"] = together / n;
    state.counters["encode_together_ms"] = encodeTogether / n;
    state.counters["decode30_together_ms"] = decodeTogether / n;
}

int registerAll() {
    const int threads = threadCount();
    benchmark::RegisterBenchmark("Sgemm_1500x1536x384", Sgemm)->Arg(threads)->Iterations(1);
    benchmark::RegisterBenchmark("Bandwidth", Bandwidth)->Iterations(1);
    benchmark::RegisterBenchmark("HalfWeights", HalfWeights)
        ->Args({2048, 512})
        ->Args({512, 2048})
        ->ArgNames({"n", "k"})
        ->Iterations(bench::fullRun() || !gSizes.empty() ? 4 : 1);
    for (const auto& size : sizes()) {
        benchmark::RegisterBenchmark(("Load/" + size).c_str(), Load, size)->Iterations(1);
        benchmark::RegisterBenchmark(("Mel/" + size).c_str(), Mel, size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Encoder/" + size).c_str(), Encoder, size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DecoderToken/" + size).c_str(), DecoderToken, size)
            ->Unit(benchmark::kMillisecond);
        auto* dictation = benchmark::RegisterBenchmark(("Dictation10s/" + size).c_str(), Dictation, size);
        dictation->Arg(2)->ArgName("threads")->Unit(benchmark::kMillisecond);
        if (threads != 2) dictation->Arg(threads);
        benchmark::RegisterBenchmark(("SideBySide/" + size).c_str(), SideBySide, size)
            ->Iterations(bench::fullRun() || !gSizes.empty() ? 3 : 1)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--threads=", 0) == 0) {
            gThreads = std::atoi(argument.c_str() + 10);
        } else if (argument.rfind("--sizes=", 0) == 0) {
            std::string list = argument.substr(8);
            for (size_t start = 0; start <= list.size();) {
                const size_t comma = std::min(list.find(',', start), list.size());
                if (comma > start) gSizes.push_back(list.substr(start, comma - start));
                start = comma + 1;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    std::printf("threads: %d (usable CPUs: %d)\n", threadCount(), ThreadPool::coreCount());
    const char* coreType = std::getenv("OPENBLAS_CORETYPE");
    std::printf("OpenBLAS kernels for: %s (OPENBLAS_CORETYPE %s); runtime kernels: %s\n", blas::coreName(),
                coreType != nullptr ? coreType : "not set", kernels::active().name);
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
