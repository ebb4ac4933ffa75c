#include "Transcription/AudioRecorder.h"

#include "Transcription/LiveAudioLevelNormalizer.h"
#include "Transcription/WavFileReader.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeAudioCapture.h"
#include "platform/fake/FakeAudioInputDevices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using Device = FakeAudioInputDevices::Device;
using testing::LogCapture;
using testing::TempDir;

constexpr const char* kAppId = "com.talvora.Talvora.test";

// 10 ms of a 440 Hz tone at 16 kHz (int16), continuing from `offset` samples.
std::vector<std::int16_t> toneSamples(size_t frames, double amplitude = 0.1 * std::sqrt(2.0),
                                      size_t offset = 0) {
    std::vector<std::int16_t> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = static_cast<std::int16_t>(
            std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * 440.0 * double(i + offset) / 16000.0)));
    return s;
}

float rmsOf(const std::vector<std::int16_t>& s) {
    double sum = 0;
    for (auto v : s) sum += (v / 32768.0) * (v / 32768.0);
    return static_cast<float>(std::sqrt(sum / double(s.size())));
}

class AudioRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        devices.setDevices({Device{{"built-in", "Built-in Microphone"}, AudioTransportType::kBuiltIn},
                            Device{{"usb-mic", "USB Mic"}, AudioTransportType::kUSB}},
                           "built-in");
        recorder = makeRecorder(temp.path());
    }

    std::unique_ptr<AudioRecorder> makeRecorder(const fs::path& folder,
                                                std::uint64_t maxBytes = WavFileWriter::kMaxDataBytes) {
        auto r = std::make_unique<AudioRecorder>(
            AudioRecorder::Environment{main, devices, capture, kAppId, folder, maxBytes});
        r->onRecordingReady = [this] { ++readyCount; };
        r->onRecordingFailure = [this](const Error& e, const std::optional<fs::path>& audio) {
            failures.push_back(e);
            failureAudio.push_back(audio);
        };
        return r;
    }

    // Lets every queue and the main thread finish what they have.
    void settle() {
        do recorder->waitForPendingWork();
        while (main.runPending() > 0);
    }

    void start(const std::optional<std::string>& uid = std::nullopt) {
        auto started = recorder->startRecording(uid);
        ASSERT_TRUE(started) << started.error().message;
        settle();
    }

    std::optional<fs::path> stop() {
        std::optional<std::optional<fs::path>> result;
        recorder->stopRecording([&](std::optional<fs::path> url) { result = url; });
        settle();
        EXPECT_TRUE(result) << "no stop completion";
        return result ? *result : std::nullopt;
    }

    // `count` buffers of 10 ms of tone at 16 kHz.
    void deliverTone(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(capture.deliver(makeInt16Buffer(toneSamples(160, 0.1 * std::sqrt(2.0), toneOffset))));
            toneOffset += 160;
        }
        settle();
    }

    std::vector<fs::path> wavFiles() const {
        std::vector<fs::path> out;
        for (auto& entry : fs::directory_iterator(temp.path()))
            if (entry.path().extension() == ".wav") out.push_back(entry.path());
        return out;
    }

    static std::uint64_t framesIn(const fs::path& file) {
        auto audio = WavFileReader::read(file);
        EXPECT_TRUE(audio) << audio.error().message;
        if (!audio) return 0;
        EXPECT_EQ(audio->format, AudioRecorder::recordingTargetFormat());
        return audio->frameCount;
    }

    // Per-buffer lines are debug lines; the level is put back after the test.
    void logDebugLines() { Logger::setMinimumLevel(LogLevel::Debug); }
    void TearDown() override { Logger::setMinimumLevel(LogLevel::Info); }

    bool logged(const std::string& line) const {
        for (auto& m : logs.messages("Recording"))
            if (m == line) return true;
        return false;
    }

    LogCapture logs;
    ManualScheduler main;
    FakeAudioInputDevices devices{main};
    FakeAudioCapture capture;
    TempDir temp;
    std::unique_ptr<AudioRecorder> recorder;
    int readyCount = 0;
    std::vector<Error> failures;
    std::vector<std::optional<fs::path>> failureAudio;
    size_t toneOffset = 0;
};

// ---- Starting ----

TEST_F(AudioRecorderTest, QueuesAreLabelledAndTheCaptureIsAskedForTheFileFormat) {
    EXPECT_EQ(recorder->sessionQueueLabel(), std::string(kAppId) + ".capture.session");
    EXPECT_EQ(recorder->samplesQueueLabel(), std::string(kAppId) + ".capture.samples");
    start();
    EXPECT_EQ(capture.requestedFormat(), (AudioStreamFormat{AudioSampleType::Int16, 16000, 1, true, {}}));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(logged("startRecording() entered"));
    EXPECT_TRUE(logged("configured capture session with device Built-in Microphone [uid=built-in]"));
    EXPECT_TRUE(logged("capture session running with device Built-in Microphone [uid=built-in]"));
}

struct DeviceCase {
    const char* name;
    std::optional<std::string> uid;
    const char* opened;
    const char* line;
};
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class AudioRecorderDeviceTest : public AudioRecorderTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(AudioRecorderDeviceTest, OpensTheChosenOrDefaultDevice) {
    const auto& c = GetParam();
    start(c.uid);
    ASSERT_TRUE(capture.runningDevice());
    EXPECT_EQ(capture.runningDevice()->uid, c.opened);
    EXPECT_TRUE(logged(c.line)) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Choices, AudioRecorderDeviceTest,
    ::testing::Values(
        DeviceCase{"absent", std::nullopt, "built-in",
                   "initial start — using system default device: Built-in Microphone"},
        DeviceCase{"empty", "", "built-in",
                   "initial start — using system default device: Built-in Microphone"},
        DeviceCase{"default", "default", "built-in",
                   "initial start — using system default device: Built-in Microphone"},
        DeviceCase{"paddedDefault", " default\n", "built-in",
                   "initial start — using system default device: Built-in Microphone"},
        DeviceCase{"selected", "usb-mic", "usb-mic",
                   "initial start — keeping selected device: USB Mic [uid=usb-mic]"},
        // Stored choices are trimmed UIDs; a padded one still finds its device.
        DeviceCase{"paddedSelection", "  usb-mic \n", "usb-mic",
                   "initial start — keeping selected device: USB Mic [uid=usb-mic]"},
        DeviceCase{"gone", "unplugged-mic", "built-in",
                   "initial start — selected device unavailable [uid=unplugged-mic], falling back to system "
                   "default: Built-in Microphone [uid=built-in]"}));

TEST_F(AudioRecorderTest, WithoutASystemDefaultTheFirstDiscoveredDeviceIsUsed) {
    devices.setDefault(std::nullopt);
    start("unplugged-mic");
    EXPECT_EQ(capture.runningDevice()->uid, "built-in");
}

TEST_F(AudioRecorderTest, WithNoDeviceAtAllStartFailsAndNothingIsCreated) {
    devices.setDevices({});
    auto started = recorder->startRecording("default");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "No audio input device available.");
    EXPECT_TRUE(started.error().is(AudioRecorderError::kDomain, AudioRecorderError::MissingInputDevice));
    settle();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(capture.hasRunningSession());
    EXPECT_TRUE(wavFiles().empty());
    // A failed start leaves nothing behind to watch.
    main.advance(5.0);
    settle();
    EXPECT_TRUE(failures.empty());
}

struct SetupCase {
    const char* name;
    std::function<void(FakeAudioCapture&)> script;
    const char* message;
};
void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class AudioRecorderSetupTest : public AudioRecorderTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(AudioRecorderSetupTest, StartThrowsTheSessionErrorAndAFixedSessionStartsNext) {
    GetParam().script(capture);
    auto started = recorder->startRecording("usb-mic");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, GetParam().message);
    settle();
    EXPECT_FALSE(recorder->isRecording());

    capture.inputUnavailable.reset();
    capture.rejectInput = capture.rejectOutput = capture.failToRun = false;
    start("usb-mic");
    // A stale session from the failed start was torn down before the new one was built.
    EXPECT_EQ(capture.sessionsAlive(), 1);
    deliverTone(10);
    EXPECT_EQ(framesIn(*stop()), 1600u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AudioRecorderSetupTest,
    ::testing::Values(
        SetupCase{"inputUnavailable",
                  [](FakeAudioCapture& c) { c.inputUnavailable = "Device or resource busy"; },
                  "Could not open the selected microphone: Device or resource busy"},
        SetupCase{"inputRejected", [](FakeAudioCapture& c) { c.rejectInput = true; },
                  "Could not open the selected microphone: Session rejected device input for USB Mic."},
        SetupCase{"outputRejected", [](FakeAudioCapture& c) { c.rejectOutput = true; },
                  "Could not start the capture session: Session rejected audio data output."},
        SetupCase{"notRunning", [](FakeAudioCapture& c) { c.failToRun = true; },
                  "Could not start the capture session: Session failed to enter running state."}));

// ---- Buffers ----

TEST_F(AudioRecorderTest, ReadyFiresOnceOnTheFirstNonSilentBufferOnTheMainThread) {
    start();
    ASSERT_TRUE(capture.deliver(makeInt16Buffer(std::vector<std::int16_t>(160, 0))));
    settle();
    EXPECT_EQ(readyCount, 0) << "digital silence is not audio";

    std::vector<std::int16_t> oneSample(160, 0);
    oneSample[80] = 1;
    ASSERT_TRUE(capture.deliver(makeInt16Buffer(oneSample)));
    recorder->waitForPendingWork();
    EXPECT_EQ(readyCount, 0) << "must wait for the main thread";
    main.runPending();
    EXPECT_EQ(readyCount, 1);
    EXPECT_TRUE(logged("FIRST non-silent buffer at 0.000ms — recording ready"));

    deliverTone(5);
    EXPECT_EQ(readyCount, 1);
    // The next recording is ready again.
    stop();
    start();
    deliverTone(1);
    EXPECT_EQ(readyCount, 2);
}

TEST_F(AudioRecorderTest, OnlyTheFirstFortyBuffersAreLoggedAndOnlyAtDebugLevel) {
    logDebugLines();
    start();
    deliverTone(41);
    auto records = logs.records();
    auto count = std::count_if(records.begin(), records.end(), [](const LogRecord& r) {
        return r.message.rfind("buffer #", 0) == 0 && r.level == LogLevel::Debug;
    });
    EXPECT_EQ(count, 40);
    EXPECT_TRUE(logs.contains("buffer #40 at "));
    EXPECT_FALSE(logs.contains("buffer #41 at "));
    char first[64];
    std::snprintf(first, sizeof first, "buffer #1 at 0.000ms, rms=%.6f", rmsOf(toneSamples(160)));
    EXPECT_TRUE(logged(first)) << first;

    // Per-buffer lines stay out of an ordinary log.
    stop();
    Logger::setMinimumLevel(LogLevel::Info);
    const auto before = logs.records().size();
    start();
    deliverTone(2);
    const auto after = logs.records();
    EXPECT_TRUE(std::none_of(after.begin() + static_cast<std::ptrdiff_t>(before), after.end(),
                             [](const LogRecord& r) { return r.message.rfind("buffer #", 0) == 0; }));
}

TEST_F(AudioRecorderTest, LevelIsNormalisedAndPublishedOnTheMainThread) {
    std::vector<float> published;
    std::vector<bool> onMain;
    auto observer = recorder->audioLevel.observe([&](const float& v) {
        published.push_back(v);
        onMain.push_back(main.isSchedulerThread());
    });
    start();
    published.clear();

    LiveAudioLevelNormalizer reference;
    std::vector<float> expected;
    for (double amplitude : {0.14, 0.3, 0.01}) {
        auto samples = toneSamples(160, amplitude);
        expected.push_back(reference.normalizedLevel(rmsOf(samples)));
        ASSERT_TRUE(capture.deliver(makeInt16Buffer(samples)));
    }
    recorder->waitForPendingWork();
    EXPECT_TRUE(published.empty()) << "published before the main thread ran";
    main.runPending();
    ASSERT_EQ(published.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(published[i], expected[i], 1e-4) << i;
    EXPECT_EQ(std::count(onMain.begin(), onMain.end(), false), 0);

    stop();
    EXPECT_EQ(recorder->audioLevel(), 0.0f);
    EXPECT_FALSE(recorder->isRecording());
}

TEST_F(AudioRecorderTest, AnEmptyBufferCountsButWritesAndPublishesNothing) {
    int levels = 0;
    auto observer = recorder->audioLevel.observe([&](const float&) { ++levels; });
    int chunks = 0;
    recorder->setOnPCM16Samples([&](std::span<const std::uint8_t>) { ++chunks; });
    logDebugLines();
    start();
    levels = 0;
    ASSERT_TRUE(capture.deliver(makeInt16Buffer({})));
    settle();
    EXPECT_TRUE(logged("buffer #1 at 0.000ms, rms=0.000000"));
    EXPECT_EQ(levels, 0);
    EXPECT_EQ(chunks, 0);
    EXPECT_TRUE(wavFiles().empty()) << "the file opens with the first samples";
    EXPECT_EQ(stop(), std::nullopt);
}

// ---- File and chunks ----

TEST_F(AudioRecorderTest, ASecondAtTheFileFormatIsWrittenAsIsAndChunkedAtOneAndAHalfTimes) {
    size_t chunkBytes = 0;
    std::thread::id chunkThread;
    recorder->setOnPCM16Samples([&](std::span<const std::uint8_t> chunk) {
        EXPECT_FALSE(chunk.empty());
        EXPECT_EQ(chunk.size() % 2, 0u);
        chunkBytes += chunk.size();
        chunkThread = std::this_thread::get_id();
    });
    start();
    deliverTone(100);
    auto url = stop();
    ASSERT_TRUE(url);
    EXPECT_EQ(fs::file_size(*url), 44u + 32000u);
    EXPECT_EQ(framesIn(*url), 16000u);
    EXPECT_NEAR(double(chunkBytes) / 2, 24000.0, 2.0);
    EXPECT_NE(chunkThread, std::this_thread::get_id()) << "chunks are delivered on the samples queue";
    EXPECT_EQ(recorder->droppedPCM16ChunkCount(), 0u);
    EXPECT_TRUE(
        logged("capture audio format source=int16 16000Hz 1 ch interleaved=true target=int16 16000Hz 1 ch "
               "interleaved=true conversion=false"));
    EXPECT_TRUE(logged("audio file writer created at " + url->string()));
}

TEST_F(AudioRecorderTest, ADeviceFormatIsResampledForTheFileAndTheChunks) {
    size_t chunkFrames = 0;
    recorder->setOnPCM16Samples(
        [&](std::span<const std::uint8_t> chunk) { chunkFrames += chunk.size() / 2; });
    start();
    // 48 kHz stereo float, 10 ms per buffer, as a USB device might deliver.
    double phase = 0;
    for (int i = 0; i < 100; ++i) {
        auto mono = makeSineBuffer(480, 48000, 440, 0.2f, phase);
        std::vector<float> stereo;
        for (size_t k = 0; k < 480; ++k) {
            float v;
            std::memcpy(&v, mono.data.data() + 4 * k, 4);
            stereo.push_back(v);
            stereo.push_back(v);
        }
        ASSERT_TRUE(capture.deliver(makeFloatBuffer(stereo, 48000, 2)));
    }
    settle();
    auto url = stop();
    ASSERT_TRUE(url);
    EXPECT_NEAR(double(framesIn(*url)), 16000.0, 2.0);
    EXPECT_NEAR(double(chunkFrames), 24000.0, 2.0);
    EXPECT_TRUE(
        logged("capture audio format source=float32 48000Hz 2 ch interleaved=true target=int16 16000Hz 1 ch "
               "interleaved=true conversion=true"));
    // The tone survives the trip: RMS of a 0.2 sine is about 0.141.
    auto audio = WavFileReader::read(*url);
    auto samples = audio->monoFloatSamples();
    double sum = 0;
    for (size_t i = 1000; i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
    EXPECT_NEAR(std::sqrt(sum / double(samples.size() - 1000)), 0.1414, 0.005);
}

TEST_F(AudioRecorderTest, AWavFilePlayedAtDevicePaceIsRecordedWhole) {
    // One second of a 44.1 kHz tone, delivered in 10 ms buffers on the scheduler's clock.
    const fs::path source = temp / "source" / "tone.wav";
    fs::create_directories(source.parent_path());
    {
        auto writer = WavFileWriter::create(source, 44100, 1);
        ASSERT_TRUE(writer);
        std::vector<std::int16_t> tone(44100);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 300 * double(i) / 44100.0));
        ASSERT_TRUE((*writer)->write(tone));
        ASSERT_TRUE((*writer)->finish());
    }
    auto buffers = wavFileBuffers(source, 441);
    ASSERT_TRUE(buffers);
    ASSERT_EQ(buffers->size(), 100u);

    start();
    bool finished = false;
    capture.play(main, std::move(*buffers), 0.01, [&] { finished = true; });
    main.advance(0.5);
    settle();
    EXPECT_FALSE(finished);
    main.advance(1.5); // the watchdog looks at 2.0 s, after the last buffer
    settle();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(logged("watchdog: 100 new buffers after 2.0s — healthy"));
    EXPECT_EQ(readyCount, 1);
    EXPECT_NEAR(double(framesIn(*stop())), 16000.0, 2.0);
}

TEST_F(AudioRecorderTest, ChunksFlowOnlyWhileSomeoneListens) {
    start();
    deliverTone(10);
    size_t chunkFrames = 0;
    recorder->setOnPCM16Samples(
        [&](std::span<const std::uint8_t> chunk) { chunkFrames += chunk.size() / 2; });
    deliverTone(20); // 3,200 frames at 16 kHz
    recorder->setOnPCM16Samples(nullptr);
    deliverTone(10);
    EXPECT_NEAR(double(chunkFrames), 4800.0, 2.0);
    EXPECT_EQ(framesIn(*stop()), 6400u);
}

// ---- Watchdog ----

TEST_F(AudioRecorderTest, NoBuffersForTwoSecondsFailsOnceAndLeavesNothing) {
    start();
    main.advance(1.99);
    settle();
    EXPECT_TRUE(failures.empty());
    main.advance(0.01);
    settle();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "No audio buffers were received from the selected microphone.");
    EXPECT_EQ(failureAudio[0], std::nullopt);
    EXPECT_TRUE(logged("watchdog: no new buffers after 2.0s — giving up"));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->audioLevel(), 0.0f);
    // A runtime error of the same recording is not reported again, and a later stop yields nothing.
    EXPECT_FALSE(capture.emitRuntimeError("late")) << "the session is gone";
    main.advance(10);
    settle();
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(stop(), std::nullopt);
    EXPECT_TRUE(wavFiles().empty());
}

TEST_F(AudioRecorderTest, AHealthyRecordingIsWatchedOnce) {
    start();
    deliverTone(3);
    main.advance(2.0);
    settle();
    EXPECT_TRUE(logged("watchdog: 3 new buffers after 2.0s — healthy"));
    main.advance(30.0); // no buffers any more: not watched again
    settle();
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(framesIn(*stop()), 480u);
}

TEST_F(AudioRecorderTest, AnInterruptionPausesTheWatchdogAndItsEndStartsAFreshWindow) {
    start();
    deliverTone(2);
    main.advance(1.0);
    ASSERT_TRUE(capture.interrupt());
    settle();
    EXPECT_TRUE(logged("capture session interrupted — waiting for recovery"));
    main.advance(10.0);
    settle();
    EXPECT_TRUE(failures.empty()) << "no failure while interrupted";

    ASSERT_TRUE(capture.endInterruption());
    settle();
    EXPECT_TRUE(logged("capture session interruption ended — restarting watchdog"));
    main.advance(1.99);
    settle();
    EXPECT_TRUE(failures.empty());
    main.advance(0.01);
    settle();
    ASSERT_EQ(failures.size(), 1u) << "no buffer since the interruption ended";
    EXPECT_EQ(failures[0].code, AudioRecorderError::NoAudioBuffersReceived);
    // The two buffers from before the interruption are kept.
    ASSERT_TRUE(failureAudio[0]);
    EXPECT_EQ(framesIn(*failureAudio[0]), 320u);
}

// ---- Failures ----

TEST_F(AudioRecorderTest, ARuntimeErrorMidRecordingKeepsTheAudioWrittenSoFar) {
    start();
    deliverTone(50);
    ASSERT_TRUE(capture.deviceRemoved("built-in"));
    settle();
    ASSERT_EQ(failures.size(), 1u);
    // Unplugged: which microphone went is said.
    EXPECT_EQ(failures[0].code, AudioRecorderError::MicrophoneDisconnected);
    EXPECT_EQ(failures[0].message, "The microphone \u201CBuilt-in Microphone\u201D was disconnected.");
    ASSERT_TRUE(failureAudio[0]);
    EXPECT_EQ(framesIn(*failureAudio[0]), 8000u) << "finished and readable";
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(stop(), std::nullopt);
    recorder->cleanup();
    EXPECT_FALSE(fs::exists(*failureAudio[0]));
}

// The owner stopped listening for failures because it is stopping the recording, and the device fails
// in that moment: the stop hands out what the failure kept, instead of nothing.
TEST_F(AudioRecorderTest, AFailureWhileTheOwnerIsStoppingHandsTheKeptAudioToTheStop) {
    for (const char* ending : {"stop", "keep-audio cancel", "cancel", "next start"}) {
        SCOPED_TRACE(ending);
        failures.clear();
        failureAudio.clear();
        start();
        deliverTone(50);
        recorder->onRecordingFailure = nullptr;
        ASSERT_TRUE(capture.deviceRemoved("built-in"));
        std::optional<std::optional<fs::path>> handed;
        auto completion = [&](std::optional<fs::path> url) { handed = url; };
        const std::string e = ending;
        if (e == "stop") {
            recorder->stopRecording(completion);
        } else if (e == "keep-audio cancel") {
            recorder->cancelRecordingKeepingAudio(completion);
        } else if (e == "cancel") {
            recorder->cancelRecording();
        } else {
            ASSERT_TRUE(recorder->startRecording(std::nullopt));
        }
        settle();
        EXPECT_TRUE(failures.empty());
        if (e == "stop" || e == "keep-audio cancel") {
            ASSERT_TRUE(handed && *handed) << "the audio before the failure is lost";
            EXPECT_EQ(framesIn(**handed), 8000u);
            recorder->cleanup(**handed);
        } else {
            // Cancelled, or never asked for: nobody will use it, so it goes.
            EXPECT_FALSE(handed);
        }
        EXPECT_TRUE(wavFiles().empty());
        // The next recording's stop hands out its own audio only.
        if (e != "next start") start();
        deliverTone(10);
        auto next = stop();
        ASSERT_TRUE(next);
        EXPECT_EQ(framesIn(*next), 1600u);
        recorder->cleanup(*next);
        recorder = makeRecorder(temp.path());
    }
}

TEST_F(AudioRecorderTest, ARuntimeErrorWithoutDescriptionIsUnknown) {
    start();
    ASSERT_TRUE(capture.emitRuntimeError(std::nullopt));
    settle();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "The microphone stopped: Unknown runtime error");
    EXPECT_EQ(failureAudio[0], std::nullopt) << "nothing was recorded";
    main.advance(5.0); // the watchdog of the failed recording stays quiet
    settle();
    EXPECT_EQ(failures.size(), 1u);
}

struct FormatCase {
    const char* name;
    AudioSampleBuffer buffer;
    const char* message;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class AudioRecorderFormatTest : public AudioRecorderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(AudioRecorderFormatTest, AnUnusableBufferEndsTheRecordingWithItsMessage) {
    start();
    ASSERT_TRUE(capture.deliver(GetParam().buffer));
    settle();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, GetParam().message);
    EXPECT_EQ(failureAudio[0], std::nullopt);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(wavFiles().empty());
    EXPECT_FALSE(capture.deliver(makeInt16Buffer(toneSamples(160)))) << "the session was torn down";
}

AudioStreamFormat fmt(AudioSampleType type, double rate, std::uint32_t channels, std::string name = {}) {
    return AudioStreamFormat{type, rate, channels, true, std::move(name)};
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioRecorderFormatTest,
    ::testing::Values(
        FormatCase{"notPCM", makeBufferWithFormat(fmt(AudioSampleType::Other, 8000, 1, "alaw"), 80, 80),
                   "Invalid input format: capture sample buffer is not PCM (commonFormat=alaw, "
                   "settings={format=alaw, "
                   "sampleRate=8000.0, channels=1, bitDepth=0, float=false, bigEndian=false, "
                   "nonInterleaved=false})."},
        FormatCase{"zeroChannels", makeBufferWithFormat(fmt(AudioSampleType::Int16, 16000, 0), 160, 320),
                   "Invalid input format: capture sample buffer reported zero channels."},
        FormatCase{"zeroRate", makeBufferWithFormat(fmt(AudioSampleType::Int16, 0, 1), 160, 320),
                   "Invalid input format: capture sample buffer reported an invalid sample rate (0.0)."},
        FormatCase{"noFormat", makeBufferWithFormat(std::nullopt, 160, 320),
                   "Invalid input format: Could not determine audio format from sample buffer."},
        FormatCase{"shortData", makeBufferWithFormat(fmt(AudioSampleType::Int16, 16000, 1), 160, 100),
                   "Could not begin recording audio: Could not copy sample buffer data (OSStatus -50)."},
        FormatCase{"impossibleRate", makeBufferWithFormat(fmt(AudioSampleType::Float32, 5e9, 1), 10, 40),
                   "Could not begin recording audio: Could not create recording converter."}));

TEST_F(AudioRecorderTest, AFileThatCannotBeCreatedFailsWithTheSystemError) {
    // The file is made with the first buffer; by then a file stands where the folder was.
    recorder = makeRecorder(temp / "not-a-folder");
    start();
    fs::remove_all(temp / "not-a-folder");
    testing::writeFile(temp / "not-a-folder", "x");
    ASSERT_TRUE(capture.deliver(makeInt16Buffer(toneSamples(160))));
    settle();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].domain, WavFileWriter::kErrorDomain) << "passed on, not wrapped";
    EXPECT_EQ(failures[0].message.rfind("Could not create the audio file \"", 0), 0u) << failures[0].message;
    EXPECT_NE(failures[0].message.find("\": Not a directory."), std::string::npos) << failures[0].message;
    EXPECT_TRUE(logs.contains("audio file write failed: Could not create the audio file"));
}

TEST_F(AudioRecorderTest, AWriteFailureMidRecordingEndsItOnceAndKeepsWhatWasWritten) {
    recorder = makeRecorder(temp.path(), /*maxBytes=*/16000); // half a second
    start();
    for (int i = 0; i < 100; ++i) capture.deliver(makeInt16Buffer(toneSamples(160)));
    settle();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].domain, WavFileWriter::kErrorDomain);
    EXPECT_NE(failures[0].message.find("the file reached the largest size a WAV file can hold."),
              std::string::npos);
    ASSERT_TRUE(failureAudio[0]);
    EXPECT_EQ(framesIn(*failureAudio[0]), 8000u);
    EXPECT_EQ(stop(), std::nullopt) << "a stop after a write failure yields nothing";
}

// ---- Where recordings go ----

// A recording is the user's speech: never in a folder someone else owns or a link leads away from (another
// user may make the predictable folder in the shared temporary folder first, or swap it after a cleaning).
// Such a folder is passed over for the fallback in the home, or the start is refused when there is none.
TEST_F(AudioRecorderTest, ARecordingIsOnlyEverMadeInAFolderOfThisUsersAlone) {
    const bool root = geteuid() == 0;
    // Another user's folder, open for everyone to write (as they would leave it).
    const auto foreignFolder = [&](const fs::path& folder) {
        fs::create_directories(folder);
        EXPECT_EQ(::chmod(folder.c_str(), 0777), 0);
        EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    };
    const auto filesIn = [](const fs::path& folder) {
        std::vector<fs::path> out;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path());
        return out;
    };
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void(const fs::path& primary, const fs::path& elsewhere)> prepare;
        bool withFallback;
    };
    const std::vector<Case> cases{
        {"another user's folder", true,
         [&](const fs::path& primary, const fs::path&) { foreignFolder(primary); }, true},
        {"a link to another user's folder", true,
         [&](const fs::path& primary, const fs::path& elsewhere) {
             foreignFolder(elsewhere);
             fs::create_directory_symlink(elsewhere, primary);
         },
         true},
        {"a link to a folder of this user's", false,
         [&](const fs::path& primary, const fs::path& elsewhere) {
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, primary);
         },
         true},
        {"another user's folder and no fallback", true,
         [&](const fs::path& primary, const fs::path&) { foreignFolder(primary); }, false},
        {"a link and no fallback", false,
         [&](const fs::path& primary, const fs::path& elsewhere) {
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, primary);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue; // handing a folder to another user needs the superuser
        TempDir dir;
        const auto primary = dir / "shared" / "app-1000";
        const auto elsewhere = dir / "theirs";
        const auto fallback = dir / "home" / ".cache" / "app";
        fs::create_directories(primary.parent_path());
        c.prepare(primary, elsewhere);
        failures.clear();
        AudioRecorder::Environment environment{main, devices, capture, kAppId, primary};
        if (c.withFallback) environment.fallbackTemporaryDirectory = fallback;
        recorder = std::make_unique<AudioRecorder>(std::move(environment));
        recorder->onRecordingFailure = [this](const Error& e, const std::optional<fs::path>&) {
            failures.push_back(e);
        };

        auto started = recorder->startRecording(std::nullopt);
        if (c.withFallback) {
            ASSERT_TRUE(started) << started.error().message;
            settle();
            deliverTone(10);
            auto file = stop();
            ASSERT_TRUE(file);
            EXPECT_EQ(file->parent_path(), fallback);
            EXPECT_EQ(framesIn(*file), 1600u);
            struct stat info {};
            ASSERT_EQ(::lstat(file->c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            EXPECT_TRUE(logs.contains("temporary folder unusable, recording in " + fallback.string()));
        } else {
            ASSERT_FALSE(started);
            EXPECT_TRUE(started.error().is(AudioRecorderError::kDomain,
                                           AudioRecorderError::FailedToBeginFileRecording));
            EXPECT_NE(started.error().message.find("no folder that only you can open"), std::string::npos)
                << started.error().message;
            EXPECT_NE(started.error().message.find(primary.string()), std::string::npos)
                << started.error().message;
            settle();
            EXPECT_FALSE(recorder->isRecording());
            EXPECT_FALSE(capture.hasRunningSession());
        }
        EXPECT_TRUE(failures.empty());
        EXPECT_TRUE(filesIn(elsewhere).empty()) << "written through the link";
        if (!fs::is_symlink(primary)) {
            EXPECT_TRUE(filesIn(primary).empty()) << "written in their folder";
        }
        recorder.reset();
    }
}

// The folder checked at every start: one made by another user after the system cleaned the shared
// temporary folder is not used for the next recording, and leftovers are only removed from this user's.
TEST_F(AudioRecorderTest, AFolderTakenOverBetweenRecordingsIsNotUsedForTheNext) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
    const auto primary = temp / "app-1000";
    const auto fallback = temp / "cache";
    AudioRecorder::Environment environment{main, devices, capture, kAppId, primary};
    environment.fallbackTemporaryDirectory = fallback;
    recorder = std::make_unique<AudioRecorder>(std::move(environment));
    start();
    deliverTone(5);
    auto first = stop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parent_path(), primary);

    fs::remove_all(primary);
    fs::create_directory(primary);
    ASSERT_EQ(::chmod(primary.c_str(), 0777), 0);
    ASSERT_EQ(::chown(primary.c_str(), 65534, 65534), 0);
    // A file of the recorder's naming that they left there stays theirs.
    const auto planted = primary / "00000000-0000-4000-8000-000000000000.wav";
    testing::writeFile(planted, "RIFF");
    start();
    deliverTone(5);
    auto second = stop();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->parent_path(), fallback);
    EXPECT_EQ(framesIn(*second), 800u);

    EXPECT_EQ(recorder->removeRecordingsLeftBefore(fs::file_time_type::clock::now() + std::chrono::hours(1)),
              1u);
    EXPECT_FALSE(fs::exists(*second));
    EXPECT_TRUE(fs::exists(planted));
}

// ---- Endings and file ownership ----

TEST_F(AudioRecorderTest, StopBeforeAnyAudioAndStopWhileIdleYieldNothing) {
    EXPECT_EQ(stop(), std::nullopt);
    start();
    EXPECT_EQ(stop(), std::nullopt);
    EXPECT_TRUE(logs.contains("stopRecording() called: "));
    EXPECT_TRUE(wavFiles().empty());
}

TEST_F(AudioRecorderTest, KeepAudioCancelHandsOutTheFileLikeStop) {
    start();
    deliverTone(20);
    std::optional<fs::path> url;
    recorder->cancelRecordingKeepingAudio([&](std::optional<fs::path> u) { url = u; });
    settle();
    ASSERT_TRUE(url);
    EXPECT_EQ(framesIn(*url), 3200u);
    EXPECT_TRUE(logs.contains("cancelRecordingKeepingAudio() called: "));
    EXPECT_FALSE(recorder->isRecording());
    recorder->cleanup();
    EXPECT_FALSE(fs::exists(*url));
    recorder->cleanup(); // nothing left: does nothing
}

TEST_F(AudioRecorderTest, CancelDeletesTheRecordingWithoutCompletion) {
    start();
    deliverTone(20);
    ASSERT_EQ(wavFiles().size(), 1u);
    recorder->cancelRecording();
    settle();
    EXPECT_TRUE(wavFiles().empty());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(failures.empty());
}

TEST_F(AudioRecorderTest, EachRecordingOwnsItsFile) {
    // A: recorded and handed out.
    start();
    deliverTone(10);
    auto first = stop();
    ASSERT_TRUE(first);

    // B starts while the owner still holds A. Cleaning up A must not touch B.
    start();
    deliverTone(5);
    recorder->cleanup();
    EXPECT_FALSE(fs::exists(*first));
    deliverTone(5);
    auto second = stop();
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(framesIn(*second), 1600u) << "B lost audio to A's cleanup";

    // C is cancelled while B is still held: B stays, and neither an idle cancel nor a stray path touch it.
    start();
    deliverTone(5);
    recorder->cancelRecording();
    settle();
    recorder->cancelRecording();
    settle();
    recorder->cleanup(temp / "someone-elses.wav");
    EXPECT_EQ(framesIn(*second), 1600u);
    EXPECT_EQ(wavFiles(), std::vector<fs::path>{*second});

    recorder->cleanup(*second);
    EXPECT_TRUE(wavFiles().empty());
}

TEST_F(AudioRecorderTest, CleanupNeverDeletesTheRecordingInProgress) {
    start();
    deliverTone(10);
    recorder->cleanup(); // nothing was handed out yet
    deliverTone(10);
    auto url = stop();
    ASSERT_TRUE(url);
    EXPECT_EQ(framesIn(*url), 3200u);
}

} // namespace
} // namespace talvora
