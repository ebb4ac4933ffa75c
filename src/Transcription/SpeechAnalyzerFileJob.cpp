#include "Transcription/SpeechAnalyzerFileJob.h"

#include "Transcription/SpeechAnalyzerService.h"
#include "Transcription/SpeechAnalyzerServiceError.h"
#include "Transcription/SpeechLocaleResolver.h"
#include "foundation/Timeout.h"

#include <optional>

namespace talvora {
namespace {

using Ended = Result<void, Error>;

// One file, step by step. Every step runs on the scheduler's thread, so the state needs no lock; the stop
// callback only posts there.
class FileJob : public std::enable_shared_from_this<FileJob> {
public:
    FileJob(const SpeechAnalyzerEnvironment& environment, std::filesystem::path file,
            SpeechAnalyzerFileJob::Options options, std::shared_ptr<SpeechFileResults> results,
            std::function<void(Ended)> completion)
        : environment_(environment), file_(std::move(file)), options_(std::move(options)),
          results_(std::move(results)), completion_(std::move(completion)) {}

    void run(const std::string& localePreference, std::stop_token stop) {
        auto self = shared_from_this();
        Scheduler* scheduler = &environment_.scheduler;
        std::weak_ptr<FileJob> weak = self;
        stopCallback_.emplace(stop, [weak, scheduler] {
            scheduler->post([weak] {
                if (auto job = weak.lock()) job->stopRequested();
            });
        });
        if (!environment_.speech.isTranscriberAvailable()) {
            environment_.scheduler.post(
                [self] { self->finish(fail(SpeechAnalyzerServiceError::transcriberUnavailable())); });
            return;
        }
        SpeechLocaleResolver::resolve(environment_, localePreference,
                                      [self](Result<SpeechLocale, Error> locale) {
                                          if (self->settled()) return;
                                          if (!locale) return self->finish(fail(locale.error()));
                                          self->locale_ = locale.value();
                                          self->installAssets();
                                      });
    }

private:
    // Finished, or failing once the analyser has stopped: later answers change nothing.
    bool settled() const { return done_ || cancelling_; }

    void installAssets() {
        auto self = shared_from_this();
        // Final results only: no volatile guesses reach the results.
        transcriber_ = SpeechTranscriberOptions{locale_.identifier(), false};
        SpeechAnalyzerService::ensureAssets(environment_, transcriber_, locale_,
                                            [self](Result<void, Error> assets) {
                                                if (self->settled()) return;
                                                if (!assets) return self->finish(fail(assets.error()));
                                                self->startAnalyzer();
                                            });
    }

    void startAnalyzer() {
        auto made = environment_.speech.makeAnalyzer(transcriber_);
        if (!made) return finish(fail(made.error()));
        analyzer_ = made.value();
        if (!options_.vocabulary.empty()) {
            auto context = analyzer_->setContext(options_.vocabulary);
            if (!context)
                SpeechAnalyzerService::log().error("setContext failed: %s", context.error().message.c_str());
        }
        // The results are read from the start, while the file is being analysed.
        results_->attach(*analyzer_);

        auto self = shared_from_this();
        OnDeviceSpeech* speech = &environment_.speech;
        std::filesystem::path file = file_;
        using Opened = Result<std::shared_ptr<SpeechAudioFile>, Error>;
        SpeechAnalyzerService::bounded<Opened>(
            environment_.scheduler, SpeechAnalyzerService::kQueryTimeout,
            [speech, file](std::function<void(Opened)> reply) {
                speech->openAudioFile(file, std::move(reply));
            },
            [self](std::optional<Opened> opened) {
                if (self->settled()) return;
                if (!opened) return self->failAfterCancelling(SpeechAnalyzerServiceError::setupTimedOut());
                if (!*opened) return self->failAfterCancelling(opened->error());
                if (!opened->value())
                    return self->failAfterCancelling(SpeechAnalyzerServiceError::noAudioSamples());
                self->analyze(opened->value());
            });
    }

    void analyze(std::shared_ptr<SpeechAudioFile> audio) {
        limit_ = SpeechAnalyzerService::fileTimeLimit(audio->lengthFrames(), audio->sampleRate());
        auto self = shared_from_this();
        auto analyzer = analyzer_;
        using Analysed = Result<std::optional<double>, Error>;
        // Reading the file and finishing the analysis are bounded like the results: an analyser that
        // stops answering must not hold the caller, nor the work queued behind it, for ever.
        SpeechAnalyzerService::bounded<Analysed>(
            environment_.scheduler, limit_,
            [analyzer, audio](std::function<void(Analysed)> reply) {
                analyzer->analyzeSequence(audio, std::move(reply));
            },
            [self](std::optional<Analysed> analysed) {
                if (self->settled()) return;
                if (!analysed)
                    return self->failAfterCancelling(SpeechAnalyzerServiceError::resultStreamTimedOut());
                if (!*analysed) return self->failAfterCancelling(analysed->error());
                if (!analysed->value() && !self->options_.finishThroughEndOfInput)
                    return self->failAfterCancelling(SpeechAnalyzerServiceError::noAudioSamples());
                self->finalize(analysed->value());
            });
    }

    void finalize(std::optional<double> lastSampleTime) {
        auto self = shared_from_this();
        auto analyzer = analyzer_;
        using Finalized = Result<void, Error>;
        SpeechAnalyzerService::bounded<Finalized>(
            environment_.scheduler, limit_,
            [analyzer, lastSampleTime](std::function<void(Finalized)> reply) {
                if (lastSampleTime)
                    analyzer->finalizeAndFinish(*lastSampleTime, std::move(reply));
                else
                    analyzer->finalizeAndFinishThroughEndOfInput(std::move(reply));
            },
            [self](std::optional<Finalized> finalized) {
                if (self->settled()) return;
                if (!finalized)
                    return self->failAfterCancelling(SpeechAnalyzerServiceError::resultStreamTimedOut());
                if (!*finalized) return self->failAfterCancelling(finalized->error());
                self->awaitResults();
            });
    }

    void awaitResults() {
        auto self = shared_from_this();
        auto results = results_;
        race_ = raceWithTimeout<Ended>(
            environment_.scheduler, limit_,
            [results](std::stop_token, std::function<void(Ended)> reply) {
                results->whenEnded(std::move(reply));
            },
            [self](std::optional<Ended> ended) {
                if (self->settled()) return;
                if (!ended)
                    return self->failAfterCancelling(SpeechAnalyzerServiceError::resultStreamTimedOut());
                if (!*ended) return self->failAfterCancelling(ended->error());
                self->finish({});
            });
    }

    void stopRequested() {
        if (settled()) return;
        race_.cancel();
        if (analyzer_)
            failAfterCancelling(Error::cancelled());
        else
            finish(fail(Error::cancelled()));
    }

    // Every failure once the analyser exists stops the results and the analyser before it is reported.
    void failAfterCancelling(Error error) {
        if (settled()) return;
        cancelling_ = true;
        results_->cancel();
        auto self = shared_from_this();
        SpeechAnalyzerService::cancelAnalyzer(environment_.scheduler, analyzer_,
                                              [self, error] { self->finish(fail(error)); });
    }

    void finish(Ended ended) {
        if (done_) return;
        done_ = true;
        auto completion = std::move(completion_);
        completion(std::move(ended));
        stopCallback_.reset();
        // A step that lost its race may never be answered, and the analyser keeps that completion (which
        // holds this job): let go of the analyser so neither keeps the other alive.
        analyzer_.reset();
        results_.reset();
    }

    SpeechAnalyzerEnvironment environment_;
    std::filesystem::path file_;
    SpeechAnalyzerFileJob::Options options_;
    std::shared_ptr<SpeechFileResults> results_;
    std::function<void(Ended)> completion_;
    SpeechLocale locale_;
    SpeechTranscriberOptions transcriber_;
    std::shared_ptr<SpeechAnalyzer> analyzer_;
    RaceHandle race_;
    double limit_ = SpeechAnalyzerService::kFileExtraSeconds;
    bool done_ = false;
    bool cancelling_ = false;
    std::optional<std::stop_callback<std::function<void()>>> stopCallback_;
};

} // namespace

void SpeechAnalyzerFileJob::run(const SpeechAnalyzerEnvironment& environment,
                                const std::filesystem::path& file, const std::string& localePreference,
                                Options options, std::shared_ptr<SpeechFileResults> results,
                                std::stop_token stop, std::function<void(Result<void, Error>)> completion) {
    auto job = std::make_shared<FileJob>(environment, file, std::move(options), std::move(results),
                                         std::move(completion));
    job->run(localePreference, std::move(stop));
}

} // namespace talvora
