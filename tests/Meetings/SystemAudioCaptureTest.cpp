#include "Meetings/SystemAudioCapture.h"

#include "Transcription/WavFileReader.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeAudioCapture.h"
#include "platform/fake/FakeSystemAudioTap.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

constexpr double kStep = 0.02; // one buffer of 20 ms

AudioSampleBuffer constantBuffer(float value, std::size_t frames = 320) {
    AudioSampleBuffer buffer;
    buffer.format = AudioStreamFormat{AudioSampleType::Float32, 16000, 1, true, {}};
    buffer.frameCount = static_cast<std::uint32_t>(frames);
    const std::vector<float> samples(frames, value);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    buffer.data.assign(bytes, bytes + frames * sizeof(float));
    return buffer;
}

PlaybackStreamInfo stream(std::uint32_t id, const char* binary, bool own = false) {
    PlaybackStreamInfo info;
    info.id = id;
    info.processId = 1000 + id;
    info.processBinary = binary;
    info.applicationName = binary;
    info.fromThisProcess = own;
    return info;
}

// Ids of the streams the tests play.
constexpr std::uint32_t kCall = 1, kMusic = 2, kOwn = 3, kBrowser = 4;

class SystemAudioCaptureTest : public ::testing::Test {
protected:
    SystemAudioCaptureTest() {
        tap.streams = {stream(kCall, "zoom"), stream(kMusic, "rhythmbox"), stream(kOwn, "talvora", true)};
        capture.onLevel = [this](float level) {
            EXPECT_TRUE(main.isSchedulerThread());
            levels.push_back(level);
        };
    }

    // Plays one 20 ms buffer of each value on its stream, then lets 20 ms pass; for `seconds`.
    void play(const std::map<std::uint32_t, float>& values, double seconds) {
        const int steps = static_cast<int>(std::lround(seconds / kStep));
        for (int i = 0; i < steps; ++i) {
            for (const auto& [id, value] : values) tap.play(id, constantBuffer(value));
            main.advance(kStep);
        }
        capture.waitForPendingWork();
    }
    void wait(double seconds) { play({}, seconds); }

    fs::path output() const { return dir / "system.wav"; }

    // The file's samples.
    std::vector<float> samples(const fs::path& file) {
        auto audio = WavFileReader::read(file);
        EXPECT_TRUE(audio.ok()) << (audio.ok() ? "" : audio.error().message);
        if (!audio.ok()) return {};
        EXPECT_EQ(audio->format.sampleRate, 16000);
        EXPECT_EQ(audio->format.channelCount, 1u);
        EXPECT_EQ(audio->format.sampleType, AudioSampleType::Int16);
        return audio->monoFloatSamples();
    }
    // The mean over [from, to) seconds.
    static double mean(const std::vector<float>& samples, double from, double to) {
        const auto a = static_cast<std::size_t>(from * 16000), b = static_cast<std::size_t>(to * 16000);
        double sum = 0;
        for (std::size_t i = a; i < b; ++i) sum += samples.at(i);
        return sum / static_cast<double>(b - a);
    }

    testing::TempDir dir;
    ManualScheduler main;
    FakeSystemAudioTap tap;
    SystemAudioCapture capture{SystemAudioCapture::Environment{
        main, tap, "com.talvora.Talvora.test", [](const PlaybackStreamInfo& s) {
            return s.processBinary == "zoom" || s.processBinary == "firefox";
        }}};
    std::vector<float> levels;
};

TEST_F(SystemAudioCaptureTest, TheScopeDecidesWhoseAudioIsRecordedAndOurOwnSoundsNeverAre) {
    struct Case {
        SystemAudioScope scope;
        std::set<std::uint32_t> recorded;
        float mix; // of call 0.1, music 0.2, our own 0.4
    };
    for (const Case& c : {Case{SystemAudioScope::meetingAppsOnly, {kCall}, 0.1f},
                          Case{SystemAudioScope::allSystemAudio, {kCall, kMusic}, 0.3f}}) {
        SCOPED_TRACE(storedString(c.scope));
        fs::remove(output());
        ASSERT_TRUE(capture.start(c.scope, output()).ok());
        EXPECT_EQ(tap.lastPreferred.sampleRate, 16000);
        std::set<std::uint32_t> wanted;
        for (std::uint32_t id : {kCall, kMusic, kOwn})
            if (tap.isWanted(id)) wanted.insert(id);
        EXPECT_EQ(wanted, c.recorded);

        play({{kCall, 0.1f}, {kMusic, 0.2f}, {kOwn, 0.4f}}, 2.0);
        ASSERT_EQ(capture.stop(), output());
        const auto track = samples(output());
        ASSERT_EQ(track.size(), 32000u);
        EXPECT_NEAR(mean(track, 0.1, 1.9), c.mix, 1e-3);
        ASSERT_TRUE(capture.lastRunSummary());
        EXPECT_EQ(capture.lastRunSummary()->streamsHeard, static_cast<int>(c.recorded.size()));
        EXPECT_FALSE(capture.lastRunSummary()->noMeetingAudio);
    }
}

TEST_F(SystemAudioCaptureTest, WithNoMeetingApplicationPlayingItRecordsSilenceAsLongAsTheMeetingAndSaysSo) {
    tap.streams = {stream(kMusic, "rhythmbox"), stream(kOwn, "talvora", true)};
    testing::LogCapture logs;
    ASSERT_TRUE(capture.start(SystemAudioScope::meetingAppsOnly, output()).ok());
    play({{kMusic, 0.5f}, {kOwn, 0.5f}}, 3.0);
    ASSERT_EQ(capture.stop(), output());

    // Nothing wider than the meeting applications: the music is not taken instead.
    const auto track = samples(output());
    ASSERT_EQ(track.size(), 48000u);
    EXPECT_TRUE(std::all_of(track.begin(), track.end(), [](float v) { return v == 0; }));
    const auto& summary = capture.lastRunSummary();
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->noMeetingAudio);
    EXPECT_EQ(summary->streamsHeard, 0);
    EXPECT_EQ(summary->framesWritten, 48000);
    EXPECT_EQ(summary->scope, SystemAudioScope::meetingAppsOnly);
    EXPECT_TRUE(logs.contains("no meeting application is playing"));
    EXPECT_TRUE(logs.contains("no meeting application played during the recording"));
    EXPECT_FALSE(tap.isWanted(kMusic));
}

TEST_F(SystemAudioCaptureTest, AStreamThatStartsMidMeetingIsPickedUpAndOneThatEndsLeavesTheOthers) {
    ASSERT_TRUE(capture.start(SystemAudioScope::meetingAppsOnly, output()).ok());
    play({{kCall, 0.1f}}, 1.0);
    // The browser tab of the meeting starts playing a second in, and goes away a second later.
    tap.addStream(stream(kBrowser, "firefox"));
    EXPECT_TRUE(tap.isWanted(kBrowser));
    play({{kCall, 0.1f}, {kBrowser, 0.2f}}, 1.0);
    tap.removeStream(kBrowser);
    play({{kCall, 0.1f}}, 1.0);
    capture.stop();

    const auto track = samples(output());
    ASSERT_EQ(track.size(), 48000u);
    EXPECT_NEAR(mean(track, 0.05, 0.95), 0.1, 1e-3);
    EXPECT_NEAR(mean(track, 1.05, 1.95), 0.3, 1e-3);
    EXPECT_NEAR(mean(track, 2.05, 2.95), 0.1, 1e-3);
    EXPECT_EQ(capture.lastRunSummary()->streamsHeard, 2);
}

TEST_F(SystemAudioCaptureTest, TheLevelIsTheLoudnessOfTheMixAtMostTenTimesASecond) {
    ASSERT_TRUE(capture.start(SystemAudioScope::allSystemAudio, output()).ok());
    wait(1.0);
    main.runPending();
    // Silence reports 0 (the first report comes once mixed audio is out, then every 0.1 s).
    ASSERT_FALSE(levels.empty());
    EXPECT_TRUE(std::all_of(levels.begin(), levels.end(), [](float v) { return v == 0; }));

    levels.clear();
    play({{kCall, 0.5f}}, 2.0);
    main.runPending();
    EXPECT_GE(levels.size(), 19u);
    EXPECT_LE(levels.size(), 21u);
    EXPECT_NEAR(levels.back(), 0.5, 1e-3);

    // Two loud streams add up past full scale: the level stops at 1.
    levels.clear();
    play({{kCall, 0.8f}, {kMusic, 0.8f}}, 1.0);
    main.runPending();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.back(), 1.0f);

    // Reports still on their way when the capture stops are dropped.
    play({{kCall, 0.5f}}, 0.2);
    levels.clear();
    capture.stop();
    main.advance(1.0);
    EXPECT_TRUE(levels.empty());
}

// The application stops for two seconds while the call plays. The tap times its buffers; what the call
// played meanwhile comes late, all at once, either before or after the clock's first tick after the stall.
// It lands where it was heard, and what follows the stall is on time, not two seconds late.
TEST_F(SystemAudioCaptureTest, AudioHandedOverLateAfterAStallLandsWhereItWasHeard) {
    for (const bool tickFirst : {true, false}) {
        SCOPED_TRACE(tickFirst ? "the clock ticks before the late audio comes"
                               : "the late audio comes first");
        fs::remove(output());
        ASSERT_TRUE(capture.start(SystemAudioScope::meetingAppsOnly, output()).ok());
        const double origin = main.now();
        // 20 ms buffers of `value` heard from `from` to `to` seconds after the start, handed over as each
        // is heard.
        const auto buffers = [&](double from, double to, float value) {
            std::vector<AudioSampleBuffer> heard;
            for (double at = from; at < to - 1e-9; at += kStep)
                heard.push_back(capturedAt(constantBuffer(value), origin + at));
            return heard;
        };
        const auto playLive = [&](double from, double to, float value) {
            for (auto& buffer : buffers(from, to, value)) {
                tap.play(kCall, std::move(buffer));
                main.advance(kStep);
            }
        };
        playLive(0.0, 1.0, 0.1f);
        main.stall(2.0);
        if (tickFirst) main.runPending();
        for (auto& buffer : buffers(1.0, 3.0, 0.3f)) tap.play(kCall, std::move(buffer));
        playLive(3.0, 4.0, 0.5f);
        wait(0.5); // nothing plays
        ASSERT_EQ(capture.stop(), output());

        const auto track = samples(output());
        ASSERT_NEAR(static_cast<double>(track.size()) / 16000.0, 4.5, 0.03);
        EXPECT_NEAR(mean(track, 0.01, 0.99), 0.1, 1e-3);
        EXPECT_NEAR(mean(track, 1.01, 2.99), 0.3, 1e-3);
        EXPECT_NEAR(mean(track, 3.01, 3.99), 0.5, 1e-3);
        EXPECT_EQ(mean(track, 4.01, 4.49), 0.0);
    }
}

TEST_F(SystemAudioCaptureTest, StartWhileCapturingFailsAndTheRunningCaptureGoesOn) {
    ASSERT_TRUE(capture.start(SystemAudioScope::meetingAppsOnly, output()).ok());
    play({{kCall, 0.25f}}, 1.0);
    auto second = capture.start(SystemAudioScope::allSystemAudio, dir / "other.wav");
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(
        second.error().is(SystemAudioCaptureError::kDomain, SystemAudioCaptureError::AlreadyCapturing));
    EXPECT_EQ(second.error().message, "System-audio capture is already running.");
    EXPECT_FALSE(fs::exists(dir / "other.wav"));
    EXPECT_EQ(tap.startCount, 1);
    EXPECT_TRUE(capture.isCapturing());

    play({{kCall, 0.25f}}, 1.0);
    ASSERT_EQ(capture.stop(), output());
    const auto track = samples(output());
    ASSERT_EQ(track.size(), 32000u);
    EXPECT_NEAR(mean(track, 1.1, 1.9), 0.25, 1e-3);
}

TEST_F(SystemAudioCaptureTest, AFailedStartLeavesNoFileAndNothingRunning) {
    struct Case {
        const char* name;
        std::optional<SystemAudioTapError> tapError;
        bool fileExists;
        bool folderMissing;
        int code;
        std::string message;
    };
    const std::vector<Case> cases{
        {"server unreachable", SystemAudioTapError{SystemAudioTapError::Kind::Unavailable, 6, "refused"},
         false, false, SystemAudioCaptureError::TapCreationFailed,
         "Could not start system-audio capture (status 6). Check that the sound server (PulseAudio or "
         "PipeWire) is running."},
        {"streams not listed", SystemAudioTapError{SystemAudioTapError::Kind::ListingFailed, 0, "no answer"},
         false, false, SystemAudioCaptureError::IoProcFailed,
         "Could not start the system-audio streams (status 0)."},
        {"file in the way", std::nullopt, true, false, SystemAudioCaptureError::AudioFileCreationFailed,
         "Could not open the system-audio file for writing: File exists"},
        {"no folder", std::nullopt, false, true, SystemAudioCaptureError::AudioFileCreationFailed,
         "Could not open the system-audio file for writing: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystemAudioTap failing;
        failing.startError = c.tapError;
        SystemAudioCapture failingCapture({main, failing, "com.talvora.Talvora.test", nullptr});
        const fs::path file = c.folderMissing ? dir / "gone" / "system.wav" : dir / "system.wav";
        fs::remove(file);
        if (c.fileExists) testing::writeFile(file, "an earlier recording");

        auto started = failingCapture.start(SystemAudioScope::meetingAppsOnly, file);
        ASSERT_FALSE(started.ok());
        EXPECT_TRUE(started.error().is(SystemAudioCaptureError::kDomain, c.code));
        EXPECT_EQ(started.error().message, c.message);
        EXPECT_FALSE(failingCapture.isCapturing());
        EXPECT_FALSE(failing.running());
        EXPECT_EQ(failing.startCount, c.tapError ? 1 : 0);
        // A file that was there stays as it was; one the start created is gone.
        if (c.fileExists)
            EXPECT_EQ(testing::readFile(file), "an earlier recording");
        else
            EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(failingCapture.stop(), std::nullopt);
    }
}

TEST_F(SystemAudioCaptureTest, StopWhileIdleDoesNothingAndStopRightAfterStartGivesAnEmptyTrack) {
    EXPECT_EQ(capture.stop(), std::nullopt);
    EXPECT_EQ(tap.stopCount, 0);
    EXPECT_FALSE(capture.lastRunSummary());

    ASSERT_TRUE(capture.start(SystemAudioScope::meetingAppsOnly, output()).ok());
    ASSERT_EQ(capture.stop(), output());
    EXPECT_EQ(tap.stopCount, 1);
    EXPECT_FALSE(tap.running());
    EXPECT_TRUE(samples(output()).empty());
    EXPECT_EQ(capture.lastRunSummary()->framesWritten, 0);
    // Audio delivered after the stop goes nowhere.
    EXPECT_FALSE(tap.play(kCall, constantBuffer(0.5f)));
}

TEST_F(SystemAudioCaptureTest, EachRunWritesItsOwnFile) {
    ASSERT_TRUE(capture.start(SystemAudioScope::meetingAppsOnly, dir / "first.wav").ok());
    play({{kCall, 0.5f}}, 1.0);
    capture.stop();
    ASSERT_TRUE(capture.start(SystemAudioScope::allSystemAudio, dir / "second.wav").ok());
    play({{kMusic, 0.25f}}, 2.0);
    capture.stop();
    EXPECT_EQ(tap.startCount, 2);

    const auto first = samples(dir / "first.wav");
    const auto second = samples(dir / "second.wav");
    ASSERT_EQ(first.size(), 16000u);
    ASSERT_EQ(second.size(), 32000u);
    EXPECT_NEAR(mean(first, 0.1, 0.9), 0.5, 1e-3);
    EXPECT_NEAR(mean(second, 0.1, 1.9), 0.25, 1e-3);
    EXPECT_EQ(capture.lastRunSummary()->outputURL, dir / "second.wav");
}

TEST_F(SystemAudioCaptureTest, AStreamInAFormatThatCannotBeReadIsLoggedOnceAndSkipped) {
    testing::LogCapture logs;
    ASSERT_TRUE(capture.start(SystemAudioScope::allSystemAudio, output()).ok());
    AudioSampleBuffer alaw = constantBuffer(0.5f);
    alaw.format->sampleType = AudioSampleType::Other;
    for (int i = 0; i < 20; ++i) {
        tap.play(kMusic, alaw);
        tap.play(kCall, constantBuffer(0.25f));
        main.advance(kStep);
    }
    capture.waitForPendingWork();
    capture.stop();
    EXPECT_THAT(logs.messages("MeetingAudio"),
                ::testing::Contains(HasSubstr("system-audio conversion failed: stream 2")).Times(1));
    EXPECT_EQ(capture.lastRunSummary()->streamsHeard, 1);
}

TEST_F(SystemAudioCaptureTest, DestroyingARunningCaptureFinishesItsFile) {
    {
        FakeSystemAudioTap ownTap;
        ownTap.streams = {stream(kCall, "zoom")};
        SystemAudioCapture scoped({main, ownTap, "com.talvora.Talvora.test", nullptr});
        ASSERT_TRUE(scoped.start(SystemAudioScope::allSystemAudio, output()).ok());
        main.advance(1.0);
    }
    EXPECT_EQ(samples(output()).size(), 16000u);
}

TEST(SystemAudioScopeTest, StoredValuesRoundTripAndNothingElseIsAScope) {
    EXPECT_THAT(kAllSystemAudioScopes,
                ElementsAre(SystemAudioScope::meetingAppsOnly, SystemAudioScope::allSystemAudio));
    EXPECT_STREQ(storedString(SystemAudioScope::meetingAppsOnly), "meetingAppsOnly");
    EXPECT_STREQ(storedString(SystemAudioScope::allSystemAudio), "allSystemAudio");
    for (SystemAudioScope scope : kAllSystemAudioScopes)
        EXPECT_EQ(systemAudioScope(storedString(scope)), scope);
    for (const char* other : {"", "AllSystemAudio", "all", "meetingAppsOnly "})
        EXPECT_EQ(systemAudioScope(other), std::nullopt) << other;
}

TEST(SystemAudioCaptureErrorTest, EachCaseHasItsSentence) {
    const std::vector<std::pair<Error, std::string>> cases{
        {SystemAudioCaptureError::tapCreationFailed(-1),
         "Could not start system-audio capture (status -1). Check that the sound server (PulseAudio or "
         "PipeWire) is running."},
        {SystemAudioCaptureError::tapFormatUnavailable(3),
         "Could not read the system-audio tap format (status 3)."},
        {SystemAudioCaptureError::audioFileCreationFailed("Permission denied"),
         "Could not open the system-audio file for writing: Permission denied"},
        {SystemAudioCaptureError::aggregateCreationFailed(0),
         "Could not create the system-audio aggregate device (status 0)."},
        {SystemAudioCaptureError::ioProcFailed(12), "Could not start the system-audio streams (status 12)."},
        {SystemAudioCaptureError::converterUnavailable(),
         "Could not create the system-audio format converter."},
        {SystemAudioCaptureError::alreadyCapturing(), "System-audio capture is already running."},
        {SystemAudioCaptureError::notCapturing(), "System-audio capture is not running."},
    };
    std::set<int> codes;
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.domain, SystemAudioCaptureError::kDomain);
        EXPECT_EQ(error.message, message);
        codes.insert(error.code);
    }
    EXPECT_EQ(codes.size(), cases.size());
}

} // namespace
} // namespace talvora
