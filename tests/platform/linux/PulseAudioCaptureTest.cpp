#include "platform/linux/PulseAudioCapture.h"

#include "Transcription/AudioRecorder.h"
#include "Transcription/WavFileReader.h"
#include "foundation/SerialQueue.h"
#include "platform/linux/PulseAudioInputDevices.h"
#include "platform/linux/PulseTestSupport.h"
#include "platform/linux/QtScheduler.h"
#include "support/TestSupport.h"
#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Start and end (seconds) of the speech in a signal: the first and last 20 ms frame louder than a
// tenth of the loudest frame.
std::pair<double, double> speechSpan(const std::vector<float>& samples, double rate) {
    const size_t frame = static_cast<size_t>(rate * 0.02);
    std::vector<double> levels;
    for (size_t start = 0; start + frame <= samples.size(); start += frame) {
        double sum = 0;
        for (size_t i = start; i < start + frame; ++i) sum += double(samples[i]) * samples[i];
        levels.push_back(std::sqrt(sum / double(frame)));
    }
    const double peak = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
    size_t first = levels.size(), last = 0;
    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i] > peak * 0.1) {
            first = std::min(first, i);
            last = i;
        }
    if (first > last) return {0, 0};
    return {double(first) * 0.02, double(last + 1) * 0.02};
}

using testing::processEventsFor;

class PulseAudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::soundServerAvailable()) return;
        recorder = std::make_unique<AudioRecorder>(
            AudioRecorder::Environment{main, devices, capture, "com.talvora.Talvora.test", temp.path()});
        recorder->onRecordingReady = [this] { ++ready; };
        recorder->onRecordingFailure = [this](const Error& e, const std::optional<fs::path>& audio) {
            failures.push_back(e);
            failureAudio = audio;
        };
    }

    // A source that was idle (or was just made) can take a while to deliver its first audio: wait for
    // it, so what a test measures starts with audio.
    bool waitForFirstAudio() {
        auto arrived = std::make_shared<std::atomic<bool>>(false);
        recorder->setOnPCM16Samples([arrived](std::span<const std::uint8_t>) { *arrived = true; });
        const bool ok = testing::processEventsUntil([&] { return arrived->load(); });
        recorder->setOnPCM16Samples(nullptr);
        return ok;
    }

    std::optional<fs::path> stop() {
        bool done = false;
        std::optional<fs::path> url;
        recorder->stopRecording([&](std::optional<fs::path> u) {
            url = u;
            done = true;
        });
        EXPECT_TRUE(testing::processEventsUntil([&] { return done; })) << "no stop completion";
        return url;
    }

    QtScheduler main;
    PulseAudioInputDevices devices{main};
    PulseAudioCapture capture;
    testing::TempDir temp;
    std::unique_ptr<AudioRecorder> recorder;
    int ready = 0;
    std::vector<Error> failures;
    std::optional<fs::path> failureAudio;
};

TEST_F(PulseAudioCaptureTest, RecordsASpokenSentenceFromTheDefaultMicrophone) {
    TALVORA_REQUIRE_SOUND_SERVER();
    const fs::path sentence = temp / "sentence.wav";
    ASSERT_EQ(testing::runProgram({"espeak-ng", "-w", sentence.string(),
                                   "The quick brown fox jumps over the lazy dog beside the quiet river."}),
              0)
        << "espeak-ng could not write the sentence";
    auto spoken = WavFileReader::read(sentence);
    ASSERT_TRUE(spoken) << spoken.error().message;
    const auto spokenSpan = speechSpan(spoken->monoFloatSamples(), spoken->format.sampleRate);
    ASSERT_GT(spokenSpan.second - spokenSpan.first, 1.0);

    std::atomic<size_t> chunkFrames{0};
    std::mutex firstChunkMutex;
    std::optional<Clock::time_point> firstChunk;
    recorder->setOnPCM16Samples([&](std::span<const std::uint8_t> chunk) {
        chunkFrames += chunk.size() / 2;
        std::lock_guard lock(firstChunkMutex);
        if (!firstChunk) firstChunk = Clock::now();
    });
    auto firstChunkTime = [&] {
        std::lock_guard lock(firstChunkMutex);
        return firstChunk;
    };

    ASSERT_TRUE(recorder->startRecording("default"));
    // A source that was idle may take a moment to deliver its first audio; the recording's own clock
    // starts with it.
    ASSERT_TRUE(testing::processEventsUntil([&] { return firstChunkTime().has_value(); }))
        << "no audio arrived";
    processEventsFor(0.3);
    testing::ChildProcess player({"paplay", "--device=speaker", sentence.string()});
    ASSERT_TRUE(player.started());
    ASSERT_TRUE(testing::processEventsUntil([&] { return player.poll(); }, std::chrono::seconds(30)));
    EXPECT_EQ(player.wait(), 0);
    processEventsFor(0.4);
    const double recordedSeconds = std::chrono::duration<double>(Clock::now() - *firstChunkTime()).count();
    auto url = stop();

    ASSERT_TRUE(url) << (failures.empty() ? "nothing recorded" : failures[0].message);
    EXPECT_TRUE(failures.empty()) << failures[0].message;
    EXPECT_EQ(ready, 1);
    auto recorded = WavFileReader::read(*url);
    ASSERT_TRUE(recorded) << recorded.error().message;
    EXPECT_EQ(recorded->format, (AudioStreamFormat{AudioSampleType::Int16, 16000, 1, true, {}}));

    // The file covers the time from the first audio to the stop (each end costs at most a fragment or two).
    const double fileSeconds = double(recorded->frameCount) / 16000.0;
    EXPECT_NEAR(fileSeconds, recordedSeconds, recordedSeconds * 0.05);
    // The speech in it lasts as long as the sentence that was played.
    const auto heardSpan = speechSpan(recorded->monoFloatSamples(), 16000.0);
    const double spokenLength = spokenSpan.second - spokenSpan.first;
    EXPECT_NEAR(heardSpan.second - heardSpan.first, spokenLength, spokenLength * 0.05)
        << "heard " << heardSpan.first << "..." << heardSpan.second << " s";
    // The live chunks carry the same audio at 24 kHz.
    const double expectedChunkFrames = 1.5 * double(recorded->frameCount);
    EXPECT_NEAR(double(chunkFrames.load()), expectedChunkFrames, expectedChunkFrames * 0.005 + 48);
    recorder->cleanup(*url);
    EXPECT_FALSE(fs::exists(*url));
}

TEST_F(PulseAudioCaptureTest, AMicrophoneThatGoesAwayEndsTheRecordingAndKeepsItsAudio) {
    TALVORA_REQUIRE_SOUND_SERVER();
    std::string moduleIndex;
    ASSERT_EQ(testing::runProgram({"pactl", "load-module", "module-remap-source", "master=speaker.monitor",
                                   "source_name=talvora_unplug", "channels=1"},
                                  &moduleIndex),
              0);
    moduleIndex.erase(moduleIndex.find_last_not_of(" \n") + 1);

    ASSERT_TRUE(recorder->startRecording("talvora_unplug"));
    ASSERT_TRUE(waitForFirstAudio()) << "no audio arrived";
    const auto firstAudio = Clock::now();
    processEventsFor(0.5);
    ASSERT_EQ(testing::runProgram({"pactl", "unload-module", moduleIndex}), 0);
    const double recordedSeconds = std::chrono::duration<double>(Clock::now() - firstAudio).count();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !failures.empty(); })) << "no failure reported";

    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, AudioRecorderError::MicrophoneDisconnected);
    EXPECT_TRUE(failures[0].message.starts_with("The microphone \u201C")) << failures[0].message;
    EXPECT_TRUE(failures[0].message.ends_with("\u201D was disconnected.")) << failures[0].message;
    ASSERT_TRUE(failureAudio) << "the half second before the device went away is lost";
    // The header covers every sample in the file, and the file covers the time the device was there.
    const std::string bytes = testing::readFile(*failureAudio);
    ASSERT_GT(bytes.size(), 44u);
    auto le32 = [&](size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + size_t(i)]);
        return v;
    };
    EXPECT_EQ(le32(4), bytes.size() - 8);
    EXPECT_EQ(le32(40), bytes.size() - 44);
    auto kept = WavFileReader::read(*failureAudio);
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_NEAR(double(kept->frameCount) / 16000.0, recordedSeconds, 0.15);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(stop(), std::nullopt);
}

// Each buffer carries the time it was heard, counted by the stream: a queue held up for 0.6 s hands over
// the buffers of that time late, but each keeps its place, one buffer's length after the one before.
TEST_F(PulseAudioCaptureTest, BuffersKeepTheTimeTheyWereHeardWhenHandedOverLate) {
    TALVORA_REQUIRE_SOUND_SERVER();
    auto device = devices.defaultCaptureDevice();
    ASSERT_TRUE(device);
    std::mutex mutex;
    std::vector<testing::TimedBuffer> heard;
    SerialQueue delivery("com.talvora.Talvora.test.capture-times");
    auto session = capture.makeSession();
    ASSERT_TRUE(session->setInput(*device));
    ASSERT_TRUE(session->setOutput(
        AudioRecorder::recordingTargetFormat(),
        [&](const AudioSampleBuffer& buffer) {
            ASSERT_TRUE(buffer.captureTime && buffer.format);
            std::lock_guard lock(mutex);
            heard.push_back({*buffer.captureTime, QtScheduler::steadyNow(),
                             buffer.frameCount / buffer.format->sampleRate});
        },
        delivery));
    const double started = QtScheduler::steadyNow();
    session->startRunning();
    ASSERT_TRUE(session->isRunning());
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return heard.size();
    };
    ASSERT_TRUE(testing::processEventsUntil([&] { return count() >= 20; })) << "no audio arrived";

    // The queue stalls; the device goes on hearing.
    std::mutex stall;
    std::unique_lock held(stall);
    delivery.async([&] { std::lock_guard wait(stall); });
    processEventsFor(0.6);
    // Read before the queue goes on: a busy machine may run the held-up buffers before this thread reads
    // the clock again, which would take them for ones handled on time.
    const double releasedAt = QtScheduler::steadyNow();
    held.unlock();
    const std::size_t atRelease = count();
    ASSERT_TRUE(testing::processEventsUntil([&] { return count() >= atRelease + 80; }));
    session->detachOutput();
    session->stopRunning();
    delivery.drain();

    std::lock_guard lock(mutex);
    testing::expectTimedThroughAHold(heard, started, releasedAt);
}

TEST_F(PulseAudioCaptureTest, AnUnknownDeviceFallsBackToTheDefault) {
    TALVORA_REQUIRE_SOUND_SERVER();
    testing::LogCapture logs;
    ASSERT_TRUE(recorder->startRecording("no-such-microphone"));
    EXPECT_TRUE(
        logs.contains("initial start — selected device unavailable [uid=no-such-microphone], falling back "
                      "to system default: "));
    EXPECT_TRUE(logs.contains("[uid=virtmic]"));
    ASSERT_TRUE(waitForFirstAudio()) << "no audio arrived";
    processEventsFor(0.3);
    auto url = stop();
    ASSERT_TRUE(url);
    auto recorded = WavFileReader::read(*url);
    ASSERT_TRUE(recorded);
    EXPECT_GT(recorded->frameCount, 0u);
}

} // namespace
} // namespace talvora
