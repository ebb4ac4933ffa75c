#include "Transcription/SpeechAnalyzerStreamingSession.h"

#include "Transcription/SharedSerialQueue.h"
#include "Transcription/SpeechAnalyzerService.h"
#include "Transcription/SpeechAnalyzerServiceError.h"
#include "Transcription/SpeechLocaleResolver.h"
#include "foundation/Text.h"

namespace talvora {

void SpeechAnalyzerStreamingSession::SetupTask::finish(std::optional<Error> error) {
    std::vector<std::function<void(std::optional<Error>)>> ready;
    {
        std::lock_guard lock(mutex);
        if (outcome) return;
        outcome = std::move(error);
        ready.swap(waiters);
    }
    for (auto& waiter : ready) waiter(*outcome);
}

void SpeechAnalyzerStreamingSession::SetupTask::whenDone(std::function<void(std::optional<Error>)> waiter) {
    {
        std::lock_guard lock(mutex);
        if (!outcome) {
            waiters.push_back(std::move(waiter));
            return;
        }
    }
    waiter(*outcome);
}

SpeechAnalyzerStreamingSession::SpeechAnalyzerStreamingSession(SpeechAnalyzerEnvironment environment,
                                                               std::string localePreference,
                                                               std::vector<std::string> vocabularyTerms)
    : environment_(std::move(environment)), localePreference_(std::move(localePreference)),
      vocabularyTerms_(std::move(vocabularyTerms)),
      queue_(makeSharedSerialQueue(environment_.applicationIdentifier + ".speechanalyzer-input")) {}

SpeechAnalyzerStreamingSession::~SpeechAnalyzerStreamingSession() {
    // Nothing can reach the session any more: a session dropped without commit or cancel must not leave
    // its analyser running.
    if (resultsTask_) resultsTask_->cancel();
    if (analyzer_) analyzer_->cancelAndFinishNow([] {});
}

void SpeechAnalyzerStreamingSession::setOnPartialTranscript(PartialCallback callback) {
    std::lock_guard lock(callbackMutex_);
    onPartialTranscript_ = std::move(callback);
}

TranscriptionSession::PartialCallback SpeechAnalyzerStreamingSession::onPartialTranscript() const {
    std::lock_guard lock(callbackMutex_);
    return onPartialTranscript_;
}

// ---- Setup ----

void SpeechAnalyzerStreamingSession::start() {
    auto task = std::make_shared<SetupTask>();
    {
        std::lock_guard lock(setupMutex_);
        setupTask_ = task; // an earlier setup is dropped, not cancelled
    }
    PartialCallback partial = onPartialTranscript();
    auto self = shared_from_this();
    if (!environment_.speech.isTranscriberAvailable())
        return failSetup(task, SpeechAnalyzerServiceError::transcriberUnavailable());
    SpeechLocaleResolver::resolve(environment_, localePreference_,
                                  [self, task, partial](Result<SpeechLocale, Error> locale) {
                                      if (!locale) return self->failSetup(task, locale.error());
                                      if (self->setupOvertaken(task)) return;
                                      self->setupResolved(task, partial, locale.value());
                                  });
}

void SpeechAnalyzerStreamingSession::failSetup(std::shared_ptr<SetupTask> task, Error error) {
    auto self = shared_from_this();
    queue_->async([self, task, error] {
        bool current;
        {
            std::lock_guard lock(self->setupMutex_);
            current = self->setupTask_ == task;
        }
        if (current) {
            // The commit fails with the setup's error: buffering more audio would only use memory.
            self->setupFailed_ = true;
            self->pendingSamples_.clear();
        }
        task->finish(error);
    });
}

bool SpeechAnalyzerStreamingSession::setupOvertaken(const std::shared_ptr<SetupTask>& task) {
    if (!task->stop.stop_requested()) return false;
    task->finish(std::nullopt); // cancelled during setup: nothing is stored, a commit finds no analyser
    return true;
}

void SpeechAnalyzerStreamingSession::setupResolved(std::shared_ptr<SetupTask> task, PartialCallback partial,
                                                   SpeechLocale locale) {
    // Volatile results only when someone shows the live text.
    SpeechTranscriberOptions transcriber{locale.identifier(), static_cast<bool>(partial)};
    auto self = shared_from_this();
    SpeechAnalyzerService::ensureAssets(
        environment_, transcriber, locale,
        [self, task, partial, locale, transcriber](Result<void, Error> assets) {
            if (!assets) return self->failSetup(task, assets.error());
            if (self->setupOvertaken(task)) return;
            self->setupAssetsReady(task, partial, locale, transcriber);
        });
}

void SpeechAnalyzerStreamingSession::setupAssetsReady(std::shared_ptr<SetupTask> task,
                                                      PartialCallback partial, SpeechLocale locale,
                                                      SpeechTranscriberOptions transcriber) {
    auto self = shared_from_this();
    auto made = environment_.speech.makeAnalyzer(transcriber);
    if (!made) return failSetup(task, made.error());
    std::shared_ptr<SpeechAnalyzer> analyzer = made.value();
    if (!vocabularyTerms_.empty()) {
        auto context = analyzer->setContext(vocabularyTerms_);
        if (!context)
            SpeechAnalyzerService::log().error("setContext failed: %s", context.error().message.c_str());
    }
    std::optional<SpeechAudioFormat> format = analyzer->bestAvailableAudioFormat();
    if (!format) return failSetup(task, SpeechAnalyzerServiceError::noCompatibleAudioFormat());
    auto reader = std::make_shared<SpeechResultReader>(partial);
    reader->attach(*analyzer);
    using Started = Result<void, Error>;
    SpeechAnalyzerService::bounded<Started>(
        environment_.scheduler, SpeechAnalyzerService::kAnalyzerStartTimeout,
        [analyzer](std::function<void(Started)> reply) { analyzer->start(std::move(reply)); },
        [self, task, locale, analyzer, reader, format](std::optional<Started> started) {
            if (!started) {
                SpeechAnalyzerService::log().error("the analyser did not start in time");
                analyzer->cancelAndFinishNow([] {});
                return self->failSetup(task, SpeechAnalyzerServiceError::setupTimedOut());
            }
            if (!*started) return self->failSetup(task, started->error());
            self->handOver(task, locale, analyzer, reader, *format);
        });
}

void SpeechAnalyzerStreamingSession::handOver(std::shared_ptr<SetupTask> task, SpeechLocale locale,
                                              std::shared_ptr<SpeechAnalyzer> analyzer,
                                              std::shared_ptr<SpeechResultReader> reader,
                                              SpeechAudioFormat format) {
    auto self = shared_from_this();
    queue_->async([self, task, locale, analyzer, reader, format] {
        bool current;
        {
            std::lock_guard lock(self->setupMutex_);
            current = self->setupTask_ == task;
        }
        if (self->finished_ || !current || task->stop.stop_requested()) {
            // Cancelled (or replaced) while setting up: stop what was started and store nothing.
            analyzer->finishInput();
            reader->cancel();
            analyzer->cancelAndFinishNow([] {});
        } else {
            self->resultsTask_ = reader;
            self->analyzer_ = analyzer;
            self->inputOpen_ = true;
            self->analyzerFormat_ = format;
            auto pending = std::move(self->pendingSamples_);
            self->pendingSamples_.clear();
            for (const auto& chunk : pending) self->convertAndYieldLocked(chunk);
        }
        SpeechAnalyzerService::log().info("streaming session started (locale: %s)",
                                          locale.identifier().c_str());
        task->finish(std::nullopt);
    });
}

// ---- Audio ----

void SpeechAnalyzerStreamingSession::appendPCM16(std::span<const std::uint8_t> chunk) {
    if (chunk.empty()) return;
    std::vector<std::uint8_t> copy(chunk.begin(), chunk.end());
    auto self = shared_from_this();
    queue_->async([self, copy = std::move(copy)]() mutable { self->appendLocked(std::move(copy)); });
}

void SpeechAnalyzerStreamingSession::appendLocked(std::vector<std::uint8_t> chunk) {
    if (finished_) return; // after commit or cancel the input is closed
    if (!inputOpen_) {
        if (setupFailed_) return; // the commit fails with the setup's error anyway
        pendingSamples_.push_back(std::move(chunk));
        return;
    }
    convertAndYieldLocked(chunk);
}

void SpeechAnalyzerStreamingSession::recordLossLocked(const char* why) {
    if (chunksLost_++ == 0) SpeechAnalyzerService::log().error("audio lost: %s", why);
}

void SpeechAnalyzerStreamingSession::convertAndYieldLocked(const std::vector<std::uint8_t>& chunk) {
    const size_t frames = chunk.size() / 2; // an odd trailing byte is not a sample
    if (frames == 0) return;
    ++chunksSeen_;
    if (!analyzer_ || !analyzerFormat_) return recordLossLocked("no analyser input");
    const SpeechAudioFormat format = *analyzerFormat_;
    if (!converter_ && !converterFailed_) {
        // One converter for the whole session, so its filter state carries from chunk to chunk.
        if (format.sampleRate > 0 && format.channelCount > 0)
            converter_ = std::make_unique<StreamingResampler>(kSourceSampleRate, format.sampleRate);
        if (!converter_ || !converter_->isValid()) {
            converter_.reset();
            converterFailed_ = true;
        }
    }
    if (!converter_) return recordLossLocked("no converter to the analyser's format");

    std::vector<std::int16_t> samples(frames);
    for (size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(chunk[2 * i]) |
                                               static_cast<std::uint16_t>(chunk[2 * i + 1]) << 8);
    std::vector<std::int16_t> converted;
    converter_->process(std::span<const std::int16_t>(samples), converted);
    if (converted.empty()) {
        // A very short chunk may legitimately give nothing yet; a longer one that does means the
        // converter failed.
        const double expected = static_cast<double>(frames) * format.sampleRate / kSourceSampleRate;
        if (expected >= 2.0) {
            SpeechAnalyzerService::log().error("audio conversion failed: %s", "unknown");
            recordLossLocked("conversion failed");
        }
        return;
    }
    if (format.channelCount > 1) {
        std::vector<std::int16_t> interleaved;
        interleaved.reserve(converted.size() * static_cast<size_t>(format.channelCount));
        for (auto sample : converted)
            interleaved.insert(interleaved.end(), static_cast<size_t>(format.channelCount), sample);
        converted.swap(interleaved);
    }
    if (!analyzer_->yieldInput(std::move(converted))) recordLossLocked("the analyser did not take the audio");
}

// ---- Commit and cancel ----

void SpeechAnalyzerStreamingSession::deliver(TextCompletion completion, Result<std::string, Error> result) {
    environment_.scheduler.post([completion = std::move(completion), result = std::move(result)]() mutable {
        completion(std::move(result));
    });
}

void SpeechAnalyzerStreamingSession::commitAndAwaitFinal(TextCompletion completion) {
    std::shared_ptr<SetupTask> task;
    {
        std::lock_guard lock(setupMutex_);
        task = setupTask_;
    }
    if (!task) return deliver(std::move(completion), fail(SpeechAnalyzerServiceError::sessionNotStarted()));
    // Every step of the setup has its own time limit, so this wait ends.
    auto self = shared_from_this();
    task->whenDone([self, completion = std::move(completion)](std::optional<Error> error) {
        if (error) return self->deliver(completion, fail(*error));
        self->commitAfterSetup(completion);
    });
}

void SpeechAnalyzerStreamingSession::commitAfterSetup(TextCompletion completion) {
    auto self = shared_from_this();
    queue_->async([self, completion = std::move(completion)] {
        // Everything appended before this point has been yielded or dropped; later chunks are dropped.
        self->finished_ = true;
        if (self->inputOpen_ && self->analyzer_) self->analyzer_->finishInput();
        self->inputOpen_ = false;
        auto analyzer = self->analyzer_;
        auto reader = self->resultsTask_;
        if (!analyzer || !reader)
            return self->deliver(completion, fail(SpeechAnalyzerServiceError::sessionNotStarted()));
        if (self->chunksLost_ > 0) {
            // The final text would miss audio the user spoke: fail, so the saved recording is used instead.
            SpeechAnalyzerService::log().error("%lld of %lld audio chunks did not reach the analyser",
                                               static_cast<long long>(self->chunksLost_),
                                               static_cast<long long>(self->chunksSeen_));
            reader->cancel();
            analyzer->cancelAndFinishNow([] {});
            self->analyzer_.reset();
            self->resultsTask_.reset();
            return self->deliver(completion, fail(SpeechAnalyzerServiceError::audioBufferCreationFailed()));
        }
        // On a busy machine the analyser may still be working through the recording's last minutes:
        // it gets the time it needs while it visibly gets on, and is given up only when it stops.
        using Finalized = Result<void, Error>;
        raceWhileProgressing<Finalized>(
            self->environment_.scheduler, SpeechAnalyzerService::kStreamResultsTimeout,
            [analyzer] { return analyzer->analysedSeconds(); },
            [analyzer](std::stop_token, std::function<void(Finalized)> reply) {
                analyzer->finalizeAndFinishThroughEndOfInput(std::move(reply));
            },
            [self, reader, completion](std::optional<Finalized> finalized) {
                if (!finalized) {
                    SpeechAnalyzerService::log().error("finalising the analyser stopped getting on");
                    reader->cancel();
                    return self->deliver(completion,
                                         fail(SpeechAnalyzerServiceError::resultStreamTimedOut()));
                }
                if (!*finalized) return self->deliver(completion, fail(finalized->error()));
                self->commitFinalized(reader, completion);
            });
    });
}

void SpeechAnalyzerStreamingSession::commitFinalized(std::shared_ptr<SpeechResultReader> reader,
                                                     TextCompletion completion) {
    auto self = shared_from_this();
    SpeechAnalyzerService::awaiting(environment_.scheduler, reader,
                                    SpeechAnalyzerService::kStreamResultsTimeout,
                                    [self, completion](Result<std::string, Error> text) {
                                        if (!text) return self->deliver(completion, fail(text.error()));
                                        std::string final(text::trimmed(text.value()));
                                        self->queue_->async([self, completion, final] {
                                            self->analyzer_.reset();
                                            self->resultsTask_.reset();
                                            self->deliver(completion, final);
                                        });
                                    });
}

void SpeechAnalyzerStreamingSession::cancel() {
    {
        std::lock_guard lock(setupMutex_);
        if (setupTask_) setupTask_->stop.request_stop();
    }
    auto self = shared_from_this();
    queue_->async([self] {
        self->finished_ = true;
        self->pendingSamples_.clear();
        if (self->inputOpen_ && self->analyzer_) self->analyzer_->finishInput();
        self->inputOpen_ = false;
        if (self->resultsTask_) self->resultsTask_->cancel(); // the field keeps it
        if (self->analyzer_) self->analyzer_->cancelAndFinishNow([] {});
        self->analyzer_.reset();
    });
}

} // namespace talvora
