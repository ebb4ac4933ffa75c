#include "Meetings/TimedTranscription.h"

#include "Transcription/SpeechAnalyzerServiceError.h"
#include "Transcription/WavFileWriter.h"
#include "Transcription/WhisperEngine.h"
#include "Transcription/WhisperTestPipeline.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeOnDeviceSpeech.h"
#include "platform/fake/FakeSystemLocale.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvora {
namespace {

using E = SpeechAnalyzerServiceError;
using Words = std::vector<TimedWord>;
using WordsResult = Result<Words, Error>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A final result whose runs are the given (text, start, end).
SpeechTranscriptionResult finalResult(std::vector<std::tuple<std::string, double, double>> runs) {
    SpeechTranscriptionResult result;
    result.isFinal = true;
    for (const auto& [text, start, end] : runs) {
        result.words.push_back({text, {start, end - start}});
        result.text += (result.text.empty() ? "" : " ") + text;
    }
    return result;
}

TEST(TimedTranscriptionRuns, EachTimedRunBecomesOneTrimmedWordWithSaneTimes) {
    struct Case {
        const char* name;
        std::string text;
        double start;
        double end;
        std::optional<TimedWord> expected;
    };
    const std::vector<Case> cases{
        {"as heard", "hello", 1.0, 1.5, TimedWord{"hello", 1.0, 1.5}},
        {"trimmed", " \tHello,\n", 1.0, 1.5, TimedWord{"Hello,", 1.0, 1.5}},
        {"a group of words stays one run", "New York.", 2.0, 3.0, TimedWord{"New York.", 2.0, 3.0}},
        {"a start before the file is raised to 0", "early", -0.2, 0.5, TimedWord{"early", 0.0, 0.5}},
        {"an end before the start becomes the start", "back", 3.0, 2.5, TimedWord{"back", 3.0, 3.0}},
        {"both before 0: the end compares with the original start", "odd", -0.5, -0.7,
         TimedWord{"odd", 0.0, -0.5}},
        {"blank", " \n ", 1.0, 2.0, std::nullopt},
        {"empty", "", 1.0, 2.0, std::nullopt},
        {"start not a number", "x", kNaN, 2.0, std::nullopt},
        {"end infinite", "x", 1.0, kInfinity, std::nullopt},
        {"start infinite", "x", -kInfinity, 1.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimedTranscription::timedWord(c.text, c.start, c.end), c.expected);
    }
}

class TimedTranscriptionTest : public ::testing::Test {
protected:
    void SetUp() override { speech.files[file] = {160000, 16000.0}; } // 10 s at 16 kHz

    void transcribe(std::string preference = "en-US") {
        TimedTranscription(environment)
            .transcribe(
                file, preference,
                [this](WordsResult r) {
                    result = std::move(r);
                    ++completions;
                },
                stop.get_token());
        scheduler.runPending();
    }
    std::shared_ptr<FakeSpeechAnalyzer> analyzer() { return speech.lastAnalyzer(); }
    void script(std::function<void(FakeSpeechAnalyzer&)> configure) {
        speech.configureAnalyzer = std::move(configure);
    }

    ManualScheduler scheduler;
    FakeOnDeviceSpeech speech;
    FakeSystemLocale systemLocale{"en-US"};
    SpeechAnalyzerEnvironment environment{speech, systemLocale, scheduler, "test"};
    std::filesystem::path file = "/meetings/A/mic.wav";
    std::stop_source stop;
    std::optional<WordsResult> result;
    int completions = 0;
};

TEST_F(TimedTranscriptionTest, CollectsTheTimedRunsOfEveryFinalResultInReportedOrder) {
    script([](FakeSpeechAnalyzer& a) {
        a.finalResults = {
            finalResult({{"Hello", 0.3, 0.7}, {"there.", 0.8, 1.2}}),
            // No time range on any run: nothing.
            SpeechTranscriptionResult{"Untimed text.", true, {}, {}},
            // Left as the analyser reports them: out of order, blank and broken runs dropped, the rest kept.
            finalResult({{"later", 5.0, 5.4}, {"  ", 5.5, 5.6}, {"bad", kNaN, 6.0}, {"earlier", 4.0, 4.2}}),
            // A guess, were one reported, is not part of the transcript.
            SpeechTranscriptionResult{"maybe", false, {}, {{"maybe", {7.0, 0.5}}}},
        };
    });
    transcribe();
    ASSERT_TRUE(result && result->ok()) << result->error().message;
    EXPECT_EQ(result->value(),
              (Words{{"Hello", 0.3, 0.7}, {"there.", 0.8, 1.2}, {"later", 5.0, 5.4}, {"earlier", 4.0, 4.2}}));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(analyzer()->options().volatileResults);
    EXPECT_EQ(analyzer()->options().locale, "en-US");
    EXPECT_EQ(analyzer()->finalizedThrough(), 10.0);
    EXPECT_EQ(analyzer()->cancelCount(), 0);
    EXPECT_EQ(scheduler.pendingCount(), 0u); // no time limit left running
}

TEST_F(TimedTranscriptionTest, TracksTranscribedSideBySideEachGetTheirOwnRuns) {
    const std::filesystem::path system = "/meetings/A/system.wav";
    speech.files[system] = {320000, 16000.0};
    speech.resultsByFile[file] = {finalResult({{"Mine.", 1.0, 1.4}})};
    speech.resultsByFile[system] = {finalResult({{"Theirs", 2.0, 2.3}, {"too.", 2.4, 2.6}})};
    script([](FakeSpeechAnalyzer& a) { a.holdAnalysis = true; });
    std::map<std::filesystem::path, WordsResult> done;
    TimedTranscription transcription(environment);
    for (const auto& track : {file, system})
        transcription.transcribe(track, "auto", [&done, track](WordsResult r) { done.emplace(track, r); });
    scheduler.runPending();
    const auto analysers = speech.analyzers();
    ASSERT_EQ(analysers.size(), 2u);
    // The second track's analysis ends first.
    analysers[1]->completeAnalysis(FakeSpeechAnalyzer::Analysed(std::optional<double>(20.0)));
    analysers[0]->completeAnalysis(FakeSpeechAnalyzer::Analysed(std::optional<double>(10.0)));
    scheduler.runPending();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done.at(file).value(), (Words{{"Mine.", 1.0, 1.4}}));
    EXPECT_EQ(done.at(system).value(), (Words{{"Theirs", 2.0, 2.3}, {"too.", 2.4, 2.6}}));
}

TEST_F(TimedTranscriptionTest, SilenceGivesAnEmptyListNotAnError) {
    transcribe();
    ASSERT_TRUE(result && result->ok());
    EXPECT_TRUE(result->value().empty());
}

TEST_F(TimedTranscriptionTest, WithoutALastSampleTimeTheAnalysisIsFinishedThroughTheEndOfInput) {
    for (const bool emptyFile : {false, true}) {
        SCOPED_TRACE(emptyFile ? "a file of 0 frames" : "the analyser names no last sample");
        speech.files[file] = {emptyFile ? 0 : 160000, 16000.0};
        script([emptyFile](FakeSpeechAnalyzer& a) {
            if (!emptyFile) a.analyzeReply = FakeSpeechAnalyzer::Analysed(std::optional<double>());
            a.finalResults = {finalResult({{"still", 0.1, 0.4}})};
        });
        transcribe();
        ASSERT_TRUE(result && result->ok()) << result->error().message;
        EXPECT_EQ(result->value(), (Words{{"still", 0.1, 0.4}}));
        EXPECT_EQ(analyzer()->finalizeCount(), 1);
        EXPECT_EQ(analyzer()->finalizedThrough(), std::nullopt);
    }
}

TEST_F(TimedTranscriptionTest, FailuresArePassedOnAfterTheAnalyserAndCollectorAreStopped) {
    const Error broken("Speech", 4, "broken");
    std::string preference;
    std::optional<Error> endWith;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Error expected;
        int cancels; // -1: no analyser was made
    };
    const std::vector<Case> cases{
        {"no on-device transcription", [&] { speech.available = false; }, E::transcriberUnavailable(), -1},
        {"no locale at all", [&] { speech.supported.clear(); }, E::transcriberUnavailable(), -1},
        {"an unsupported language", [&] { preference = "  tlh  "; }, E::unsupportedLocale("tlh"), -1},
        {"the model cannot be installed",
         [&] {
             speech.installed.clear();
             speech.installReply = fail(broken);
         },
         broken, -1},
        {"a missing file", [&] { speech.files.clear(); },
         OnDeviceSpeechError::make(OnDeviceSpeechError::UnreadableAudioFile, "The file could not be opened."),
         1},
        {"analysis fails",
         [&] { script([broken](FakeSpeechAnalyzer& a) { a.analyzeReply = fail(broken); }); }, broken, 1},
        {"finishing fails",
         [&] { script([broken](FakeSpeechAnalyzer& a) { a.finalizeReply = fail(broken); }); }, broken, 1},
        {"the result sequence fails",
         [&] {
             script([broken](FakeSpeechAnalyzer& a) {
                 a.finalResults = {finalResult({{"lost", 0.0, 1.0}})};
                 a.endResultsOnFinalize = false;
             });
             endWith = broken;
         },
         broken, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        speech.available = true;
        speech.supported = speech.installed = {"en-US"};
        speech.installReply = FakeOnDeviceSpeech::Void{};
        speech.configureAnalyzer = nullptr;
        speech.files[file] = {160000, 16000.0};
        preference = "en-US";
        endWith.reset();
        c.arrange();
        const size_t analysersBefore = speech.analyzers().size();
        transcribe(preference);
        if (endWith) {
            analyzer()->endResults(fail(*endWith));
            scheduler.runPending();
        }
        ASSERT_TRUE(result);
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error(), c.expected);
        if (c.cancels < 0) {
            EXPECT_EQ(speech.analyzers().size(), analysersBefore);
        } else {
            EXPECT_EQ(analyzer()->cancelCount(), c.cancels);
        }
        EXPECT_EQ(scheduler.pendingCount(), 0u);
    }
}

TEST_F(TimedTranscriptionTest, ResultsThatDoNotEndWithinTheFilesDurationPlusThirtySecondsFail) {
    struct Case {
        std::int64_t frames;
        double rate;
        double limit;
    };
    // 10 minutes at 16 kHz; an empty file; a rate below 1 Hz counts as 1 Hz.
    for (const Case& c : {Case{9'600'000, 16000.0, 630.0}, Case{0, 16000.0, 30.0}, Case{5, 0.5, 35.0}}) {
        SCOPED_TRACE(c.limit);
        speech.files[file] = {c.frames, c.rate};
        script([](FakeSpeechAnalyzer& a) {
            a.finalResults = {finalResult({{"partial", 0.0, 1.0}})};
            a.endResultsOnFinalize = false;
        });
        completions = 0;
        transcribe();
        scheduler.advance(c.limit - 0.01);
        EXPECT_EQ(completions, 0);
        scheduler.advance(0.01);
        ASSERT_EQ(completions, 1);
        ASSERT_FALSE(result->ok()); // no partial list
        EXPECT_EQ(result->error(), E::resultStreamTimedOut());
        EXPECT_EQ(result->error().message, "On-device transcription did not finish returning results.");
        EXPECT_EQ(analyzer()->cancelCount(), 1);
        // The results ending late change nothing.
        analyzer()->endResults();
        scheduler.runPending();
        EXPECT_EQ(completions, 1);
    }
}

TEST_F(TimedTranscriptionTest, AnAnalyserStuckReadingOrFinishingIsGivenUpAndLaterTracksStillRun) {
    const std::vector<std::pair<const char*, std::function<void(FakeSpeechAnalyzer&)>>> stuck{
        {"reading the file", [](FakeSpeechAnalyzer& a) { a.holdAnalysis = true; }},
        {"finishing the analysis", [](FakeSpeechAnalyzer& a) { a.finalizeReply.reset(); }},
    };
    for (const auto& [name, arrange] : stuck) {
        SCOPED_TRACE(name);
        script(arrange);
        completions = 0;
        transcribe();
        auto first = analyzer();
        scheduler.advance(39.9);
        EXPECT_EQ(completions, 0);
        scheduler.advance(0.1); // 10 s of audio + 30 s
        ASSERT_EQ(completions, 1);
        EXPECT_EQ(result->error(), E::resultStreamTimedOut());
        EXPECT_EQ(first->cancelCount(), 1);

        // The next track is not held up by the stuck one, whose late answers are dropped.
        script([](FakeSpeechAnalyzer& a) { a.finalResults = {finalResult({{"next", 1.0, 2.0}})}; });
        transcribe();
        ASSERT_EQ(completions, 2);
        EXPECT_EQ(result->value(), (Words{{"next", 1.0, 2.0}}));
        first->completeAnalysis(FakeSpeechAnalyzer::Analysed(std::optional<double>(10.0)));
        first->completeFinalize();
        scheduler.runPending();
        EXPECT_EQ(completions, 2);
    }
}

TEST_F(TimedTranscriptionTest, AStopRequestEndsItWithTheCancellationError) {
    script([](FakeSpeechAnalyzer& a) { a.endResultsOnFinalize = false; });
    transcribe();
    EXPECT_EQ(completions, 0);
    stop.request_stop();
    scheduler.runPending();
    ASSERT_EQ(completions, 1);
    EXPECT_TRUE(result->error().isCancellation());
    EXPECT_EQ(analyzer()->cancelCount(), 1);
    scheduler.advance(100);
    EXPECT_EQ(completions, 1);
}

// ---- The Whisper engine's segments ----

class TimedWhisperTranscriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each window decodes to three segments: a greeting over its first second, a blank one, and one
        // naming the decoded token over the rest.
        murmant::MurmantConfig config;
        config.download = false;
        config.featureExtractor = std::make_shared<testing::LevelFeatureExtractor>();
        config.audioEncoder = std::make_shared<murmant::testing::PassThroughEncoder>();
        config.textDecoder = scripted.decoder;
        config.segmentSeeker = std::make_shared<murmant::testing::ScriptedSeeker>(
            [](const murmant::testing::ScriptedSeeker::Window& window,
               const murmant::DecodingResult& result) {
                const float from = static_cast<float>(window.seek) / 16000.0f;
                const float to = static_cast<float>(window.seek + window.segmentSize) / 16000.0f;
                auto segment = [&](std::string text, float start, float end) {
                    murmant::TranscriptionSegment s;
                    s.seek = window.seek;
                    s.start = start;
                    s.end = end;
                    s.tokens = result.tokens;
                    s.text = std::move(text);
                    return s;
                };
                return murmant::SeekPointAndSegments{
                    window.seek + window.segmentSize,
                    std::vector<murmant::TranscriptionSegment>{
                        segment(" Hello there.", from, from + 1), segment("  ", from + 1, from + 2),
                        segment(" Token " + std::to_string(result.tokens.at(0)) + ".", from + 2, to)}};
            });
        scripted.pipeline = std::make_shared<murmant::Murmant>(config);
        scripted.pipeline->setTokenizer(murmant::testing::makeLayoutTokenizer());
        scripted.pipeline->setModelState(keldrin::ModelState::loaded);

        std::promise<Result<void, Error>> prepared;
        engine->prepare("auto", {}, [&](Result<void, Error> r) { prepared.set_value(r); });
        auto future = prepared.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        ASSERT_TRUE(future.get());
        // Two seconds at level 0.6, then two at 0.2 (the scripted decoder names a window by its level).
        std::vector<std::int16_t> samples(32000, static_cast<std::int16_t>(0.6 * 32767));
        samples.insert(samples.end(), 32000, static_cast<std::int16_t>(0.2 * 32767));
        auto wav = WavFileWriter::create(file, 16000, 1);
        ASSERT_TRUE(wav);
        ASSERT_TRUE((*wav)->write(samples));
        ASSERT_TRUE((*wav)->finish());
    }

    void transcribe(TimedTranscription::WhisperChoice choice) {
        TimedTranscription(environment, std::move(choice))
            .transcribe(
                file, "en",
                [this](WordsResult r) {
                    result = std::move(r);
                    ++completions;
                },
                stop.get_token());
    }

    testing::TempDir temp;
    SettingsStore defaults;
    ManualScheduler scheduler;
    FakeOnDeviceSpeech speech;
    FakeSystemLocale systemLocale{"en-US"};
    SpeechAnalyzerEnvironment environment{speech, systemLocale, scheduler, "test"};
    testing::ScriptedWhisper scripted;
    std::shared_ptr<WhisperEngine> engine = std::make_shared<WhisperEngine>(
        defaults, LocalModelPaths(temp / "data"), scheduler,
        [this](const murmant::MurmantConfig&, std::stop_token) {
            return Result<std::shared_ptr<murmant::Murmant>, Error>(scripted.pipeline);
        });
    std::filesystem::path file = temp / "system.wav";
    std::stop_source stop;

    // Waits until the engine's decodes have all returned and answered, then runs what they posted.
    void drainEngine() {
        std::promise<void> drained;
        engine->executor()->cancelCurrent([&] { drained.set_value(); });
        ASSERT_EQ(drained.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        scheduler.runPending();
    }
    std::optional<WordsResult> result;
    int completions = 0;
};

TEST_F(TimedWhisperTranscriptionTest, TheSelectedWhisperEngineGivesItsSegmentsWithTheirTimes) {
    speech.available = false; // the analyser is not asked
    transcribe([this] { return engine; });
    ASSERT_TRUE(scheduler.waitForPosted(10));
    ASSERT_TRUE(result && result->ok()) << result->error().message;
    EXPECT_EQ(result->value(), (Words{{"Hello there.", 0.0, 1.0}, {"Token 1006.", 2.0, 4.0}}));
    // Decoded with timestamps: the segments' times come from the model.
    ASSERT_FALSE(scripted.decoder->calls().empty());
    EXPECT_FALSE(scripted.decoder->calls().front().options.withoutTimestamps);
    EXPECT_TRUE(speech.analyzers().empty());
}

TEST_F(TimedWhisperTranscriptionTest, WithoutAChosenWhisperEngineTheAnalyserTranscribes) {
    speech.available = false;
    transcribe([] { return std::shared_ptr<WhisperEngine>(); });
    scheduler.runPending();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), E::transcriberUnavailable());
    EXPECT_TRUE(scripted.decoder->calls().empty());
}

TEST_F(TimedWhisperTranscriptionTest, ADecodeThatRunsPastTheLimitIsCancelledAndItsLateAnswerDropped) {
    scripted.gate->close();
    transcribe([this] { return engine; });
    ASSERT_TRUE(scripted.gate->waitForArrivals(1));
    scheduler.advance(33.9); // 4 s of audio + 30 s
    EXPECT_EQ(completions, 0);
    scheduler.advance(0.1);
    ASSERT_EQ(completions, 1);
    EXPECT_EQ(result->error(), E::resultStreamTimedOut());
    scripted.gate->open();
    drainEngine();
    EXPECT_EQ(completions, 1);
}

TEST_F(TimedWhisperTranscriptionTest, AnUnreadableFileOrAStopEndsItWithThatError) {
    file = temp / "missing.wav";
    transcribe([this] { return engine; });
    scheduler.runPending();
    ASSERT_EQ(completions, 1);
    EXPECT_FALSE(result->ok());
    EXPECT_FALSE(result->error().isCancellation());

    file = temp / "system.wav";
    scripted.gate->close();
    transcribe([this] { return engine; });
    ASSERT_TRUE(scripted.gate->waitForArrivals(1));
    stop.request_stop();
    scheduler.runPending();
    ASSERT_EQ(completions, 2);
    EXPECT_TRUE(result->error().isCancellation());
    scripted.gate->open();
    drainEngine();
    scheduler.advance(100);
    EXPECT_EQ(completions, 2);
}

} // namespace
} // namespace talvora
