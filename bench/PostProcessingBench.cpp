// The rule-based half of transcript post-processing on a long dictation (about 2,000 characters): the
// whole chain in the order the dictation controller runs it (self-correction, spoken emoji, spoken
// structure, tidying with a few word corrections; then the literal-token and continuation formatters),
// and each step on its own. Goal: the whole chain well under 2 ms.

#include "foundation/Text.h"
#include "postprocessing/ContinuationFormatter.h"
#include "postprocessing/LiteralTokenFormatter.h"
#include "postprocessing/SelfCorrectionResolver.h"
#include "postprocessing/SpokenEmojiResolver.h"
#include "postprocessing/SpokenStructureDetector.h"
#include "postprocessing/TranscriptTidier.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace talvora;

// A rambling dictation with something for every rule: fillers, repeated words, stutters, spoken
// corrections, emoji names, a structure request, stray punctuation, a slash command and a mention.
const std::string& transcript() {
    static const std::string kText = [] {
        const char* sentences[] = {
            "um so I I think the the launch plan is is mostly ready , uh but we we need to check the "
            "budget. ",
            "Th- the design review is on Monday no wait on Tuesday at ten and and everyone should come. ",
            "That was great work thumbs up and the new build is fire emoji honestly!! ",
            "run slash deploy after the tests pass and ping at sign dana about the open ai results... ",
            "we talked about the roadmap, uh, the hiring plan and the the offsite in in new york city. ",
            "b- but the teh numbers for for the second quarter look better than we expected , right? ",
        };
        std::string text = "give me three bullet points about ";
        for (size_t i = 0; text::characterCount(text) < 2000; ++i)
            text += sentences[i % std::size(sentences)];
        return text;
    }();
    return kText;
}

const std::vector<TranscriptTidier::CorrectionMapping>& corrections() {
    static const auto kCorrections =
        TranscriptTidier::CorrectionMapping::parse("teh -> the\nopen ai -> OpenAI\nnew york city -> NYC\n"
                                                   "new york -> New York\ndana -> Dana");
    return kCorrections;
}

constexpr std::string_view kTextBeforeCaret = "Notes from today's sync,";

// The controller's order and its rules for empty results.
std::string ruleChain(const std::string& raw) {
    std::string text = raw;
    auto resolution = SelfCorrectionResolver::resolution(text);
    if (resolution.cancelled) return "";
    if (!resolution.text.empty()) text = resolution.text;
    text = SpokenEmojiResolver::resolve(text, EmojiPolicy::WhenSpoken);
    if (auto request = SpokenStructureDetector::detect(text); request && !request->strippedTranscript.empty())
        text = request->strippedTranscript;
    if (auto tidied = TranscriptTidier::tidy(text, corrections()); !tidied.empty()) text = tidied;
    text = LiteralTokenFormatter::format(text::trimmed(text), AppWritingContext::CodeOrTerminal);
    return ContinuationFormatter::format(text, kTextBeforeCaret, false);
}

void setCounters(benchmark::State& state) {
    state.counters["characters"] = static_cast<double>(text::characterCount(transcript()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * transcript().size()));
}

void BM_RuleChain(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ruleChain(transcript()));
    setCounters(state);
}
BENCHMARK(BM_RuleChain)->Unit(benchmark::kMicrosecond);

void BM_SelfCorrection(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SelfCorrectionResolver::resolution(transcript()));
    setCounters(state);
}
BENCHMARK(BM_SelfCorrection)->Unit(benchmark::kMicrosecond);

void BM_SpokenEmoji(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(SpokenEmojiResolver::resolve(transcript(), EmojiPolicy::WhenSpoken));
    setCounters(state);
}
BENCHMARK(BM_SpokenEmoji)->Unit(benchmark::kMicrosecond);

void BM_SpokenStructure(benchmark::State& state) {
    // No request in the text: both detectors and every named shape are tried.
    static const std::string kWithoutRequest =
        transcript().substr(std::string("give me three bullet points ").size());
    for (auto _ : state) benchmark::DoNotOptimize(SpokenStructureDetector::detect(kWithoutRequest));
    setCounters(state);
}
BENCHMARK(BM_SpokenStructure)->Unit(benchmark::kMicrosecond);

void BM_Tidy(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(TranscriptTidier::tidy(transcript(), corrections()));
    setCounters(state);
}
BENCHMARK(BM_Tidy)->Unit(benchmark::kMicrosecond);

void BM_LiteralTokens(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            LiteralTokenFormatter::format(transcript(), AppWritingContext::CodeOrTerminal));
    setCounters(state);
}
BENCHMARK(BM_LiteralTokens)->Unit(benchmark::kMicrosecond);

void BM_Continuation(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ContinuationFormatter::format(transcript(), kTextBeforeCaret, false));
    setCounters(state);
}
BENCHMARK(BM_Continuation)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
