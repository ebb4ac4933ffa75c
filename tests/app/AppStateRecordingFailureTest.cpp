// A recording that fails: the user is told in the overlay, and what the microphone recorded before the
// failure is kept in the history with its audio, ready for a retry.
#include "Transcription/WavFileReader.h"
#include "app/AppState.h"
#include "app/DictationRunHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr const char* kDisconnected = "The microphone \u201CBuilt-in Microphone\u201D was disconnected.";

std::uint32_t le32(const std::string& bytes, size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

class AppStateRecordingFailureTest : public ::testing::Test, protected testing::DictationRunHarness {
protected:
    void SetUp() override {
        dictation.context.context.appName = "Text Editor";
        dictation.context.context.windowTitle = "notes.txt";
        start();
    }

    // The microphone is unplugged: it leaves the device list and its session fails.
    void unplugMicrophone() {
        dictation.devices.setDevices({}, std::nullopt);
        ASSERT_TRUE(dictation.capture.deviceRemoved("built-in"));
    }

    bool waitForError() {
        const bool failed = waitUntil([&] { return state->statusText() == "Error"; });
        settle();
        return failed;
    }

    // The overlay calls made since the dictation started recording.
    std::vector<std::string> overlayCallsAfterRecording() const {
        const auto& calls = dictation.overlay.calls;
        auto it = std::find_if(calls.begin(), calls.end(),
                               [](const std::string& c) { return c.starts_with("recording("); });
        return {it == calls.end() ? calls.end() : std::next(it), calls.end()};
    }

    std::vector<fs::path> recordingsLeftInTemporaryFolder() const {
        std::vector<fs::path> wavs;
        for (const auto& file : filesIn(paths.temporaryDirectory))
            if (file.extension() == ".wav") wavs.push_back(file);
        return wavs;
    }

    void expectIdle() {
        EXPECT_FALSE(state->isRecording());
        EXPECT_FALSE(state->isTranscribing());
        EXPECT_FALSE(state->audioRecorder().isRecording());
        EXPECT_EQ(state->activeRecordingTriggerMode(), std::nullopt);
        EXPECT_EQ(state->shortcutSessionController().activeMode, std::nullopt);
        EXPECT_FALSE(state->automaticTerminationDisabled());
        EXPECT_FALSE(state->hasNativeStreamingSession());
    }
};

TEST_F(AppStateRecordingFailureTest, AMicrophoneLostMidRecordingShowsTheFailureAndKeepsTheAudioForARetry) {
    ASSERT_TRUE(startToggleDictation());
    speak(1.6);
    unplugMicrophone();
    ASSERT_TRUE(waitForError());

    // Told in the overlay, not just closed; the status line has the worded error.
    EXPECT_THAT(overlayCallsAfterRecording(),
                ::testing::ElementsAre("error(Recording stopped \u2014 the microphone \u201CBuilt-in "
                                       "Microphone\u201D was disconnected. Audio kept, retry it in Settings "
                                       "\u25B8 Run Log)"));
    EXPECT_EQ(state->errorMessage(), kDisconnected);
    expectIdle();

    // One entry, with the failure as its status and the context of the dictation.
    ASSERT_THAT(state->pipelineHistory(), SizeIs(1));
    const PipelineHistoryItem item = state->pipelineHistory()[0];
    EXPECT_EQ(item.postProcessingStatus, std::string("Error: ") + kDisconnected);
    EXPECT_EQ(item.rawTranscript, "");
    EXPECT_EQ(item.postProcessedTranscript, "");
    EXPECT_EQ(item.intent, PipelineHistoryItemIntent::dictation);
    EXPECT_EQ(item.contextAppName, std::optional<std::string>("Text Editor"));
    EXPECT_EQ(item.contextWindowTitle, std::optional<std::string>("notes.txt"));

    // Its audio is the 1.6 s that were spoken, sample for sample, under a header that covers them.
    ASSERT_TRUE(item.audioFileName);
    const fs::path wav = audioFolder() / *item.audioFileName;
    ASSERT_TRUE(fs::exists(wav));
    const std::string bytes = testing::readFile(wav);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
    auto audio = WavFileReader::read(wav);
    ASSERT_TRUE(audio) << audio.error().message;
    EXPECT_EQ(audio->format, (AudioStreamFormat{AudioSampleType::Int16, 16000, 1, true, {}}));
    ASSERT_EQ(audio->frameCount, 16000u * 16 / 10);
    for (size_t i : {size_t{0}, size_t{1234}, size_t{25599}}) {
        std::int16_t sample = 0;
        std::memcpy(&sample, audio->data.data() + i * 2, 2);
        EXPECT_EQ(sample, std::lround(3000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / 16000.0))) << i;
    }
    // The recorder's own copy is gone; only the saved one remains.
    EXPECT_THAT(recordingsLeftInTemporaryFolder(), IsEmpty());
    EXPECT_THAT(filesIn(audioFolder()), SizeIs(1));

    // A retry transcribes the kept audio and fills the entry in.
    dictation.engine->fileResult = std::string("what was said before the microphone went");
    state->retryTranscription(item);
    ASSERT_TRUE(waitUntil([&] { return state->retryingItemIDs().empty(); }));
    ASSERT_EQ(dictation.engine->transcribedFiles.size(), 1u);
    EXPECT_EQ(dictation.engine->transcribedFiles[0], wav);
    const auto updated = entry(item.id);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->rawTranscript, "what was said before the microphone went");
    EXPECT_FALSE(updated->postProcessedTranscript.empty());
    EXPECT_EQ(updated->debugStatus, "Retried");
    EXPECT_EQ(clipboardText(), updated->postProcessedTranscript);

    // The next dictation starts as usual once a microphone is back.
    dictation.devices.setDevices({{{"built-in", "Built-in Microphone"}, AudioTransportType::kBuiltIn}},
                                 "built-in");
    ASSERT_TRUE(startToggleDictation());
    EXPECT_TRUE(state->isRecording());
}

// The key is let go just as the microphone goes: the stop has already taken over, so the dictation
// ends as usual with what was recorded.
TEST_F(AppStateRecordingFailureTest, AMicrophoneLostAsTheDictationStopsStillTranscribesWhatItHeard) {
    dictation.engine->nextFinal = std::string(); // no live text: the saved recording is transcribed
    dictation.engine->fileResult = std::string("said just in time");
    ASSERT_TRUE(startToggleDictation());
    speak(1.0);
    unplugMicrophone();
    state->toggleRecording(); // before the failure reaches the main thread
    ASSERT_TRUE(waitUntil([&] { return !state->isRecording() && !state->isTranscribing(); }));
    settle();

    ASSERT_EQ(dictation.engine->transcribedFiles.size(), 1u);
    ASSERT_THAT(state->pipelineHistory(), SizeIs(1));
    const PipelineHistoryItem item = state->pipelineHistory()[0];
    EXPECT_EQ(item.rawTranscript, "said just in time");
    ASSERT_TRUE(item.audioFileName);
    auto audio = WavFileReader::read(audioFolder() / *item.audioFileName);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->frameCount, 16000u);
    EXPECT_NE(state->errorMessage(), std::optional<std::string>("No audio recorded"));
    EXPECT_THAT(recordingsLeftInTemporaryFolder(), IsEmpty());
}

TEST_F(AppStateRecordingFailureTest, AnEditModeRecordingIsKeptAsEditMode) {
    state->isCommandModeEnabled.set(true);
    dictation.context.snapshot.selectedText = "the selected text";
    ASSERT_TRUE(startToggleDictation());
    ASSERT_TRUE(state->currentSessionIntent().isCommand);
    speak(0.5);
    unplugMicrophone();
    ASSERT_TRUE(waitForError());

    ASSERT_THAT(state->pipelineHistory(), SizeIs(1));
    const PipelineHistoryItem item = state->pipelineHistory()[0];
    EXPECT_NE(item.intent, PipelineHistoryItemIntent::dictation);
    EXPECT_EQ(item.selectedText, std::optional<std::string>("the selected text"));
    ASSERT_TRUE(item.audioFileName);
    EXPECT_TRUE(fs::exists(audioFolder() / *item.audioFileName));
    EXPECT_EQ(state->currentSessionIntent(), AppState::SessionIntent::dictation());
}

// Failures with nothing recorded: the worded error in the overlay, and no entry without audio.
TEST_F(AppStateRecordingFailureTest, AFailureBeforeAnyAudioShowsTheErrorAndAddsNoEntry) {
    struct Case {
        const char* name;
        std::function<void(testing::DictationRunHarness&)> fail;
        const char* message;
    };
    const std::vector<Case> cases = {
        // The device layer lists no monitor of the speakers: with the last microphone gone there is none.
        {"no microphone at all",
         [](auto& h) {
             h.dictation.devices.setDevices({}, std::nullopt);
             h.state->toggleRecording();
         },
         "Failed to start recording: No audio input device available."},
        {"the microphone does not open",
         [](auto& h) {
             h.dictation.capture.failToRun = true;
             h.state->toggleRecording();
         },
         "Failed to start recording: Could not start the capture session: Session failed to enter running "
         "state."},
        {"unplugged before its first buffer",
         [](auto& h) {
             ASSERT_TRUE(h.startToggleDictation());
             ASSERT_TRUE(h.dictation.capture.deviceRemoved("built-in"));
         },
         kDisconnected},
        {"no buffer within two seconds",
         [](auto& h) {
             ASSERT_TRUE(h.startToggleDictation());
             h.main.advance(2.0);
         },
         "Failed to start recording: No audio buffers were received from the selected microphone."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dictation.overlay.calls.clear();
        dictation.capture.failToRun = false;
        dictation.devices.setDevices({{{"built-in", "Built-in Microphone"}, AudioTransportType::kBuiltIn}},
                                     "built-in");
        state->dictationAudioInterruptionEnabled.set(true);
        c.fail(*this);
        ASSERT_TRUE(waitForError());
        EXPECT_EQ(state->errorMessage(), c.message);
        EXPECT_TRUE(dictation.overlay.saw(std::string("error(") + c.message + ")"));
        EXPECT_FALSE(dictation.overlay.saw("done(0)"));
        EXPECT_FALSE(dictation.audio.muted);
        EXPECT_THAT(state->pipelineHistory(), IsEmpty());
        EXPECT_THAT(filesIn(audioFolder()), IsEmpty());
        EXPECT_THAT(recordingsLeftInTemporaryFolder(), IsEmpty());
        expectIdle();
        state->statusText.set("Ready");
    }
}

TEST_F(AppStateRecordingFailureTest, AudioThatCannotBeRecordedInTheHistoryIsNotLeftBehind) {
    ASSERT_TRUE(startToggleDictation());
    speak(0.5);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((paths.dataDirectory / "PipelineHistory.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    unplugMicrophone();
    ASSERT_TRUE(waitForError());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // Nothing points at a saved copy, so none stays; the overlay does not promise a retry.
    EXPECT_THAT(state->pipelineHistory(), IsEmpty());
    EXPECT_THAT(filesIn(audioFolder()), IsEmpty());
    EXPECT_THAT(recordingsLeftInTemporaryFolder(), IsEmpty());
    EXPECT_TRUE(dictation.overlay.saw(std::string("error(") + kDisconnected + ")"));
    EXPECT_EQ(state->errorMessage(), kDisconnected);
    expectIdle();
}

} // namespace
} // namespace talvora
