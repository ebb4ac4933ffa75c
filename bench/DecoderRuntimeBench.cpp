// Speed and memory of our CPU runtime for decoder-only language models, on random weights at the real
// sizes of the two cleanup models.
//
// By default (and so under ./test.sh's --benchmark_min_time=0.01 smoke run) only a "tiny" model is
// measured, which takes a few seconds. TALVORA_BENCH_FULL=1 measures "0.5B" and "1.5B" (the dimensions
// of the 0.5B and 1.5B instruct models: 896/4864/24 layers/14 heads/2 key-value heads and
// 1536/8960/28/12/2, a 151,936-token vocabulary, tied embeddings, query/key/value biases);
// --sizes=tiny,0.5B,... picks them. The checkpoints are written (F16, random, never downloaded) into a
// temporary folder by a child process, so that the making of the weights never counts in this process's
// peak memory; TALVORA_BENCH_MODELS=<folder> keeps them there for the next run. --threads=a,b sets the
// thread counts (default 8 and 2, capped by the CPUs this process may use). The first lines name the
// processor type OpenBLAS runs its kernels for (OPENBLAS_CORETYPE, when set, overrides its detection)
// and the runtime's own kernel set, so that figures of different runs can be compared.
//
// Figures, per size, thread count and weight format (fp16; int8 in blocks of 32 values with a scale
// each, what the application uses; int8-rows with one scale per row, the coarser form, to compare):
//   Load        "convert": the first load of a download (the converted file removed first), which
//               converts the checkpoint and keeps the result; "mapped": a later load, which maps that
//               file (in the page cache by then). Seconds, resident memory after the load ("rss_MB"),
//               the most held during the load ("peak_MB", the peak counted from just before it) and
//               their ratio
//   Prefill     a 256-token prompt in one call: tokens/s, and the GFLOP/s of its matrix products next to
//               the single-precision product rate of the same shape on the same threads ("Sgemm")
//   Decode      single-token steps after a 100-token prompt: tokens/s, the weight bytes a step reads and
//               the rate that makes next to the memory bandwidth measured in the same run (a streaming
//               read of 512 MB on the same thread count, just before and just after the steps) and its
//               share of it ("of_bandwidth")
//   DecodeBlocksAgainstRows  the int8 formats' single-token steps taken in turn on the two models loaded
//               side by side: tokens/s of each and their ratio, and the median of the two formats' ratio
//               over each pair of neighbouring steps ("median_step_ratio", steadier on a busy machine)
//   FirstToken  a cleanup-sized request: 150 tokens of instructions already in the cache, then ~60
//               dictated words (90 tokens) prefilled and the first answer token picked, in ms
//   Drift       (int8 formats) against fp16 from the same prompt: the largest logit difference as a share
//               of the largest fp16 logit, over the prompt and 32 greedy fp16 steps fed to both ("drift",
//               and its mean over the steps), and the length of the common start of the two greedy
//               sequences out of 33 tokens
#include "BenchSupport.h"
#include "MemoryBandwidth.h"
#include "platform/ml/Blas.h"
#include "platform/ml/DecoderCheckpointWriter.h"
#include "platform/ml/DecoderModel.h"
#include "platform/ml/Kernels.h"
#include "platform/ml/ThreadPool.h"
#include "platform/ml/TokenSampler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace talvora;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInstructions = 150;
constexpr int kDictation = 90;

std::vector<int> gThreads;
std::vector<std::string> gSizes;

bool configOf(const std::string& size, DecoderConfig& c) {
    c.modelType = "qwen2";
    c.qkvBias = true;
    c.tieWordEmbeddings = true;
    c.maxPositions = 32768;
    c.ropeTheta = 1000000.0;
    c.rmsNormEps = 1e-6;
    c.vocabSize = 151936;
    if (size == "0.5B") {
        c.hiddenSize = 896, c.intermediateSize = 4864, c.layers = 24, c.heads = 14, c.kvHeads = 2;
    } else if (size == "1.5B") {
        c.hiddenSize = 1536, c.intermediateSize = 8960, c.layers = 28, c.heads = 12, c.kvHeads = 2;
    } else if (size == "tiny") {
        c.hiddenSize = 256, c.intermediateSize = 768, c.layers = 4, c.heads = 4, c.kvHeads = 2;
        c.vocabSize = 32000;
    } else {
        return false;
    }
    c.headDim = c.hiddenSize / c.heads;
    return true;
}

bool writeCheckpoint(const std::string& size) {
    const auto folder = bench::scratchFolder("talvora-lm-bench-", true) / size;
    if (std::filesystem::exists(folder / "complete")) return true;
    DecoderConfig config;
    if (!configOf(size, config)) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        DecoderCheckpointWriter::Options options;
        options.config = config;
        options.seed = 5;
        const bool ok = DecoderCheckpointWriter::write(folder, options).ok();
        if (ok) std::fclose(std::fopen((folder / "complete").c_str(), "w"));
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::filesystem::path folderOf(const std::string& size) {
    return bench::scratchFolder("talvora-lm-bench-", true) / size;
}

// One model at a time (the 1.5B one in two formats and two pools would not fit beside each other on
// small machines): asking for another drops the previous one first.
struct Cache {
    std::string key;
    std::shared_ptr<DecoderModel> model;
};
Cache& cache() {
    static Cache instance;
    return instance;
}

std::string keyOf(const std::string& size, int threads, DecoderWeights weights) {
    return size + "/" + std::to_string(threads) + "/" + decoderWeightsName(weights);
}

std::shared_ptr<DecoderModel> model(const std::string& size, int threads, DecoderWeights weights) {
    Cache& c = cache();
    const std::string wanted = keyOf(size, threads, weights);
    if (wanted == c.key) return c.model;
    c.model.reset();
    c.key.clear();
    if (!writeCheckpoint(size)) return nullptr;
    auto loaded = DecoderModel::load(folderOf(size), {threads, weights});
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
        return nullptr;
    }
    c.key = wanted;
    c.model = *loaded;
    return c.model;
}

std::vector<int> tokens(int count, int vocab, int seed) {
    std::vector<int> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<int>((static_cast<long>(i) * 7919 + seed * 104729) % vocab);
    return out;
}

int argmax(std::span<const float> logits) {
    return static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
}

struct Setup {
    std::string size;
    int threads;
    DecoderWeights weights;
};

// Multiply-adds of the prompt's matrix products per token (the layers' matrices; the vocabulary's
// projection runs for the last token only).
double layerFlopsPerToken(const DecoderConfig& c) {
    const double d = c.hiddenSize;
    const double perLayer =
        d * (c.queryWidth() + 2.0 * c.keyValueWidth()) + c.queryWidth() * d + 3.0 * d * c.intermediateSize;
    return 2.0 * perLayer * c.layers;
}

// One load, timed, with the peak resident size counted from just before it. "convert" removes the kept
// conversion first; "mapped" makes sure there is one (outside the timing) and reads it twice before, so
// that it is in the page cache.
void Load(benchmark::State& state, Setup s, bool convert) {
    if (!writeCheckpoint(s.size)) return state.SkipWithError("could not make the model");
    const auto converted = DecoderModel::convertedPath(folderOf(s.size), s.weights);
    double seconds = 0, rss = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cache() = {};
        if (convert) {
            std::filesystem::remove(converted);
        } else {
            for (int warm = 0; warm < 2; ++warm) {
                if (!DecoderModel::load(folderOf(s.size), {s.threads, s.weights}).ok())
                    return state.SkipWithError("could not load the model");
            }
        }
        bench::resetPeakMemory();
        state.ResumeTiming();
        const auto start = Clock::now();
        auto loaded = DecoderModel::load(folderOf(s.size), {s.threads, s.weights});
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!loaded) return state.SkipWithError(loaded.error().message.c_str());
        rss = bench::residentMegabytes();
        peak = bench::peakSinceResetMegabytes();
        cache() = {keyOf(s.size, s.threads, s.weights), *loaded};
    }
    state.counters["seconds"] = seconds;
    state.counters["weights_MB"] = static_cast<double>(cache().model->weightBytesPerToken()) / 1e6;
    state.counters["rss_MB"] = rss;
    state.counters["peak_MB"] = peak;
    state.counters["peak_over_rss"] = peak / rss;
}

void Prefill(benchmark::State& state, Setup s) {
    auto m = model(s.size, s.threads, s.weights);
    if (!m) return state.SkipWithError("could not make the model");
    auto session = m->makeSession();
    const auto prompt = tokens(256, m->config().vocabSize, 1);
    double seconds = 0;
    for (auto _ : state) {
        session->truncate(0);
        const auto start = Clock::now();
        benchmark::DoNotOptimize(session->append(prompt).ok());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["tokens/s"] = 256.0 * static_cast<double>(state.iterations()) / seconds;
    state.counters["GFLOP/s"] =
        layerFlopsPerToken(m->config()) * 256.0 * static_cast<double>(state.iterations()) / seconds / 1e9;
}

// The single-precision product rate for an activation block of 256 tokens times an MLP matrix.
void Sgemm(benchmark::State& state, Setup s) {
    DecoderConfig c;
    if (!configOf(s.size, c)) return state.SkipWithError("unknown size");
    ThreadPool pool(s.threads);
    const int m = 256, n = c.intermediateSize, k = c.hiddenSize;
    std::vector<float> a(static_cast<size_t>(m) * k, 0.5f), b(static_cast<size_t>(n) * k, 0.25f),
        out(static_cast<size_t>(m) * n);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        blas::gemm(pool, true, m, n, k, 1.0f, a.data(), k, b.data(), k, 0.0f, out.data(), n);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["GFLOP/s"] = 2.0 * m * n * k * static_cast<double>(state.iterations()) / seconds / 1e9;
}

void Decode(benchmark::State& state, Setup s) {
    auto m = model(s.size, s.threads, s.weights);
    if (!m) return state.SkipWithError("could not make the model");
    // Other work on the machine may change from minute to minute: the bandwidth is read just before and
    // just after the steps, and their mean is the reference.
    const double bandwidthBefore = bench::memoryBandwidth(s.threads);
    auto session = m->makeSession();
    const auto prompt = tokens(100, m->config().vocabSize, 2);
    auto logits = session->append(prompt);
    double seconds = 0;
    int token = argmax(*logits);
    for (auto _ : state) {
        if (session->length() >= 164) {
            state.PauseTiming();
            session->truncate(100);
            state.ResumeTiming();
        }
        const auto start = Clock::now();
        logits = session->decode(token);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        token = argmax(*logits);
    }
    const double perToken = seconds / static_cast<double>(state.iterations());
    // The weights, and the keys and values of some 130 cached positions.
    const DecoderConfig& c = m->config();
    const double bytes =
        static_cast<double>(m->weightBytesPerToken()) + 130.0 * c.layers * 2 * c.keyValueWidth() * 2;
    const double bandwidth = (bandwidthBefore + bench::memoryBandwidth(s.threads)) / 2;
    state.counters["tokens/s"] = 1.0 / perToken;
    state.counters["read_MB"] = bytes / 1e6;
    state.counters["GB/s"] = bytes / perToken / 1e9;
    state.counters["bandwidth_GB/s"] = bandwidth / 1e9;
    state.counters["of_bandwidth"] = bytes / perToken / bandwidth;
    state.counters["rss_MB"] = bench::residentMegabytes();
}

// Int8 in blocks against one scale per row, token for token: both models loaded, their steps taken in
// turn (the first of each pair alternating), so that load from other programs on the machine falls on
// both alike.
void DecodeBlocksAgainstRows(benchmark::State& state, Setup s) {
    cache() = {};
    if (!writeCheckpoint(s.size)) return state.SkipWithError("could not make the model");
    std::shared_ptr<DecoderModel> models[2];
    std::unique_ptr<DecoderSession> sessions[2];
    int next[2] = {0, 0};
    const DecoderWeights formats[2] = {DecoderWeights::Int8, DecoderWeights::Int8PerRow};
    for (int i = 0; i < 2; ++i) {
        auto loaded = DecoderModel::load(folderOf(s.size), {s.threads, formats[i]});
        if (!loaded) return state.SkipWithError(loaded.error().message.c_str());
        models[i] = *loaded;
        sessions[i] = models[i]->makeSession();
        auto logits = sessions[i]->append(tokens(100, models[i]->config().vocabSize, 2));
        if (!logits) return state.SkipWithError("prefill failed");
        next[i] = argmax(*logits);
    }
    double seconds[2] = {0, 0};
    std::vector<double> pairRatios;
    int step = 0;
    for (auto _ : state) {
        double pair[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
            const int i = (step + turn) % 2;
            if (sessions[i]->length() >= 164) sessions[i]->truncate(100);
            const auto start = Clock::now();
            auto logits = sessions[i]->decode(next[i]);
            pair[i] = std::chrono::duration<double>(Clock::now() - start).count();
            seconds[i] += pair[i];
            if (!logits) return state.SkipWithError("decode failed");
            next[i] = argmax(*logits);
        }
        pairRatios.push_back(pair[1] / pair[0]);
        ++step;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["int8_tokens/s"] = n / seconds[0];
    state.counters["int8-rows_tokens/s"] = n / seconds[1];
    state.counters["int8_over_rows"] = seconds[1] / seconds[0];
    // The ratio of each pair of neighbouring steps, their median: a step that other programs held back
    // moves the totals above, but hardly this.
    std::nth_element(pairRatios.begin(), pairRatios.begin() + pairRatios.size() / 2, pairRatios.end());
    state.counters["median_step_ratio"] = pairRatios[pairRatios.size() / 2];
}

void FirstToken(benchmark::State& state, Setup s) {
    auto m = model(s.size, s.threads, s.weights);
    if (!m) return state.SkipWithError("could not make the model");
    auto session = m->makeSession();
    const int vocab = m->config().vocabSize;
    if (!session->append(tokens(kInstructions, vocab, 3)).ok()) return state.SkipWithError("prefill failed");
    const auto dictation = tokens(kDictation, vocab, 4);
    TokenSampler sampler({.temperature = 0.7, .topK = 40, .topP = 0.9, .seed = 1});
    double milliseconds = 0;
    for (auto _ : state) {
        session->truncate(kInstructions);
        const auto start = Clock::now();
        auto logits = session->append(dictation);
        benchmark::DoNotOptimize(sampler.sample(*logits));
        milliseconds += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    state.counters["first_token_ms"] = milliseconds / static_cast<double>(state.iterations());
}

void Drift(benchmark::State& state, Setup s) {
    constexpr int kSteps = 32;
    double largest = 0, total = 0;
    int common = 0;
    for (auto _ : state) {
        // The fp16 greedy steps and their logits first, then the int8 model fed the same tokens.
        std::vector<std::vector<float>> reference;
        std::vector<int> greedy;
        const auto prompt = [&](const DecoderModel& m) { return tokens(32, m.config().vocabSize, 5); };
        {
            auto m = model(s.size, s.threads, DecoderWeights::Half);
            if (!m) return state.SkipWithError("could not make the model");
            auto session = m->makeSession();
            auto logits = session->append(prompt(*m));
            for (int i = 0; i <= kSteps && logits.ok(); ++i) {
                reference.emplace_back(logits->begin(), logits->end());
                greedy.push_back(argmax(*logits));
                logits = session->decode(greedy.back());
            }
        }
        auto m = model(s.size, s.threads, s.weights);
        if (!m) return state.SkipWithError("could not make the model");
        auto forced = m->makeSession();
        auto logits = forced->append(prompt(*m));
        largest = total = 0;
        for (size_t i = 0; i < reference.size() && logits.ok(); ++i) {
            double difference = 0, scale = 0;
            for (size_t t = 0; t < reference[i].size(); ++t) {
                difference =
                    std::max(difference, std::fabs(static_cast<double>((*logits)[t]) - reference[i][t]));
                scale = std::max(scale, std::fabs(static_cast<double>(reference[i][t])));
            }
            largest = std::max(largest, difference / scale);
            total += difference / scale;
            logits = forced->decode(greedy[i]);
        }
        auto own = m->makeSession();
        logits = own->append(prompt(*m));
        common = 0;
        while (logits.ok() && common < static_cast<int>(greedy.size()) && argmax(*logits) == greedy[common]) {
            logits = own->decode(greedy[common]);
            ++common;
        }
        total /= static_cast<double>(reference.size());
    }
    state.counters["drift"] = largest;
    state.counters["mean_drift"] = total;
    state.counters["common_start"] = common;
}

std::vector<std::string> sizes() {
    if (!gSizes.empty()) return gSizes;
    if (bench::fullRun()) return {"0.5B", "1.5B"};
    return {"tiny"};
}

std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> out;
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) out.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

void registerAll() {
    std::vector<int> threadCounts = gThreads;
    if (threadCounts.empty())
        threadCounts = {std::min(8, ThreadPool::coreCount()), std::min(2, ThreadPool::coreCount())};
    threadCounts.erase(std::unique(threadCounts.begin(), threadCounts.end()), threadCounts.end());
    const bool quick = !bench::fullRun() && gSizes.empty();
    for (const auto& size : sizes()) {
        for (int threads : threadCounts) {
            benchmark::RegisterBenchmark(("Sgemm/" + size + "/threads:" + std::to_string(threads)).c_str(),
                                         Sgemm, Setup{size, threads, DecoderWeights::Half})
                ->Iterations(quick ? 1 : 10)
                ->Unit(benchmark::kMillisecond);
            for (DecoderWeights weights :
                 {DecoderWeights::Half, DecoderWeights::Int8, DecoderWeights::Int8PerRow}) {
                const Setup s{size, threads, weights};
                const std::string name =
                    size + "/" + decoderWeightsName(weights) + "/threads:" + std::to_string(threads);
                benchmark::RegisterBenchmark(("Load/convert/" + name).c_str(), Load, s, true)
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("Load/mapped/" + name).c_str(), Load, s, false)
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("Prefill/" + name).c_str(), Prefill, s)
                    ->Iterations(quick ? 1 : 3)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("Decode/" + name).c_str(), Decode, s)
                    ->Iterations(quick ? 8 : 64)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("FirstToken/" + name).c_str(), FirstToken, s)
                    ->Iterations(quick ? 1 : 5)
                    ->Unit(benchmark::kMillisecond);
                if (weights == DecoderWeights::Int8) {
                    benchmark::RegisterBenchmark(("DecodeBlocksAgainstRows/" + name).c_str(),
                                                 DecodeBlocksAgainstRows, s)
                        ->Iterations(quick ? 8 : 128)
                        ->Unit(benchmark::kMillisecond);
                }
                if (weights != DecoderWeights::Half && threads == threadCounts.front()) {
                    benchmark::RegisterBenchmark(
                        ("Drift/" + size + "/" + decoderWeightsName(weights)).c_str(), Drift, s)
                        ->Iterations(1);
                }
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--threads=", 0) == 0) {
            for (const auto& n : splitList(argument.substr(10))) gThreads.push_back(std::atoi(n.c_str()));
        } else if (argument.rfind("--sizes=", 0) == 0) {
            gSizes = splitList(argument.substr(8));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    std::printf("usable CPUs: %d\n", ThreadPool::coreCount());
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
