#include "Meetings/MeetingRecorder.h"

#include "Meetings/MeetingStore.h"
#include "Transcription/WavFileReader.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeAudioCapture.h"
#include "platform/fake/FakeAudioInputDevices.h"
#include "platform/fake/FakeSystemAudioTap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using Device = FakeAudioInputDevices::Device;

class MeetingRecorderTest : public ::testing::Test {
protected:
    MeetingRecorderTest() {
        devices.setDevices({Device{{"built-in", "Built-in Microphone"}, AudioTransportType::kBuiltIn}},
                           "built-in");
        recorder.onFinalized = [this](const MeetingSession& s) { finalized.push_back(s); };
        recorder.onAborted = [this] { ++aborted; };
    }
    void settle() {
        do recorder.waitForPendingWork();
        while (main.runPending() > 0);
    }
    MeetingSession newMeeting() {
        MeetingSession s;
        s.id = Uuid::random();
        s.createdAt = Date::now();
        return s;
    }
    MeetingSession start() {
        auto started = recorder.start(SystemAudioScope::allSystemAudio, newMeeting(), store, std::nullopt);
        EXPECT_TRUE(started) << (started ? "" : started.error().message);
        settle();
        return started ? *started : MeetingSession{};
    }
    // Stops the meeting and reads its microphone track (16 kHz samples).
    std::vector<float> stopAndReadMicrophoneTrack(const MeetingSession& recorded) {
        EXPECT_TRUE(recorder.stop());
        settle();
        EXPECT_EQ(finalized.size(), 1u);
        auto audio = WavFileReader::read(store.sessionDirectory(recorded.id) / "mic.wav");
        EXPECT_TRUE(audio) << audio.error().message;
        return audio ? audio->monoFloatSamples() : std::vector<float>{};
    }
    static constexpr double kRate = 16000;
    // The microphone hears `seconds` of a quiet tone (10 ms buffers).
    void speak(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 100); ++i)
            capture.deliver(makeInt16Buffer(std::vector<std::int16_t>(160, 3000)));
        settle();
    }

    // For the tests that lay both tracks side by side: a call plays, and both sides speak during
    // `speech` (seconds of the meeting).
    static constexpr std::uint32_t kCall = 7;
    std::vector<std::pair<double, double>> speech;
    void playACall() {
        PlaybackStreamInfo call;
        call.id = kCall;
        call.processBinary = "zoom";
        tap.streams = {call};
    }
    bool speaking(double t) const {
        return std::any_of(speech.begin(), speech.end(),
                           [t](auto s) { return t >= s.first - 1e-9 && t < s.second - 1e-9; });
    }
    // 20 ms heard at `t` seconds after `origin`, by the microphone and on the call.
    void hearOnTheMicrophone(double origin, double t) {
        capture.deliver(
            capturedAt(makeInt16Buffer(std::vector<std::int16_t>(320, speaking(t) ? 6000 : 0)), origin + t));
    }
    void hearOnTheCall(double origin, double t) {
        tap.play(kCall, capturedAt(makeFloatBuffer(std::vector<float>(320, speaking(t) ? 0.2f : 0.0f), kRate),
                                   origin + t));
    }
    std::vector<float> readSystemTrack(const MeetingSession& recorded) {
        auto others = WavFileReader::read(store.sessionDirectory(recorded.id) / "system.wav");
        EXPECT_TRUE(others) << others.error().message;
        return others ? others->monoFloatSamples() : std::vector<float>{};
    }
    // Where a track's speech begins after `from` seconds.
    static double onset(const std::vector<float>& samples, double from) {
        for (auto i = static_cast<std::size_t>(from * kRate); i < samples.size(); ++i)
            if (std::abs(samples[i]) > 0.1f) return static_cast<double>(i) / kRate;
        return -1.0;
    }

    testing::TempDir data;
    ManualScheduler main;
    FakeAudioInputDevices devices{main};
    FakeAudioCapture capture;
    FakeSystemAudioTap tap;
    MeetingStore store{data.path()};
    MeetingRecorder recorder{MeetingRecorder::Environment{
        main, devices, capture, tap, "com.talvora.Talvora.test", data / "Meetings" / ".microphone",
        [](const PlaybackStreamInfo&) { return true; }}};
    std::vector<MeetingSession> finalized;
    int aborted = 0;
};

TEST_F(MeetingRecorderTest, AMeetingIsRecordedAsTwoTracksWithItsExactDurationAndAFinalRecord) {
    const auto recorded = start();
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(recorded.status, MeetingStatus::recording);
    EXPECT_EQ(recorded.micAudioFileName, std::optional<std::string>("mic.wav"));
    EXPECT_EQ(recorded.systemAudioFileName, std::optional<std::string>("system.wav"));

    speak(0.5);
    main.advance(1.0);
    EXPECT_DOUBLE_EQ(recorder.elapsed(), 1.0);
    main.advance(1.5);
    EXPECT_DOUBLE_EQ(recorder.elapsed(), 2.0) << "refreshed once a second";

    // A second meeting while one records is refused and changes nothing.
    auto second = recorder.start(SystemAudioScope::allSystemAudio, newMeeting(), store, std::nullopt);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "A meeting recording is already in progress.");
    EXPECT_TRUE(recorder.isRecording());

    auto stopped = recorder.stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, MeetingStatus::processing);
    EXPECT_DOUBLE_EQ(stopped->durationSeconds, 2.5) << "from start to stop, not the last tick";
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.level(), 0.0f);
    settle();
    ASSERT_EQ(finalized.size(), 1u);
    EXPECT_EQ(finalized[0].micAudioFileName, std::optional<std::string>("mic.wav"));
    const auto folder = store.sessionDirectory(recorded.id);
    EXPECT_GT(fs::file_size(folder / "mic.wav"), 44u);
    EXPECT_TRUE(fs::exists(folder / "system.wav"));
    EXPECT_EQ(aborted, 0);
    // Nothing is left where the microphone writes.
    EXPECT_TRUE(fs::is_empty(data / "Meetings" / ".microphone"));
    // Stopping again does nothing.
    EXPECT_EQ(recorder.stop(), std::nullopt);
    settle();
    EXPECT_EQ(finalized.size(), 1u);
}

// A microphone that starts late, stalls, or stops delivering before the stop: its track keeps the
// meeting's clock, silent where nothing came, so the lines of both tracks line up.
TEST_F(MeetingRecorderTest, TheMicrophoneTrackKeepsTheMeetingsClockWhereBuffersAreMissing) {
    const auto recorded = start();
    // 10 ms buffers of a tone as they arrive on the clock.
    const auto speakLive = [&](double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 100 + 0.5); ++i) {
            main.advance(0.01);
            capture.deliver(makeInt16Buffer(std::vector<std::int16_t>(160, 3000)));
        }
        settle();
    };
    main.advance(1.8); // the first buffer comes 1.8 s after the start
    speakLive(1.0);    // heard from 1.8 s to 2.8 s
    main.advance(0.1); // delivery jitter: no silence for this
    speakLive(0.5);    // laid right after the last, 2.8 s to 3.3 s
    main.advance(1.0); // a stall of a second
    speakLive(0.5);    // 4.4 s to 4.9 s
    main.advance(0.6);
    const auto samples = stopAndReadMicrophoneTrack(recorded);
    EXPECT_NEAR(static_cast<double>(samples.size()) / kRate, 5.5, 0.01) << "as long as the meeting";
    const auto heard = [&](double from, double to) {
        const auto begin = static_cast<std::size_t>(from * kRate), end = static_cast<std::size_t>(to * kRate);
        std::size_t loud = 0;
        for (std::size_t i = begin; i < end && i < samples.size(); ++i) loud += std::abs(samples[i]) > 0.05f;
        return static_cast<double>(loud) / static_cast<double>(end - begin);
    };
    struct Stretch {
        double from, to;
        bool tone;
    };
    for (const auto& [from, to, tone] :
         {Stretch{0.0, 1.79, false}, Stretch{1.81, 3.29, true}, Stretch{3.31, 4.39, false},
          Stretch{4.41, 4.89, true}, Stretch{4.91, 5.5, false}}) {
        SCOPED_TRACE(std::to_string(from) + " s to " + std::to_string(to) + " s");
        if (tone)
            EXPECT_GT(heard(from, to), 0.99);
        else
            EXPECT_EQ(heard(from, to), 0.0);
    }
}

// A microphone whose stream times its buffers: a stall on their way (the device went on hearing; its audio
// comes late, all at once) is no gap, and only what the stream itself missed is silence. The "You" lines
// after either stay where they were said.
TEST_F(MeetingRecorderTest, TheMicrophoneTrackPlacesLateAudioWhereItWasHeard) {
    const auto recorded = start();
    const double origin = main.now();
    constexpr std::int16_t kRoom = 500, kVoice = 3000;
    // 10 ms buffers heard from `from` to `to` (seconds after the start), each handed over as soon as it
    // was heard, or, `late`, all at once when the last was.
    const auto advanceTo = [&](double time) { main.advance(std::max(0.0, time - main.now())); };
    const auto hear = [&](double from, double to, std::int16_t level, bool late) {
        const int count = static_cast<int>((to - from) * 100 + 0.5);
        std::vector<AudioSampleBuffer> buffers;
        for (int i = 0; i < count; ++i) {
            const double at = origin + from + i * 0.01;
            buffers.push_back(capturedAt(makeInt16Buffer(std::vector<std::int16_t>(160, level)), at));
            if (late) continue;
            advanceTo(at + 0.01);
            capture.deliver(std::move(buffers.back()));
        }
        if (late) {
            advanceTo(origin + to);
            for (auto& buffer : buffers) capture.deliver(std::move(buffer));
        }
        settle();
    };
    hear(0.0, 1.0, kRoom, false);
    hear(1.0, 2.0, kVoice, false);
    hear(2.0, 5.2, kRoom, true); // a stall of 3.2 s
    hear(5.2, 5.7, kVoice, false);
    main.advance(1.0);             // the stream missed a second:
    hear(6.7, 7.2, kVoice, false); // its next buffer is timed a second after the last one's end
    advanceTo(origin + 7.5);
    const auto samples = stopAndReadMicrophoneTrack(recorded);
    EXPECT_NEAR(static_cast<double>(samples.size()) / kRate, 7.5, 0.01) << "as long as the meeting";
    // The mean level of a stretch, in 16-bit steps.
    const auto level = [&](double from, double to) {
        const auto begin = static_cast<std::size_t>(from * kRate), end = static_cast<std::size_t>(to * kRate);
        double sum = 0;
        for (std::size_t i = begin; i < end && i < samples.size(); ++i) sum += std::abs(samples[i]) * 32768.0;
        return sum / static_cast<double>(end - begin);
    };
    struct Stretch {
        double from, to;
        std::int16_t level;
    };
    for (const auto& s : {Stretch{0.01, 0.99, kRoom}, Stretch{1.01, 1.99, kVoice}, Stretch{2.01, 5.19, kRoom},
                          Stretch{5.21, 5.69, kVoice}, Stretch{5.71, 6.69, 0}, Stretch{6.71, 7.19, kVoice},
                          Stretch{7.21, 7.5, 0}}) {
        SCOPED_TRACE(std::to_string(s.from) + " s to " + std::to_string(s.to) + " s");
        EXPECT_NEAR(level(s.from, s.to), s.level, 1.0);
    }
}

// The application stops for two seconds mid-meeting: both streams go on hearing and hand that audio over
// late, all at once. The other side's lines after the stall stay beside the user's, as they were said,
// whether the clock's first tick after the stall comes before that audio or after it.
TEST_F(MeetingRecorderTest, AfterAStallBothTracksStayTogether) {
    playACall();
    // Speech on both sides at once, at these seconds of the meeting; the stall is from 1.0 s to 3.0 s.
    speech = {{0.5, 0.8}, {2.2, 2.5}, {3.5, 3.8}, {4.5, 4.8}};
    for (const bool tickFirst : {true, false}) {
        SCOPED_TRACE(tickFirst ? "the clock ticks before the late audio comes"
                               : "the late audio comes first");
        finalized.clear();
        const auto recorded = start();
        const double origin = main.now();
        const auto hear = [&](double t) {
            hearOnTheMicrophone(origin, t);
            hearOnTheCall(origin, t);
        };
        double t = 0;
        for (; t < 1.0 - 1e-9; t += 0.02) {
            main.advance(0.02);
            hear(t);
        }
        main.stall(2.0);
        if (tickFirst) main.runPending();
        for (; t < 3.0 - 1e-9; t += 0.02) hear(t);
        settle();
        for (; t < 5.5 - 1e-9; t += 0.02) {
            main.advance(0.02);
            hear(t);
        }
        settle();
        const auto mic = stopAndReadMicrophoneTrack(recorded);
        const auto system = readSystemTrack(recorded);
        ASSERT_NEAR(static_cast<double>(mic.size()) / kRate, 5.5, 0.03);
        ASSERT_NEAR(static_cast<double>(system.size()) / kRate, 5.5, 0.03);
        for (const auto& [from, to] : speech) {
            SCOPED_TRACE("speech at " + std::to_string(from) + " s");
            EXPECT_NEAR(onset(mic, from - 0.3), from, 0.03);
            EXPECT_NEAR(onset(system, from - 0.3), from, 0.03);
            EXPECT_NEAR(onset(system, from - 0.3), onset(mic, from - 0.3), 0.1);
        }
    }
}

// The sound server takes its time to start the system track, and the microphone's stream begins a little
// after that: both tracks still count from the same instant, and the microphone's late start is silence
// at its place, so the same moment lies at the same point of both.
TEST_F(MeetingRecorderTest, TheTracksShareTheirStartHoweverLongEitherTookToStart) {
    playACall();
    tap.whileStarting = [&] { main.stall(0.15); };
    const double origin = main.now();
    const auto recorded = start();
    // Speech on both sides at these seconds of the meeting; the microphone hears from 0.2 s, the call
    // plays from 0.3 s.
    speech = {{0.5, 0.8}, {1.5, 1.8}};
    for (double t = 0; t < 2.5 - 1e-9; t += 0.02) {
        main.advance(std::max(0.0, origin + t + 0.02 - main.now()));
        if (t >= 0.2 - 1e-9) hearOnTheMicrophone(origin, t);
        if (t >= 0.3 - 1e-9) hearOnTheCall(origin, t);
    }
    settle();
    const auto mic = stopAndReadMicrophoneTrack(recorded);
    const auto system = readSystemTrack(recorded);
    ASSERT_NEAR(static_cast<double>(mic.size()) / kRate, 2.5, 0.03);
    ASSERT_NEAR(static_cast<double>(system.size()) / kRate, 2.5, 0.03);
    for (const auto& [from, to] : speech) {
        SCOPED_TRACE("speech at " + std::to_string(from) + " s");
        EXPECT_NEAR(onset(mic, from - 0.4), from, 0.01);
        EXPECT_NEAR(onset(system, from - 0.4), from, 0.01);
    }
}

// "Meeting apps only" with no meeting application heard: the record says so, for the meeting's screen.
TEST_F(MeetingRecorderTest, TheRecordSaysWhenNoMeetingApplicationWasHeard) {
    for (auto scope : {SystemAudioScope::meetingAppsOnly, SystemAudioScope::allSystemAudio}) {
        SCOPED_TRACE(storedString(scope));
        finalized.clear();
        auto started = recorder.start(scope, newMeeting(), store, std::nullopt);
        ASSERT_TRUE(started);
        speak(0.2);
        auto stopped = recorder.stop();
        ASSERT_TRUE(stopped);
        settle();
        const bool unheard = scope == SystemAudioScope::meetingAppsOnly;
        EXPECT_EQ(stopped->noMeetingAudio, unheard);
        ASSERT_EQ(finalized.size(), 1u);
        EXPECT_EQ(finalized[0].noMeetingAudio, unheard);
    }
}

TEST_F(MeetingRecorderTest, AMicrophoneThatFailsLeavesTheSystemTrackAlone) {
    const auto recorded = start();
    speak(0.2);
    capture.deviceRemoved("built-in");
    settle();
    ASSERT_TRUE(recorder.isRecording()) << "the meeting goes on with the system track";
    ASSERT_TRUE(recorder.stop());
    settle();
    ASSERT_EQ(finalized.size(), 1u);
    EXPECT_EQ(finalized[0].micAudioFileName, std::nullopt);
    EXPECT_EQ(finalized[0].systemAudioFileName, std::optional<std::string>("system.wav"));
    EXPECT_FALSE(fs::exists(store.sessionDirectory(recorded.id) / "mic.wav"));
}

TEST_F(MeetingRecorderTest, CancelDeletesTheMeetingsFolderAndReportsNothing) {
    const auto recorded = start();
    const auto folder = store.sessionDirectory(recorded.id);
    speak(0.2);
    recorder.cancel();
    settle();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(finalized.empty());
    EXPECT_EQ(aborted, 0);
    EXPECT_EQ(recorder.elapsed(), 0);
    // The next meeting starts afresh.
    start();
    EXPECT_EQ(recorder.elapsed(), 0);
    ASSERT_TRUE(recorder.stop());
    settle();
    EXPECT_EQ(finalized.size(), 1u);
}

TEST_F(MeetingRecorderTest, AFailedStartRecordsNothing) {
    tap.startError = SystemAudioTapError{SystemAudioTapError::Kind::Unavailable, 0, "no sound server"};
    auto started = recorder.start(SystemAudioScope::allSystemAudio, newMeeting(), store, std::nullopt);
    EXPECT_FALSE(started);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(capture.runningDevice(), std::nullopt) << "the microphone was not opened";
}

// A quit between the stop and the move of the microphone's file leaves the file in the microphone
// folder: the next start puts it in place.
TEST(MeetingRecorderRecoveryTest, AMicrophoneFileLeftByAQuitIsMovedIntoItsMeeting) {
    testing::TempDir root;
    const auto microphone = root / "microphone", meeting = root / "meeting";
    fs::create_directories(microphone);
    fs::create_directories(meeting);
    const auto write = [](const fs::path& file, size_t bytes) {
        std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
    };
    const Date started = Date::now().addingSeconds(-60);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool moved;
    };
    const Case cases[] = {
        {"a recording written during the meeting", [&] { write(microphone / "A.wav", 1000); }, true},
        {"only an empty file", [&] { write(microphone / "B.wav", 44); }, false},
        {"nothing left", [] {}, false},
        {"mic.wav already there",
         [&] {
             write(microphone / "C.wav", 1000);
             write(meeting / "mic.wav", 500);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(microphone);
        fs::remove_all(meeting);
        fs::create_directories(microphone);
        fs::create_directories(meeting);
        c.arrange();
        const auto before = fs::exists(meeting / "mic.wav") ? fs::file_size(meeting / "mic.wav") : 0;
        EXPECT_EQ(MeetingRecorder::movePendingMicrophoneFile(microphone, meeting, started), c.moved);
        if (c.moved) {
            EXPECT_EQ(fs::file_size(meeting / "mic.wav"), 1000u);
        } else if (before) {
            EXPECT_EQ(fs::file_size(meeting / "mic.wav"), before);
        }
    }
    // A recording older than the meeting belongs to another one.
    fs::remove_all(meeting);
    fs::create_directories(meeting);
    EXPECT_FALSE(
        MeetingRecorder::movePendingMicrophoneFile(microphone, meeting, Date::now().addingSeconds(3600)));
}

} // namespace
} // namespace talvora
