#pragma once

#include "Murmant/Core/Audio/AudioEncoder.h"
#include "Murmant/Core/Audio/AudioProcessing.h"
#include "Murmant/Core/Audio/FeatureExtractor.h"
#include "Murmant/Core/DecodingOptions.h"
#include "Murmant/Core/SegmentSeeker.h"
#include "Murmant/Core/TextDecoder.h"
#include "Murmant/Core/TranscribeTask.h"
#include "Murmant/Core/TranscriptionProgress.h"
#include "Murmant/Core/WhisperTokenizer.h"

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora::murmant {

// How the stream transcriber confirms segments, detects voice and stops repetitive decoding early.
struct AudioStreamTranscriberSettings {
    // Trailing segments of each pass that stay unconfirmed.
    int requiredSegmentsForConfirmation = 2;
    // Relative energy above which the voice check counts voice.
    float silenceThreshold = 0.3f;
    // Most recent tokens whose compression ratio the early stop measures.
    int compressionCheckWindow = 60;
    // Skip passes whose new audio holds no voice.
    bool useVAD = true;
};

// Transcribes the microphone while the user speaks: whenever more than a second of new audio has
// arrived (with voice, when asked), the recording is transcribed again from the end of the last
// confirmed segment. All but the last `requiredSegmentsForConfirmation` segments of a pass are
// confirmed and never change again. Every state change is published to the callback as (old, new).
class AudioStreamTranscriber : public std::enable_shared_from_this<AudioStreamTranscriber> {
public:
    struct State {
        bool isRecording = false;
        int currentFallbacks = 0;
        int lastBufferSize = 0;
        float lastConfirmedSegmentEndSeconds = 0;
        std::vector<float> bufferEnergy;
        std::string currentText;
        std::vector<TranscriptionSegment> confirmedSegments;
        std::vector<TranscriptionSegment> unconfirmedSegments;
        std::vector<std::string> unconfirmedText;
        bool operator==(const State&) const = default;
    };
    // Called on the thread that made the change (the transcription thread or the capture thread).
    using StateChangeCallback = std::function<void(const State& oldState, const State& newState)>;
    // Whether the microphone may be used; the default asks an AudioProcessor (any other processor counts
    // as allowed).
    using PermissionRequest = std::function<bool()>;

    static constexpr const char* kWaitingForSpeech = "Waiting for speech...";

    using Settings = AudioStreamTranscriberSettings;

    // The waits between passes (100 ms) go through `scheduler` when one is given (a manual scheduler in
    // tests), else they really sleep.
    static std::shared_ptr<AudioStreamTranscriber>
    make(std::shared_ptr<AudioEncoding> audioEncoder, std::shared_ptr<FeatureExtracting> featureExtractor,
         std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
         std::shared_ptr<const WhisperTokenizer> tokenizer, std::shared_ptr<AudioProcessing> audioProcessor,
         DecodingOptions decodingOptions, Settings settings = {},
         StateChangeCallback stateChangeCallback = {}, Scheduler* scheduler = nullptr,
         PermissionRequest permission = {});

    State state() const;
    const Settings& settings() const { return settings_; }

    // Starts recording and runs passes until stopStreamTranscription() (or a stop request); returns then.
    // Returns at once while already recording, and without starting when permission is refused. A failed
    // start or pass stops the recording and is returned as the error.
    Result<void, Error> startStreamTranscription(std::stop_token stop = {});
    // Ends the recording; a running pass finishes and the loop then ends.
    void stopStreamTranscription();

    // The early-stop answer for one progress report under these options and window: false when the
    // latest tokens repeat too much or the average log-probability is too low, else nothing.
    static std::optional<bool> shouldStopEarly(const TranscriptionProgress& progress,
                                               const DecodingOptions& options, int compressionCheckWindow);

    AudioStreamTranscriber(std::shared_ptr<TranscribeTask> task,
                           std::shared_ptr<AudioProcessing> audioProcessor, DecodingOptions decodingOptions,
                           Settings settings, StateChangeCallback stateChangeCallback, Scheduler* scheduler,
                           PermissionRequest permission);

private:
    Result<void, Error> pass(std::stop_token stop);
    Result<void, Error> wait(std::stop_token stop);
    void applyProgress(const TranscriptionProgress& progress);
    template <class Change> void mutate(Change change);

    mutable std::mutex mutex_;
    // Keeps the callbacks of successive changes in order; a callback may itself change the state.
    std::recursive_mutex publishMutex_;
    State state_;
    Settings settings_;
    StateChangeCallback stateChangeCallback_;
    std::shared_ptr<TranscribeTask> transcribeTask_;
    std::shared_ptr<AudioProcessing> audioProcessor_;
    DecodingOptions decodingOptions_;
    Scheduler* scheduler_;
    PermissionRequest permission_;
};

} // namespace talvora::murmant
