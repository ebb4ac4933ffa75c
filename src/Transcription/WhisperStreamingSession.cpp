#include "Transcription/WhisperStreamingSession.h"

#include "Transcription/WhisperDecoding.h"
#include "foundation/Log.h"

namespace talvora {
namespace {

const Logger& log() {
    static const Logger logger("WhisperEngine");
    return logger;
}

Result<std::string, Error> decode(murmant::Murmant& pipeline, const std::vector<float>& audio,
                                  const murmant::DecodingOptions& options, std::stop_token stop) {
    auto results = pipeline.transcribe(audio, options, {}, {}, stop);
    if (!results) return fail(results.error());
    return WhisperDecoding::joined(*results);
}

} // namespace

WhisperStreamingSession::WhisperStreamingSession(Settings settings)
    : settings_(std::move(settings)), lane_(settings_.executor->makeLane()),
      converter_(
          PCMChunkConverter::make(PCMChunkConverter::recorderFormat(), PCMChunkConverter::modelFloat16k())) {
    preview_.characterBudget = kDisplayCharacterBudget;
}

WhisperStreamingSession::~WhisperStreamingSession() {
    std::lock_guard lock(mutex_);
    previewTimer_.cancel();
}

void WhisperStreamingSession::setOnPartialTranscript(PartialCallback callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

TranscriptionSession::PartialCallback WhisperStreamingSession::onPartialTranscript() const {
    std::lock_guard lock(mutex_);
    return callback_;
}

LiveTranscriptBuffer WhisperStreamingSession::preview() const {
    std::lock_guard lock(mutex_);
    return preview_;
}

size_t WhisperStreamingSession::sampleCount() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
}

void WhisperStreamingSession::start() {
    std::lock_guard lock(mutex_);
    // Without a callback nobody sees previews; a model that does not stream (cadence 0) would only
    // re-decode back to back and hold up the final text.
    if (!callback_ || settings_.cadence <= 0 || finished_ || started_ || !settings_.scheduler) return;
    started_ = true;
    scheduleNextPreviewLocked();
}

void WhisperStreamingSession::scheduleNextPreviewLocked() {
    std::weak_ptr<WhisperStreamingSession> weak = weak_from_this();
    previewTimer_ = settings_.scheduler->after(settings_.cadence, [weak] {
        if (auto self = weak.lock()) self->emitPreview();
    });
}

void WhisperStreamingSession::appendPCM16(std::span<const std::uint8_t> chunk) {
    if (chunk.empty()) return;
    ChunkConversion converted;
    {
        std::lock_guard lock(converterMutex_);
        if (converter_) {
            converted = converter_->convertChunk(chunk);
        } else {
            converted.status = ChunkConversion::Status::Failed;
        }
    }
    std::lock_guard lock(mutex_);
    if (finished_) return;
    if (converted.status == ChunkConversion::Status::Failed) {
        if (!audioLost_)
            log().error("audio lost: %s", converted.error.empty() ? "no converter" : converted.error.c_str());
        audioLost_ = true;
        return;
    }
    samples_.insert(samples_.end(), converted.samples.begin(), converted.samples.end());
}

std::vector<float> WhisperStreamingSession::latestSamples(size_t limit) const {
    std::lock_guard lock(mutex_);
    if (finished_) return {};
    const size_t from = samples_.size() > limit ? samples_.size() - limit : 0;
    return std::vector<float>(samples_.begin() + static_cast<std::ptrdiff_t>(from), samples_.end());
}

void WhisperStreamingSession::emitPreview() {
    PartialCallback callback;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        callback = callback_;
        if (!callback || samples_.size() <= kMinimumPreviewSamples) {
            scheduleNextPreviewLocked();
            return;
        }
    }
    auto options =
        WhisperDecoding::options(settings_.language, settings_.vocabulary, settings_.pipeline->tokenizer());
    std::weak_ptr<WhisperStreamingSession> weak = weak_from_this();
    settings_.executor->run(
        lane_, TranscriptionExecutor::Kind::Disposable,
        [weak, pipeline = settings_.pipeline, options](std::stop_token stop) -> Result<std::string, Error> {
            std::vector<float> audio;
            if (auto self = weak.lock()) audio = self->latestSamples(kPreviewWindowSamples);
            // Committed or cancelled meanwhile: the final decode (if any) is what counts.
            if (audio.size() <= kMinimumPreviewSamples) return fail(Error::cancelled());
            return decode(*pipeline, audio, options, stop);
        },
        [weak, callback](Result<std::string, Error> text) {
            if (auto self = weak.lock()) self->finishPreview(std::move(text), callback);
        });
}

void WhisperStreamingSession::finishPreview(Result<std::string, Error> text,
                                            const PartialCallback& callback) {
    std::string shown;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        // The next round is timed from the end of this one, whatever became of it.
        scheduleNextPreviewLocked();
        // A failed preview only means no partial this round.
        if (!text) return;
        preview_.applyRedecode(*text);
        shown = preview_.displayText();
    }
    callback(shown);
}

void WhisperStreamingSession::commitAndAwaitFinal(TextCompletion completion) {
    std::vector<float> audio;
    bool lost = false;
    {
        std::lock_guard lock(mutex_);
        previewTimer_.cancel();
        finished_ = true;
        audio = std::move(samples_);
        samples_.clear();
        lost = audioLost_;
    }
    if (lost) {
        if (completion) completion(fail(WhisperStreamingSessionError::audioLost()));
        return;
    }
    if (audio.empty()) {
        if (completion) completion(std::string());
        return;
    }
    auto options =
        WhisperDecoding::options(settings_.language, settings_.vocabulary, settings_.pipeline->tokenizer());
    auto shared = std::make_shared<const std::vector<float>>(std::move(audio));
    settings_.executor->run(
        lane_, TranscriptionExecutor::Kind::Required,
        [pipeline = settings_.pipeline, options, shared](std::stop_token stop) {
            return decode(*pipeline, *shared, options, stop);
        },
        [completion = std::move(completion)](Result<std::string, Error> text) {
            if (completion) completion(std::move(text));
        });
}

void WhisperStreamingSession::cancel() {
    {
        std::lock_guard lock(mutex_);
        previewTimer_.cancel();
        finished_ = true;
        std::vector<float>().swap(samples_);
    }
    settings_.executor->cancel(lane_);
}

} // namespace talvora
