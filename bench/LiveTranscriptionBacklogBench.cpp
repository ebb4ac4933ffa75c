// A long dictation with the built-in speech analyser on a busy machine: from the release of a 5-minute
// hold to its text, when the analyser is slower than the speech and still has part of the recording to
// work through at the release.
//
// The live session is the application's own; the analyser is the fake one, slowed on virtual time: it
// works through one second of audio in `slowdown` seconds (1 keeps up) and says how far it got, as the
// real one does. The text is ready when it has worked through the whole recording.
//
// Counters (virtual seconds):
//   release_to_text  the release to the final text with the live work kept;
//   backlog          what the analyser had left at the release, at its pace: no one can deliver sooner;
//   without_progress the release to the text where the analyser cannot say how far it got: the live work
//                    is given up after a minute and the whole recording transcribed again from the file,
//                    here at the same pace (the minute, plus the file pass).
// Arguments: the slowdown in hundredths (100 keeps up, 190 nearly twice as slow).

#include "Transcription/SpeechAnalyzerService.h"
#include "Transcription/SpeechAnalyzerStreamingSession.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeOnDeviceSpeech.h"
#include "platform/fake/FakeSystemLocale.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace talvora;

constexpr double kRecordingSeconds = 300.0;

// One second of the recorder's 24 kHz 16-bit audio.
std::vector<std::uint8_t> secondOfAudio() {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * SpeechAnalyzerStreamingSession::kSourceSampleRate);
    for (int i = 0; i < SpeechAnalyzerStreamingSession::kSourceSampleRate; ++i) {
        const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>((i % 48) * 100));
        bytes.push_back(static_cast<std::uint8_t>(sample & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
    }
    return bytes;
}

struct Outcome {
    double releaseToText = 0;
    bool delivered = false;
};

// One dictation: the hold, the release, and the wait for the text, with a slowed analyser that reports its
// progress or not.
Outcome dictate(double slowdown, bool reportsProgress) {
    ManualScheduler scheduler;
    FakeOnDeviceSpeech speech;
    FakeSystemLocale locale{"en-US"};
    SpeechAnalyzerEnvironment environment{speech, locale, scheduler, "com.talvora.Talvora.bench"};
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& analyzer) {
        analyzer.finalizeReply.reset(); // finalising ends when the analyser has worked through the audio
        analyzer.finalResults = {SpeechTranscriptionResult{"five minutes of speech", true, {}, {}}};
    };
    auto session = std::make_shared<SpeechAnalyzerStreamingSession>(environment, "en-US",
                                                                     std::vector<std::string>{});
    std::optional<Result<std::string, Error>> text;
    auto settle = [&] {
        for (int round = 0; round < 100; ++round) {
            session->waitForPendingInput();
            if (scheduler.runPending() == 0) {
                session->waitForPendingInput();
                if (scheduler.runPending() == 0) return;
            }
        }
    };
    const double pace = 1.0 / slowdown;
    auto analysed = [&](double elapsed) { return std::min(kRecordingSeconds, elapsed * pace); };
    session->start();
    settle();
    auto analyzer = speech.lastAnalyzer();
    if (!analyzer) return {};
    const std::vector<std::uint8_t> audio = secondOfAudio();
    for (int second = 1; second <= static_cast<int>(kRecordingSeconds); ++second) {
        session->appendPCM16(audio);
        scheduler.advance(1.0);
        if (reportsProgress) analyzer->reportAnalysed(analysed(second));
        settle();
    }
    const double release = scheduler.now();
    session->commitAndAwaitFinal([&](Result<std::string, Error> result) { text = std::move(result); });
    settle();
    while (!text) {
        scheduler.advance(1.0);
        const double elapsed = scheduler.now();
        if (reportsProgress) analyzer->reportAnalysed(analysed(elapsed));
        if (analysed(elapsed) >= kRecordingSeconds) analyzer->completeFinalize();
        settle();
    }
    Outcome outcome{scheduler.now() - release, static_cast<bool>(*text)};
    if (!outcome.delivered) {
        // Given up: the whole recording again from the file, at the same pace.
        outcome.releaseToText += kRecordingSeconds * slowdown;
    }
    return outcome;
}

void BM_ReleaseToTextOfAFiveMinuteHold(benchmark::State& state) {
    const double slowdown = static_cast<double>(state.range(0)) / 100.0;
    Outcome kept, withoutProgress;
    for (auto _ : state) {
        kept = dictate(slowdown, true);
        withoutProgress = dictate(slowdown, false);
        benchmark::DoNotOptimize(kept);
    }
    if (!kept.delivered) state.SkipWithError("the live session gave up while the analyser got on");
    state.counters["release_to_text"] = kept.releaseToText;
    state.counters["backlog"] = kRecordingSeconds * (slowdown - 1.0);
    state.counters["without_progress"] = withoutProgress.releaseToText;
}
BENCHMARK(BM_ReleaseToTextOfAFiveMinuteHold)
    ->Arg(100)
    ->Arg(125)
    ->Arg(150)
    ->Arg(190)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
