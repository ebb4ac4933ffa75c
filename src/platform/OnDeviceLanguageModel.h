#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora {

// Why the on-device language model cannot be used (the platform's reasons, by their case names).
enum class LanguageModelUnavailableReason { DeviceNotEligible, AppleIntelligenceNotEnabled, ModelNotReady };

struct LanguageModelAvailability {
    bool isAvailable = false;
    LanguageModelUnavailableReason reason = LanguageModelUnavailableReason::DeviceNotEligible;

    static LanguageModelAvailability available() {
        return {true, LanguageModelUnavailableReason::DeviceNotEligible};
    }
    static LanguageModelAvailability unavailable(LanguageModelUnavailableReason why) { return {false, why}; }
};

inline const char* reasonName(LanguageModelUnavailableReason reason) {
    switch (reason) {
    case LanguageModelUnavailableReason::DeviceNotEligible: return "deviceNotEligible";
    case LanguageModelUnavailableReason::AppleIntelligenceNotEnabled: return "appleIntelligenceNotEnabled";
    case LanguageModelUnavailableReason::ModelNotReady: return "modelNotReady";
    }
    return "deviceNotEligible";
}

// What the user is told when something cannot be done for want of the language model: what is missing
// and where to get it. `purpose` names what the model was wanted for, in lower case ("meeting notes");
// empty, the sentence names no purpose.
inline std::string languageModelMissingSentence(const std::string& purpose,
                                                LanguageModelUnavailableReason reason) {
    const std::string forPurpose = purpose.empty() ? std::string() : " for " + purpose;
    switch (reason) {
    case LanguageModelUnavailableReason::AppleIntelligenceNotEnabled:
        return "The language model" + forPurpose +
               " is turned off. Turn on Smart Cleanup in Settings \u25B8 Voice & Cleanup.";
    case LanguageModelUnavailableReason::ModelNotReady:
        return "The language model" + forPurpose + " is still loading. Try again in a moment.";
    case LanguageModelUnavailableReason::DeviceNotEligible: break;
    }
    return "No language model is ready" + forPurpose +
           ". Choose and download one in Settings \u25B8 Voice & Cleanup.";
}

// The reason whose sentence (above, for `purpose`) `message` is; nothing for any other text.
inline std::optional<LanguageModelUnavailableReason> languageModelMissingReason(const std::string& purpose,
                                                                                const std::string& message) {
    for (auto reason : {LanguageModelUnavailableReason::DeviceNotEligible,
                        LanguageModelUnavailableReason::AppleIntelligenceNotEnabled,
                        LanguageModelUnavailableReason::ModelNotReady})
        if (message == languageModelMissingSentence(purpose, reason)) return reason;
    return std::nullopt;
}

// The errors a generation request can end with (the platform's generation-error cases). They reach the
// callers unchanged; only `RateLimited` is worth trying again.
struct LanguageModelGenerationError {
    static constexpr const char* kDomain = "LanguageModelSession.GenerationError";
    enum Code {
        ExceededContextWindowSize = 1,
        AssetsUnavailable = 2,
        GuardrailViolation = 3,
        UnsupportedGuide = 4,
        UnsupportedLanguageOrLocale = 5,
        DecodingFailure = 6,
        RateLimited = 7,
        ConcurrentRequests = 8,
        Refusal = 9,
    };

    static Error make(Code code) {
        switch (code) {
        case ExceededContextWindowSize:
            return {kDomain, code, "The prompt is longer than the language model can read."};
        case AssetsUnavailable: return {kDomain, code, "The language model's assets are unavailable."};
        case GuardrailViolation: return {kDomain, code, "The language model declined the content."};
        case UnsupportedGuide: return {kDomain, code, "The requested structure is not supported."};
        case UnsupportedLanguageOrLocale:
            return {kDomain, code, "The language model does not support this language."};
        case DecodingFailure: return {kDomain, code, "The language model's answer could not be read."};
        case RateLimited: return {kDomain, code, "The language model is busy; try again shortly."};
        case ConcurrentRequests: return {kDomain, code, "The session is already answering a request."};
        case Refusal: return {kDomain, code, "The language model refused the request."};
        }
        return {kDomain, DecodingFailure, "The language model's answer could not be read."};
    }
    static Error rateLimited() { return make(RateLimited); }
    // What every request to a model that cannot run ends with: what is missing and where to get it.
    static Error unavailable(LanguageModelUnavailableReason reason) {
        return {kDomain, AssetsUnavailable, languageModelMissingSentence({}, reason)};
    }
    static bool isRateLimited(const Error& error) { return error.is(kDomain, RateLimited); }
};

// How the next tokens are picked.
struct LanguageModelSamplingMode {
    enum class Kind { Greedy, RandomTopK, RandomProbabilityThreshold };
    Kind kind = Kind::Greedy;
    int topK = 0;
    double probabilityThreshold = 0;
    std::optional<std::uint64_t> seed;

    static LanguageModelSamplingMode greedy() { return {}; }
    static LanguageModelSamplingMode randomTop(int k, std::optional<std::uint64_t> seed = std::nullopt) {
        return {Kind::RandomTopK, k, 0, seed};
    }
    static LanguageModelSamplingMode randomProbabilityThreshold(double threshold,
                                                                std::optional<std::uint64_t> seed = {}) {
        return {Kind::RandomProbabilityThreshold, 0, threshold, seed};
    }
    bool operator==(const LanguageModelSamplingMode&) const = default;
};

// Options of one request; an absent value leaves the model's own default.
struct LanguageModelGenerationOptions {
    std::optional<LanguageModelSamplingMode> sampling;
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;
    bool operator==(const LanguageModelGenerationOptions&) const = default;
};

// The structured type of a guided generation. The answer is JSON text of an object that follows
// `jsonSchema` (a JSON Schema document, as text); the caller parses it.
struct LanguageModelGenerationSchema {
    std::string typeName;
    std::string description;
    std::string jsonSchema;
    bool operator==(const LanguageModelGenerationSchema&) const = default;
};

using LanguageModelCompletion = std::function<void(Result<std::string, Error>)>;

// One conversation with the model, created with fixed instructions and no tools. All members may be
// called from any thread.
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;

    // Loads what the session needs ahead of its first request (optionally with the start of that
    // request's prompt). Never fails.
    virtual void prewarm(const std::optional<std::string>& promptPrefix) = 0;
    // Asks for a text answer. `completion` runs once, on any thread, with the answer or an error; a
    // stop request cancels the request, which then ends with the cancellation error. A model that hangs
    // may never answer: callers bound their wait.
    virtual void respond(const std::string& prompt, const LanguageModelGenerationOptions& options,
                         std::stop_token stop, LanguageModelCompletion completion) = 0;
    // Guided generation: as respond(), but the answer is JSON text of the schema's type.
    virtual void respondGenerating(const std::string& prompt, const LanguageModelGenerationSchema& schema,
                                   const LanguageModelGenerationOptions& options, std::stop_token stop,
                                   LanguageModelCompletion completion) = 0;
};

// The platform's on-device language model (general use case, permissive content transformations). All
// members may be called from any thread.
class OnDeviceLanguageModel {
public:
    virtual ~OnDeviceLanguageModel() = default;
    virtual LanguageModelAvailability availability() = 0;
    // Language identifiers ("en-US", "ru", "zh-Hans") the model understands; may be empty.
    virtual std::vector<std::string> supportedLanguages() = 0;
    // A new session with these instructions and no tools. Creating a session never fails; a model
    // that cannot run fails its requests instead.
    virtual std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions) = 0;
};

} // namespace talvora
