#include "Transcription/SpeechAnalyzerServiceError.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(SpeechAnalyzerServiceError, EachCaseHasItsSentence) {
    using E = SpeechAnalyzerServiceError;
    const std::vector<std::pair<Error, std::string>> cases{
        {E::unsupportedLocale("xx-YY"),
         "The language \"xx-YY\" is not supported by the on-device speech model."},
        {E::transcriberUnavailable(), "On-device transcription is not available on this computer: the speech "
                                      "recogniser or its models are missing."},
        {E::noCompatibleAudioFormat(),
         "No compatible audio format is available for on-device transcription."},
        {E::audioBufferCreationFailed(), "Could not prepare audio buffers for on-device transcription."},
        {E::noAudioSamples(), "No audio samples reached the on-device transcriber."},
        {E::resultStreamTimedOut(), "On-device transcription did not finish returning results."},
        {E::sessionNotStarted(), "The on-device transcription session was never started."},
        {E::setupTimedOut(), "On-device transcription did not get ready in time."},
    };
    std::set<int> codes;
    for (const auto& [error, sentence] : cases) {
        EXPECT_EQ(error.localizedDescription(), sentence);
        EXPECT_EQ(error.domain, E::kDomain);
        codes.insert(error.code);
    }
    EXPECT_EQ(codes.size(), cases.size()); // every case is told apart by its code
    EXPECT_TRUE(E::is(E::noAudioSamples(), E::NoAudioSamples));
    EXPECT_FALSE(E::is(Error::cancelled(), E::NoAudioSamples));
}

} // namespace
} // namespace talvora
