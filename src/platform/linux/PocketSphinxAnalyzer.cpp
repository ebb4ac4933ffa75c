#include "platform/linux/PocketSphinxAnalyzer.h"

#include "Transcription/SharedSerialQueue.h"
#include "Transcription/StreamingResampler.h"
#include "foundation/Log.h"
#include "platform/linux/PocketSphinxAudioFile.h"

#include <algorithm>
#include <cmath>

namespace talvora {
namespace {

const Logger& speechAnalyzerLog() {
    static const Logger logger("SpeechAnalyzer");
    return logger;
}

std::int16_t toSample(float value) {
    const float scaled = std::round(value * 32768.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

} // namespace

PocketSphinxAnalyzer::PocketSphinxAnalyzer(PocketSphinxModel model, SpeechTranscriberOptions options,
                                           std::shared_ptr<PocketSphinxDecoderPool> pool,
                                           std::shared_ptr<std::atomic<bool>> contextNoticeLogged,
                                           std::string queueLabel)
    : model_(std::move(model)), options_(std::move(options)), pool_(std::move(pool)),
      contextNoticeLogged_(std::move(contextNoticeLogged)),
      queue_(makeSharedSerialQueue(std::move(queueLabel))) {}

PocketSphinxAnalyzer::~PocketSphinxAnalyzer() {
    // No task can still reach the analyser: hand a decoder in mid-stream back, ready for the next one.
    if (decoder_) pool_->giveBack(std::move(decoder_));
}

void PocketSphinxAnalyzer::setResultHandlers(ResultHandler onResult, EndHandler onEnd) {
    std::lock_guard lock(mutex_);
    onResult_ = std::move(onResult);
    onEnd_ = std::move(onEnd);
}

Result<void, Error> PocketSphinxAnalyzer::setContext(const std::vector<std::string>& contextualStrings) {
    // An n-gram decoder has no use for a phrase list; the words are accepted so dictation goes on.
    if (!contextualStrings.empty() && contextNoticeLogged_ && !contextNoticeLogged_->exchange(true))
        speechAnalyzerLog().info("contextual strings are not used by this speech analyser (%zu ignored)",
                                 contextualStrings.size());
    return {};
}

std::optional<SpeechAudioFormat> PocketSphinxAnalyzer::bestAvailableAudioFormat() {
    return SpeechAudioFormat{PocketSphinxDecoder::kSampleRate, 1};
}

// ---- Queue work ----

Result<void, Error> PocketSphinxAnalyzer::beginLocked() {
    if (!decoder_) {
        auto decoder = pool_->checkout(model_);
        if (!decoder) return fail(decoder.error());
        decoder_ = std::move(decoder.value());
    }
    return decoder_->beginStream();
}

void PocketSphinxAnalyzer::emitLocked(const std::vector<SpeechTranscriptionResult>& results) {
    if (results.empty() || resultsEnded_) return;
    ResultHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = onResult_;
    }
    if (!handler) return;
    for (const auto& result : results) handler(result);
}

void PocketSphinxAnalyzer::endResultsLocked(Result<void, Error> end) {
    if (resultsEnded_) return;
    resultsEnded_ = true;
    EndHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = onEnd_;
        accepting_ = false;
    }
    if (handler) handler(std::move(end));
}

void PocketSphinxAnalyzer::failLocked(const Error& error) {
    speechAnalyzerLog().error("speech analysis failed: %s", error.message.c_str());
    failure_ = error;
    decoder_.reset(); // its state is unknown: it does not go back to the pool
    endResultsLocked(fail(error));
}

void PocketSphinxAnalyzer::decodeLocked(std::span<const std::int16_t> samples) {
    if (!decoder_ || resultsEnded_ || cancelled_) return;
    std::vector<SpeechTranscriptionResult> results;
    auto decoded = decoder_->process(samples, options_.volatileResults, results);
    analysedSamples_ += static_cast<std::int64_t>(samples.size());
    emitLocked(results);
    if (!decoded) failLocked(decoded.error());
}

void PocketSphinxAnalyzer::finalizeLocked(VoidCompletion completion) {
    if (cancelled_) return completion(fail(Error::cancelled()));
    if (failure_) return completion(fail(*failure_));
    if (decoder_) {
        std::vector<SpeechTranscriptionResult> results;
        auto ended = decoder_->endStream(results);
        emitLocked(results);
        if (!ended) {
            failLocked(ended.error());
            return completion(fail(ended.error()));
        }
        pool_->giveBack(std::move(decoder_));
    }
    endResultsLocked({});
    completion({});
}

// ---- Streaming ----

void PocketSphinxAnalyzer::start(VoidCompletion completion) {
    auto self = shared_from_this();
    queue_->async([self, completion = std::move(completion)] {
        if (self->cancelled_) return completion(fail(Error::cancelled()));
        auto begun = self->beginLocked();
        if (!begun) {
            self->failLocked(begun.error());
            return completion(begun);
        }
        {
            std::lock_guard lock(self->mutex_);
            self->accepting_ = !self->inputFinished_ && !self->cancelled_;
        }
        completion({});
    });
}

bool PocketSphinxAnalyzer::yieldInput(std::vector<std::int16_t> samples) {
    {
        std::lock_guard lock(mutex_);
        if (!accepting_ || inputFinished_ || cancelled_) return false;
    }
    auto self = shared_from_this();
    return queue_->async([self, samples = std::move(samples)] { self->decodeLocked(samples); });
}

void PocketSphinxAnalyzer::finishInput() {
    std::lock_guard lock(mutex_);
    inputFinished_ = true;
    accepting_ = false;
}

void PocketSphinxAnalyzer::finalizeAndFinishThroughEndOfInput(VoidCompletion completion) {
    finishInput();
    auto self = shared_from_this();
    queue_->async([self, completion = std::move(completion)] { self->finalizeLocked(completion); });
}

// ---- Files ----

void PocketSphinxAnalyzer::analyzeSequence(
    std::shared_ptr<SpeechAudioFile> file,
    std::function<void(Result<std::optional<double>, Error>)> completion) {
    auto self = shared_from_this();
    queue_->async([self, file = std::move(file), completion = std::move(completion)] {
        using Analysed = Result<std::optional<double>, Error>;
        if (self->cancelled_) return completion(fail(Error::cancelled()));
        auto audio = std::dynamic_pointer_cast<PocketSphinxAudioFile>(file);
        if (!audio)
            return completion(
                fail(OnDeviceSpeechError::make(OnDeviceSpeechError::UnreadableAudioFile,
                                               "The audio file was not opened for this analyser.")));
        auto begun = self->beginLocked();
        if (!begun) {
            self->failLocked(begun.error());
            return completion(fail(begun.error()));
        }
        const auto& samples = audio->samples();
        const int rate = static_cast<int>(audio->sampleRate());
        StreamingResampler resampler(rate, PocketSphinxDecoder::kSampleRate);
        if (!resampler.isValid()) {
            Error error = OnDeviceSpeechError::make(OnDeviceSpeechError::UnreadableAudioFile,
                                                    "The audio file's sample rate cannot be converted.");
            self->failLocked(error);
            return completion(fail(error));
        }
        // A tenth of a second at a time, so a cancellation stops a long file quickly.
        const size_t block = static_cast<size_t>(std::max(rate / 10, 1));
        std::vector<float> converted;
        std::vector<std::int16_t> pcm;
        for (size_t offset = 0; offset < samples.size(); offset += block) {
            if (self->cancelled_) return completion(fail(Error::cancelled()));
            const size_t count = std::min(block, samples.size() - offset);
            converted.clear();
            resampler.process(std::span<const float>(samples.data() + offset, count), converted);
            pcm.resize(converted.size());
            std::transform(converted.begin(), converted.end(), pcm.begin(), toSample);
            self->decodeLocked(pcm);
            if (self->failure_) return completion(fail(*self->failure_));
        }
        if (samples.empty()) return completion(Analysed(std::optional<double>()));
        completion(
            Analysed(std::optional<double>(static_cast<double>(samples.size()) / audio->sampleRate())));
    });
}

void PocketSphinxAnalyzer::finalizeAndFinish(double, VoidCompletion completion) {
    // The whole file has been decoded by then: finishing through its last sample is finishing it.
    finalizeAndFinishThroughEndOfInput(std::move(completion));
}

std::optional<double> PocketSphinxAnalyzer::analysedSeconds() const {
    return static_cast<double>(analysedSamples_.load()) / PocketSphinxDecoder::kSampleRate;
}

void PocketSphinxAnalyzer::cancelAndFinishNow(std::function<void()> done) {
    cancelled_ = true;
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;
    }
    auto self = shared_from_this();
    queue_->async([self, done = std::move(done)] {
        if (self->decoder_) self->pool_->giveBack(std::move(self->decoder_));
        self->endResultsLocked(fail(Error::cancelled()));
        if (done) done();
    });
}

} // namespace talvora
