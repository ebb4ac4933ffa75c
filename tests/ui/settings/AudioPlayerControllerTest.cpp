#include "ui/settings/AudioPlayerController.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeAudioFilePlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvora {
namespace {

TEST(AudioPlayerFormattingTest, DurationTextAndProgress) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "0:00"},  {7.9, "0:07"},          {59.99, "0:59"},
        {60, "1:00"}, {75, "1:15"},           {3600, "60:00"},
        {-1, "0:00"}, {std::nan(""), "0:00"}, {std::numeric_limits<double>::infinity(), "0:00"}};
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;

    EXPECT_DOUBLE_EQ(playbackProgress(5, 10), 0.5);
    EXPECT_DOUBLE_EQ(playbackProgress(12, 10), 1.0);
    EXPECT_DOUBLE_EQ(playbackProgress(3, 0), 0.0);
}

class AudioPlayerControllerTest : public ::testing::Test {
protected:
    AudioPlayerControllerTest() { player_.durations[kFile] = 75; }

    std::unique_ptr<AudioPlayerController> make(std::optional<std::filesystem::path> file = kFile) {
        auto controller = std::make_unique<AudioPlayerController>(player_, main_, slot_, std::move(file));
        connections_.push_back(controller->changed.connect([this] { ++changes_; }));
        return controller;
    }

    inline static const std::filesystem::path kFile = "/audio/A.wav";
    ManualScheduler main_;
    FakeAudioFilePlayer player_;
    AudioPlayerSlot slot_;
    std::vector<Connection> connections_;
    int changes_ = 0;
};

TEST_F(AudioPlayerControllerTest, PlaysFromTheStartFollowsThePositionAndStopsAtTheEnd) {
    auto controller = make();
    EXPECT_EQ(controller->timeText(), "0:00 / 0:00");
    controller->loadDuration();
    EXPECT_EQ(controller->timeText(), "0:00 / 1:15");

    controller->togglePlayback();
    ASSERT_TRUE(controller->isPlaying());
    auto playback = player_.last();
    playback->currentTime = 7.2;
    main_.advance(0.05);
    EXPECT_EQ(controller->timeText(), "0:07 / 1:15");
    EXPECT_NEAR(controller->progress(), 7.2 / 75, 1e-9);

    // The end is reported from the player's thread and handled on the main thread.
    FakeAudioFilePlayer::finish(playback);
    EXPECT_TRUE(controller->isPlaying());
    main_.runPending();
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(controller->timeText(), "0:00 / 1:15");
    EXPECT_EQ(controller->progress(), 0);
    EXPECT_EQ(slot_.playing, nullptr);

    // No pause: the next press plays from the beginning again.
    controller->togglePlayback();
    EXPECT_EQ(player_.playbacks.size(), 2u);
    EXPECT_EQ(controller->elapsed(), 0);
}

TEST_F(AudioPlayerControllerTest, PressingDuringPlaybackStopsAndResets) {
    auto controller = make();
    controller->loadDuration();
    controller->togglePlayback();
    player_.last()->currentTime = 30;
    main_.advance(0.1);
    EXPECT_EQ(controller->elapsed(), 30);
    controller->togglePlayback();
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(player_.last()->playing);
    EXPECT_EQ(controller->elapsed(), 0);
    // The timer is gone: a later tick changes nothing.
    const int before = changes_;
    main_.advance(1);
    EXPECT_EQ(changes_, before);
}

TEST_F(AudioPlayerControllerTest, AnEarlierPlaybacksEndDoesNotStopTheCurrentOne) {
    auto controller = make();
    controller->togglePlayback();
    auto first = player_.last();
    controller->togglePlayback(); // stop
    controller->togglePlayback(); // play again
    // The first playback's end arrives late.
    first->playing = true;
    FakeAudioFilePlayer::finish(first);
    main_.runPending();
    EXPECT_TRUE(controller->isPlaying());
}

TEST_F(AudioPlayerControllerTest, MissingOrUnreadableFileNeverPlays) {
    for (auto file : {std::optional<std::filesystem::path>("/audio/missing.wav"),
                      std::optional<std::filesystem::path>()}) {
        auto controller = make(file);
        controller->loadDuration();
        controller->togglePlayback();
        EXPECT_FALSE(controller->isPlaying());
        EXPECT_EQ(controller->timeText(), "0:00 / 0:00");
    }
    EXPECT_TRUE(player_.playbacks.empty());
}

TEST_F(AudioPlayerControllerTest, PlaysWithoutAKnownDurationWhenTheFileAppearsLater) {
    player_.durations.erase(kFile);
    auto controller = make();
    controller->loadDuration();
    player_.durations[kFile] = 10;
    controller->togglePlayback();
    ASSERT_TRUE(controller->isPlaying());
    player_.last()->currentTime = 3;
    main_.advance(0.05);
    EXPECT_EQ(controller->timeText(), "0:03 / 0:00");
    EXPECT_EQ(controller->progress(), 0);
}

TEST_F(AudioPlayerControllerTest, OneSoundAtATime) {
    player_.durations["/audio/B.wav"] = 5;
    auto a = make();
    auto b = make("/audio/B.wav");
    a->togglePlayback();
    b->togglePlayback();
    EXPECT_FALSE(a->isPlaying());
    EXPECT_TRUE(b->isPlaying());
    EXPECT_EQ(player_.playingCount(), 1);
    // The page goes away: whatever plays stops.
    slot_.stopAll();
    EXPECT_FALSE(b->isPlaying());
    EXPECT_EQ(player_.playingCount(), 0);
}

TEST_F(AudioPlayerControllerTest, DestroyingThePlayerStopsTheSound) {
    auto controller = make();
    controller->togglePlayback();
    auto playback = player_.last();
    controller.reset();
    EXPECT_FALSE(playback->playing);
    EXPECT_EQ(slot_.playing, nullptr);
    // A late end report finds nothing to touch.
    playback->playing = true;
    FakeAudioFilePlayer::finish(playback);
    main_.runPending();
}

} // namespace
} // namespace talvora
