#pragma once

#include "Murmant/Core/Murmant.h"
#include "Transcription/LiveTranscriptBuffer.h"
#include "Transcription/PCMChunkConverter.h"
#include "Transcription/TranscriptionEngine.h"
#include "Transcription/TranscriptionExecutor.h"
#include "foundation/Scheduler.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// Live dictation with a Whisper model, which decodes whole windows rather than a stream: every chunk
// is kept as 16 kHz float samples; while a partial callback is set and the model streams (cadence > 0),
// the last 30 seconds are re-decoded every `cadence` seconds (counted from the end of the previous
// preview) and merged into a live buffer; the commit decodes all the audio once.
//
// All decodes run on the engine's executor in the session's own lane: the commit replaces this
// session's preview, and nothing of this session replaces another session's final decode. Create with
// std::make_shared; callable from any thread; the partial callback runs on the executor's thread.
class WhisperStreamingSession final : public TranscriptionSession,
                                      public std::enable_shared_from_this<WhisperStreamingSession> {
public:
    // A preview decodes at most this many of the latest samples (30 s) ...
    static constexpr size_t kPreviewWindowSamples = 480'000;
    // ... and only once there are more than this many (1 s).
    static constexpr size_t kMinimumPreviewSamples = 16'000;
    static constexpr int kDisplayCharacterBudget = 220;

    struct Settings {
        std::shared_ptr<murmant::Murmant> pipeline;
        std::shared_ptr<TranscriptionExecutor> executor;
        // Whose clock times the previews.
        Scheduler* scheduler = nullptr;
        // Engine language code; none: the model detects the language.
        std::optional<std::string> language;
        std::vector<std::string> vocabulary;
        // Seconds between previews; 0: no previews at all.
        double cadence = 0;
    };

    explicit WhisperStreamingSession(Settings settings);
    ~WhisperStreamingSession() override;

    void setOnPartialTranscript(PartialCallback callback) override;
    PartialCallback onPartialTranscript() const override;
    void start() override;
    void appendPCM16(std::span<const std::uint8_t> chunk) override;
    // The completion runs on the executor's thread (or at once, on the caller's, when there is nothing
    // to decode). Fails when some appended audio could not be converted, so that the caller transcribes
    // the saved recording instead of a text with holes.
    void commitAndAwaitFinal(TextCompletion completion) override;
    // Stops the previews and cancels this session's decodes (only this session's).
    void cancel() override;

    double cadence() const { return settings_.cadence; }
    const std::optional<std::string>& language() const { return settings_.language; }
    const std::vector<std::string>& vocabulary() const { return settings_.vocabulary; }
    LiveTranscriptBuffer preview() const;
    size_t sampleCount() const;

private:
    void scheduleNextPreviewLocked();
    void emitPreview();
    void finishPreview(Result<std::string, Error> text, const PartialCallback& callback);
    std::vector<float> latestSamples(size_t limit) const;

    const Settings settings_;
    const TranscriptionExecutor::Lane lane_;

    mutable std::mutex mutex_;
    PartialCallback callback_;
    std::vector<float> samples_;
    bool finished_ = false;
    bool started_ = false;
    bool audioLost_ = false;
    Cancellable previewTimer_;
    LiveTranscriptBuffer preview_;

    // Used only by the recorder's delivery thread, one chunk at a time.
    std::mutex converterMutex_;
    std::unique_ptr<PCMChunkConverter> converter_;
};

struct WhisperStreamingSessionError {
    static constexpr const char* kDomain = "WhisperStreamingSession";
    static Error audioLost() {
        return Error(kDomain, 1, "Part of the recording could not be prepared for Whisper.");
    }
};

} // namespace talvora
