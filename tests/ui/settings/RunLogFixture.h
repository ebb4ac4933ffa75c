#pragma once

#include "app/AppState.h"
#include "history/SavedAudioFileName.h"
#include "support/TestSupport.h"
#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace talvora::testing {

// The controller on fakes with a data folder of its own (saved audio), and runs put in its history the way
// the controller stores them.
struct RunLogFixture {
    TempDir data;
    WindowServicesFixture windows;

    RunLogFixture() {
        windows.app.paths.dataDirectory = data.path();
        windows.appState = std::make_unique<AppState>(windows.app.makeServices());
    }

    AppState& appState() { return *windows.appState; }

    static PipelineHistoryItem run(double minutesAgo, std::string status, std::string raw,
                                   std::string cleaned) {
        PipelineHistoryItem item;
        item.timestamp = Date{1'765'000'000 - minutesAgo * 60};
        item.postProcessingStatus = std::move(status);
        item.rawTranscript = std::move(raw);
        item.postProcessedTranscript = std::move(cleaned);
        return item;
    }

    // Saves an audio file for the run in the audio folder, of `seconds` at 16 kHz (the player reads it).
    std::string addAudio(PipelineHistoryItem& item, double seconds = 2.0) {
        const std::string name = SavedAudioFileName::make(Uuid::random());
        const auto path = *SavedAudioFileName::path(*appState().audioStorageDirectory(), name);
        writeFile(path, std::string(44, '\0'));
        windows.audioFilePlayer.durations[path] = seconds;
        item.audioFileName = name;
        return name;
    }

    // Stores the runs and has the controller reload its list, as after a dictation.
    void store(const std::vector<PipelineHistoryItem>& items) {
        auto& history = appState().pipelineHistoryStore();
        for (const auto& item : items) ASSERT_TRUE(history.append(item, AppState::maxPipelineHistoryCount));
        reload();
    }
    void reload() {
        auto loaded = appState().pipelineHistoryStore().loadAllHistory();
        ASSERT_TRUE(loaded);
        appState().pipelineHistory.set(std::move(*loaded));
    }
};

} // namespace talvora::testing
