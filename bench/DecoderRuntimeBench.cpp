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
// thread counts (default 8 and 2, capped by the CPUs this process may use).
//
// Figures, per size, thread count and weight format (fp16, int8):
//   Load        resident memory after loading the model ("rss_MB") and the process's peak ("peak_MB")
//   Prefill     a 256-token prompt in one call: tokens/s, and the GFLOP/s of its matrix products next to
//               the single-precision product rate of the same shape on the same threads ("Sgemm")
//   Decode      single-token steps after a 100-token prompt: tokens/s, the weight bytes a step reads and
//               the rate that makes next to the memory bandwidth measured in the same run (a streaming
//               read of 512 MB on the same thread count, just before and just after the steps) and its
//               share of it ("of_bandwidth")
//   FirstToken  a cleanup-sized request: 150 tokens of instructions already in the cache, then ~60
//               dictated words (90 tokens) prefilled and the first answer token picked, in ms
//   Agreement   (int8 only) greedy sequences of the fp16 and int8 models from the same prompt: the length
//               of their common start out of 32 tokens
#include "platform/ml/Blas.h"
#include "platform/ml/DecoderCheckpointWriter.h"
#include "platform/ml/DecoderModel.h"
#include "platform/ml/ThreadPool.h"
#include "platform/ml/TokenSampler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

bool fullRun() {
    const char* value = std::getenv("TALVORA_BENCH_FULL");
    return value != nullptr && std::string(value) == "1";
}

std::vector<int> gThreads;
std::vector<std::string> gSizes;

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
    static const std::filesystem::path folder = []() -> std::filesystem::path {
        if (const char* kept = std::getenv("TALVORA_BENCH_MODELS"); kept != nullptr && *kept != 0) {
            std::filesystem::create_directories(kept);
            return kept;
        }
        auto path =
            std::filesystem::temp_directory_path() / ("talvora-lm-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("talvora-lm-bench-" + std::to_string(::getpid())),
                                        error);
        });
        return path;
    }();
    return folder;
}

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
    const auto folder = benchFolder() / size;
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

// One model at a time (the 1.5B one in two formats and two pools would not fit beside each other on
// small machines): asking for another drops the previous one first.
std::shared_ptr<DecoderModel> model(const std::string& size, int threads, DecoderWeights weights) {
    static std::string key;
    static std::shared_ptr<DecoderModel> current;
    const std::string wanted =
        size + "/" + std::to_string(threads) + "/" + std::to_string(static_cast<int>(weights));
    if (wanted == key) return current;
    current.reset();
    key.clear();
    if (!writeCheckpoint(size)) return nullptr;
    auto loaded = DecoderModel::load(benchFolder() / size, {threads, weights});
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
        return nullptr;
    }
    key = wanted;
    current = *loaded;
    return current;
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

// Streaming read rate on `threads` threads over 512 MB (far beyond any cache): best of a few passes, in
// bytes per second, measured in a child process so that the buffer never counts in this process's peak.
double streamingRead(int threads) {
    constexpr size_t kWords = (size_t{512} << 20) / sizeof(std::uint64_t);
    ThreadPool pool(threads);
    std::unique_ptr<std::uint64_t[]> buffer(new std::uint64_t[kWords]);
    const int tasks = threads * 8;
    pool.parallelFor(tasks, [&](int task, int) {
        for (size_t i = kWords * task / tasks; i < kWords * (task + 1) / tasks; ++i)
            buffer[i] = i * 2654435761u;
    });
    std::atomic<std::uint64_t> sink{0};
    double best = 0;
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = Clock::now();
        pool.parallelFor(tasks, [&](int task, int) {
            const std::uint64_t* p = buffer.get() + kWords * task / tasks;
            const std::uint64_t* end = buffer.get() + kWords * (task + 1) / tasks;
            std::uint64_t a = 0, b = 0, c = 0, e = 0;
            for (; p + 4 <= end; p += 4) {
                a += p[0];
                b += p[1];
                c += p[2];
                e += p[3];
            }
            sink.fetch_add(a ^ b ^ c ^ e, std::memory_order_relaxed);
        });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, static_cast<double>(kWords * sizeof(std::uint64_t)) / seconds);
    }
    benchmark::DoNotOptimize(sink.load());
    return best;
}

double memoryBandwidth(int threads) {
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const double rate = streamingRead(threads);
        const bool written = ::write(fds[1], &rate, sizeof rate) == static_cast<ssize_t>(sizeof rate);
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    double rate = 0;
    if (child > 0) {
        if (::read(fds[0], &rate, sizeof rate) != static_cast<ssize_t>(sizeof rate)) rate = 0;
        ::waitpid(child, nullptr, 0);
    }
    ::close(fds[0]);
    return rate;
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

void Load(benchmark::State& state, Setup s) {
    std::shared_ptr<DecoderModel> m;
    for (auto _ : state) m = model(s.size, s.threads, s.weights);
    if (!m) {
        state.SkipWithError("could not make the model");
        return;
    }
    state.counters["weights_MB"] = static_cast<double>(m->weightBytesPerToken()) / 1e6;
    state.counters["rss_MB"] = residentMegabytes();
    state.counters["peak_MB"] = peakMegabytes();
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
    const double bandwidthBefore = memoryBandwidth(s.threads);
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
    const double bandwidth = (bandwidthBefore + memoryBandwidth(s.threads)) / 2;
    state.counters["tokens/s"] = 1.0 / perToken;
    state.counters["read_MB"] = bytes / 1e6;
    state.counters["GB/s"] = bytes / perToken / 1e9;
    state.counters["bandwidth_GB/s"] = bandwidth / 1e9;
    state.counters["of_bandwidth"] = bytes / perToken / bandwidth;
    state.counters["rss_MB"] = residentMegabytes();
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

void Agreement(benchmark::State& state, Setup s) {
    std::vector<int> sequences[2];
    for (auto _ : state) {
        int index = 0;
        for (DecoderWeights weights : {DecoderWeights::Half, DecoderWeights::Int8}) {
            auto m = model(s.size, s.threads, weights);
            if (!m) return state.SkipWithError("could not make the model");
            auto session = m->makeSession();
            auto logits = session->append(tokens(32, m->config().vocabSize, 5));
            auto& out = sequences[index++];
            out.clear();
            for (int i = 0; i < 32 && logits.ok(); ++i) {
                out.push_back(argmax(*logits));
                logits = session->decode(out.back());
            }
        }
    }
    size_t common = 0;
    while (common < sequences[0].size() && common < sequences[1].size() &&
           sequences[0][common] == sequences[1][common])
        ++common;
    size_t equal = 0;
    for (size_t i = 0; i < std::min(sequences[0].size(), sequences[1].size()); ++i)
        equal += sequences[0][i] == sequences[1][i];
    state.counters["common_start"] = static_cast<double>(common);
    state.counters["equal_positions"] = static_cast<double>(equal);
}

std::vector<std::string> sizes() {
    if (!gSizes.empty()) return gSizes;
    if (fullRun()) return {"0.5B", "1.5B"};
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
    const bool quick = !fullRun() && gSizes.empty();
    for (const auto& size : sizes()) {
        for (int threads : threadCounts) {
            benchmark::RegisterBenchmark(("Sgemm/" + size + "/threads:" + std::to_string(threads)).c_str(),
                                         Sgemm, Setup{size, threads, DecoderWeights::Half})
                ->Iterations(quick ? 1 : 10)
                ->Unit(benchmark::kMillisecond);
            for (DecoderWeights weights : {DecoderWeights::Half, DecoderWeights::Int8}) {
                const Setup s{size, threads, weights};
                const std::string name = size + "/" + (weights == DecoderWeights::Half ? "fp16" : "int8") +
                                         "/threads:" + std::to_string(threads);
                benchmark::RegisterBenchmark(("Load/" + name).c_str(), Load, s)->Iterations(1);
                benchmark::RegisterBenchmark(("Prefill/" + name).c_str(), Prefill, s)
                    ->Iterations(quick ? 1 : 3)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("Decode/" + name).c_str(), Decode, s)
                    ->Iterations(quick ? 8 : 64)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("FirstToken/" + name).c_str(), FirstToken, s)
                    ->Iterations(quick ? 1 : 5)
                    ->Unit(benchmark::kMillisecond);
                if (weights == DecoderWeights::Int8 && threads == threadCounts.front()) {
                    benchmark::RegisterBenchmark(("Agreement/" + size).c_str(), Agreement, s)->Iterations(1);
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
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
