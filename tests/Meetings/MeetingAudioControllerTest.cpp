#include "Meetings/MeetingAudioController.h"
#include "Transcription/WavFileWriter.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/fake/FakeAudioFilePlayer.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace talvora {
namespace {

using ::testing::Each;
using ::testing::FloatEq;
using ::testing::IsEmpty;
using State = FakeAudioFilePlayer::State;

class MeetingAudioControllerTest : public ::testing::Test {
protected:
    // A small WAV file (its length decides which track gives the waveform); the fake player is told the
    // playback length separately.
    std::filesystem::path track(const std::string& name, size_t frames, std::int16_t level,
                                FakeAudioFilePlayer& player, std::optional<double> playable) {
        const auto path = root.path() / name;
        auto writer = WavFileWriter::create(path, 16000, 1);
        EXPECT_TRUE(writer);
        EXPECT_TRUE((*writer)->write(std::vector<std::int16_t>(frames, level)));
        EXPECT_TRUE((*writer)->finish());
        if (playable) player.durations[path] = *playable;
        return path;
    }

    // Loads the standard meeting: a 60 s microphone track and a 50 s system track.
    void loadBoth() {
        mic = track("mic.wav", 2000, 100, micPlayer, 60.0);
        system = track("system.wav", 1000, 20000, systemPlayer, 50.0);
        controller.load(mic, system, 61);
        finishLoading();
    }
    void finishLoading() {
        background.drain();
        main.runPending();
    }
    // Both tracks' current playbacks.
    std::shared_ptr<State> micNow() const { return micPlayer.last(); }
    std::shared_ptr<State> systemNow() const { return systemPlayer.last(); }
    // Sound plays on for `seconds`: every running playback moves on, and the controller's timer runs.
    void playFor(double seconds) {
        for (auto* player : {&micPlayer, &systemPlayer}) {
            for (auto& p : player->playbacks) {
                if (p->playing) p->currentTime = std::min(p->currentTime + seconds, player->durations[p->file]);
            }
        }
        main.advance(seconds);
    }
    const MeetingAudioController::State& state() const { return controller.state(); }

    testing::TempDir root;
    ManualScheduler main;
    SerialQueue background{"meeting-audio-test"};
    FakeAudioFilePlayer micPlayer;
    FakeAudioFilePlayer systemPlayer;
    MeetingAudioController controller{main, background, micPlayer, systemPlayer};
    std::filesystem::path mic;
    std::filesystem::path system;
};

TEST_F(MeetingAudioControllerTest, WithoutFilesItSaysSoAtOnceAndIgnoresTheControls) {
    EXPECT_TRUE(state().isLoading);
    controller.load(root.path() / "mic.wav", std::nullopt, 42);
    background.drain();
    EXPECT_EQ(main.pendingCount(), 0u) << "nothing to read";
    EXPECT_FALSE(state().isLoading);
    EXPECT_FALSE(state().hasAudio);
    EXPECT_EQ(state().duration, 42);
    EXPECT_EQ(state().unavailableReason, MeetingAudioController::kFilesMissing);
    controller.play();
    controller.seek(0.5);
    main.advance(1);
    EXPECT_FALSE(state().isPlaying);
    EXPECT_EQ(state().currentTime, 0);
    EXPECT_THAT(micPlayer.playbacks, IsEmpty());
}

TEST_F(MeetingAudioControllerTest, TheLongerTrackSetsTheLengthAndTheWaveformComesFromTheLongerFile) {
    // The system file is longer on disk (and loud); the microphone plays longer.
    mic = track("mic.wav", 1000, 0, micPlayer, 60.0);
    system = track("system.wav", 3000, 20000, systemPlayer, 50.0);
    controller.load(mic, system, 61);
    background.drain();
    EXPECT_TRUE(state().isLoading) << "the result is applied on the main thread";
    main.runPending();
    EXPECT_FALSE(state().isLoading);
    EXPECT_TRUE(state().hasAudio);
    EXPECT_EQ(state().duration, 60);
    EXPECT_EQ(state().unavailableReason, std::nullopt);
    ASSERT_EQ(state().samples.size(), 3000u / 13 + 1);
    EXPECT_THAT(state().samples, Each(FloatEq(0.98f)));
}

TEST_F(MeetingAudioControllerTest, OnATieTheMicrophoneGivesTheWaveform) {
    mic = track("mic.wav", 1000, 0, micPlayer, 60.0);
    system = track("system.wav", 1000, 20000, systemPlayer, 60.0);
    controller.load(mic, system, 61);
    finishLoading();
    EXPECT_THAT(state().samples, Each(FloatEq(0.06f)));
}

TEST_F(MeetingAudioControllerTest, TracksThatCannotBePlayedAreLeftOut) {
    // An imported meeting plays its one track alone.
    system = track("system.wav", 1000, 100, systemPlayer, 30.0);
    mic = track("mic.wav", 1000, 100, micPlayer, std::nullopt);
    controller.load(mic, system, 61);
    finishLoading();
    EXPECT_TRUE(state().hasAudio);
    EXPECT_EQ(state().duration, 30);
    controller.play();
    main.advance(0.05);
    EXPECT_THAT(micPlayer.playbacks, IsEmpty());
    ASSERT_TRUE(systemNow());
    EXPECT_TRUE(systemNow()->playing);

    // No track at all can be played.
    systemPlayer.durations.clear();
    controller.load(mic, system, 61);
    finishLoading();
    EXPECT_FALSE(state().hasAudio);
    EXPECT_EQ(state().duration, 61);
    EXPECT_EQ(state().unavailableReason, MeetingAudioController::kUndecodable);
}

TEST_F(MeetingAudioControllerTest, BothTracksStartTogetherPauseAndResumeFromTheSamePlace) {
    loadBoth();
    controller.play();
    EXPECT_TRUE(state().isPlaying);
    EXPECT_THAT(micPlayer.playbacks, IsEmpty()) << "the start waits for the common start time";
    main.advance(0.05);
    ASSERT_TRUE(micNow() && systemNow());
    EXPECT_EQ(micNow()->from, 0);
    EXPECT_EQ(systemNow()->from, 0);

    playFor(12.34);
    EXPECT_NEAR(state().currentTime, 12.34, 0.031) << "the timer follows the longer track";
    // The system track drifted a little; pausing puts both at the microphone's place.
    systemNow()->currentTime = 12.20;
    micNow()->currentTime = 12.34;
    controller.pause();
    EXPECT_FALSE(state().isPlaying);
    EXPECT_EQ(state().currentTime, 12.34);
    EXPECT_EQ(micPlayer.playingCount() + systemPlayer.playingCount(), 0);
    main.advance(1);
    EXPECT_EQ(state().currentTime, 12.34) << "no timer while paused";

    controller.play();
    main.advance(0.05);
    EXPECT_EQ(micNow()->from, 12.34);
    EXPECT_EQ(systemNow()->from, 12.34);
    EXPECT_EQ(micPlayer.playingCount() + systemPlayer.playingCount(), 2);
}

TEST_F(MeetingAudioControllerTest, SeekArithmetic) {
    loadBoth();
    struct Case {
        double fraction;
        double time;   // shown and where the microphone track goes
        double system; // the 50 s track waits just before its end past it
    };
    for (const auto& c : {Case{0.5, 30, 30}, Case{1.0, 60, 49.99}, Case{2.0, 60, 49.99}, Case{-0.5, 0, 0},
                          Case{std::nan(""), 0, 0}, Case{0.9, 54, 49.99}}) {
        SCOPED_TRACE(c.fraction);
        controller.seek(c.fraction);
        EXPECT_DOUBLE_EQ(state().currentTime, c.time);
        EXPECT_FALSE(state().isPlaying) << "seeking does not start playback";
        controller.play();
        main.advance(0.05);
        if (c.time < 60 - MeetingAudioController::kEndTolerance) {
            EXPECT_DOUBLE_EQ(micNow()->from, c.time);
            EXPECT_DOUBLE_EQ(systemNow()->from, c.system);
        } else {
            EXPECT_EQ(micNow()->from, 0) << "play at the end starts over";
        }
        controller.pause();
    }
    EXPECT_DOUBLE_EQ(controller.progress(), state().currentTime / 60);
}

TEST_F(MeetingAudioControllerTest, SeekingWhilePlayingRestartsBothTracksAtTheNewPlaceALittleLater) {
    loadBoth();
    controller.play();
    main.advance(0.05);
    playFor(3);
    const auto before = micPlayer.playbacks.size();
    controller.seek(0.25);
    EXPECT_TRUE(state().isPlaying);
    EXPECT_EQ(state().currentTime, 15);
    EXPECT_EQ(micPlayer.playingCount() + systemPlayer.playingCount(), 0);
    main.advance(0.04);
    EXPECT_EQ(micPlayer.playbacks.size(), before);
    main.advance(0.01);
    ASSERT_EQ(micPlayer.playbacks.size(), before + 1);
    EXPECT_EQ(micNow()->from, 15);
    EXPECT_EQ(systemNow()->from, 15);
    // A drag seeks many times in a row: only the last place plays.
    controller.seek(0.1);
    controller.seek(0.2);
    main.advance(0.05);
    EXPECT_EQ(micPlayer.playbacks.size(), before + 2);
    EXPECT_EQ(micNow()->from, 12);
}

TEST_F(MeetingAudioControllerTest, TheEndOfTheLongerTrackStopsAndRewinds) {
    loadBoth();
    controller.play();
    main.advance(0.05);
    // The shorter track ending changes nothing.
    playFor(50);
    FakeAudioFilePlayer::finish(systemNow());
    main.runPending();
    EXPECT_TRUE(state().isPlaying);
    EXPECT_TRUE(micNow()->playing);

    playFor(10);
    FakeAudioFilePlayer::finish(micNow());
    main.runPending();
    EXPECT_FALSE(state().isPlaying);
    EXPECT_EQ(state().currentTime, 0);
    EXPECT_EQ(micPlayer.playingCount() + systemPlayer.playingCount(), 0);
    main.advance(1);
    EXPECT_EQ(state().currentTime, 0);
    controller.play();
    main.advance(0.05);
    EXPECT_EQ(micNow()->from, 0);
    EXPECT_EQ(systemNow()->from, 0);
}

TEST_F(MeetingAudioControllerTest, ATrackStoppedAtItsEndIsNoticedByTheTimer) {
    loadBoth();
    controller.play();
    main.advance(0.05);
    playFor(59.95);
    micNow()->playing = false; // ended without its callback
    main.advance(0.03);
    EXPECT_FALSE(state().isPlaying);
    EXPECT_EQ(state().currentTime, 0);

    // A track that stops early (a device problem) does not end playback.
    controller.play();
    main.advance(0.05);
    playFor(10);
    micNow()->playing = false;
    main.advance(0.3);
    EXPECT_TRUE(state().isPlaying);
}

TEST_F(MeetingAudioControllerTest, AFinishFromAnEarlierPlaybackIsIgnored) {
    loadBoth();
    controller.play();
    main.advance(0.05);
    const auto first = micNow();
    controller.seek(0.5);
    main.advance(0.05);
    FakeAudioFilePlayer::finish(first);
    first->playing = true; // let finish() call back although the playback was stopped
    FakeAudioFilePlayer::finish(first);
    main.runPending();
    EXPECT_TRUE(state().isPlaying);
}

TEST_F(MeetingAudioControllerTest, OnlyTheNewestLoadIsApplied) {
    mic = track("mic.wav", 1000, 100, micPlayer, 60.0);
    system = track("system.wav", 1000, 100, systemPlayer, 30.0);
    controller.load(mic, std::nullopt, 1);
    controller.load(std::nullopt, system, 2);
    finishLoading();
    EXPECT_EQ(state().duration, 30);

    controller.load(mic, std::nullopt, 1);
    controller.teardown();
    finishLoading();
    EXPECT_EQ(state().duration, 30) << "a load finished after teardown is dropped";
    EXPECT_FALSE(state().isPlaying);
}

TEST_F(MeetingAudioControllerTest, ALoadFinishingAfterTheControllerIsGoneIsDropped) {
    mic = track("mic.wav", 1000, 100, micPlayer, 60.0);
    auto owned = std::make_unique<MeetingAudioController>(main, background, micPlayer, systemPlayer);
    owned->load(mic, std::nullopt, 1);
    owned.reset();
    finishLoading();
    EXPECT_THAT(micPlayer.playbacks, IsEmpty());
}

TEST_F(MeetingAudioControllerTest, TeardownStopsEverything) {
    loadBoth();
    controller.play();
    main.advance(0.05);
    playFor(1);
    controller.teardown();
    EXPECT_FALSE(state().isPlaying);
    EXPECT_EQ(micPlayer.playingCount() + systemPlayer.playingCount(), 0);
    EXPECT_EQ(main.pendingCount(), 0u) << "no timer left";
}

} // namespace
} // namespace talvora
