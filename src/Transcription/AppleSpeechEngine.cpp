#include "Transcription/AppleSpeechEngine.h"

#include "Transcription/SpeechAnalyzerService.h"
#include "Transcription/SpeechAnalyzerServiceError.h"
#include "Transcription/SpeechAnalyzerStreamingSession.h"
#include "Transcription/SpeechLocaleResolver.h"

namespace talvora {

AppleSpeechEngine::AppleSpeechEngine(SpeechAnalyzerEnvironment environment)
    : environment_(std::move(environment)) {}

bool AppleSpeechEngine::isReady() const { return environment_.speech.isTranscriberAvailable(); }

void AppleSpeechEngine::prepare(const std::string& language, ProgressCallback progress,
                                VoidCompletion completion) {
    if (!environment_.speech.isTranscriberAvailable()) {
        environment_.scheduler.post([completion = std::move(completion)] {
            completion(fail(SpeechAnalyzerServiceError::transcriberUnavailable()));
        });
        return;
    }
    SpeechAnalyzerEnvironment environment = environment_;
    SpeechLocaleResolver::resolve(
        environment_, language,
        [environment, progress = std::move(progress),
         completion = std::move(completion)](Result<SpeechLocale, Error> resolved) {
            if (!resolved) return completion(fail(resolved.error()));
            const SpeechLocale locale = resolved.value();
            const SpeechTranscriberOptions transcriber{locale.identifier(), false};
            const std::string name = SpeechLocale::displayNameOrIdentifier(
                locale.identifier(), SpeechLocale(environment.systemLocale.currentIdentifier()));
            if (progress)
                progress(ModelPreparationProgress{ModelPreparationProgress::Phase::Downloading, std::nullopt,
                                                  "Preparing the " + name + " speech model"});
            SpeechAnalyzerService::ensureAssets(
                environment, transcriber, locale, [progress, completion](Result<void, Error> assets) {
                    if (!assets) return completion(assets);
                    if (progress)
                        progress(ModelPreparationProgress{ModelPreparationProgress::Phase::Ready, 1.0, ""});
                    completion({});
                });
        });
}

Result<std::shared_ptr<TranscriptionSession>, Error>
AppleSpeechEngine::makeSession(const std::string& language, const std::vector<std::string>& vocabulary) {
    std::shared_ptr<TranscriptionSession> session =
        std::make_shared<SpeechAnalyzerStreamingSession>(environment_, language, vocabulary);
    return session;
}

void AppleSpeechEngine::transcribeFile(const std::filesystem::path& file, const std::string& language,
                                       const std::vector<std::string>& vocabulary, std::stop_token stop,
                                       TextCompletion completion) {
    SpeechAnalyzerService::transcribe(environment_, file, language, vocabulary, std::move(stop),
                                      std::move(completion));
}

} // namespace talvora
