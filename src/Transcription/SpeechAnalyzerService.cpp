#include "Transcription/SpeechAnalyzerService.h"

#include "Transcription/SpeechAnalyzerFileJob.h"
#include "Transcription/SpeechAnalyzerServiceError.h"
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

// The text of a file's final results, as the reader concatenates them.
class FileText : public SpeechFileResults {
public:
    void attach(SpeechAnalyzer& analyzer) override { reader_->attach(analyzer); }
    void cancel() override { reader_->cancel(); }
    void whenEnded(std::function<void(Result<void, Error>)> ended) override {
        reader_->whenDone([ended = std::move(ended)](const Result<std::string, Error>& text) {
            if (!text) return ended(fail(text.error()));
            ended({});
        });
    }
    // The text, once the results ended normally.
    std::string text() const {
        std::string text;
        // Answered at once: the reader has its value by now.
        reader_->whenDone([&text](const Result<std::string, Error>& value) {
            if (value) text = value.value();
        });
        return text;
    }

private:
    const std::shared_ptr<SpeechResultReader> reader_ = std::make_shared<SpeechResultReader>();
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
    auto text = std::make_shared<FileText>();
    SpeechAnalyzerFileJob::Options options;
    options.vocabulary = vocabularyTerms;
    SpeechAnalyzerFileJob::run(environment, fileURL, localePreference, std::move(options), text,
                               std::move(stop),
                               [text, completion = std::move(completion)](Result<void, Error> ended) {
                                   if (!ended) return completion(fail(ended.error()));
                                   completion(std::string(text::trimmed(text->text())));
                               });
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
