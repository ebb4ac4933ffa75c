#include "Transcription/ParakeetEngine.h"

namespace talvora {

void ParakeetEngine::prepare(const std::string&, ProgressCallback, VoidCompletion completion) {
    // No progress is reported: there is nothing to download or load.
    if (completion)
        completion(fail(TranscriptionEngineError::engineUnavailable(TranscriptionEngineID::Parakeet)));
}

Result<std::shared_ptr<TranscriptionSession>, Error>
ParakeetEngine::makeSession(const std::string&, const std::vector<std::string>&) {
    return fail(TranscriptionEngineError::modelNotInstalled(TranscriptionEngineID::Parakeet));
}

void ParakeetEngine::transcribeFile(const std::filesystem::path&, const std::string&,
                                    const std::vector<std::string>&, std::stop_token,
                                    TextCompletion completion) {
    if (completion)
        completion(fail(TranscriptionEngineError::modelNotInstalled(TranscriptionEngineID::Parakeet)));
}

} // namespace talvora
