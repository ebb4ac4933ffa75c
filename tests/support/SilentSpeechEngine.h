#pragma once

#include "Transcription/TranscriptionEngine.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace talvora::testing {

// Holds the built-in speech engine's place in an engine registry where only the other engines matter:
// always ready, prepares at once, transcribes nothing.
class SilentSpeechEngine : public TranscriptionEngine {
public:
    TranscriptionEngineID id() const override { return TranscriptionEngineID::AppleSpeech; }
    bool isReady() const override { return true; }
    void prepare(const std::string&, ProgressCallback, VoidCompletion completion) override { completion({}); }
    Result<std::shared_ptr<TranscriptionSession>, Error>
    makeSession(const std::string&, const std::vector<std::string>&) override {
        return fail(Error("SilentSpeechEngine", 1, "no sessions"));
    }
    void transcribeFile(const std::filesystem::path&, const std::string&, const std::vector<std::string>&,
                        std::stop_token, TextCompletion completion) override {
        completion(fail(Error("SilentSpeechEngine", 1, "no files")));
    }
};

} // namespace talvora::testing
