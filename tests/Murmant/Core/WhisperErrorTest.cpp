#include "Murmant/Core/WhisperError.h"

#include "KeldrinCore/Logging.h"

#include <gtest/gtest.h>

namespace talvora::murmant {
namespace {

using keldrin::Logging;

TEST(WhisperErrorTest, EqualityNeedsTheSameCaseAndMessage) {
    EXPECT_EQ(WhisperError::transcriptionFailed("Mel output is nil"),
              WhisperError::transcriptionFailed("Mel output is nil"));
    EXPECT_NE(WhisperError::transcriptionFailed("Mel output is nil"),
              WhisperError::modelsUnavailable("Mel output is nil"));
    EXPECT_NE(WhisperError::transcriptionFailed("Mel output is nil"),
              WhisperError::transcriptionFailed("Encoder output is nil"));
}

TEST(WhisperErrorTest, CrossesBoundariesAsAFoundationError) {
    Error error = WhisperError::loadAudioFailed("Resource path does not exist /tmp/x.wav");
    EXPECT_EQ(error.domain, "WhisperError");
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.localizedDescription(), "Resource path does not exist /tmp/x.wav");
    auto back = WhisperError::from(error);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->errorCase(), WhisperError::Case::loadAudioFailed);
    EXPECT_FALSE(WhisperError::from(Error::cancelled()));
    EXPECT_EQ(WhisperError::tokenizerUnavailable().message(), "Tokenizer is unavailable");
    EXPECT_EQ(WhisperError::modelsUnavailable().message(), "Models are unavailable");
    EXPECT_EQ(static_cast<int>(WhisperError::Case::initializationError), 10);
}

TEST(WhisperErrorTest, EachReadingOfTheDescriptionLogsOneErrorLine) {
    std::vector<std::string> lines;
    Logging::updateLogLevel(Logging::LogLevel::error);
    Logging::updateCallback([&](const std::string& line) { lines.push_back(line); });
    WhisperError error = WhisperError::loadAudioFailed("Resource path does not exist /a");
    EXPECT_EQ(error.errorDescription(), "Resource path does not exist /a");
    EXPECT_EQ(error.errorDescription(), "Resource path does not exist /a");
    Logging::updateCallback(nullptr);
    Logging::updateLogLevel(Logging::LogLevel::none);
    EXPECT_EQ(lines, std::vector<std::string>(2, "Resource path does not exist /a"));
}

} // namespace
} // namespace talvora::murmant
