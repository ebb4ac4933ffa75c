#include "Transcription/AppleSpeechEngine.h"

#include "Transcription/SpeechAnalyzerServiceError.h"
#include "Transcription/SpeechAnalyzerStreamingSession.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeOnDeviceSpeech.h"
#include "platform/fake/FakeSystemLocale.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using Phase = ModelPreparationProgress::Phase;

class AppleSpeechEngineTest : public ::testing::Test {
protected:
    std::optional<Result<void, Error>> prepare(const std::string& language) {
        std::optional<Result<void, Error>> result;
        engine.prepare(
            language, [this](const ModelPreparationProgress& p) { reports.push_back(p); },
            [&](Result<void, Error> r) { result = r; });
        scheduler.runPending();
        return result;
    }

    ManualScheduler scheduler;
    FakeOnDeviceSpeech speech;
    FakeSystemLocale systemLocale{"en-US"};
    AppleSpeechEngine engine{SpeechAnalyzerEnvironment{speech, systemLocale, scheduler, "test"}};
    std::vector<ModelPreparationProgress> reports;
};

TEST_F(AppleSpeechEngineTest, IsTheSpeechAnalyserAndReadyWhenThePlatformIs) {
    EXPECT_EQ(engine.id(), TranscriptionEngineID::AppleSpeech);
    EXPECT_EQ(displayName(engine.id()), "System Speech");
    EXPECT_TRUE(engine.isReady());
    speech.available = false;
    EXPECT_FALSE(engine.isReady());
}

TEST_F(AppleSpeechEngineTest, WithoutTheTranscriberPrepareFailsSilentlyButSessionsCanStillBeMade) {
    speech.available = false;
    auto result = prepare("auto");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), SpeechAnalyzerServiceError::transcriberUnavailable());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(speech.localeQueries(), 0);

    auto session = engine.makeSession("auto", {"Talvora"});
    ASSERT_TRUE(session.ok());
    auto* streaming = dynamic_cast<SpeechAnalyzerStreamingSession*>(session.value().get());
    ASSERT_NE(streaming, nullptr);
    EXPECT_EQ(streaming->localePreference(), "auto");
    EXPECT_EQ(streaming->vocabularyTerms(), std::vector<std::string>{"Talvora"});
}

TEST_F(AppleSpeechEngineTest, PrepareNamesTheLanguageInTheSystemLanguageThenReportsReady) {
    systemLocale.set("de-DE");
    speech.supported = {"en-US", "de-DE"};
    auto result = prepare("auto");
    ASSERT_TRUE(result && result->ok()) << result->error().message;
    EXPECT_EQ(reports,
              (std::vector<ModelPreparationProgress>{
                  {Phase::Downloading, std::nullopt, "Preparing the Deutsch (Deutschland) speech model"},
                  {Phase::Ready, 1.0, ""}}));
    EXPECT_EQ(speech.calls(), (std::vector<std::string>{"install:de-DE", "reserve:de-DE"}));
}

TEST_F(AppleSpeechEngineTest, PrepareErrorsPassThroughWithoutAFailedReport) {
    auto unsupported = prepare("xx");
    EXPECT_EQ(unsupported->error(), SpeechAnalyzerServiceError::unsupportedLocale("xx"));
    EXPECT_TRUE(reports.empty());

    const Error refused("Assets", 1, "refused");
    speech.supported = {"en-US", "fr-FR"};
    speech.installReply = fail(refused);
    auto failed = prepare("fr");
    EXPECT_EQ(failed->error(), refused);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].detail, "Preparing the French (France) speech model");
}

TEST_F(AppleSpeechEngineTest, TranscribesFilesThroughTheService) {
    speech.files["/a.wav"] = {16000, 16000.0};
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.finalResults = {{" one two ", true, {}, {}}}; };
    std::optional<Result<std::string, Error>> text;
    engine.transcribeFile("/a.wav", "en", {}, {}, [&](Result<std::string, Error> r) { text = r; });
    scheduler.runPending();
    ASSERT_TRUE(text && text->ok());
    EXPECT_EQ(text->value(), "one two");
}

} // namespace
} // namespace talvora
