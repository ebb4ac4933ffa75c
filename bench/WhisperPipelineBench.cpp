// The Whisper pipeline end to end on random weights: model loading and a 10-second dictation from
// transcribe(audioArray) to text.
//
// By default (and so under ./test.sh's --benchmark_min_time=0.01 smoke run) only "tiny" is measured.
// TALVORA_BENCH_FULL=1 adds "base" (its random weights are written to a temporary folder first).
//
// Figures: "Load" is Murmant creation from a model folder on a warm disk (the three models and the
// tokenizer; the first, cold load is done before timing). "Dictation10s" is one transcribe() call on
// 10 s of audio with the decoding held to one attempt and about 30 tokens (random weights never end a
// window by themselves); counters give the windows and decoder steps that call took, the real-time
// factor and the milliseconds spent in the mel, encoder, decoder-prediction, logits-filter and sampling
// stages of one call. "LivePreview" drives the Whisper engine's streaming session as a dictation does
// (recorder chunks in, previews on the Whisper base model's catalogue cadence of 0.6 s, the session's own
// decoding options) on a virtual-time scheduler: "preview_ms" is one preview decode of the last 30 s
// (at most) of a 10-second dictation, from the moment it is due to the partial text; the loop waits
// the cadence after each preview, so the cadence achieved is "period_s" = cadence + preview time. Random
// weights never end a window, so a preview decodes its full 224 tokens: a worst case.
// --threads=N sets the thread count of the runs that use the default (the CPUs this process may use).
#include "BenchSupport.h"
#include "Murmant/Core/Murmant.h"
#include "Transcription/LocalModelSelection.h"
#include "Transcription/WhisperEngine.h"
#include "foundation/ManualScheduler.h"

#include "platform/ml/ThreadPool.h"
#include "platform/ml/WhisperModelWriter.h"

#include "../tests/Murmant/Core/PipelineTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace talvora;
using namespace talvora::murmant;

namespace {

int gThreads = 0; // --threads=N

int threadCount() { return gThreads > 0 ? gThreads : ThreadPool::coreCount(); }

// The variant folder of a real size with random weights, written once.
std::filesystem::path variantFolder(const std::string& size) {
    static std::map<std::string, std::filesystem::path> folders;
    auto it = folders.find(size);
    if (it != folders.end()) return it->second;
    WhisperModelWriter::RandomOptions options;
    if (!WhisperModelWriter::dimensionsOf(size, options.dimensions)) return {};
    options.alignmentHeads = {{options.dimensions.nTextLayer / 2, 0}, {options.dimensions.nTextLayer - 1, 1}};
    const auto folder = bench::scratchFolder("talvora-pipeline-bench-") / size;
    if (!WhisperModelWriter::writeRandomVariant(folder, options)) return {};
    return folders[size] = folder;
}

// A pipeline whose three models run on `threads` threads.
Result<std::shared_ptr<testing::TestMurmant>, Error> makePipeline(const std::string& size, int threads) {
    auto loader = [threads](const std::filesystem::path& path, const MLModelConfiguration& configuration) {
        MLModelConfiguration adjusted = configuration;
        adjusted.threadCount = threads;
        return MLModel::load(path, adjusted);
    };
    auto extractor = std::make_shared<FeatureExtractor>();
    auto encoder = std::make_shared<AudioEncoder>();
    auto decoder = std::make_shared<TextDecoder>();
    extractor->setModelLoader(loader);
    encoder->setModelLoader(loader);
    decoder->setModelLoader(loader);
    MurmantConfig config;
    config.modelFolder = variantFolder(size).string();
    config.download = false;
    config.featureExtractor = extractor;
    config.audioEncoder = encoder;
    config.textDecoder = decoder;
    return testing::TestMurmant::create(config);
}

std::vector<float> dictation() {
    std::vector<float> samples(160000);
    for (size_t i = 0; i < samples.size(); ++i) {
        const float t = static_cast<float>(i);
        samples[i] = 0.3f * std::sin(0.05f * t) * std::sin(0.0003f * t);
    }
    return samples;
}

DecodingOptions dictationOptions() {
    DecodingOptions options;
    options.language = "en";
    options.temperatureFallbackCount = 0;
    options.compressionRatioThreshold.reset();
    options.logProbThreshold.reset();
    options.firstTokenLogProbThreshold.reset();
    options.noSpeechThreshold.reset();
    options.sampleLength = 34; // the four prompt tokens and 30 more
    return options;
}

void Load(benchmark::State& state, std::string size) {
    if (!makePipeline(size, threadCount())) { // the cold load, not timed
        state.SkipWithError("could not make the model");
        return;
    }
    for (auto _ : state) {
        auto pipeline = makePipeline(size, threadCount());
        benchmark::DoNotOptimize(pipeline);
    }
}

void Dictation(benchmark::State& state, std::string size) {
    const int threads = static_cast<int>(state.range(0));
    auto pipeline = makePipeline(size, threads);
    if (!pipeline) {
        state.SkipWithError(pipeline.error().message.c_str());
        return;
    }
    const std::vector<float> audio = dictation();
    const DecodingOptions options = dictationOptions();
    // One untimed call: the decoder's scratch memory and the thread pool are set up once per process.
    (void)pipeline.value()->transcribe(audio, options);
    double seconds = 0, windows = 0, steps = 0;
    TranscriptionTimings stages; // summed over the timed calls
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto results = pipeline.value()->transcribe(audio, options);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!results) {
            state.SkipWithError(results.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(results.value()[0]->text());
        const TranscriptionTimings t = results.value()[0]->timings();
        windows += t.totalEncodingRuns;
        steps += t.totalDecodingLoops;
        stages.logmels += t.logmels;
        stages.encoding += t.encoding;
        stages.decodingPredictions += t.decodingPredictions;
        stages.decodingFiltering += t.decodingFiltering;
        stages.decodingSampling += t.decodingSampling;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["windows"] = windows / runs;
    state.counters["decoder_steps"] = steps / runs;
    state.counters["RTF"] = seconds / runs / 10.0;
    // Where the time went, in milliseconds per call.
    state.counters["mel_ms"] = stages.logmels / runs * 1000;
    state.counters["encoder_ms"] = stages.encoding / runs * 1000;
    state.counters["predict_ms"] = stages.decodingPredictions / runs * 1000;
    state.counters["filter_ms"] = stages.decodingFiltering / runs * 1000;
    state.counters["sample_ms"] = stages.decodingSampling / runs * 1000;
}

// A dictation as the recorder delivers it: 16-bit mono at 24 kHz, in 100 ms chunks.
std::vector<std::vector<std::uint8_t>> recorderChunks(double seconds) {
    std::vector<std::vector<std::uint8_t>> chunks;
    const int total = static_cast<int>(seconds * 24000);
    for (int start = 0; start < total; start += 2400) {
        std::vector<std::uint8_t> chunk(2400 * 2);
        for (int i = 0; i < 2400; ++i) {
            const float t = static_cast<float>(start + i) * (16000.0f / 24000.0f);
            const auto v =
                static_cast<std::int16_t>(32767 * 0.3f * std::sin(0.05f * t) * std::sin(0.0003f * t));
            chunk[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
            chunk[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

void LivePreview(benchmark::State& state, std::string size) {
    const int threads = static_cast<int>(state.range(0));
    const auto data = bench::scratchFolder("talvora-pipeline-bench-") / ("engine-" + std::to_string(threads));
    ManualScheduler main;
    SettingsStore defaults;
    defaults.set(LocalModelSelection::key(TranscriptionEngineID::Whisper), "openai_whisper-base");
    WhisperEngine engine(
        defaults, LocalModelPaths(data), main,
        [size, threads](const MurmantConfig&, std::stop_token) -> Result<std::shared_ptr<Murmant>, Error> {
            auto made = makePipeline(size, threads);
            if (!made) return fail(made.error());
            return std::shared_ptr<Murmant>(made.value());
        });
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Result<void, Error>> prepared;
    engine.prepare("en", {}, [&](Result<void, Error> outcome) {
        std::lock_guard lock(mutex);
        prepared = std::move(outcome);
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return prepared.has_value(); });
    }
    if (!*prepared) {
        state.SkipWithError(prepared->error().message.c_str());
        return;
    }
    auto made = engine.makeSession("en", {});
    if (!made) {
        state.SkipWithError(made.error().message.c_str());
        return;
    }
    auto session = *made;
    int partials = 0;
    session->setOnPartialTranscript([&](const std::string&) {
        std::lock_guard lock(mutex);
        ++partials;
        changed.notify_all();
    });
    session->start();
    for (const auto& chunk : recorderChunks(10.0)) session->appendPCM16(chunk);
    const double cadence = engine.previewCadence();
    auto previewOnce = [&] {
        const int before = partials;
        main.advance(cadence);
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return partials > before; });
    };
    if (!previewOnce()) { // warm-up, untimed
        state.SkipWithError("no preview within 60 s");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!previewOnce()) {
            state.SkipWithError("no preview within 60 s");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    session->cancel();
    const double runs = static_cast<double>(state.iterations());
    state.counters["cadence_s"] = cadence;
    state.counters["preview_ms"] = seconds / runs * 1000;
    state.counters["period_s"] = cadence + seconds / runs;
}

int registerAll() {
    const int threads = threadCount();
    std::vector<std::string> sizes = {"tiny"};
    if (bench::fullRun()) sizes.push_back("base");
    for (const auto& size : sizes) {
        benchmark::RegisterBenchmark(("Load/" + size).c_str(), Load, size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        auto* dictation = benchmark::RegisterBenchmark(("Dictation10s/" + size).c_str(), Dictation, size);
        dictation->Arg(2)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
        if (threads != 2) dictation->Arg(threads);
        benchmark::RegisterBenchmark(("LivePreview/" + size).c_str(), LivePreview, size)
            ->Arg(threads)
            ->ArgName("threads")
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--threads=", 0) == 0)
            gThreads = std::atoi(argv[i] + 10);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
