#pragma once

#include "platform/OnDeviceLanguageModel.h"

#include <memory>

namespace talvora {

// No on-device language model runs on this system: it always reports itself unavailable, so smart
// cleanup falls back to the rule-based cleanup. Its sessions fail every request at once with the
// unavailable error.
class LinuxOnDeviceLanguageModel : public OnDeviceLanguageModel {
public:
    static constexpr LanguageModelUnavailableReason kReason =
        LanguageModelUnavailableReason::DeviceNotEligible;

    LanguageModelAvailability availability() override {
        return LanguageModelAvailability::unavailable(kReason);
    }
    std::vector<std::string> supportedLanguages() override { return {}; }
    std::shared_ptr<LanguageModelSession> makeSession(const std::string&) override {
        return std::make_shared<Session>();
    }

private:
    class Session : public LanguageModelSession {
    public:
        void prewarm(const std::optional<std::string>&) override {}
        void respond(const std::string&, const LanguageModelGenerationOptions&, std::stop_token,
                     LanguageModelCompletion completion) override {
            if (completion) completion(fail(LanguageModelGenerationError::unavailable(kReason)));
        }
        void respondGenerating(const std::string&, const LanguageModelGenerationSchema&,
                               const LanguageModelGenerationOptions&, std::stop_token,
                               LanguageModelCompletion completion) override {
            if (completion) completion(fail(LanguageModelGenerationError::unavailable(kReason)));
        }
    };
};

} // namespace talvora
