#include "Transcription/SpeechResultReader.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace talvora {
namespace {

SpeechTranscriptionResult volatileResult(std::string text) { return {std::move(text), false, {}, {}}; }
SpeechTranscriptionResult finalResult(std::string text) { return {std::move(text), true, {}, {}}; }

struct ReaderRun {
    std::vector<std::string> partials;
    std::optional<Result<std::string, Error>> value;
};

ReaderRun read(const std::vector<SpeechTranscriptionResult>& results, bool withCallback,
               Result<void, Error> end = Result<void, Error>{}) {
    ReaderRun run;
    SpeechResultReader::PartialCallback callback;
    if (withCallback) callback = [&run](const std::string& text) { run.partials.push_back(text); };
    auto reader = std::make_shared<SpeechResultReader>(callback);
    for (const auto& result : results) reader->handle(result);
    reader->finish(end);
    reader->whenDone([&run](Result<std::string, Error> value) { run.value = value; });
    return run;
}

TEST(SpeechResultReader, VolatileResultsReplaceEachOtherAndFinalOnesAccumulate) {
    auto run = read({volatileResult("hel"), volatileResult("hello wor"), finalResult("hello world"),
                     volatileResult(" how ")},
                    true);
    EXPECT_EQ(run.partials, (std::vector<std::string>{"hel", "hello wor", "hello world", "hello world how"}));
    ASSERT_TRUE(run.value && run.value->ok());
    EXPECT_EQ(run.value->value(), "hello world"); // volatile text is never part of the transcript
}

TEST(SpeechResultReader, AWhitespaceFinalKeepsTheCommittedTextButStillReports) {
    auto run = read({finalResult("one"), finalResult("  \n"), volatileResult("")}, true);
    EXPECT_EQ(run.partials, (std::vector<std::string>{"one", "one", "one"}));
}

TEST(SpeechResultReader, FinalTextsAreConcatenatedExactlyAsReported) {
    auto run = read({finalResult(" Hello"), finalResult(" world.")}, true);
    ASSERT_TRUE(run.value && run.value->ok());
    EXPECT_EQ(run.value->value(), " Hello world."); // trimming is the caller's
}

TEST(SpeechResultReader, WithoutACallbackOnlyFinalResultsCount) {
    auto run = read({finalResult("a"), volatileResult("guess"), finalResult(" b")}, false);
    EXPECT_TRUE(run.partials.empty());
    ASSERT_TRUE(run.value && run.value->ok());
    EXPECT_EQ(run.value->value(), "a b");
}

TEST(SpeechResultReader, ASequenceErrorBecomesTheValueAndCancellingStopsReading) {
    Error failure("Analyser", 3, "broken");
    auto failed = read({finalResult("x")}, false, fail(failure));
    ASSERT_TRUE(failed.value);
    EXPECT_EQ(failed.value->error(), failure);

    std::vector<std::string> partials;
    auto reader =
        std::make_shared<SpeechResultReader>([&](const std::string& text) { partials.push_back(text); });
    std::optional<Result<std::string, Error>> value;
    reader->whenDone([&](Result<std::string, Error> v) { value = v; });
    reader->cancel();
    reader->handle(finalResult("late"));
    reader->finish({});
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->error().isCancellation());
    EXPECT_TRUE(partials.empty());
}

struct TailCase {
    const char* name;
    std::string text;
    std::string expected;
};
void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

class LiveTailTable : public ::testing::TestWithParam<TailCase> {};

TEST_P(LiveTailTable, KeepsTheEndOfLongTexts) {
    EXPECT_EQ(SpeechResultReader::liveTail(GetParam().text), GetParam().expected);
}

using testing::repeated;

// 230 characters: "word0 word1 ..." cut so the tail starts mid-word.
const std::string kWords = [] {
    std::string text;
    for (int i = 0; text.size() < 230; ++i) text += "abcdefghi ";
    return text.substr(0, 230);
}();

INSTANTIATE_TEST_SUITE_P(
    SpeechResultReader, LiveTailTable,
    ::testing::Values(
        TailCase{"ShortTextUnchanged", "hello world", "hello world"},
        TailCase{"ExactlyTheLimitUnchanged", std::string(220, 'a'), std::string(220, 'a')},
        TailCase{"LongWithoutSpacesKeepsTheLast220", std::string(10, 'b') + std::string(220, 'c'),
                 std::string(220, 'c')},
        TailCase{"LongWithSpacesStartsAfterTheFirstSpace", kWords,
                 kWords.substr(kWords.size() - 220).substr(kWords.substr(kWords.size() - 220).find(' ') + 1)},
        TailCase{"OnlyATrailingSpaceIsKept", std::string(230, 'd') + " ", std::string(219, 'd') + " "},
        // Characters, not bytes: 230 accented letters (2 bytes each) keep 220 of them.
        TailCase{"CountsCharactersNotBytes", repeated("\xC3\xA9", 230), repeated("\xC3\xA9", 220)},
        // A flag is one character made of two code points (8 bytes).
        TailCase{"CountsGraphemeClusters", repeated("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 221),
                 repeated("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 220)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeechResultReader, ALongDictationNeverShowsMoreThanTheLimit) {
    std::vector<SpeechTranscriptionResult> results;
    for (int i = 0; i < 100; ++i)
        results.push_back(finalResult("sentence number " + std::to_string(i) + "."));
    results.push_back(volatileResult("and then"));
    auto run = read(results, true);
    ASSERT_FALSE(run.partials.empty());
    EXPECT_LE(run.partials.back().size(), SpeechResultReader::kMaxLiveCharacters);
    EXPECT_EQ(run.partials.back().substr(run.partials.back().size() - 8), "and then");
}

} // namespace
} // namespace talvora
