#pragma once

#include "Transcription/TranscriptionEngine.h"
#include "Transcription/TranscriptionExecutor.h"

namespace talvora {

// The Parakeet engine: registered so that a stored choice of it still reads, but this build has no
// Parakeet runtime (runsOnThisComputer() says so, and the settings show its model as unavailable). It is
// never ready, its preparation always fails with "Parakeet is not available on this computer.", and
// sessions and file transcriptions report that the model has not been downloaded.
class ParakeetEngine final : public TranscriptionEngine {
public:
    ParakeetEngine() = default;

    TranscriptionEngineID id() const override { return TranscriptionEngineID::Parakeet; }
    bool isReady() const override { return false; }
    void prepare(const std::string& language, ProgressCallback progress, VoidCompletion completion) override;
    Result<std::shared_ptr<TranscriptionSession>, Error>
    makeSession(const std::string& language, const std::vector<std::string>& vocabulary) override;
    void transcribeFile(const std::filesystem::path& file, const std::string& language,
                        const std::vector<std::string>& vocabulary, std::stop_token stop,
                        TextCompletion completion) override;

    // Where this engine's decodes would run, one at a time.
    TranscriptionExecutor& executor() { return executor_; }

private:
    TranscriptionExecutor executor_{"parakeet.executor"};
};

} // namespace talvora
