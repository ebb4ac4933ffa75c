#include "Transcription/SpeechAnalyzerService.h"

#include "Transcription/SpeechAnalyzerServiceError.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeOnDeviceSpeech.h"
#include "platform/fake/FakeSystemLocale.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvora {
namespace {

using E = SpeechAnalyzerServiceError;
using TextResult = Result<std::string, Error>;

TEST(SpeechAnalyzerServiceLimits, AFilesLimitIsItsDurationPlusThirtySeconds) {
    EXPECT_DOUBLE_EQ(SpeechAnalyzerService::fileTimeLimit(160000, 16000), 40.0);
    EXPECT_DOUBLE_EQ(SpeechAnalyzerService::fileTimeLimit(0, 16000), 30.0);
    EXPECT_DOUBLE_EQ(SpeechAnalyzerService::fileTimeLimit(10, 0), 40.0); // a rate of 0 counts as 1 Hz
    EXPECT_DOUBLE_EQ(SpeechAnalyzerService::fileTimeLimit(-5, 16000), 30.0);
    EXPECT_DOUBLE_EQ(SpeechAnalyzerService::fileTimeLimit(16000, std::nan("")), 16030.0);
}

class FileTranscriptionTest : public ::testing::Test {
protected:
    void SetUp() override { speech.files[file] = {160000, 16000.0}; } // 10 s at 16 kHz

    void transcribe(std::vector<std::string> vocabulary = {}, std::string preference = "en-US") {
        result.reset();
        SpeechAnalyzerService::transcribe(environment, file, preference, vocabulary, stop.get_token(),
                                          [this](TextResult r) {
                                              result = r;
                                              ++completions;
                                          });
        scheduler.runPending();
    }
    std::shared_ptr<FakeSpeechAnalyzer> analyzer() { return speech.lastAnalyzer(); }

    ManualScheduler scheduler;
    FakeOnDeviceSpeech speech;
    FakeSystemLocale systemLocale{"en-US"};
    SpeechAnalyzerEnvironment environment{speech, systemLocale, scheduler, "test"};
    std::filesystem::path file = "/recordings/dictation.wav";
    std::stop_source stop;
    std::optional<TextResult> result;
    int completions = 0;
};

TEST_F(FileTranscriptionTest, ReturnsTheFinalTextsConcatenatedAndTrimmed) {
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) {
        a.finalResults = {{" Hello", true, {}, {}}, {" world. ", true, {}, {}}};
    };
    transcribe({"Talvora", "Keldrin"});
    ASSERT_TRUE(result && result->ok()) << result->error().message;
    EXPECT_EQ(result->value(), "Hello world.");
    EXPECT_FALSE(analyzer()->options().volatileResults);
    EXPECT_EQ(analyzer()->contexts(), (std::vector<std::vector<std::string>>{{"Talvora", "Keldrin"}}));
    EXPECT_EQ(analyzer()->finalizedThrough(), 10.0);
    EXPECT_EQ(analyzer()->cancelCount(), 0);
    EXPECT_EQ(scheduler.pendingCount(), 0u); // no time limit left running
}

TEST_F(FileTranscriptionTest, ResultsWithoutTextGiveAnEmptyTranscriptAndNoVocabularyNoContext) {
    transcribe();
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->value(), "");
    EXPECT_TRUE(analyzer()->contexts().empty());
}

TEST_F(FileTranscriptionTest, AFileWithoutAudioFailsAfterStoppingTheAnalyser) {
    speech.files[file] = {0, 16000.0};
    transcribe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), E::noAudioSamples());
    EXPECT_EQ(analyzer()->cancelCount(), 1);
}

TEST_F(FileTranscriptionTest, FailuresStopTheReaderAndTheAnalyserBeforeTheyAreReported) {
    const Error broken("Speech", 4, "broken");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Error expected;
    };
    const std::vector<Case> cases{
        {"unreadable file", [&] { speech.files.clear(); },
         OnDeviceSpeechError::make(OnDeviceSpeechError::UnreadableAudioFile,
                                   "The file could not be opened.")},
        {"analysis fails",
         [&] {
             speech.configureAnalyzer = [broken](FakeSpeechAnalyzer& a) { a.analyzeReply = fail(broken); };
         },
         broken},
        {"finalising fails",
         [&] {
             speech.configureAnalyzer = [broken](FakeSpeechAnalyzer& a) { a.finalizeReply = fail(broken); };
         },
         broken},
        {"result sequence fails",
         [&] {
             speech.configureAnalyzer = [broken](FakeSpeechAnalyzer& a) { a.endResultsOnFinalize = false; };
         },
         broken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        speech.files[file] = {160000, 16000.0};
        speech.configureAnalyzer = nullptr;
        c.arrange();
        transcribe();
        if (std::string(c.name) == "result sequence fails") {
            analyzer()->endResults(fail(broken));
            scheduler.runPending();
        }
        ASSERT_TRUE(result);
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error(), c.expected);
        EXPECT_EQ(analyzer()->cancelCount(), 1);
    }
}

TEST_F(FileTranscriptionTest, ResultsThatNeverEndFailAtTheFilesDurationPlusThirtySeconds) {
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.endResultsOnFinalize = false; };
    transcribe();
    scheduler.advance(39.999);
    EXPECT_FALSE(result);
    scheduler.advance(0.001);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), E::resultStreamTimedOut());
    EXPECT_EQ(analyzer()->cancelCount(), 1);
    EXPECT_EQ(completions, 1);
}

TEST_F(FileTranscriptionTest, AnAnalysisThatNeverReturnsIsBoundedByTheSameLimit) {
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.holdAnalysis = true; };
    transcribe();
    scheduler.advance(39.999);
    EXPECT_FALSE(result);
    scheduler.advance(0.001);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), E::resultStreamTimedOut());
    analyzer()->completeAnalysis(Result<std::optional<double>, Error>(std::optional<double>(10.0)));
    scheduler.advance(100);
    EXPECT_EQ(completions, 1); // the late answer changes nothing
}

TEST_F(FileTranscriptionTest, AnAnalyserThatDoesNotStopStillLetsTheFailureThroughInTime) {
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) {
        a.analyzeReply = Result<std::optional<double>, Error>(std::optional<double>());
        a.answerCancel = false;
    };
    transcribe();
    EXPECT_FALSE(result);
    scheduler.advance(SpeechAnalyzerService::kCancellationTimeout);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), E::noAudioSamples());
}

TEST_F(FileTranscriptionTest, AStopRequestEndsWithTheCancellationError) {
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.holdAnalysis = true; };
    transcribe();
    ASSERT_TRUE(analyzer()->analysisPending());
    stop.request_stop();
    scheduler.runPending();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->error().isCancellation());
    EXPECT_EQ(analyzer()->cancelCount(), 1);
}

TEST_F(FileTranscriptionTest, AStopBeforeTheStartEndsAtOnce) {
    stop.request_stop();
    transcribe();
    scheduler.runPending();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->error().isCancellation());
    EXPECT_EQ(completions, 1);
}

TEST_F(FileTranscriptionTest, SetupErrorsPassThrough) {
    transcribe({}, "xx");
    EXPECT_EQ(result->error(), E::unsupportedLocale("xx"));
    speech.available = false;
    transcribe();
    EXPECT_EQ(result->error(), E::transcriberUnavailable());
    EXPECT_TRUE(speech.analyzers().empty());
}

// ---- Assets ----

class EnsureAssetsTest : public ::testing::Test {
protected:
    void ensure(const std::string& locale = "en-US") {
        result.reset();
        SpeechAnalyzerService::ensureAssets(environment, SpeechTranscriberOptions{locale, false},
                                            SpeechLocale(locale),
                                            [this](Result<void, Error> r) { result = r; });
        scheduler.runPending();
    }

    ManualScheduler scheduler;
    FakeOnDeviceSpeech speech;
    FakeSystemLocale systemLocale{"en-US"};
    SpeechAnalyzerEnvironment environment{speech, systemLocale, scheduler, "test"};
    std::optional<Result<void, Error>> result;
};

TEST_F(EnsureAssetsTest, AnInstalledReservedLocaleNeedsNothing) {
    speech.reserved = {"en-US"};
    ensure();
    ASSERT_TRUE(result && result->ok());
    EXPECT_TRUE(speech.calls().empty());
}

TEST_F(EnsureAssetsTest, AnInstalledLocaleBecomesTheOnlyReservedOne) {
    speech.reserved = {"fr-FR", "de-DE"};
    ensure();
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(speech.calls(), (std::vector<std::string>{"release:fr-FR", "release:de-DE", "reserve:en-US"}));
    EXPECT_EQ(speech.reserved, (std::vector<std::string>{"en-US"}));
}

TEST_F(EnsureAssetsTest, AMissingLocaleIsInstalledThenReserved) {
    testing::LogCapture logs;
    speech.supported = {"en-US", "de-DE"};
    ensure("de-DE");
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(speech.calls(), (std::vector<std::string>{"install:de-DE", "reserve:de-DE"}));
    EXPECT_EQ(logs.messages("SpeechAnalyzer"),
              (std::vector<std::string>{"downloading speech model assets for de-DE",
                                        "speech model assets installed for de-DE"}));
}

TEST_F(EnsureAssetsTest, InstallationErrorsPassThroughAndAReservationFailureIsOnlyLogged) {
    const Error refused("Assets", 2, "no space left");
    speech.installReply = fail(refused);
    ensure("de-DE");
    EXPECT_EQ(result->error(), refused);
    EXPECT_TRUE(speech.reserved.empty());

    testing::LogCapture logs;
    speech.reserveError = Error("Assets", 3, "busy");
    ensure("en-US");
    ASSERT_TRUE(result && result->ok());
    EXPECT_TRUE(logs.contains("could not reserve locale en-US: busy"));
}

TEST_F(EnsureAssetsTest, ADownloadThatNeverEndsFailsAfterItsLimit) {
    speech.installReply.reset();
    ensure("de-DE");
    scheduler.advance(SpeechAnalyzerService::kAssetInstallationTimeout - 0.001);
    EXPECT_FALSE(result);
    scheduler.advance(0.001);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), E::setupTimedOut());
}

// ---- The race ----

TEST(SpeechAnalyzerServiceAwaiting, AReaderThatFinishesInTimeWinsAndLeavesNoTimer) {
    ManualScheduler scheduler;
    auto reader = std::make_shared<SpeechResultReader>();
    std::optional<TextResult> result;
    SpeechAnalyzerService::awaiting(scheduler, reader, 60.0, [&](TextResult r) { result = r; });
    scheduler.advance(1.0);
    reader->handle({"done", true, {}, {}});
    reader->finish({});
    scheduler.runPending();
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->value(), "done");
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(SpeechAnalyzerServiceAwaiting, AReaderThatNeverFinishesTimesOutAndIsCancelled) {
    ManualScheduler scheduler;
    auto reader = std::make_shared<SpeechResultReader>();
    std::optional<TextResult> result;
    SpeechAnalyzerService::awaiting(scheduler, reader, 60.0, [&](TextResult r) { result = r; });
    scheduler.advance(59.999);
    EXPECT_FALSE(result);
    scheduler.advance(0.001);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), E::resultStreamTimedOut());
    EXPECT_TRUE(reader->isDone());
}

} // namespace
} // namespace talvora
