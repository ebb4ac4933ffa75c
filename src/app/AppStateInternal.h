#pragma once

// The controller's private run state, shared by its source files.
#include "app/AppState.h"
#include "postprocessing/EmojiPolicy.h"
#include "postprocessing/ModelCall.h"
#include "postprocessing/TranscriptTidier.h"

#include <stop_token>

namespace talvora {

// A running processing chain: cancelling it stops the model call under way and drops every result.
struct AppState::ChainControl {
    bool cancelled = false;
    ModelCall call;
    Cancellable retryPause;
    void cancel() {
        cancelled = true;
        call.cancel();
        retryPause.cancel();
    }
};

// One dictation from the recorder's stop to its delivery.
struct AppState::PipelineRun {
    bool cancelled = false;
    SessionIntent intent;
    std::optional<Uuid> smartSessionID;
    std::optional<AppContext> capturedContext;
    std::shared_ptr<ContextCapture> contextCapture;
    std::optional<std::string> stopBundleIdentifier;
    // Started or stopped in our own interface (not by a key or command).
    bool fromOwnInterface = false;
    std::shared_ptr<TranscriptionSession> streamingSession;
    std::optional<SavedAudioFile> savedAudio;
    std::filesystem::path fileToTranscribe;
    // The recorder's own file, while the run still reads it (its copy could not be saved).
    std::optional<std::filesystem::path> recorderFile;
    // How much audio the recording holds, as it came from the recorder.
    std::optional<double> recordedSeconds;
    std::stop_source stop;
    std::shared_ptr<ChainControl> chain = std::make_shared<ChainControl>();
    TranscriptCommandParsingResult commands;
    bool isScratch = false;
    // When the stop began, the recording was closed and the raw transcript came (main clock), for the
    // timing line of a finished run.
    double stopStartedAt = 0;
    double recordingClosedAt = 0;
    double transcribedAt = 0;

    std::optional<std::string> audioFileName() const {
        return savedAudio ? std::optional<std::string>(savedAudio->fileName) : std::nullopt;
    }
    void cancelStreamingSession() {
        if (streamingSession) streamingSession->cancel();
    }
    void cancel() {
        cancelled = true;
        stop.request_stop();
        chain->cancel();
        cancelStreamingSession();
        // The session may hold the run's completion until it answers, and a cancelled one may never
        // answer: holding the session here too would keep both alive for good.
        streamingSession.reset();
    }
};

// The application context collected while a dictation records.
struct AppState::ContextCapture {
    bool finished = false;
    bool cancelled = false;
    std::optional<AppContext> result;
    std::vector<std::function<void(std::optional<AppContext>)>> waiters;

    void finish(std::optional<AppContext> context) {
        finished = true;
        result = std::move(context);
        auto pending = std::move(waiters);
        for (auto& waiter : pending) waiter(result);
    }
    void whenFinished(std::function<void(std::optional<AppContext>)> waiter) {
        if (finished)
            waiter(result);
        else
            waiters.push_back(std::move(waiter));
    }
};

// The selection seen when a start was scheduled.
struct AppState::SelectionRequest {
    bool finished = false;
    AppSelectionSnapshot snapshot;
    std::function<void(AppSelectionSnapshot)> waiter;

    void finish(AppSelectionSnapshot value) {
        finished = true;
        snapshot = std::move(value);
        if (auto w = std::exchange(waiter, nullptr)) w(snapshot);
    }
};

// Everything one run of the processing chain reads, taken on the main thread when it starts.
struct AppState::ChainSnapshot {
    std::shared_ptr<ChainControl> control;
    std::string transcript;
    std::string trimmed;
    SessionIntent intent;
    AppContext context;
    ProcessingInputs inputs;
    std::vector<std::string> vocabulary;
    std::vector<TranscriptTidier::CorrectionMapping> corrections;
    WritingFormality formality = WritingFormality::Balanced;
    EmojiPolicy emojiPolicy = EmojiPolicy::Never;
    std::optional<std::string> writingStyle;
    std::vector<Transform> transforms;
    std::vector<PrecomputedMacro> macros;
    bool wakeScreenContextEnabled = true;
    // Filled by the rule chain.
    std::string preTidy;
    std::string ruleText;
    std::optional<SpokenStructureRequest> structure;
    std::string spokenText;
};

namespace appstate {
// Text helpers shared by the controller's source files.
std::string trimmed(std::string_view text);
std::optional<std::string> nonEmptyTrimmed(const std::optional<std::string>& text);
std::string joinedLines(const std::vector<std::string>& lines);
} // namespace appstate

} // namespace talvora
