#pragma once

#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "Transcription/SpeechLocale.h"
#include "Transcription/SpeechResultReader.h"
#include "Transcription/StreamingResampler.h"
#include "Transcription/TranscriptionEngine.h"
#include "foundation/SerialQueue.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora {

// The live session of the on-device speech analyser: takes the recorder's 24 kHz 16-bit chunks (also
// before the analyser is ready), converts them to the analyser's format, reports the live text and returns
// the final text. Audio is never lost silently: when a chunk could not be converted or handed over, the
// commit fails, so the caller transcribes the saved recording instead. Create with std::make_shared.
class SpeechAnalyzerStreamingSession final
    : public TranscriptionSession,
      public std::enable_shared_from_this<SpeechAnalyzerStreamingSession> {
public:
    // The recorder's chunk format: 16-bit signed little-endian mono at this rate.
    static constexpr int kSourceSampleRate = 24000;

    SpeechAnalyzerStreamingSession(SpeechAnalyzerEnvironment environment, std::string localePreference,
                                   std::vector<std::string> vocabularyTerms);
    ~SpeechAnalyzerStreamingSession() override;

    void setOnPartialTranscript(PartialCallback callback) override;
    PartialCallback onPartialTranscript() const override;
    void start() override;
    void appendPCM16(std::span<const std::uint8_t> chunk) override;
    // The completion runs on the environment's scheduler.
    void commitAndAwaitFinal(TextCompletion completion) override;
    void cancel() override;

    const std::string& localePreference() const { return localePreference_; }
    const std::vector<std::string>& vocabularyTerms() const { return vocabularyTerms_; }
    const std::string& inputQueueLabel() const { return queue_->label(); }
    // Blocks until every chunk appended so far has been handled (for tests; never call on the queue).
    void waitForPendingInput() { queue_->drain(); }

private:
    // The setup started by start(): its outcome, and whoever waits for it.
    struct SetupTask {
        std::mutex mutex;
        std::optional<std::optional<Error>> outcome; // set once: nothing, or the setup's error
        std::vector<std::function<void(std::optional<Error>)>> waiters;
        std::stop_source stop;

        void finish(std::optional<Error> error);
        void whenDone(std::function<void(std::optional<Error>)> waiter);
    };

    // Setup steps, each running when the previous one has answered.
    void setupResolved(std::shared_ptr<SetupTask> task, PartialCallback partial, SpeechLocale locale);
    void setupAssetsReady(std::shared_ptr<SetupTask> task, PartialCallback partial, SpeechLocale locale,
                          SpeechTranscriberOptions transcriber);
    void handOver(std::shared_ptr<SetupTask> task, SpeechLocale locale,
                  std::shared_ptr<SpeechAnalyzer> analyzer, std::shared_ptr<SpeechResultReader> reader,
                  SpeechAudioFormat format);
    // Ends the setup with its error (on the queue, so chunks still in flight see it).
    void failSetup(std::shared_ptr<SetupTask> task, Error error);
    // Ends a setup that the session's cancel() overtook: it stores nothing.
    bool setupOvertaken(const std::shared_ptr<SetupTask>& task);

    // Commit steps.
    void commitAfterSetup(TextCompletion completion);
    void commitFinalized(std::shared_ptr<SpeechResultReader> reader, TextCompletion completion);

    // On the queue only.
    void appendLocked(std::vector<std::uint8_t> chunk);
    void convertAndYieldLocked(const std::vector<std::uint8_t>& chunk);
    void recordLossLocked(const char* why);

    void deliver(TextCompletion completion, Result<std::string, Error> result);

    const SpeechAnalyzerEnvironment environment_;
    const std::string localePreference_;
    const std::vector<std::string> vocabularyTerms_;

    mutable std::mutex callbackMutex_;
    PartialCallback onPartialTranscript_;
    std::mutex setupMutex_;
    std::shared_ptr<SetupTask> setupTask_;

    std::shared_ptr<SerialQueue> queue_;
    // Everything below is read and written on queue_ only (and by the destructor).
    std::vector<std::vector<std::uint8_t>> pendingSamples_;
    bool finished_ = false;
    bool setupFailed_ = false;
    std::shared_ptr<SpeechAnalyzer> analyzer_;
    bool inputOpen_ = false;
    std::optional<SpeechAudioFormat> analyzerFormat_;
    std::unique_ptr<StreamingResampler> converter_;
    bool converterFailed_ = false;
    std::shared_ptr<SpeechResultReader> resultsTask_;
    std::int64_t chunksSeen_ = 0;
    std::int64_t chunksLost_ = 0;
};

} // namespace talvora
