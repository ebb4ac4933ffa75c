// Merging a long meeting's two tracks into transcript lines: 20,000 timed words (10,000 per track, as an
// hour of two people talking gives), cut at pauses and interleaved by time. Goal: well under 50 ms.
// Also the same words handed over out of order (the analyser's order is not guaranteed).

#include "Meetings/MeetingTranscriptMerger.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace talvora;

// One track of `count` words of about 0.3 s each, in sentences of 8 to 20 words separated by pauses of
// 0.5 to 4 s (so some sentences run into each other and some start a new line); `offset` shifts the track
// so the two speakers alternate.
std::vector<TimedWord> track(size_t count, double offset, unsigned seed) {
    static const char* kWords[] = {"so",   "the",     "budget", "for",     "next", "quarter", "looks",
                                   "fine", "however", "we",     "should",  "ask",  "about",   "hiring,",
                                   "and",  "launch.", "Right?", "exactly", "yes",  "Thanks."};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sentenceLength(8, 20);
    std::uniform_real_distribution<double> pause(0.5, 4.0);
    std::uniform_real_distribution<double> wordLength(0.15, 0.45);
    std::vector<TimedWord> words;
    words.reserve(count);
    double time = offset;
    while (words.size() < count) {
        const int length = sentenceLength(random);
        for (int i = 0; i < length && words.size() < count; ++i) {
            const double duration = wordLength(random);
            words.push_back({kWords[random() % std::size(kWords)], time, time + duration});
            time += duration + 0.05;
        }
        time += pause(random);
    }
    return words;
}

// Merges the two tracks once per iteration, counting the words and the lines they made.
void mergeEachIteration(benchmark::State& state, const std::vector<TimedWord>& mic,
                        const std::vector<TimedWord>& system) {
    size_t lines = 0;
    for (auto _ : state) {
        auto merged = MeetingTranscriptMerger::merge(mic, system);
        lines = merged.size();
        benchmark::DoNotOptimize(merged);
    }
    const size_t words = mic.size() + system.size();
    state.counters["words"] = static_cast<double>(words);
    state.counters["lines"] = static_cast<double>(lines);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words));
}

void BM_Merge20000Words(benchmark::State& state) {
    const auto mic = track(10'000, 0.0, 1);
    const auto system = track(10'000, 1.7, 2);
    mergeEachIteration(state, mic, system);
}
BENCHMARK(BM_Merge20000Words)->Unit(benchmark::kMillisecond);

void BM_Merge20000WordsOutOfOrder(benchmark::State& state) {
    auto mic = track(10'000, 0.0, 1);
    auto system = track(10'000, 1.7, 2);
    std::mt19937 random(3);
    std::shuffle(mic.begin(), mic.end(), random);
    std::shuffle(system.begin(), system.end(), random);
    mergeEachIteration(state, mic, system);
}
BENCHMARK(BM_Merge20000WordsOutOfOrder)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
