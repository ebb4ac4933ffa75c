// A recorded meeting from the stop to "ready": both tracks transcribed one after the other by the
// speech analyser (PocketSphinx), merged into lines and stored, with the notes step as it is on this
// system (no language model: answered at once). The meeting is espeak-ng speech in turns, the user on
// the microphone track and the others on the system track, with pauses of 0.8 to 3.5 s between turns;
// each track is silent while the other side speaks.
//
// Counters: the meeting's length, the processing time and its fraction of the length (goal: under a
// quarter), the CPU time of every thread meanwhile (the figure that other load on the machine does not
// change), the lines and words of the transcript.
//
// The full run (TALVORA_BENCH_FULL=1) processes a 10-minute meeting; otherwise a 12-second one, for the
// test script's smoke run.

#include "Meetings/MeetingProcessingPipeline.h"
#include "Meetings/MeetingStore.h"
#include "SpeechFixtures.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeSystemLocale.h"
#include "platform/linux/LinuxOnDeviceLanguageModel.h"
#include "platform/linux/PocketSphinxSpeech.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace talvora;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// CPU seconds of the whole process (every thread) so far.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool fullRun() {
    const char* value = std::getenv("TALVORA_BENCH_FULL");
    return value != nullptr && std::string(value) == "1";
}

const char* const kSentences[] = {
    "good morning everyone, thanks for joining the weekly planning call",
    "let us start with the budget for the next quarter",
    "the numbers look fine but we should ask about hiring",
    "i think the launch can move to the second week of may",
    "could you send the report to the whole team by friday",
    "yes, and i will book a room for the review on monday",
    "does anyone have questions about the new support schedule",
    "no questions from me, that sounds like a good plan",
};

// Each sentence as 16 kHz samples, synthesised when first needed; empty when espeak-ng cannot run.
const std::vector<std::int16_t>& sentence(size_t index, const fs::path& folder) {
    static std::map<size_t, std::vector<std::int16_t>> cache;
    auto found = cache.find(index);
    if (found != cache.end()) return found->second;
    std::vector<std::int16_t> samples;
    const fs::path wav = folder / ("sentence-" + std::to_string(index) + ".wav");
    if (testing::synthesise(kSentences[index], wav)) {
        if (auto read = WavFileReader::read(wav))
            samples = testing::resampleToInt16(read->monoFloatSamples(),
                                               static_cast<int>(read->format.sampleRate), 16000);
    }
    return cache.emplace(index, std::move(samples)).first->second;
}

struct MeetingAudio {
    std::vector<std::int16_t> mic;
    std::vector<std::int16_t> system;
    size_t turns = 0;
};

// Turns of speech, alternating between the two sides, filling `seconds`.
MeetingAudio meetingAudio(double seconds, const fs::path& folder) {
    static const double kPauses[] = {0.8, 2.0, 1.2, 3.5, 1.0, 2.6};
    MeetingAudio audio;
    const auto total = static_cast<size_t>(seconds * 16000);
    audio.mic.assign(total, 0);
    audio.system.assign(total, 0);
    size_t at = 8000;
    for (size_t turn = 0;; ++turn) {
        const auto& speech = sentence(turn % std::size(kSentences), folder);
        if (speech.empty() || at + speech.size() > total) break;
        auto& side = turn % 2 == 0 ? audio.mic : audio.system;
        std::copy(speech.begin(), speech.end(), side.begin() + static_cast<std::ptrdiff_t>(at));
        at += speech.size() + static_cast<size_t>(kPauses[turn % std::size(kPauses)] * 16000);
        ++audio.turns;
    }
    return audio;
}

// The analysers' threads hand their answers to the scheduler and may still be leaving post() when the
// run has its answer: the scheduler lives as long as the process.
ManualScheduler& sharedScheduler() {
    static auto* scheduler = new ManualScheduler;
    return *scheduler;
}

void BM_MeetingStopToReady(benchmark::State& state) {
    PocketSphinxSpeech speech;
    if (!speech.isTranscriberAvailable()) {
        state.SkipWithError("no PocketSphinx model installed (test.sh installs pocketsphinx-en-us)");
        return;
    }
    testing::TempDir root;
    const double seconds = fullRun() ? 600.0 : 12.0;
    const MeetingAudio audio = meetingAudio(seconds, root.path());
    if (audio.turns < 2) {
        state.SkipWithError("espeak-ng could not speak the meeting (test.sh installs it)");
        return;
    }

    ManualScheduler& scheduler = sharedScheduler();
    FakeSystemLocale systemLocale{"en-US"};
    SpeechAnalyzerEnvironment environment{speech, systemLocale, scheduler, "com.talvora.Talvora.bench"};
    TimedTranscription transcription(environment);
    LinuxOnDeviceLanguageModel model;
    MeetingProcessingPipeline pipeline(transcription, model, scheduler, systemLocale);
    MeetingStore store(root.path());

    double processing = 0;
    double cpu = 0;
    MeetingSession last;
    for (auto _ : state) {
        state.PauseTiming();
        MeetingSession meeting;
        meeting.id = Uuid::random();
        meeting.createdAt = scheduler.wallNow();
        meeting.durationSeconds = seconds;
        meeting.status = MeetingStatus::processing;
        meeting.micAudioFileName = meetingAudio::kMicrophoneFileName;
        meeting.systemAudioFileName = meetingAudio::kSystemFileName;
        const fs::path folder = store.sessionDirectory(meeting.id);
        testing::writeWav(folder / meetingAudio::kMicrophoneFileName, audio.mic, 16000);
        testing::writeWav(folder / meetingAudio::kSystemFileName, audio.system, 16000);
        store.upsert(meeting);
        state.ResumeTiming();

        const auto started = Clock::now();
        const double cpuBefore = processCpuSeconds();
        bool done = false;
        pipeline.process(meeting.id, store, "en-US", [&] { done = true; });
        // Virtual time stands still: only the real work counts.
        while (!done) scheduler.waitForPosted(1.0);
        processing = std::chrono::duration<double>(Clock::now() - started).count();
        cpu = processCpuSeconds() - cpuBefore;

        state.PauseTiming();
        last = *store.session(meeting.id);
        store.deleteSession(meeting.id);
        state.ResumeTiming();
    }
    size_t words = 0;
    for (const auto& segment : last.segments) words += segment.words.size();
    state.counters["meeting_s"] = seconds;
    state.counters["turns"] = static_cast<double>(audio.turns);
    state.counters["processing_s"] = processing;
    state.counters["fraction_of_length"] = processing / seconds;
    state.counters["cpu_s"] = cpu;
    state.counters["lines"] = static_cast<double>(last.segments.size());
    state.counters["words"] = static_cast<double>(words);
    state.counters["ready"] = last.status == MeetingStatus::ready ? 1 : 0;
}
BENCHMARK(BM_MeetingStopToReady)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
