// The system track of a meeting under a long recording: an hour of two playback streams (the call
// application and a browser tab) in 20 ms buffers, as the sound server hands them over, through the
// system-audio capture (mix on the clock's timeline, 16 kHz WAV file, level meter) with the fake tap.
// Two forms: the streams arrive as the server is asked to deliver them (16 kHz mono float), or as
// 48 kHz stereo float that the capture mixes down and resamples itself.
//
// Counters: CPU time per second of audio (all threads; 10 ms means 1 % of one core), peak memory and how
// much the resident memory grew after the first minute (constant memory means about 0).
//
// BM_MeetingTwoTracksHour is the whole meeting recorder: the same system track plus the microphone's
// track (16 kHz 16-bit buffers from the fake capture), both written to the meeting's folder.
//
// The full run records one hour. With a short --benchmark_min_time (the test script's smoke run) it
// records 10 s instead; TALVORA_SYSTEM_AUDIO_BENCH_SECONDS sets the length explicitly.

#include "LongRecordingBench.h"
#include "Meetings/MeetingRecorder.h"
#include "Meetings/MeetingStore.h"
#include "Meetings/SystemAudioCapture.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeAudioCapture.h"
#include "platform/fake/FakeAudioInputDevices.h"
#include "platform/fake/FakeSystemAudioTap.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace talvora;
using Clock = std::chrono::steady_clock;

double gAudioSeconds = 3600.0;
constexpr double kBufferSeconds = 0.02;

using bench::cpuSeconds;
using bench::currentRSSMegabytes;
using bench::peakRSSMegabytes;

// One second of a voice-like tone, cut into 20 ms float buffers of the given rate and channel count.
std::vector<AudioSampleBuffer> oneSecondOfBuffers(double frequency, int rate, std::uint32_t channels) {
    std::vector<AudioSampleBuffer> buffers;
    const int frames = static_cast<int>(rate * kBufferSeconds);
    for (int b = 0; b < static_cast<int>(1 / kBufferSeconds); ++b) {
        std::vector<float> samples;
        for (int i = 0; i < frames; ++i) {
            const double t = double(b * frames + i) / rate;
            const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t);
            const auto v =
                static_cast<float>(0.2 * envelope * std::sin(2 * std::numbers::pi * frequency * t));
            for (std::uint32_t c = 0; c < channels; ++c) samples.push_back(v);
        }
        AudioSampleBuffer buffer;
        buffer.format = AudioStreamFormat{AudioSampleType::Float32, double(rate), channels, true, {}};
        buffer.frameCount = static_cast<std::uint32_t>(frames);
        buffer.data.resize(samples.size() * sizeof(float));
        std::memcpy(buffer.data.data(), samples.data(), buffer.data.size());
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

PlaybackStreamInfo stream(std::uint32_t id, const char* binary) {
    PlaybackStreamInfo info;
    info.id = id;
    info.processId = 1000 + id;
    info.processBinary = binary;
    return info;
}

// range(0): the streams' rate (16000: as asked of the server; 48000: stereo, converted here).
void BM_SystemAudioHour(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const std::uint32_t channels = rate == 16000 ? 1 : 2;
    const auto call = oneSecondOfBuffers(220, rate, channels);
    const auto browser = oneSecondOfBuffers(330, rate, channels);
    const long steps = std::lround(gAudioSeconds / kBufferSeconds);
    const long stepsPerSecond = std::lround(1 / kBufferSeconds);
    for (auto _ : state) {
        ManualScheduler main;
        FakeSystemAudioTap tap;
        tap.streams = {stream(1, "zoom"), stream(2, "firefox")};
        SystemAudioCapture capture(
            {main, tap, "com.talvora.Talvora.bench", [](const PlaybackStreamInfo&) { return true; }});
        float lastLevel = 0;
        capture.onLevel = [&](float level) { lastLevel = level; };
        const auto file = std::filesystem::temp_directory_path() /
                          ("talvora-bench-system-" + std::to_string(getpid()) + ".wav");
        std::filesystem::remove(file);
        if (!capture.start(SystemAudioScope::meetingAppsOnly, file).ok()) {
            state.SkipWithError("the capture did not start");
            return;
        }

        const double cpuBefore = cpuSeconds();
        const auto wallBefore = Clock::now();
        double rssAfterFirstMinute = 0;
        for (long i = 0; i < steps; ++i) {
            const auto index = static_cast<std::size_t>(i % stepsPerSecond);
            tap.play(1, call[index]);
            tap.play(2, browser[index]);
            main.advance(kBufferSeconds);
            // Keeps the hand-over queue as short as a real-time delivery would.
            if (i % stepsPerSecond == stepsPerSecond - 1) capture.waitForPendingWork();
            if (i == std::min(steps - 1, 60 * stepsPerSecond)) rssAfterFirstMinute = currentRSSMegabytes();
        }
        capture.stop();
        main.runPending();
        const double cpu = cpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        const double rssAtEnd = currentRSSMegabytes();
        const auto fileBytes = std::filesystem::file_size(file);
        std::filesystem::remove(file);

        const double audioSeconds = double(steps) * kBufferSeconds;
        state.counters["audio_s"] = audioSeconds;
        state.counters["cpu_ms_per_audio_s"] = cpu * 1000.0 / audioSeconds;
        state.counters["core_percent"] = cpu * 100.0 / audioSeconds;
        state.counters["realtime_factor"] = wall / audioSeconds;
        state.counters["peak_rss_MB"] = peakRSSMegabytes();
        state.counters["rss_growth_after_1min_MB"] = rssAtEnd - rssAfterFirstMinute;
        state.counters["file_MB"] = double(fileBytes) / (1024.0 * 1024.0);
        benchmark::DoNotOptimize(lastLevel);
    }
}
BENCHMARK(BM_SystemAudioHour)->Arg(16000)->Arg(48000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Both tracks of a meeting through the recorder: the call application's stream and the microphone.
void BM_MeetingTwoTracksHour(benchmark::State& state) {
    const auto call = oneSecondOfBuffers(220, 16000, 1);
    std::vector<std::int16_t> voice(320);
    for (std::size_t i = 0; i < voice.size(); ++i)
        voice[i] = static_cast<std::int16_t>(3000 * std::sin(2 * std::numbers::pi * 180 * double(i) / 16000));
    const long steps = std::lround(gAudioSeconds / kBufferSeconds);
    const long stepsPerSecond = std::lround(1 / kBufferSeconds);
    for (auto _ : state) {
        const auto folder = std::filesystem::temp_directory_path() /
                            ("talvora-bench-meeting-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        ManualScheduler main;
        FakeAudioInputDevices devices(main);
        devices.setDevices({FakeAudioInputDevices::Device{{"built-in", "Built-in Microphone"}}}, "built-in");
        FakeAudioCapture microphone;
        FakeSystemAudioTap tap;
        tap.streams = {stream(1, "zoom")};
        MeetingStore store(folder);
        MeetingRecorder recorder({main, devices, microphone, tap, "com.talvora.Talvora.bench",
                                  folder / "Meetings" / ".microphone",
                                  [](const PlaybackStreamInfo&) { return true; }});
        MeetingSession meeting;
        meeting.id = Uuid::random();
        if (!recorder.start(SystemAudioScope::meetingAppsOnly, meeting, store, std::nullopt).ok()) {
            state.SkipWithError("the recorder did not start");
            return;
        }
        const double cpuBefore = cpuSeconds();
        double rssAfterFirstMinute = 0;
        for (long i = 0; i < steps; ++i) {
            tap.play(1, call[static_cast<std::size_t>(i % stepsPerSecond)]);
            microphone.deliver(makeInt16Buffer(voice));
            main.advance(kBufferSeconds);
            if (i % stepsPerSecond == stepsPerSecond - 1) {
                recorder.waitForPendingWork();
                main.runPending();
            }
            if (i == std::min(steps - 1, 60 * stepsPerSecond)) rssAfterFirstMinute = currentRSSMegabytes();
        }
        bool finalized = false;
        recorder.onFinalized = [&](const MeetingSession&) { finalized = true; };
        recorder.stop();
        do recorder.waitForPendingWork();
        while (main.runPending() > 0);
        const double cpu = cpuSeconds() - cpuBefore;
        const double rssAtEnd = currentRSSMegabytes();
        const auto tracks = store.sessionDirectory(meeting.id);
        const double audioSeconds = double(steps) * kBufferSeconds;
        state.counters["audio_s"] = audioSeconds;
        state.counters["core_percent"] = cpu * 100.0 / audioSeconds;
        state.counters["peak_rss_MB"] = peakRSSMegabytes();
        state.counters["rss_growth_after_1min_MB"] = rssAtEnd - rssAfterFirstMinute;
        state.counters["tracks_MB"] = double(std::filesystem::file_size(tracks / "mic.wav") +
                                             std::filesystem::file_size(tracks / "system.wav")) /
                                      (1024.0 * 1024.0);
        if (!finalized) state.SkipWithError("the meeting was not finalized");
        std::filesystem::remove_all(folder);
    }
}
BENCHMARK(BM_MeetingTwoTracksHour)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    gAudioSeconds = talvora::bench::audioSeconds(argc, argv, "TALVORA_SYSTEM_AUDIO_BENCH_SECONDS");
    return talvora::bench::runBenchmarks(argc, argv);
}
