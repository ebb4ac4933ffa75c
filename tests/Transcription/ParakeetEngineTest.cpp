#include "Transcription/ParakeetEngine.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(ParakeetEngineTest, IsRegisteredButNeverReady) {
    ParakeetEngine engine;
    EXPECT_EQ(engine.id(), TranscriptionEngineID::Parakeet);
    EXPECT_FALSE(engine.isReady());

    int progressReports = 0;
    std::optional<Result<void, Error>> prepared;
    engine.prepare(
        "en", [&](const ModelPreparationProgress&) { ++progressReports; },
        [&](Result<void, Error> outcome) { prepared.emplace(outcome); });
    ASSERT_TRUE(prepared);
    ASSERT_FALSE(prepared->ok());
    EXPECT_EQ(prepared->error(),
              TranscriptionEngineError::engineUnavailable(TranscriptionEngineID::Parakeet));
    EXPECT_EQ(prepared->error().message, "Parakeet is not available on this computer.");
    EXPECT_EQ(progressReports, 0);
    EXPECT_FALSE(engine.isReady());
}

TEST(ParakeetEngineTest, SessionsAndFilesReportTheModelMissing) {
    ParakeetEngine engine;
    auto session = engine.makeSession("auto", {"Talvora"});
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().message, "The Parakeet model has not been downloaded yet.");

    std::optional<Result<std::string, Error>> text;
    engine.transcribeFile("/nonexistent.wav", "de", {}, {},
                          [&](Result<std::string, Error> r) { text.emplace(r); });
    ASSERT_TRUE(text);
    ASSERT_FALSE(text->ok());
    EXPECT_EQ(text->error(), TranscriptionEngineError::modelNotInstalled(TranscriptionEngineID::Parakeet));
}

} // namespace
} // namespace talvora
