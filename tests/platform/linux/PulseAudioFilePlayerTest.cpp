#include "platform/linux/PulseAudioFilePlayer.h"

#include "Transcription/WavFileWriter.h"
#include "platform/linux/PulseTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <thread>

namespace talvora {
namespace {

using Clock = std::chrono::steady_clock;

// A 16 kHz mono 16-bit WAV file of a 440 Hz tone.
void writeTone(const std::filesystem::path& path, double seconds) {
    const auto frames = static_cast<std::uint32_t>(seconds * 16000);
    std::ofstream out(path, std::ios::binary);
    const auto header = WavFileWriter::header(16000, 1, frames * 2);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
        out.write(reinterpret_cast<const char*>(&sample), 2);
    }
}

// A 44.1 kHz stereo 16-bit WAV file: long enough to be read in several pieces while it plays.
void writeStereoTone(const std::filesystem::path& path, double seconds) {
    const auto frames = static_cast<std::uint32_t>(seconds * 44100);
    std::ofstream out(path, std::ios::binary);
    const auto header = WavFileWriter::header(44100, 2, frames * 4);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
        out.write(reinterpret_cast<const char*>(&sample), 2);
        out.write(reinterpret_cast<const char*>(&sample), 2);
    }
}

template <class Predicate> bool waitUntil(Predicate done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class PulseAudioFilePlayerTest : public ::testing::Test {
protected:
    testing::TempDir folder_;
    // The tones go to a sink of the test's own: the microphone the recording tests use hears the default one.
    struct OwnSink {
        std::optional<testing::PrivateSink> sink;
        OwnSink() {
            if (testing::soundServerAvailable()) sink.emplace("file_player");
        }
    } sink_;
    PulseAudioFilePlayer player_{"com.talvora.tests"};
};

TEST_F(PulseAudioFilePlayerTest, DurationOfARecordingOrNothing) {
    writeTone(folder_ / "tone.wav", 1.25);
    testing::writeFile(folder_ / "garbage.wav", "RIFF but not a wave file at all");
    EXPECT_NEAR(*player_.duration(folder_ / "tone.wav"), 1.25, 1e-9);
    EXPECT_EQ(player_.duration(folder_ / "garbage.wav"), std::nullopt);
    EXPECT_EQ(player_.duration(folder_ / "missing.wav"), std::nullopt);
    EXPECT_EQ(player_.play(folder_ / "garbage.wav", [] {}), nullptr);
    EXPECT_EQ(player_.play(folder_ / "missing.wav", [] {}), nullptr);
}

TEST_F(PulseAudioFilePlayerTest, PlaysToTheEndFollowingTheServersClock) {
    TALVORA_REQUIRE_SOUND_SERVER();
    writeTone(folder_ / "tone.wav", 1.0);
    std::atomic<int> finished{0};
    auto playback = player_.play(folder_ / "tone.wav", [&] { ++finished; });
    ASSERT_NE(playback, nullptr);
    EXPECT_TRUE(playback->isPlaying());
    // The position moves while the sound plays.
    ASSERT_TRUE(waitUntil([&] { return playback->currentTime() > 0.1; }, std::chrono::seconds(5)));
    EXPECT_LT(playback->currentTime(), 1.0);
    EXPECT_TRUE(playback->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return finished.load() > 0; }, std::chrono::seconds(10)));
    EXPECT_FALSE(playback->isPlaying());
    EXPECT_NEAR(playback->currentTime(), 1.0, 1e-9);
    player_.waitUntilIdle();
    EXPECT_EQ(finished.load(), 1);
}

TEST_F(PulseAudioFilePlayerTest, AStereoRecordingReadInPiecesPlaysToItsEnd) {
    TALVORA_REQUIRE_SOUND_SERVER();
    writeStereoTone(folder_ / "stereo.wav", 1.6);
    std::atomic<int> finished{0};
    auto playback = player_.play(folder_ / "stereo.wav", 0.3, [&] { ++finished; });
    ASSERT_NE(playback, nullptr);
    EXPECT_NEAR(playback->currentTime(), 0.3, 1e-9);
    ASSERT_TRUE(waitUntil([&] { return finished.load() > 0; }, std::chrono::seconds(10)));
    EXPECT_NEAR(playback->currentTime(), 1.6, 1e-9);
    player_.waitUntilIdle();
    EXPECT_EQ(finished.load(), 1);
}

TEST_F(PulseAudioFilePlayerTest, StopEndsAtOnceWithoutReportingTheEnd) {
    TALVORA_REQUIRE_SOUND_SERVER();
    writeTone(folder_ / "long.wav", 30.0);
    std::atomic<int> finished{0};
    auto playback = player_.play(folder_ / "long.wav", [&] { ++finished; });
    ASSERT_NE(playback, nullptr);
    ASSERT_TRUE(waitUntil([&] { return playback->currentTime() > 0.05; }, std::chrono::seconds(5)));
    const auto stoppedAt = Clock::now();
    playback->stop();
    EXPECT_FALSE(playback->isPlaying());
    player_.waitUntilIdle();
    EXPECT_LT(Clock::now() - stoppedAt, std::chrono::seconds(2));
    EXPECT_EQ(finished.load(), 0);

    // The next recording plays after it.
    writeTone(folder_ / "short.wav", 0.2);
    auto next = player_.play(folder_ / "short.wav", [&] { ++finished; });
    ASSERT_TRUE(waitUntil([&] { return finished.load() == 1; }, std::chrono::seconds(10)));
    // Dropping a playback stops it too.
    auto dropped = player_.play(folder_ / "long.wav", [&] { ++finished; });
    dropped.reset();
    player_.waitUntilIdle();
    EXPECT_EQ(finished.load(), 1);
}

TEST_F(PulseAudioFilePlayerTest, TwoPlayersPlayTogetherFromAPlaceInTheRecording) {
    TALVORA_REQUIRE_SOUND_SERVER();
    // A meeting's two tracks: each has its own player so that both sound at once.
    writeTone(folder_ / "mic.wav", 30.0);
    writeTone(folder_ / "system.wav", 30.0);
    PulseAudioFilePlayer second{"com.talvora.tests"};
    std::atomic<int> finished{0};
    auto mic = player_.play(folder_ / "mic.wav", 29.5, [&] { ++finished; });
    auto system = second.play(folder_ / "system.wav", 29.5, [&] { ++finished; });
    ASSERT_NE(mic, nullptr);
    ASSERT_NE(system, nullptr);
    EXPECT_GE(mic->currentTime(), 29.5);
    EXPECT_GE(system->currentTime(), 29.5);
    // Half a second of sound each, at the same time: both finish long before one would after the other.
    ASSERT_TRUE(waitUntil([&] { return finished.load() == 2; }, std::chrono::seconds(10)));
    EXPECT_NEAR(mic->currentTime(), 30.0, 1e-9);
    EXPECT_NEAR(system->currentTime(), 30.0, 1e-9);

    // Past the end there is nothing left to play: it finishes at once at the end.
    auto beyond = player_.play(folder_ / "mic.wav", 99, [&] { ++finished; });
    ASSERT_NE(beyond, nullptr);
    ASSERT_TRUE(waitUntil([&] { return finished.load() == 3; }, std::chrono::seconds(10)));
    EXPECT_NEAR(beyond->currentTime(), 30.0, 1e-9);
    second.waitUntilIdle();
}

} // namespace
} // namespace talvora
