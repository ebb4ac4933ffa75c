#pragma once

#include "foundation/SerialQueue.h"
#include "platform/OnDeviceSpeech.h"
#include "platform/linux/PocketSphinxDecoderPool.h"
#include "platform/linux/PocketSphinxModel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace talvora {

// A speech analyser on PocketSphinx. All decoding runs on its own serial queue, never on the caller's
// thread; results and completions come from that queue. Takes 16 kHz 16-bit mono input. Create with
// std::make_shared.
class PocketSphinxAnalyzer final : public SpeechAnalyzer,
                                   public std::enable_shared_from_this<PocketSphinxAnalyzer> {
public:
    // `contextNoticeLogged` is shared by the analysers of one service, so the note that contextual
    // strings are not used is logged once.
    PocketSphinxAnalyzer(PocketSphinxModel model, SpeechTranscriberOptions options,
                         std::shared_ptr<PocketSphinxDecoderPool> pool,
                         std::shared_ptr<std::atomic<bool>> contextNoticeLogged, std::string queueLabel);
    ~PocketSphinxAnalyzer() override;

    void setResultHandlers(ResultHandler onResult, EndHandler onEnd) override;
    Result<void, Error> setContext(const std::vector<std::string>& contextualStrings) override;
    std::optional<SpeechAudioFormat> bestAvailableAudioFormat() override;
    void start(VoidCompletion completion) override;
    bool yieldInput(std::vector<std::int16_t> samples) override;
    void finishInput() override;
    void finalizeAndFinishThroughEndOfInput(VoidCompletion completion) override;
    void analyzeSequence(std::shared_ptr<SpeechAudioFile> file,
                         std::function<void(Result<std::optional<double>, Error>)> completion) override;
    void finalizeAndFinish(double throughTime, VoidCompletion completion) override;
    void cancelAndFinishNow(std::function<void()> done) override;
    std::optional<double> analysedSeconds() const override;

private:
    // On the queue only.
    Result<void, Error> beginLocked();
    void decodeLocked(std::span<const std::int16_t> samples);
    void finalizeLocked(VoidCompletion completion);
    void emitLocked(const std::vector<SpeechTranscriptionResult>& results);
    void endResultsLocked(Result<void, Error> end);
    void failLocked(const Error& error);

    const PocketSphinxModel model_;
    const SpeechTranscriberOptions options_;
    const std::shared_ptr<PocketSphinxDecoderPool> pool_;
    const std::shared_ptr<std::atomic<bool>> contextNoticeLogged_;
    std::shared_ptr<SerialQueue> queue_;

    std::mutex mutex_;
    ResultHandler onResult_;
    EndHandler onEnd_;
    bool accepting_ = false;
    bool inputFinished_ = false;
    std::atomic<bool> cancelled_{false};
    // The samples decoded so far, written on the queue, read from any thread.
    std::atomic<std::int64_t> analysedSamples_{0};

    // Queue only (and the destructor).
    std::unique_ptr<PocketSphinxDecoder> decoder_;
    bool resultsEnded_ = false;
    std::optional<Error> failure_;
};

} // namespace talvora
