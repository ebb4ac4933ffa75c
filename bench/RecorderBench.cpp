// The microphone path under a long recording: an hour of 48 kHz float audio in 10 ms buffers, as a
// device delivers it, through the recorder (WAV file at 16 kHz, live 24 kHz chunks, level meter) with
// the fake capture source.
//
// Counters: CPU time per second of audio, peak memory (getrusage) and how much the resident memory
// grew after the first minute (constant memory means about 0), the time from handing the device's
// first buffer over to the first chunk reaching its consumer, the longest time one buffer took and how
// many buffers took longer than the 10 ms the device needs for the next one.
//
// The full run records one hour. With a short --benchmark_min_time (the test script's smoke run) it
// records 10 s instead; TALVORA_RECORDER_BENCH_SECONDS sets the length explicitly.

#include "LongRecordingBench.h"
#include "Transcription/AudioRecorder.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeAudioCapture.h"
#include "platform/fake/FakeAudioInputDevices.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace talvora;
using Clock = std::chrono::steady_clock;

double gAudioSeconds = 3600.0;

using bench::cpuSeconds;
using bench::currentRSSMegabytes;
using bench::peakRSSMegabytes;

// One second of speech-like audio: a few tones with a slow envelope plus a little noise, cut into
// 10 ms buffers of 48 kHz mono float.
std::vector<AudioSampleBuffer> oneSecondOfBuffers() {
    std::vector<AudioSampleBuffer> buffers;
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (int b = 0; b < 100; ++b) {
        std::vector<float> samples(480);
        for (int i = 0; i < 480; ++i) {
            const double t = (b * 480 + i) / 48000.0;
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
            samples[i] = static_cast<float>(envelope * (0.2 * std::sin(2 * M_PI * 220 * t) +
                                                        0.1 * std::sin(2 * M_PI * 1250 * t))) +
                         noise(random);
        }
        buffers.push_back(makeFloatBuffer(samples, 48000, 1));
    }
    return buffers;
}

void BM_RecorderHour(benchmark::State& state) {
    const auto buffers = oneSecondOfBuffers();
    const long totalBuffers = std::lround(gAudioSeconds * 100);
    for (auto _ : state) {
        ManualScheduler main;
        FakeAudioInputDevices devices(main);
        devices.setDevices({FakeAudioInputDevices::Device{{"mic", "Bench Microphone"}}}, "mic");
        FakeAudioCapture capture;
        const auto folder =
            std::filesystem::temp_directory_path() / ("talvora-bench-" + std::to_string(getpid()));
        AudioRecorder recorder({main, devices, capture, "com.talvora.Talvora.bench", folder});

        std::atomic<std::uint64_t> chunkBytes{0};
        std::atomic<bool> firstChunkSeen{false};
        Clock::time_point firstChunkAt{};
        recorder.setOnPCM16Samples([&](std::span<const std::uint8_t> chunk) {
            if (!firstChunkSeen.exchange(true)) firstChunkAt = Clock::now();
            chunkBytes += chunk.size();
        });
        float lastLevel = 0;
        auto levelObserver = recorder.audioLevel.observe([&](const float& level) { lastLevel = level; });

        if (!recorder.startRecording("default")) {
            state.SkipWithError("the recorder did not start");
            return;
        }
        main.runPending();

        const double cpuBefore = cpuSeconds();
        const auto wallBefore = Clock::now();
        double rssAfterFirstMinute = 0;
        double longestBufferMs = 0;
        long buffersOverOnePeriod = 0; // slower than the 10 ms a device takes to fill the next one
        Clock::time_point firstHandedOver{};
        for (long i = 0; i < totalBuffers; ++i) {
            const auto handedOver = Clock::now();
            if (i == 0) firstHandedOver = handedOver;
            capture.deliver(buffers[static_cast<size_t>(i % 100)]);
            const double bufferMs =
                std::chrono::duration<double, std::milli>(Clock::now() - handedOver).count();
            longestBufferMs = std::max(longestBufferMs, bufferMs);
            if (bufferMs > 10.0) ++buffersOverOnePeriod;
            if (i % 100 == 99) main.runPending(); // the main thread takes the levels once a second
            if (i == std::min(totalBuffers - 1, 6000L)) rssAfterFirstMinute = currentRSSMegabytes();
        }
        std::optional<std::filesystem::path> file;
        recorder.stopRecording([&](std::optional<std::filesystem::path> url) { file = url; });
        recorder.waitForPendingWork();
        main.runPending();
        const double cpu = cpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        const double rssAtEnd = currentRSSMegabytes();

        std::uintmax_t fileBytes = 0;
        if (file) {
            fileBytes = std::filesystem::file_size(*file);
            recorder.cleanup(*file);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);

        const double audioSeconds = double(totalBuffers) / 100.0;
        state.counters["audio_s"] = audioSeconds;
        state.counters["cpu_ms_per_audio_s"] = cpu * 1000.0 / audioSeconds;
        state.counters["realtime_factor"] = wall / audioSeconds;
        state.counters["peak_rss_MB"] = peakRSSMegabytes();
        state.counters["rss_growth_after_1min_MB"] = rssAtEnd - rssAfterFirstMinute;
        state.counters["first_chunk_ms"] =
            std::chrono::duration<double, std::milli>(firstChunkAt - firstHandedOver).count();
        state.counters["longest_buffer_ms"] = longestBufferMs;
        state.counters["buffers_over_10ms"] = double(buffersOverOnePeriod);
        state.counters["file_MB"] = double(fileBytes) / (1024.0 * 1024.0);
        state.counters["chunk_to_file_ratio"] =
            fileBytes > 44 ? double(chunkBytes.load()) / double(fileBytes - 44) : 0.0;
        benchmark::DoNotOptimize(lastLevel);
    }
}
BENCHMARK(BM_RecorderHour)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    gAudioSeconds = talvora::bench::audioSeconds(argc, argv, "TALVORA_RECORDER_BENCH_SECONDS");
    return talvora::bench::runBenchmarks(argc, argv);
}
