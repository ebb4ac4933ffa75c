#include "Transcription/WhisperAudio.h"

#include "Murmant/Core/PipelineTestSupport.h"
#include "Transcription/TranscriptionEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvora {
namespace {

using murmant::testing::writeWav;

class WhisperAudioTest : public ::testing::Test {
protected:
    talvora::testing::TempDir temp;
};

TEST_F(WhisperAudioTest, SixteenKilohertzMonoIsReturnedAsStored) {
    const std::vector<float> ramp{0.0f, 0.25f, -0.5f, 0.125f, 1.0f, -1.0f};
    writeWav(temp / "float.wav", 16000, {ramp}, true);
    auto floats = WhisperAudio::samples(temp / "float.wav");
    ASSERT_TRUE(floats) << floats.error().message;
    EXPECT_EQ(*floats, ramp);

    // 16-bit samples come out as the reader's floats, untouched by any filter.
    writeWav(temp / "int.wav", 16000, {ramp});
    auto ints = WhisperAudio::samples(temp / "int.wav");
    ASSERT_TRUE(ints);
    ASSERT_EQ(ints->size(), ramp.size());
    for (size_t i = 0; i < ramp.size(); ++i) EXPECT_NEAR((*ints)[i], ramp[i], 1.0 / 32768) << i;
}

TEST_F(WhisperAudioTest, OtherRatesAndChannelsAreMixedAndResampled) {
    // One second of a 440 Hz tone at 48 kHz in both channels of a stereo file.
    auto tone = murmant::testing::sine(48000, 440, 1.0, 0.5f);
    writeWav(temp / "stereo.wav", 48000, {tone, tone});
    auto samples = WhisperAudio::samples(temp / "stereo.wav");
    ASSERT_TRUE(samples) << samples.error().message;
    EXPECT_EQ(samples->size(), 16000u);
    // The same tone at the new rate, away from the edges.
    double worst = 0;
    for (size_t i = 200; i < 15800; ++i)
        worst = std::max(worst, std::abs((*samples)[i] - 0.5 * std::sin(2 * M_PI * 440 * i / 16000.0)));
    EXPECT_LT(worst, 0.01);
}

TEST_F(WhisperAudioTest, UnreadableFilesAreErrorsOfTheReader) {
    talvora::testing::writeFile(temp / "text.wav", "not a wave file at all");
    for (const auto& path : {temp / "missing.wav", temp / "text.wav"}) {
        auto samples = WhisperAudio::samples(path);
        ASSERT_FALSE(samples) << path;
        EXPECT_FALSE(samples.error().message.empty());
        EXPECT_NE(samples.error(),
                  TranscriptionEngineError::engineUnavailable(TranscriptionEngineID::Whisper));
    }
    // An empty recording is no error: nothing to say.
    writeWav(temp / "empty.wav", 16000, {std::vector<float>{}});
    auto empty = WhisperAudio::samples(temp / "empty.wav");
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_TRUE(empty->empty());
}

} // namespace
} // namespace talvora
