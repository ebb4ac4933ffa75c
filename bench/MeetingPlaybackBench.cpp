// The meeting detail screen's heavy work on a one-hour meeting:
// - the waveform of a one-hour track (16 kHz mono, as the recorder writes it), read from disk. Goal: ready
//   in under 200 ms.
// - searching a transcript of about 10,000 words as the user types: each keystroke finds every match, the
//   counter, and the highlights of the rows on screen. Goal: under 16 ms per keystroke.

#include "MeetingSamples.h"
#include "Meetings/MeetingStore.h"
#include "Meetings/MeetingTranscriptSearch.h"
#include "Meetings/MeetingWaveform.h"
#include "Transcription/WavFileWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace talvora;

// A private folder removed at the end.
struct Scratch {
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvora-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Scratch() {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
};

std::filesystem::path oneHourTrack(const Scratch& scratch) {
    const auto file = scratch.path / "mic.wav";
    if (std::filesystem::exists(file)) return file;
    auto writer = WavFileWriter::create(file, 16000, 1);
    if (!writer) return file;
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 3000);
    std::vector<std::int16_t> second(16000);
    for (int s = 0; s < 3600; ++s) {
        for (auto& sample : second)
            sample = static_cast<std::int16_t>(std::clamp(noise(random), -32768.f, 32767.f));
        (void)(*writer)->write(second);
    }
    (void)(*writer)->finish();
    return file;
}

void BM_WaveformOfOneHourTrack(benchmark::State& state) {
    Scratch scratch;
    const auto file = oneHourTrack(scratch);
    for (auto _ : state) {
        auto samples = meetingWaveform::sample(file);
        if (!samples || samples->size() < 220) state.SkipWithError("no waveform");
        benchmark::DoNotOptimize(samples);
    }
}
BENCHMARK(BM_WaveformOfOneHourTrack)->Unit(benchmark::kMillisecond);

using bench::hourOfTalk;

// Typing "budget" letter by letter, then stepping to the next match; per keystroke the view asks for the
// counter and the highlights of the 20 rows around the current match.
void BM_TranscriptSearchPerKeystroke(benchmark::State& state) {
    Scratch scratch;
    MeetingStore store(scratch.path);
    const auto meeting = store.upsert(hourOfTalk());
    MeetingTranscriptModel model(store, meeting.id);
    const std::string typed = "budget";
    size_t keystrokes = 0;
    for (auto _ : state) {
        for (size_t n = 1; n <= typed.size(); ++n) {
            model.setQuery(typed.substr(0, n));
            auto counter = model.counterText();
            const int row = model.active() ? model.active()->segment : 0;
            for (int r = std::max(0, row - 10); r < row + 10; ++r)
                benchmark::DoNotOptimize(model.highlights(r));
            benchmark::DoNotOptimize(counter);
            ++keystrokes;
        }
        model.next();
        ++keystrokes;
    }
    state.counters["per_keystroke_ms"] = benchmark::Counter(
        static_cast<double>(keystrokes) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TranscriptSearchPerKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
