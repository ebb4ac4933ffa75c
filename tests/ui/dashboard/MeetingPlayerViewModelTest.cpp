#include "ui/dashboard/MeetingPlayerViewModel.h"

#include "Meetings/MeetingAudioController.h"
#include "Transcription/WavFileWriter.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/fake/FakeAudioFilePlayer.h"
#include "support/TestSupport.h"

#include <QVariant>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvora {
namespace {

using meetingWaveformLayout::Bar;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;

TEST(MeetingWaveformLayoutTest, BarsSpreadOverTheWidthCentredWithTheirMinimumSizes) {
    // Four bars in 100 x 44: a step of 25, bars 15.5 wide (0.62 of the step), 4.75 in from their slot.
    const auto bars = meetingWaveformLayout::bars({0.0f, 0.5f, 1.0f, 0.06f}, 0.5, 100, 44);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_THAT(bars, Each(Field(&Bar::width, 15.5)));
    EXPECT_DOUBLE_EQ(bars[0].x, 4.75);
    EXPECT_DOUBLE_EQ(bars[3].x, 79.75);
    // Heights are the sample of the height less 4, at least 2, centred on the middle.
    EXPECT_DOUBLE_EQ(bars[0].height, 2);
    EXPECT_DOUBLE_EQ(bars[1].height, 20);
    EXPECT_DOUBLE_EQ(bars[1].y, 12);
    EXPECT_DOUBLE_EQ(bars[2].height, 40);
    EXPECT_DOUBLE_EQ(bars[2].y, 2);
    EXPECT_NEAR(bars[3].height, 2.4, 1e-6);
    // The playhead at 50: bars whose left edge it has reached are played.
    EXPECT_THAT(bars, ElementsAre(Field(&Bar::played, true), Field(&Bar::played, true),
                                  Field(&Bar::played, false), Field(&Bar::played, false)));
}

TEST(MeetingWaveformLayoutTest, EdgeCasesOfTheBars) {
    // Without a waveform: 120 flat placeholder bars.
    auto bars = meetingWaveformLayout::bars({}, 0, 240, 40);
    ASSERT_EQ(bars.size(), 120u);
    EXPECT_NEAR(bars[0].height, 0.12 * 36, 1e-6);
    EXPECT_THAT(bars, Each(Field(&Bar::played, false)));
    // Many bars in a narrow box keep a width of 1.4.
    bars = meetingWaveformLayout::bars(std::vector<float>(221, 0.5f), 1, 100, 40);
    EXPECT_THAT(bars, Each(Field(&Bar::width, 1.4)));
    EXPECT_THAT(bars, Each(Field(&Bar::played, true))) << "the playhead at the end has passed every bar";
    // Nothing to draw in an empty box; a progress that is not a number draws nothing as played.
    EXPECT_TRUE(meetingWaveformLayout::bars({0.5f}, 0.5, 0, 40).empty());
    EXPECT_TRUE(meetingWaveformLayout::bars({0.5f}, 0.5, 100, 0).empty());
    EXPECT_THAT(meetingWaveformLayout::bars({0.5f, 0.5f}, std::nan(""), 100, 40),
                Each(Field(&Bar::played, false)));
}

TEST(MeetingWaveformLayoutTest, PointerPositionsGiveFractionsWithinTheLength) {
    struct Case {
        double x;
        double width;
        std::optional<double> fraction;
    };
    const Case cases[] = {
        {25, 100, 0.25},        {0, 100, 0.0},
        {100, 100, 1.0},        {-30, 100, 0.0}, // dragged off the left
        {180, 100, 1.0},        {50, 0, std::nullopt},
        {50, -1, std::nullopt}, {std::nan(""), 100, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(meetingWaveformLayout::seekFraction(c.x, c.width), c.fraction) << c.x << " in " << c.width;
    }
}

class MeetingPlayerViewModelTest : public ::testing::Test {
protected:
    std::filesystem::path track(const std::string& name, size_t frames, FakeAudioFilePlayer& player,
                                double playable) {
        const auto path = root.path() / name;
        auto writer = WavFileWriter::create(path, 16000, 1);
        EXPECT_TRUE(writer);
        std::vector<std::int16_t> samples(frames, 0);
        for (size_t i = 0; i < frames; i += 7) samples[i] = static_cast<std::int16_t>(i % 3000);
        EXPECT_TRUE((*writer)->write(samples));
        EXPECT_TRUE((*writer)->finish());
        player.durations[path] = playable;
        return path;
    }
    void loadBoth() {
        controller.load(track("mic.wav", 44100, micPlayer, 60), track("system.wav", 22050, systemPlayer, 60),
                        61);
        background.drain();
        main.runPending();
    }
    void playFor(double seconds) {
        for (auto* player : {&micPlayer, &systemPlayer}) {
            for (auto& p : player->playbacks) {
                if (p->playing)
                    p->currentTime = std::min(p->currentTime + seconds, player->durations[p->file]);
            }
        }
        main.advance(seconds);
    }
    int changes() const { return changed; }

    testing::TempDir root;
    ManualScheduler main;
    SerialQueue background{"meeting-player-test"};
    FakeAudioFilePlayer micPlayer;
    FakeAudioFilePlayer systemPlayer;
    MeetingAudioController controller{main, background, micPlayer, systemPlayer};
    MeetingPlayerViewModel player{controller};
    int changed = 0;
    int samplesChanged = 0;
    QMetaObject::Connection c1 =
        QObject::connect(&player, &MeetingPlayerViewModel::changed, [this] { ++changed; });
    QMetaObject::Connection c2 =
        QObject::connect(&player, &MeetingPlayerViewModel::samplesChanged, [this] { ++samplesChanged; });
};

TEST_F(MeetingPlayerViewModelTest, StatusLineWhileLoadingAndWhenThereIsNoAudio) {
    EXPECT_TRUE(player.loading());
    EXPECT_FALSE(player.hasAudio());
    EXPECT_EQ(player.statusSymbol(), "waveform");
    EXPECT_EQ(player.statusText(), QString::fromUtf8("Loading audio\u2026"));

    controller.load(root.path() / "mic.wav", root.path() / "system.wav", 95);
    EXPECT_GT(changes(), 0);
    EXPECT_FALSE(player.loading());
    EXPECT_FALSE(player.property("enabled").toBool());
    EXPECT_EQ(player.statusSymbol(), "speaker.slash");
    EXPECT_EQ(player.statusText().toStdString(), MeetingAudioController::kFilesMissing);
    // The button and the waveform do nothing without audio.
    player.togglePlay();
    player.seekAt(50, 100);
    main.advance(1);
    EXPECT_FALSE(player.playing());
    EXPECT_TRUE(micPlayer.playbacks.empty());
    EXPECT_EQ(player.timeText(), "0:00 / 1:35") << "the recorded length stands in";
}

TEST_F(MeetingPlayerViewModelTest, PlayPauseTimeLabelAndWaveform) {
    loadBoth();
    EXPECT_TRUE(player.hasAudio());
    EXPECT_EQ(samplesChanged, 1);
    EXPECT_EQ(player.samples().size(), 221)
        << "the waveform of the longer file: 44,100 frames in runs of 200";
    EXPECT_EQ(player.bars(440, 40).size(), 221 * 5);
    EXPECT_EQ(player.timeText(), "0:00 / 1:00");
    EXPECT_EQ(player.playSymbol(), "play.fill");
    EXPECT_EQ(player.playTooltip(), "Play");

    player.togglePlay();
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(player.playSymbol(), "pause.fill");
    EXPECT_EQ(player.playTooltip(), "Pause");
    main.advance(MeetingAudioController::kStartDelay);
    playFor(12.34);
    player.togglePlay();
    EXPECT_FALSE(player.playing());
    EXPECT_TRUE(player.timeText().startsWith("0:12 / ")) << player.timeText().toStdString();
    EXPECT_NEAR(player.progress(), 12.34 / 60, 0.001);
    EXPECT_EQ(samplesChanged, 1) << "the waveform is not sent again with every tick";
}

TEST_F(MeetingPlayerViewModelTest, AClickOnTheWaveformSeeksBothTracks) {
    loadBoth();
    player.seekAt(100, 400);
    EXPECT_EQ(controller.state().currentTime, 15);
    EXPECT_EQ(player.timeText(), "0:15 / 1:00");
    // Dragged beyond the right edge: the end, not further.
    player.seekAt(900, 400);
    EXPECT_EQ(controller.state().currentTime, 60);
    EXPECT_FALSE(player.playing()) << "seeking does not start playback";
    // Playing: both tracks start again at the new place together.
    player.togglePlay();
    main.advance(MeetingAudioController::kStartDelay);
    player.seekAt(200, 400);
    main.advance(MeetingAudioController::kStartDelay);
    ASSERT_TRUE(micPlayer.last() && systemPlayer.last());
    EXPECT_EQ(micPlayer.last()->from, 30);
    EXPECT_EQ(systemPlayer.last()->from, 30);
    EXPECT_TRUE(micPlayer.last()->playing && systemPlayer.last()->playing);
}

TEST_F(MeetingPlayerViewModelTest, TheViewModelLetsGoOfTheControllerWhenDestroyed) {
    { MeetingPlayerViewModel second(controller); }
    // A change after the view model is gone reaches nobody (and does not crash).
    controller.load(std::nullopt, std::nullopt, 10);
    EXPECT_FALSE(controller.state().hasAudio);
}

} // namespace
} // namespace talvora
