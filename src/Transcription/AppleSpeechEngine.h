#pragma once

#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "Transcription/TranscriptionEngine.h"

namespace talvora {

// The on-device speech analyser behind the engine interface: the default engine and the fallback for
// every other one. It keeps no model and no state of its own; completions run on the environment's
// scheduler.
class AppleSpeechEngine final : public TranscriptionEngine {
public:
    explicit AppleSpeechEngine(SpeechAnalyzerEnvironment environment);

    TranscriptionEngineID id() const override { return TranscriptionEngineID::AppleSpeech; }
    // The platform's availability, read at every call.
    bool isReady() const override;
    // Resolves the language, then installs and reserves its model assets, reporting "downloading" and
    // "ready".
    void prepare(const std::string& language, ProgressCallback progress, VoidCompletion completion) override;
    // Never fails: availability and language problems surface when the session starts or commits.
    Result<std::shared_ptr<TranscriptionSession>, Error>
    makeSession(const std::string& language, const std::vector<std::string>& vocabulary) override;
    void transcribeFile(const std::filesystem::path& file, const std::string& language,
                        const std::vector<std::string>& vocabulary, std::stop_token stop,
                        TextCompletion completion) override;

private:
    SpeechAnalyzerEnvironment environment_;
};

} // namespace talvora
