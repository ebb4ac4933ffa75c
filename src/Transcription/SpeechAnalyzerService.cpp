#include "Transcription/SpeechAnalyzerService.h"

#include "Transcription/SpeechAnalyzerServiceError.h"
#include "Transcription/SpeechLocaleResolver.h"
#include "foundation/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace talvora {
namespace {

bool containsLocale(const std::vector<std::string>& identifiers, const SpeechLocale& locale) {
    return std::any_of(identifiers.begin(), identifiers.end(), [&](const std::string& id) {
        return SpeechLocale(id).identifier() == locale.identifier();
    });
}

// Makes `locale` the one reserved locale.
void reserveOnly(OnDeviceSpeech& speech, const SpeechLocale& locale) {
    std::vector<std::string> reserved = speech.reservedLocales();
    if (containsLocale(reserved, locale)) return;
    for (const auto& other : reserved) speech.releaseLocale(other);
    auto reservation = speech.reserveLocale(locale.identifier());
    if (!reservation)
        SpeechAnalyzerService::log().error("could not reserve locale %s: %s", locale.identifier().c_str(),
                                           reservation.error().message.c_str());
}

// One file transcription, step by step. Every step runs on the scheduler's thread, so the state needs
// no lock; the stop callback only posts there.
class FileTranscription : public std::enable_shared_from_this<FileTranscription> {
public:
    FileTranscription(const SpeechAnalyzerEnvironment& environment, std::filesystem::path file,
                      std::vector<std::string> vocabulary, TextCompletion completion)
        : environment_(environment), file_(std::move(file)), vocabulary_(std::move(vocabulary)),
          completion_(std::move(completion)) {}

    void run(const std::string& localePreference, std::stop_token stop) {
        auto self = shared_from_this();
        Scheduler* scheduler = &environment_.scheduler;
        std::weak_ptr<FileTranscription> weak = self;
        stopCallback_.emplace(stop, [weak, scheduler] {
            scheduler->post([weak] {
                if (auto task = weak.lock()) task->stopRequested();
            });
        });
        if (!environment_.speech.isTranscriberAvailable()) {
            post([self] { self->finish(fail(SpeechAnalyzerServiceError::transcriberUnavailable())); });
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
    void post(std::function<void()> fn) { environment_.scheduler.post(std::move(fn)); }
    // Finished, or failing once the analyser has stopped: later answers change nothing.
    bool settled() const { return done_ || cancelling_; }

    void installAssets() {
        auto self = shared_from_this();
        transcriber_ = SpeechTranscriberOptions{locale_.identifier(), false}; // final results only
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
        if (!vocabulary_.empty()) {
            auto context = analyzer_->setContext(vocabulary_);
            if (!context)
                SpeechAnalyzerService::log().error("setContext failed: %s", context.error().message.c_str());
        }
        reader_ = std::make_shared<SpeechResultReader>();
        reader_->attach(*analyzer_);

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
                self->analyze(opened->value());
            });
    }

    void analyze(std::shared_ptr<SpeechAudioFile> audio) {
        if (!audio) return failAfterCancelling(SpeechAnalyzerServiceError::noAudioSamples());
        limit_ = SpeechAnalyzerService::fileTimeLimit(audio->lengthFrames(), audio->sampleRate());
        auto self = shared_from_this();
        auto analyzer = analyzer_;
        using Analysed = Result<std::optional<double>, Error>;
        // Reading the file counts against the same limit as the results, so a stuck analyser cannot
        // hold the caller past it.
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
                if (!analysed->value())
                    return self->failAfterCancelling(SpeechAnalyzerServiceError::noAudioSamples());
                self->finalize(*analysed->value());
            });
    }

    void finalize(double lastSampleTime) {
        auto self = shared_from_this();
        auto analyzer = analyzer_;
        using Finalized = Result<void, Error>;
        SpeechAnalyzerService::bounded<Finalized>(
            environment_.scheduler, limit_,
            [analyzer, lastSampleTime](std::function<void(Finalized)> reply) {
                analyzer->finalizeAndFinish(lastSampleTime, std::move(reply));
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
        SpeechAnalyzerService::awaiting(environment_.scheduler, reader_, limit_,
                                        [self](Result<std::string, Error> text) {
                                            if (self->settled()) return;
                                            if (!text) return self->failAfterCancelling(text.error());
                                            self->finish(std::string(text::trimmed(text.value())));
                                        });
    }

    void stopRequested() {
        if (settled()) return;
        if (analyzer_)
            failAfterCancelling(Error::cancelled());
        else
            finish(fail(Error::cancelled()));
    }

    // Failure paths stop the reader and the analyser before reporting.
    void failAfterCancelling(Error error) {
        if (done_ || cancelling_) return;
        cancelling_ = true;
        if (reader_) reader_->cancel();
        auto self = shared_from_this();
        SpeechAnalyzerService::cancelAnalyzer(environment_.scheduler, analyzer_,
                                              [self, error] { self->finish(fail(error)); });
    }

    void finish(Result<std::string, Error> result) {
        if (done_) return;
        done_ = true;
        auto completion = std::move(completion_);
        completion(std::move(result));
        stopCallback_.reset();
        // A step that lost to a stop may never be answered, and the analyser keeps its completion, which
        // holds this task: let go of the analyser so neither keeps the other alive.
        analyzer_.reset();
        reader_.reset();
    }

    SpeechAnalyzerEnvironment environment_;
    std::filesystem::path file_;
    std::vector<std::string> vocabulary_;
    TextCompletion completion_;
    SpeechLocale locale_;
    SpeechTranscriberOptions transcriber_;
    std::shared_ptr<SpeechAnalyzer> analyzer_;
    std::shared_ptr<SpeechResultReader> reader_;
    double limit_ = SpeechAnalyzerService::kFileExtraSeconds;
    bool done_ = false;
    bool cancelling_ = false;
    std::optional<std::stop_callback<std::function<void()>>> stopCallback_;
};

} // namespace

const Logger& SpeechAnalyzerService::log() {
    static const Logger logger("SpeechAnalyzer");
    return logger;
}

double SpeechAnalyzerService::fileTimeLimit(std::int64_t lengthFrames, double sampleRate) {
    const double rate = std::isfinite(sampleRate) ? std::max(sampleRate, 1.0) : 1.0;
    const double duration = static_cast<double>(std::max<std::int64_t>(lengthFrames, 0)) / rate;
    return std::max(duration + kFileExtraSeconds, kFileExtraSeconds);
}

void SpeechAnalyzerService::transcribe(const SpeechAnalyzerEnvironment& environment,
                                       const std::filesystem::path& fileURL,
                                       const std::string& localePreference,
                                       const std::vector<std::string>& vocabularyTerms, std::stop_token stop,
                                       TextCompletion completion) {
    auto task =
        std::make_shared<FileTranscription>(environment, fileURL, vocabularyTerms, std::move(completion));
    task->run(localePreference, std::move(stop));
}

void SpeechAnalyzerService::ensureAssets(const SpeechAnalyzerEnvironment& environment,
                                         const SpeechTranscriberOptions& transcriber,
                                         const SpeechLocale& locale, VoidCompletion completion) {
    OnDeviceSpeech* speech = &environment.speech;
    Scheduler* scheduler = &environment.scheduler;
    bounded<std::vector<std::string>>(
        *scheduler, kQueryTimeout,
        [speech](std::function<void(std::vector<std::string>)> reply) {
            speech->installedLocales(std::move(reply));
        },
        [speech, scheduler, transcriber, locale,
         completion = std::move(completion)](std::optional<std::vector<std::string>> installed) {
            if (!installed) log().error("installed locales did not arrive in time");
            auto reserveAndFinish = [speech, locale, completion] {
                reserveOnly(*speech, locale);
                completion({});
            };
            if (installed && containsLocale(*installed, locale)) return reserveAndFinish();
            auto request = speech->assetInstallationRequest(transcriber);
            if (!request) return completion(fail(request.error()));
            std::shared_ptr<SpeechAssetInstallation> installation = request.value();
            if (!installation) return reserveAndFinish();
            const std::string identifier = locale.identifier();
            log().info("downloading speech model assets for %s", identifier.c_str());
            bounded<Result<void, Error>>(
                *scheduler, kAssetInstallationTimeout,
                [installation](std::function<void(Result<void, Error>)> reply) {
                    installation->downloadAndInstall(std::move(reply));
                },
                [identifier, reserveAndFinish, completion](std::optional<Result<void, Error>> installed) {
                    if (!installed) {
                        log().error("speech model assets for %s did not install in time", identifier.c_str());
                        return completion(fail(SpeechAnalyzerServiceError::setupTimedOut()));
                    }
                    if (!*installed) return completion(*installed);
                    log().info("speech model assets installed for %s", identifier.c_str());
                    reserveAndFinish();
                });
        });
}

RaceHandle SpeechAnalyzerService::awaiting(Scheduler& scheduler, std::shared_ptr<SpeechResultReader> reader,
                                           double timeout, TextCompletion completion) {
    // A time that the scheduler cannot represent is no time limit at all: keep it finite and non-negative.
    const double seconds = std::isfinite(timeout) ? std::clamp(timeout, 0.0, 1e9) : (timeout > 0 ? 1e9 : 0.0);
    using Text = Result<std::string, Error>;
    return raceWithTimeout<Text>(
        scheduler, seconds,
        [reader](std::stop_token, std::function<void(Text)> reply) { reader->whenDone(std::move(reply)); },
        [reader, completion = std::move(completion)](std::optional<Text> text) {
            if (!text) {
                reader->cancel();
                return completion(fail(SpeechAnalyzerServiceError::resultStreamTimedOut()));
            }
            completion(std::move(*text));
        });
}

void SpeechAnalyzerService::cancelAnalyzer(Scheduler& scheduler,
                                           const std::shared_ptr<SpeechAnalyzer>& analyzer,
                                           std::function<void()> done) {
    if (!analyzer) {
        scheduler.post(std::move(done));
        return;
    }
    bounded<bool>(
        scheduler, kCancellationTimeout,
        [analyzer](std::function<void(bool)> reply) {
            analyzer->cancelAndFinishNow([reply] { reply(true); });
        },
        [done = std::move(done)](std::optional<bool> finished) {
            if (!finished) log().error("the analyser did not stop in time");
            done();
        });
}

} // namespace talvora
