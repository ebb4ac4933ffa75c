#include "platform/linux/PulseAudioSystemAudioTap.h"

#include "Meetings/MeetingRecorder.h"
#include "Meetings/MeetingStore.h"
#include "Meetings/SystemAudioCapture.h"
#include "Transcription/WavFileReader.h"
#include "Transcription/WavFileWriter.h"
#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/PulseAudioFilePlayer.h"
#include "platform/linux/PulseAudioInputDevices.h"
#include "platform/linux/PulseTestSupport.h"
#include "platform/linux/QtScheduler.h"
#include "support/TestSupport.h"
#include "support/qt/QtTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Tones of the three players: the call, another application, and this application's own sound. The
// all-audio scope hears every sink, other tests' sounds included: each test process plays frequencies of
// its own, and its call player has a name of its own.
const double kOffset = 13.0 * (getpid() % 30);
const double kCallTone = 613 + kOffset, kOtherTone = 1187 + kOffset, kOwnTone = 1709 + kOffset;
constexpr float kToneAmplitude = 0.3f;
const std::string kCallBinary = "talvora-test-call-" + std::to_string(getpid());

using testing::processEventsFor;

void writeTone(const fs::path& file, double frequency, double seconds) {
    auto writer = WavFileWriter::create(file, 48000, 1);
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    std::vector<std::int16_t> samples;
    for (int i = 0; i < static_cast<int>(seconds * 48000); ++i)
        samples.push_back(static_cast<std::int16_t>(
            std::lround(kToneAmplitude * 32767 * std::sin(2 * std::numbers::pi * frequency * i / 48000.0))));
    ASSERT_TRUE((*writer)->write(samples).ok());
    ASSERT_TRUE((*writer)->finish().ok());
}

// The amplitude of one frequency in [from, to) seconds of a 16 kHz signal, through a Hann window so that
// tones a few hertz away (other tests' players) do not leak into it.
double toneAmplitude(const std::vector<float>& samples, double frequency, double from, double to) {
    const auto a = static_cast<std::size_t>(from * 16000);
    const auto b = std::min(samples.size(), static_cast<std::size_t>(to * 16000));
    if (b <= a + 1) return 0;
    double re = 0, im = 0, weights = 0;
    const double length = static_cast<double>(b - a - 1);
    for (std::size_t i = a; i < b; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i - a) / length);
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / 16000.0;
        re += w * samples[i] * std::cos(phase);
        im += w * samples[i] * std::sin(phase);
        weights += w;
    }
    return 2 * std::sqrt(re * re + im * im) / weights;
}

// Where a tone sounds in a 16 kHz signal, in 50 ms windows: the seconds it covers, and its first window.
struct ToneSpan {
    double seconds = 0;
    double first = -1;
    std::string windows; // one character per window: '#' the tone, '.' not
    // In one piece: no window without it between the first and the last with it.
    bool unbroken() const {
        const auto a = windows.find('#'), b = windows.rfind('#');
        return a != std::string::npos && windows.find('.', a) > b;
    }
};
ToneSpan toneSpan(const std::vector<float>& samples, double frequency) {
    ToneSpan span;
    for (double t = 0; t + 0.05 <= static_cast<double>(samples.size()) / 16000.0; t += 0.05) {
        const bool sounds = toneAmplitude(samples, frequency, t, t + 0.05) > kToneAmplitude * 0.5;
        span.windows += sounds ? '#' : '.';
        if (!sounds) continue;
        span.seconds += 0.05;
        if (span.first < 0) span.first = t;
    }
    return span;
}

class PulseAudioSystemAudioTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::soundServerAvailable()) return;
        // What the players (and this process) play goes to a sink of the test's own.
        sink = std::make_unique<testing::PrivateSink>("systemtap");
        ASSERT_TRUE(sink->ready());
        // A device that plays in real time, as a sound card does (an idle null sink renders seconds at once).
        clock = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"pacat", "--playback", "--latency-msec=20", "--format=s16le",
                                     "--rate=48000", "--channels=2", "/dev/zero"});
        // Until that stream runs, the device takes a new player's first seconds at once.
        processEventsFor(1.0);
        ownPlayer = std::make_unique<PulseAudioFilePlayer>("com.talvora.Talvora.test");
        writeTone(dir / "call.wav", kCallTone, 3.0);
        writeTone(dir / "other.wav", kOtherTone, 3.0);
        writeTone(dir / "own.wav", kOwnTone, 3.0);
    }

    std::unique_ptr<testing::ChildProcess> playCall(const std::string& file = "call.wav") {
        return std::make_unique<testing::ChildProcess>(std::vector<std::string>{
            "paplay", "--property=application.process.binary=" + kCallBinary, (dir / file).string()});
    }
    std::unique_ptr<testing::ChildProcess> playOther() {
        return std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"paplay", (dir / "other.wav").string()});
    }
    // Played by this process, as its alert sounds and recording player are.
    std::unique_ptr<AudioPlayback> playOwn() {
        return ownPlayer->play(dir / "own.wav", [] {});
    }

    SystemAudioCapture makeCapture() {
        return SystemAudioCapture({main, tap, "com.talvora.Talvora.test", [](const PlaybackStreamInfo& s) {
                                       return s.processBinary == kCallBinary;
                                   }});
    }

    std::vector<float> track(const fs::path& file) {
        auto audio = WavFileReader::read(file);
        EXPECT_TRUE(audio.ok()) << (audio.ok() ? "" : audio.error().message);
        return audio.ok() ? audio->monoFloatSamples() : std::vector<float>{};
    }

    // Starts and stops a capture around `during`, and says how long the track may be: at least from the
    // start's return to the stop's call, at most from the start's call to the stop's return. On a busy
    // machine either call can take a while, and the track covers from the one to the other.
    struct Recording {
        std::vector<float> samples;
        double shortest = 0, longest = 0;
        double seconds() const { return static_cast<double>(samples.size()) / 16000.0; }
    };
    template <typename During>
    Recording record(SystemAudioCapture& capture, SystemAudioScope scope, During&& during) {
        const auto startCalled = Clock::now();
        EXPECT_TRUE(capture.start(scope, dir / "system.wav").ok());
        const auto startReturned = Clock::now();
        during();
        const auto stopCalled = Clock::now();
        EXPECT_EQ(capture.stop(), dir / "system.wav");
        const auto stopReturned = Clock::now();
        return {track(dir / "system.wav"), std::chrono::duration<double>(stopCalled - startReturned).count(),
                std::chrono::duration<double>(stopReturned - startCalled).count()};
    }
    static void expectLengthFits(const Recording& recording) {
        EXPECT_GE(recording.seconds(), recording.shortest - 0.05);
        EXPECT_LE(recording.seconds(), recording.longest + 0.05);
    }

    // Records 2.5 s with all three players playing, in the given scope; they start just before the
    // recording, or just after it.
    enum class Players { playingAlready, startingLater };
    std::vector<float> recordAllThree(SystemAudioScope scope, Players when) {
        auto capture = makeCapture();
        std::unique_ptr<testing::ChildProcess> call, other;
        std::unique_ptr<AudioPlayback> own;
        auto playAll = [&] {
            call = playCall();
            other = playOther();
            own = playOwn();
        };
        if (when == Players::playingAlready) {
            playAll();
            processEventsFor(0.5);
        }
        const Recording recording = record(capture, scope, [&] {
            if (when == Players::startingLater) playAll();
            processEventsFor(2.5);
        });
        expectLengthFits(recording);
        return recording.samples;
    }

    testing::TempDir dir;
    std::unique_ptr<testing::PrivateSink> sink;
    std::unique_ptr<testing::ChildProcess> clock;
    QtScheduler main;
    PulseAudioSystemAudioTap tap{"talvora-test"};
    std::unique_ptr<PulseAudioFilePlayer> ownPlayer;
};

TEST_F(PulseAudioSystemAudioTapTest, MeetingApplicationsOnlyRecordsTheCallAndNothingElse) {
    TALVORA_REQUIRE_SOUND_SERVER();
    const auto samples = recordAllThree(SystemAudioScope::meetingAppsOnly, Players::playingAlready);
    // The call sounds all through, in one piece, from the moment the server attached to it (a fraction of
    // a second); the others not at all.
    const ToneSpan call = toneSpan(samples, kCallTone);
    EXPECT_LE(call.first, 0.5) << call.windows;
    EXPECT_GE(call.seconds, 2.0) << call.windows;
    EXPECT_TRUE(call.unbroken()) << call.windows;
    EXPECT_GT(toneAmplitude(samples, kCallTone, 1.5, 2.3), kToneAmplitude * 0.8);
    EXPECT_LT(toneAmplitude(samples, kOtherTone, 0.2, 2.3), 0.01);
    EXPECT_LT(toneAmplitude(samples, kOwnTone, 0.2, 2.3), 0.01);
}

TEST_F(PulseAudioSystemAudioTapTest, AllSystemAudioRecordsEveryStreamButOurOwn) {
    TALVORA_REQUIRE_SOUND_SERVER();
    const auto samples = recordAllThree(SystemAudioScope::allSystemAudio, Players::startingLater);
    for (double tone : {kCallTone, kOtherTone}) {
        const ToneSpan span = toneSpan(samples, tone);
        EXPECT_GE(span.seconds, 1.5) << tone << " Hz: " << span.windows;
        EXPECT_TRUE(span.unbroken()) << tone << " Hz: " << span.windows;
        EXPECT_GT(toneAmplitude(samples, tone, 1.5, 2.3), kToneAmplitude * 0.8) << tone << " Hz";
    }
    EXPECT_LT(toneAmplitude(samples, kOwnTone, 0.2, 2.3), 0.01);
}

TEST_F(PulseAudioSystemAudioTapTest, ACallThatStartsPlayingMidRecordingIsPickedUpWhereItBegan) {
    TALVORA_REQUIRE_SOUND_SERVER();
    writeTone(dir / "short.wav", kCallTone, 1.0);
    auto capture = makeCapture();
    std::vector<float> levels;
    capture.onLevel = [&](float level) { levels.push_back(level); };
    const auto started = Clock::now();
    double callStart = 0, callEnd = 0;
    const Recording recording = record(capture, SystemAudioScope::meetingAppsOnly, [&] {
        processEventsFor(1.0);
        callStart = std::chrono::duration<double>(Clock::now() - started).count();
        auto call = playCall("short.wav");
        ASSERT_TRUE(testing::processEventsUntil([&] { return call->poll(); }, std::chrono::seconds(10)));
        callEnd = std::chrono::duration<double>(Clock::now() - started).count();
        processEventsFor(0.5);
    });
    const double elapsed = recording.longest;

    const auto& samples = recording.samples;
    expectLengthFits(recording);
    // Silent until the call played, then the whole second of it, in one piece, while it played.
    const ToneSpan span = toneSpan(samples, kCallTone);
    EXPECT_LT(toneAmplitude(samples, kCallTone, 0.0, callStart), 0.01);
    EXPECT_GE(span.first, callStart - 0.05) << span.windows;
    EXPECT_LE(span.first + 1.0, callEnd + 0.1) << span.windows;
    EXPECT_NEAR(span.seconds, 1.0, 0.1) << span.windows;
    EXPECT_TRUE(span.unbroken()) << span.windows;
    ASSERT_TRUE(capture.lastRunSummary());
    EXPECT_EQ(capture.lastRunSummary()->streamsHeard, 1);
    EXPECT_FALSE(capture.lastRunSummary()->noMeetingAudio);
    // The meter moved with the tone, and never faster than ten reports a second.
    ASSERT_FALSE(levels.empty());
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.1f);
    EXPECT_LE(static_cast<double>(levels.size()), elapsed * 10 + 1);
}

TEST_F(PulseAudioSystemAudioTapTest, OffersEachStreamWithItsProcessAndEndsItWhenItGoesAway) {
    TALVORA_REQUIRE_SOUND_SERVER();
    std::mutex mutex;
    std::vector<PlaybackStreamInfo> offered;
    std::vector<std::uint32_t> ended;
    std::map<std::uint32_t, std::size_t> bytes;
    SystemAudioTap::Handlers handlers;
    handlers.wants = [&](const PlaybackStreamInfo& s) {
        std::lock_guard lock(mutex);
        offered.push_back(s);
        return s.processBinary == kCallBinary;
    };
    handlers.audio = [&](std::uint32_t id, AudioSampleBuffer buffer) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(buffer.format, (AudioStreamFormat{AudioSampleType::Float32, 16000, 1, true, {}}));
        bytes[id] += buffer.data.size();
    };
    handlers.streamEnded = [&](std::uint32_t id) {
        std::lock_guard lock(mutex);
        ended.push_back(id);
    };
    auto offeredFor = [&](pid_t pid) {
        std::lock_guard lock(mutex);
        auto it = std::find_if(offered.begin(), offered.end(),
                               [pid](const PlaybackStreamInfo& s) { return s.processId == pid; });
        return it == offered.end() ? std::optional<PlaybackStreamInfo>() : *it;
    };

    // One call plays before the tap starts, another begins (and ends) while it runs.
    auto early = playCall();
    processEventsFor(0.5);
    ASSERT_TRUE(tap.start(handlers, AudioStreamFormat{AudioSampleType::Float32, 16000, 1, true, {}}).ok());
    ASSERT_TRUE(offeredFor(early->pid())) << "a stream playing at the start was not offered";
    writeTone(dir / "short.wav", kCallTone, 0.5);
    auto late = playCall("short.wav");
    auto own = playOwn();
    ASSERT_TRUE(testing::processEventsUntil([&] { return late->poll(); }, std::chrono::seconds(10)));
    const auto lateInfo = offeredFor(late->pid());
    ASSERT_TRUE(lateInfo) << "a stream that began later was not offered";
    ASSERT_TRUE(testing::processEventsUntil([&] {
        std::lock_guard lock(mutex);
        return std::find(ended.begin(), ended.end(), lateInfo->id) != ended.end();
    })) << "the late call's stream did not end";
    own->stop();
    tap.stop();

    const auto earlyInfo = offeredFor(early->pid());
    std::lock_guard lock(mutex);
    EXPECT_EQ(earlyInfo->processBinary, kCallBinary);
    EXPECT_FALSE(earlyInfo->fromThisProcess);
    EXPECT_EQ(ended, std::vector<std::uint32_t>{lateInfo->id});
    auto ownInfo = std::find_if(offered.begin(), offered.end(),
                                [](const PlaybackStreamInfo& s) { return s.fromThisProcess; });
    ASSERT_NE(ownInfo, offered.end());
    EXPECT_EQ(ownInfo->processId, getpid());
    EXPECT_EQ(bytes.count(ownInfo->id), 0u);
    // Half a second of 16 kHz float audio from the late call, give or take the ends; the early one plays on.
    EXPECT_NEAR(static_cast<double>(bytes[lateInfo->id]) / (16000 * 4), 0.5, 0.15);
    EXPECT_GT(static_cast<double>(bytes[earlyInfo->id]) / (16000 * 4), 0.3);
}

// Each buffer carries the time the device rendered it, counted by the stream: when the tap's thread is held
// up for 0.6 s (as when the application stalls) the audio of that time is handed over late, but each
// buffer keeps its place, one buffer's length after the one before.
TEST_F(PulseAudioSystemAudioTapTest, BuffersKeepTheTimeTheyWereRenderedWhenHandedOverLate) {
    TALVORA_REQUIRE_SOUND_SERVER();
    writeTone(dir / "long.wav", kCallTone, 6.0);
    std::mutex mutex, stall;
    std::atomic<bool> holdNext{false};
    std::vector<testing::TimedBuffer> heard;
    SystemAudioTap::Handlers handlers;
    handlers.wants = [](const PlaybackStreamInfo& s) { return s.processBinary == kCallBinary; };
    handlers.audio = [&](std::uint32_t, AudioSampleBuffer buffer) {
        if (holdNext.exchange(false)) {
            std::lock_guard wait(stall); // the thread is held up here until the test lets go
        }
        ASSERT_TRUE(buffer.captureTime && buffer.format);
        std::lock_guard lock(mutex);
        heard.push_back(
            {*buffer.captureTime, QtScheduler::steadyNow(), buffer.frameCount / buffer.format->sampleRate});
    };
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return heard.size();
    };
    auto call = playCall("long.wav");
    processEventsFor(0.3);
    const double started = QtScheduler::steadyNow();
    ASSERT_TRUE(tap.start(handlers, AudioStreamFormat{AudioSampleType::Float32, 16000, 1, true, {}}).ok());
    ASSERT_TRUE(testing::processEventsUntil([&] { return count() >= 20; })) << "no audio arrived";

    std::unique_lock held(stall);
    holdNext = true;
    processEventsFor(0.6);
    const double releasedAt = QtScheduler::steadyNow(); // everything handled from here on came late
    held.unlock();
    const std::size_t atRelease = count();
    ASSERT_TRUE(testing::processEventsUntil([&] { return count() >= atRelease + 20; }));
    tap.stop();

    std::lock_guard lock(mutex);
    testing::expectTimedThroughAHold(heard, started, releasedAt);
    // Counted from the first buffer, which is timed as it is handed over.
    EXPECT_NEAR(heard.front().captured, heard.front().handled, 0.01);
}

// The application is stopped for two seconds (SIGSTOP, then SIGCONT) during a meeting while the call plays
// on: afterwards the call's beats sit at the same place in the others' track as in the microphone's,
// which hears the same device, so the lines of both sides stay together.
TEST_F(PulseAudioSystemAudioTapTest, AMeetingStoppedForTwoSecondsKeepsItsTwoTracksTogether) {
    TALVORA_REQUIRE_SOUND_SERVER();
    // Beats of 0.12 s for 7 s, ever further apart (0.47 s, 0.51 s, ...): no shift of the track lines one
    // up with another.
    {
        auto writer = WavFileWriter::create(dir / "beats.wav", 48000, 1);
        ASSERT_TRUE(writer.ok()) << writer.error().message;
        std::vector<std::int16_t> samples(7 * 48000, 0);
        for (int k = 0;; ++k) {
            const auto from = static_cast<std::size_t>((0.3 + 0.45 * k + 0.02 * k * k) * 48000);
            if (from + 5760 > samples.size()) break;
            for (std::size_t i = from; i < from + 5760; ++i)
                samples[i] = static_cast<std::int16_t>(std::lround(
                    kToneAmplitude * 32767 *
                    std::sin(2 * std::numbers::pi * kCallTone * static_cast<double>(i) / 48000.0)));
        }
        ASSERT_TRUE((*writer)->write(samples).ok());
        ASSERT_TRUE((*writer)->finish().ok());
    }
    PulseAudioInputDevices devices{main};
    PulseAudioCapture microphone{"talvora-test"};
    MeetingStore store{dir / "store"};
    MeetingRecorder recorder{MeetingRecorder::Environment{
        main, devices, microphone, tap, "com.talvora.Talvora.test", dir / "microphone",
        [](const PlaybackStreamInfo& s) { return s.processBinary == kCallBinary; }}};
    std::vector<MeetingSession> finalized;
    recorder.onFinalized = [&](const MeetingSession& s) { finalized.push_back(s); };
    MeetingSession meeting;
    meeting.id = Uuid::random();
    meeting.createdAt = Date::now();
    auto started = recorder.start(SystemAudioScope::meetingAppsOnly, meeting, store, sink->microphone());
    ASSERT_TRUE(started) << started.error().message;
    auto call = playCall("beats.wav");
    processEventsFor(2.0);
    // Stopped from outside, as a debugger or the desktop would; the child lets us go on after 2 s.
    testing::ChildProcess stall(
        {"sh", "-c",
         "kill -STOP " + std::to_string(getpid()) + "; sleep 2; kill -CONT " + std::to_string(getpid())});
    ASSERT_TRUE(stall.started());
    EXPECT_EQ(stall.wait(), 0);
    ASSERT_TRUE(testing::processEventsUntil([&] { return call->poll(); }, std::chrono::seconds(15)));
    processEventsFor(0.5);
    ASSERT_TRUE(recorder.stop());
    ASSERT_TRUE(testing::processEventsUntil([&] { return !finalized.empty(); }));

    const auto folder = store.sessionDirectory(started->id);
    const auto mic = track(folder / "mic.wav"), others = track(folder / "system.wav");
    // Where each beat begins, in 10 ms steps.
    const auto beats = [](const std::vector<float>& samples) {
        std::vector<double> onsets;
        bool sounding = false;
        for (double t = 0; t + 0.03 <= static_cast<double>(samples.size()) / 16000.0; t += 0.01) {
            const bool now = toneAmplitude(samples, kCallTone, t, t + 0.03) > kToneAmplitude * 0.5;
            if (now && !sounding) onsets.push_back(t);
            sounding = now;
        }
        return onsets;
    };
    const auto heard = beats(mic), played = beats(others);
    ASSERT_GE(heard.size(), 8u) << "the microphone did not hear the call";
    ASSERT_GE(played.size(), 8u) << "the others' track did not record the call";
    // Every beat of the others' track has the microphone's beat beside it, before the stall and after.
    double largest = 0;
    for (const double beat : played) {
        const auto nearest = *std::min_element(heard.begin(), heard.end(), [beat](double a, double b) {
            return std::abs(a - beat) < std::abs(b - beat);
        });
        EXPECT_NEAR(beat, nearest, 0.1) << "a beat at " << beat << " s of the others' track";
        largest = std::max(largest, std::abs(beat - nearest));
    }
    std::printf("the tracks lie at most %.3f s apart\n", largest);
    EXPECT_GT(played.back(), 4.5) << "the beats after the stall are in the track";
}

TEST_F(PulseAudioSystemAudioTapTest, WithoutASoundServerTheCaptureFailsToStartAndLeavesNoFile) {
    const char* previous = std::getenv("PULSE_SERVER");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("PULSE_SERVER", "unix:/nonexistent/talvora-test-no-server", 1);
    PulseAudioSystemAudioTap unreachable("talvora-test");
    SystemAudioCapture capture({main, unreachable, "com.talvora.Talvora.test", nullptr});
    auto started = capture.start(SystemAudioScope::allSystemAudio, dir / "system.wav");
    if (saved)
        setenv("PULSE_SERVER", saved->c_str(), 1);
    else
        unsetenv("PULSE_SERVER");

    ASSERT_FALSE(started.ok());
    EXPECT_TRUE(
        started.error().is(SystemAudioCaptureError::kDomain, SystemAudioCaptureError::TapCreationFailed));
    EXPECT_THAT(started.error().message,
                ::testing::StartsWith("Could not start system-audio capture (status "));
    EXPECT_FALSE(fs::exists(dir / "system.wav"));
    EXPECT_FALSE(capture.isCapturing());
}

} // namespace
} // namespace talvora
