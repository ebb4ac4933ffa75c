#pragma once

#include "app/AppState.h"
#include "app/FakeAppServices.h"
#include "history/SavedAudioFileName.h"
#include "platform/fake/FakeAudioCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvora::testing {

// A dictation controller on fakes with real folders: saved audio and the run history live in a
// temporary data folder, recordings in a temporary folder, and a built-in microphone is attached.
// Recordings are driven through the fake capture service; the manual scheduler runs the main thread.
struct DictationRunHarness : FakeAppServices {
    TempDir temp;
    std::unique_ptr<AppState> state;
    size_t toneOffset = 0;

    DictationRunHarness() {
        paths.dataDirectory = temp / "data";
        paths.temporaryDirectory = temp / "tmp";
        dictation.devices.setDevices({{{"built-in", "Built-in Microphone"}, AudioTransportType::kBuiltIn}},
                                     "built-in");
    }

    AppState& start() {
        state = std::make_unique<AppState>(makeServices());
        settle();
        return *state;
    }

    // Runs the main thread until `condition` holds, letting the controller's queues hand their work
    // back; false when it does not hold within a few (real) seconds.
    bool waitUntil(const std::function<bool()>& condition, double seconds = 5.0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (state) state->audioRecorder().waitForPendingWork();
            if (main.runPending() > 0) continue;
            if (std::chrono::steady_clock::now() > deadline) return false;
            main.waitForPosted(0.01);
        }
        return true;
    }

    // Runs what is due now, including what the recorder's queues hand back.
    void settle() {
        do {
            if (state) state->audioRecorder().waitForPendingWork();
        } while (main.runPending() > 0);
    }

    // Starts a toggle dictation and waits until the microphone is open.
    bool startToggleDictation() {
        const int contextRequests = dictation.context.contextRequests;
        state->toggleRecording();
        // Open once the recorder runs and the start has asked for the application context.
        const bool open = waitUntil([&] {
            return state->audioRecorder().isRecording() &&
                   dictation.context.contextRequests > contextRequests;
        });
        settle();
        return open;
    }

    // `seconds` of a tone at 16 kHz, in 10 ms buffers (one per scheduler turn is not needed: each
    // buffer is handled before the next goes in).
    void speak(double seconds) {
        const int buffers = static_cast<int>(std::lround(seconds * 100));
        for (int b = 0; b < buffers; ++b) {
            std::vector<std::int16_t> samples(160);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::int16_t>(
                    std::lround(3000.0 * std::sin(2.0 * M_PI * 440.0 * double(toneOffset + i) / 16000.0)));
            toneOffset += samples.size();
            dictation.capture.deliver(makeInt16Buffer(samples));
        }
        settle();
    }

    std::filesystem::path audioFolder() const { return paths.dataDirectory / "audio"; }

    // Files in a folder (none when it does not exist).
    static std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            out.push_back(it->path());
        return out;
    }

    // A WAV-sized file of exactly `bytes` bytes (its content does not matter to the size rule).
    static void writeBytes(const std::filesystem::path& file, size_t bytes) {
        std::filesystem::create_directories(file.parent_path());
        writeFile(file, std::string(bytes, '\0'));
    }

    // A saved recording of `seconds` seconds in the audio folder; returns its name.
    std::string saveRecording(double seconds) {
        const std::string name = SavedAudioFileName::make(Uuid::random());
        writeBytes(audioFolder() / name, 44 + static_cast<size_t>(seconds * 32000));
        return name;
    }

    // Stores a history entry and publishes the history, as a finished dictation does.
    void storeEntry(const PipelineHistoryItem& item) {
        auto& store = state->pipelineHistoryStore();
        ASSERT_TRUE(store.append(item, AppState::maxPipelineHistoryCount));
        auto loaded = store.loadAllHistory();
        ASSERT_TRUE(loaded);
        state->pipelineHistory.set(*loaded);
    }

    std::optional<PipelineHistoryItem> entry(const Uuid& id) const {
        for (const auto& item : state->pipelineHistory())
            if (item.id == id) return item;
        return std::nullopt;
    }

    std::string clipboardText() { return dictation.pasteboard.plainText().value_or(""); }
};

} // namespace talvora::testing
