#pragma once

#include "foundation/Error.h"
#include "platform/OnDeviceLanguageModel.h"

#include <optional>
#include <string>

namespace talvora {

// The errors of every job of the on-device model, as Error values of this domain with one user-facing
// sentence each. The platform model's own errors and the cancellation error are passed on unchanged.
struct SmartCleanupError {
    static constexpr const char* kDomain = "SmartCleanupError";
    enum Code { Unavailable = 1, InvalidOutput = 2, TimedOut = 3, StaleSession = 4, EmptyOutput = 5 };

    // The feature whose answer was refused, named in the refusal so the user knows which one failed.
    enum class Feature { Cleanup, EditMode, Transform, WakeCommand, Translation, Chat };
    // "Smart cleanup", "Edit Mode", "Transform", "Wake command", "Translation", "Chat"
    static const char* featureName(Feature feature);

    // "On-device smart cleanup is unavailable: " + reason
    static Error unavailable(const std::string& reason);
    // The model cannot be used: the sentence that says what is missing and where to get it.
    static Error unavailable(LanguageModelUnavailableReason reason);
    // Why the model could not be used, when `message` is the description of the error above or of the
    // model's own unavailable error (LanguageModelGenerationError::unavailable); nothing otherwise.
    static std::optional<LanguageModelUnavailableReason> unavailableReason(const std::string& message);
    // The feature's name + " output was rejected: " + reason ("Smart cleanup output was rejected: ...")
    static Error invalidOutput(const std::string& reason, Feature feature = Feature::Cleanup);
    // "Smart cleanup timed out after " + seconds with one decimal + " seconds"
    static Error timedOut(double seconds);
    static Error staleSession();
    // The feature's name + " returned no text"
    static Error emptyOutput(Feature feature = Feature::Cleanup);

    // The reasons of invalidOutput.
    static constexpr const char* kAssistantStyleResponse = "assistant-style response";
    static constexpr const char* kChangedLanguage = "changed the language of the transcript";
    static constexpr const char* kUnexpectedlyExpanded = "unexpectedly expanded the transcript";
    static constexpr const char* kInvalidText = "contained characters that are not valid text";
    static constexpr const char* kRunawayRepetition = "kept repeating itself";
};

} // namespace talvora
