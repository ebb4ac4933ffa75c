#include "Transcription/SpeechAnalyzerStreamingSession.h"

#include "Transcription/SpeechAnalyzerServiceError.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeOnDeviceSpeech.h"
#include "platform/fake/FakeSystemLocale.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>

namespace talvora {
namespace {

using E = SpeechAnalyzerServiceError;
using TextResult = Result<std::string, Error>;

// 24 kHz 16-bit little-endian chunk holding the given samples.
std::vector<std::uint8_t> chunk(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (auto s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        bytes.push_back(static_cast<std::uint8_t>(u & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

// 0.1 s of a quiet tone.
std::vector<std::uint8_t> tenthOfASecond() {
    std::vector<std::int16_t> samples(2400);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i % 48) * 100);
    return chunk(samples);
}

class StreamingSessionTest : public ::testing::Test {
protected:
    std::shared_ptr<SpeechAnalyzerStreamingSession> make(std::string preference = "en-US",
                                                         std::vector<std::string> vocabulary = {}) {
        session = std::make_shared<SpeechAnalyzerStreamingSession>(environment, preference, vocabulary);
        return session;
    }
    void withPartials() {
        session->setOnPartialTranscript([this](const std::string& text) {
            std::lock_guard lock(mutex);
            partials.push_back(text);
        });
    }
    std::vector<std::string> partialTexts() {
        std::lock_guard lock(mutex);
        return partials;
    }
    // The analyser takes 24 kHz input, so what it receives can be compared sample for sample.
    void passthroughFormat() {
        speech.configureAnalyzer = [](FakeSpeechAnalyzer& analyzer) {
            analyzer.format = SpeechAudioFormat{24000, 1};
        };
    }
    void append(const std::vector<std::uint8_t>& bytes) { session->appendPCM16(bytes); }
    // Runs the session's queue and the scheduler until neither has work left.
    void settle() {
        for (int round = 0; round < 100; ++round) {
            session->waitForPendingInput();
            if (scheduler.runPending() == 0) {
                session->waitForPendingInput();
                if (scheduler.runPending() == 0) return;
            }
        }
    }
    void startAndSettle() {
        session->start();
        settle();
    }
    void commit() {
        committed.reset();
        session->commitAndAwaitFinal([this](TextResult result) { committed = result; });
        settle();
    }
    std::shared_ptr<FakeSpeechAnalyzer> analyzer() { return speech.lastAnalyzer(); }

    ManualScheduler scheduler;
    FakeOnDeviceSpeech speech;
    FakeSystemLocale systemLocale{"en-US"};
    SpeechAnalyzerEnvironment environment{speech, systemLocale, scheduler, "com.talvora.Talvora.dev"};
    std::shared_ptr<SpeechAnalyzerStreamingSession> session;
    std::mutex mutex;
    std::vector<std::string> partials;
    std::optional<TextResult> committed;
};

TEST_F(StreamingSessionTest, UsesTheApplicationsInputQueueAndCreatesNothingUntilStarted) {
    make();
    EXPECT_EQ(session->inputQueueLabel(), "com.talvora.Talvora.dev.speechanalyzer-input");
    append(tenthOfASecond());
    settle();
    EXPECT_TRUE(speech.analyzers().empty());
    EXPECT_EQ(speech.localeQueries(), 0);
}

TEST_F(StreamingSessionTest, AudioBeforeStartAndDuringSetupReachesTheAnalyserInOrder) {
    passthroughFormat();
    speech.installed = {};       // the locale needs its assets first
    speech.installReply.reset(); // and the download waits
    make();
    append(chunk({1, 2}));
    session->start();
    append(chunk({3}));
    settle();
    ASSERT_TRUE(speech.installationPending());
    EXPECT_TRUE(speech.analyzers().empty());
    append(chunk({4, 5}));
    speech.completeInstallation();
    settle();
    append(chunk({6}));
    settle();
    ASSERT_TRUE(analyzer());
    EXPECT_EQ(analyzer()->received(), (std::vector<std::int16_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(speech.calls(), (std::vector<std::string>{"install:en-US", "reserve:en-US"}));
}

TEST_F(StreamingSessionTest, ChunkSizesEmptyOddAndSingleByte) {
    passthroughFormat();
    make();
    startAndSettle();
    append({});                 // ignored
    append({0x34});             // half a sample: nothing to convert
    append({0x01, 0x02, 0xff}); // one frame, the odd byte ignored
    settle();
    EXPECT_EQ(analyzer()->received(), (std::vector<std::int16_t>{0x0201}));
    analyzer()->finalResults = {{"ok", true, {}, {}}};
    commit();
    ASSERT_TRUE(committed && committed->ok()) << committed->error().message;
    EXPECT_EQ(committed->value(), "ok");
}

TEST_F(StreamingSessionTest, ResamplesTheRecordersRateToTheAnalysersRate) {
    make();
    startAndSettle();
    for (int i = 0; i < 10; ++i) append(tenthOfASecond());
    settle();
    // One second at 24 kHz is about one second at 16 kHz.
    EXPECT_NEAR(static_cast<double>(analyzer()->received().size()), 16000.0, 160.0);
    EXPECT_EQ(analyzer()->yieldCount(), 10);
}

TEST_F(StreamingSessionTest, MergesVolatileAndFinalResultsIntoTheLiveText) {
    make();
    withPartials();
    startAndSettle();
    ASSERT_TRUE(analyzer()->options().volatileResults);
    analyzer()->emitVolatile("hel");
    analyzer()->emitVolatile("hello wor");
    analyzer()->emitFinal("hello world");
    analyzer()->emitVolatile("how");
    EXPECT_EQ(partialTexts(),
              (std::vector<std::string>{"hel", "hello wor", "hello world", "hello world how"}));
    analyzer()->finalResults = {{" are you", true, {}, {}}};
    commit();
    ASSERT_TRUE(committed && committed->ok());
    EXPECT_EQ(committed->value(), "hello world are you");
    EXPECT_EQ(partialTexts().back(), "hello world are you");
}

TEST_F(StreamingSessionTest, WithoutAPartialCallbackAsksForFinalResultsOnly) {
    make();
    startAndSettle();
    session->setOnPartialTranscript(
        [this](const std::string& text) { partials.push_back(text); }); // too late
    EXPECT_FALSE(analyzer()->options().volatileResults);
    analyzer()->finalResults = {{" Hello", true, {}, {}}, {" world.", true, {}, {}}};
    commit();
    ASSERT_TRUE(committed && committed->ok());
    EXPECT_EQ(committed->value(), "Hello world.");
    EXPECT_TRUE(partialTexts().empty());
}

TEST_F(StreamingSessionTest, VocabularyBecomesTheContextAndARejectedContextIsOnlyLogged) {
    testing::LogCapture logs;
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) {
        a.contextError = Error("Speech", 1, "no context");
    };
    make("en-US", {"Talvora", "Keldrin"});
    startAndSettle();
    EXPECT_EQ(analyzer()->contexts(), (std::vector<std::vector<std::string>>{{"Talvora", "Keldrin"}}));
    EXPECT_TRUE(logs.contains("setContext failed: no context"));
    EXPECT_TRUE(logs.contains("streaming session started (locale: en-US)"));
    commit();
    EXPECT_TRUE(committed && committed->ok());

    make("en-US", {});
    startAndSettle();
    EXPECT_TRUE(analyzer()->contexts().empty());
}

struct SetupFailure {
    const char* name;
    std::function<void(FakeOnDeviceSpeech&)> arrange;
    std::string preference;
    Error expected;
};
void PrintTo(const SetupFailure& c, std::ostream* os) { *os << c.name; }

class SetupFailureTest : public StreamingSessionTest, public ::testing::WithParamInterface<SetupFailure> {};

TEST_P(SetupFailureTest, TheCommitReportsTheSetupError) {
    GetParam().arrange(speech);
    make(GetParam().preference);
    append(tenthOfASecond());
    startAndSettle();
    append(tenthOfASecond()); // after a failed setup: not kept
    commit();
    ASSERT_TRUE(committed);
    ASSERT_FALSE(committed->ok());
    EXPECT_EQ(committed->error(), GetParam().expected);
}

const Error kPlatformError("OnDeviceSpeech", 9, "platform says no");

INSTANTIATE_TEST_SUITE_P(
    StreamingSession, SetupFailureTest,
    ::testing::Values(SetupFailure{"Unavailable", [](FakeOnDeviceSpeech& s) { s.available = false; }, "en-US",
                                   E::transcriberUnavailable()},
                      SetupFailure{"NoLocales", [](FakeOnDeviceSpeech& s) { s.supported = {}; }, "auto",
                                   E::transcriberUnavailable()},
                      SetupFailure{"UnsupportedLanguage", [](FakeOnDeviceSpeech&) {}, " xx-YY ",
                                   E::unsupportedLocale("xx-YY")},
                      SetupFailure{"InstallationRefused",
                                   [](FakeOnDeviceSpeech& s) {
                                       s.installed = {};
                                       s.installationRequestError = kPlatformError;
                                   },
                                   "en-US", kPlatformError},
                      SetupFailure{"DownloadFailed",
                                   [](FakeOnDeviceSpeech& s) {
                                       s.installed = {};
                                       s.installReply = fail(kPlatformError);
                                   },
                                   "en-US", kPlatformError},
                      SetupFailure{"NoAnalyser",
                                   [](FakeOnDeviceSpeech& s) { s.makeAnalyzerError = kPlatformError; },
                                   "en-US", kPlatformError},
                      SetupFailure{"NoAudioFormat",
                                   [](FakeOnDeviceSpeech& s) {
                                       s.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.format.reset(); };
                                   },
                                   "en-US", E::noCompatibleAudioFormat()},
                      SetupFailure{"AnalyserRefusesToStart",
                                   [](FakeOnDeviceSpeech& s) {
                                       s.configureAnalyzer = [](FakeSpeechAnalyzer& a) {
                                           a.startReply = fail(kPlatformError);
                                       };
                                   },
                                   "en-US", kPlatformError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingSessionTest, CommitWithoutStartAndASecondCommitReportNotStarted) {
    make();
    commit();
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->error(), E::sessionNotStarted());

    startAndSettle();
    commit();
    ASSERT_TRUE(committed && committed->ok());
    commit();
    EXPECT_EQ(committed->error(), E::sessionNotStarted());
}

TEST_F(StreamingSessionTest, CancelDuringSetupStopsWhatSetupStartsAndStoresNothing) {
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.startReply.reset(); };
    make();
    withPartials();
    startAndSettle();
    ASSERT_TRUE(analyzer()->startPending());
    session->cancel();
    append(tenthOfASecond());
    settle();
    analyzer()->completeStart();
    settle();
    EXPECT_TRUE(analyzer()->inputFinished());
    EXPECT_EQ(analyzer()->cancelCount(), 1);
    EXPECT_TRUE(analyzer()->received().empty());
    analyzer()->emitFinal("too late");
    EXPECT_TRUE(partialTexts().empty()); // the reader was cancelled
    commit();
    EXPECT_EQ(committed->error(), E::sessionNotStarted());
}

TEST_F(StreamingSessionTest, CancelStopsTheAnalyserAndLaterAudioIsDropped) {
    passthroughFormat();
    make();
    startAndSettle();
    append(chunk({7}));
    settle();
    session->cancel();
    append(chunk({8}));
    settle();
    EXPECT_EQ(analyzer()->received(), (std::vector<std::int16_t>{7}));
    EXPECT_EQ(analyzer()->cancelCount(), 1);
    EXPECT_TRUE(analyzer()->inputFinished());
    commit();
    EXPECT_EQ(committed->error(), E::sessionNotStarted());
}

TEST_F(StreamingSessionTest, CancelWhileAwaitingTheFinalTextEndsTheCommitAsCancelled) {
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.endResultsOnFinalize = false; };
    make();
    startAndSettle();
    commit();
    EXPECT_FALSE(committed);
    session->cancel();
    settle();
    ASSERT_TRUE(committed);
    EXPECT_TRUE(committed->error().isCancellation());
}

TEST_F(StreamingSessionTest, AudioAfterTheCommitIsDropped) {
    passthroughFormat();
    make();
    startAndSettle();
    append(chunk({1}));
    commit();
    append(chunk({2}));
    settle();
    EXPECT_TRUE(committed && committed->ok());
    EXPECT_EQ(analyzer()->received(), (std::vector<std::int16_t>{1}));
    EXPECT_TRUE(analyzer()->inputFinished());
}

// ---- Lost audio fails the commit, so the caller transcribes the saved recording ----

struct LossCase {
    const char* name;
    std::function<void(FakeSpeechAnalyzer&)> arrange;
};
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class LostAudioTest : public StreamingSessionTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LostAudioTest, ASessionThatLostAudioFailsItsCommit) {
    testing::LogCapture logs;
    speech.configureAnalyzer = GetParam().arrange;
    make();
    withPartials();
    startAndSettle();
    for (int i = 0; i < 3; ++i) append(tenthOfASecond());
    settle();
    analyzer()->finalResults = {{"partial words", true, {}, {}}};
    commit();
    ASSERT_TRUE(committed);
    ASSERT_FALSE(committed->ok());
    EXPECT_EQ(committed->error(), E::audioBufferCreationFailed());
    EXPECT_EQ(analyzer()->finalizeCount(), 0); // the incomplete text is not waited for
    EXPECT_EQ(analyzer()->cancelCount(), 1);
    EXPECT_TRUE(logs.contains("audio chunks did not reach the analyser"));
}

INSTANTIATE_TEST_SUITE_P(StreamingSession, LostAudioTest,
                         ::testing::Values(LossCase{"AnalyserRefusesBuffers",
                                                    [](FakeSpeechAnalyzer& a) { a.acceptsInput = false; }},
                                           LossCase{"NoConverterForTheFormat",
                                                    [](FakeSpeechAnalyzer& a) {
                                                        a.format = SpeechAudioFormat{0, 1};
                                                    }},
                                           LossCase{"FormatWithoutChannels",
                                                    [](FakeSpeechAnalyzer& a) {
                                                        a.format = SpeechAudioFormat{16000, 0};
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingSessionTest, OneLostChunkAmongManyStillFailsTheCommit) {
    passthroughFormat();
    make();
    startAndSettle();
    append(chunk({1}));
    settle();
    analyzer()->acceptsInput = false;
    append(chunk({2}));
    settle();
    analyzer()->acceptsInput = true;
    append(chunk({3}));
    commit();
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->error(), E::audioBufferCreationFailed());
}

TEST_F(StreamingSessionTest, StereoAnalyserInputGetsTheSampleOnBothChannels) {
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.format = SpeechAudioFormat{24000, 2}; };
    make();
    startAndSettle();
    append(chunk({5, -6}));
    settle();
    EXPECT_EQ(analyzer()->received(), (std::vector<std::int16_t>{5, 5, -6, -6}));
}

// ---- Time limits, on virtual time ----

TEST_F(StreamingSessionTest, ResultsThatNeverEndFailSixtySecondsAfterFinalisation) {
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) {
        a.finalizeReply.reset(); // finalisation returns when the test says so
        a.endResultsOnFinalize = false;
    };
    make();
    withPartials();
    startAndSettle();
    commit();
    ASSERT_TRUE(analyzer()->finalizePending());
    scheduler.advance(20.0); // finalising may take its time
    analyzer()->completeFinalize();
    settle();
    scheduler.advance(59.999);
    settle();
    EXPECT_FALSE(committed);
    scheduler.advance(0.001);
    settle();
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->error(), E::resultStreamTimedOut());
    analyzer()->emitFinal("late");
    EXPECT_TRUE(partialTexts().empty()); // the reader was cancelled
}

TEST_F(StreamingSessionTest, AFinalisationThatNeverReturnsIsBoundedToo) {
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.finalizeReply.reset(); };
    make();
    startAndSettle();
    commit();
    scheduler.advance(59.999);
    settle();
    EXPECT_FALSE(committed);
    scheduler.advance(0.001);
    settle();
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->error(), E::resultStreamTimedOut());
}

// On a busy machine the analyser may still be working through the last minutes of a long recording when
// the input ends. It gets the time it needs while it gets on, and is given up only when a whole minute
// passes without progress.
TEST_F(StreamingSessionTest, AFinalisationIsWaitedForWhileTheAnalyserGetsOn) {
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) {
        a.finalizeReply.reset();
        a.finalResults = {SpeechTranscriptionResult{"five minutes of speech", true, {}, {}}};
    };
    make();
    startAndSettle();
    analyzer()->reportAnalysed(120.0);
    commit();
    // Four minutes more, a little further every 30 s: far past the minute a stuck analyser gets.
    for (int step = 1; step <= 8; ++step) {
        scheduler.advance(30.0);
        analyzer()->reportAnalysed(120.0 + 22.5 * step);
        settle();
        ASSERT_FALSE(committed) << "given up after " << 30 * step << " s while it got on";
    }
    analyzer()->completeFinalize();
    settle();
    ASSERT_TRUE(committed);
    ASSERT_TRUE(*committed) << committed->error().localizedDescription();
    EXPECT_EQ(committed->value(), "five minutes of speech");
}

// Progress is checked a minute after the commit and a minute after each check that saw some; a check that
// sees none gives the analyser up.
TEST_F(StreamingSessionTest, AnAnalyserThatStopsGettingOnIsGivenUpAMinuteAfterTheLastCheckThatSawProgress) {
    struct Case {
        const char* name;
        std::optional<double> atCommit;
        std::optional<double> after30Seconds;
        double givenUpAt; // seconds after the commit
    };
    const Case cases[] = {
        {"progress until the first check, none until the second", 10.0, 40.0, 120.0},
        {"the same figure is no progress", 25.0, 25.0, 60.0},
        {"an analyser that cannot tell has its minute", std::nullopt, std::nullopt, 60.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.finalizeReply.reset(); };
        make();
        startAndSettle();
        analyzer()->reportAnalysed(c.atCommit);
        commit();
        scheduler.advance(30.0);
        analyzer()->reportAnalysed(c.after30Seconds);
        settle();
        scheduler.advance(c.givenUpAt - 30.0 - 0.001);
        settle();
        EXPECT_FALSE(committed);
        scheduler.advance(0.001);
        settle();
        ASSERT_TRUE(committed);
        EXPECT_EQ(committed->error(), E::resultStreamTimedOut());
    }
}

struct StuckSetup {
    const char* name;
    std::function<void(FakeOnDeviceSpeech&)> arrange;
    double limit;
    Error expected;
};
void PrintTo(const StuckSetup& c, std::ostream* os) { *os << c.name; }

class StuckSetupTest : public StreamingSessionTest, public ::testing::WithParamInterface<StuckSetup> {};

TEST_P(StuckSetupTest, ACommitWaitingForAStuckSetupEndsAtItsLimit) {
    GetParam().arrange(speech);
    make();
    startAndSettle();
    commit();
    scheduler.advance(GetParam().limit - 0.001);
    settle();
    EXPECT_FALSE(committed);
    scheduler.advance(0.001);
    settle();
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->error(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(StreamingSession, StuckSetupTest,
                         ::testing::Values(StuckSetup{"LocalesNeverListed",
                                                      [](FakeOnDeviceSpeech& s) {
                                                          s.answerLocaleQueries = false;
                                                      },
                                                      10.0, E::transcriberUnavailable()},
                                           StuckSetup{"DownloadNeverEnds",
                                                      [](FakeOnDeviceSpeech& s) {
                                                          s.installed = {};
                                                          s.installReply.reset();
                                                      },
                                                      300.0, E::setupTimedOut()},
                                           StuckSetup{"AnalyserNeverStarts",
                                                      [](FakeOnDeviceSpeech& s) {
                                                          s.configureAnalyzer = [](FakeSpeechAnalyzer& a) {
                                                              a.startReply.reset();
                                                          };
                                                      },
                                                      30.0, E::setupTimedOut()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingSessionTest, ASessionDroppedWithoutCommitOrCancelStopsItsAnalyser) {
    make();
    startAndSettle();
    auto fake = analyzer();
    session.reset();
    scheduler.runPending(); // lets go of finished time limits, which held the session too
    EXPECT_EQ(fake->cancelCount(), 1);
}

} // namespace
} // namespace talvora
