#include "postprocessing/SmartCleanupError.h"

#include <cstdio>

namespace talvora {

Error SmartCleanupError::unavailable(const std::string& reason) {
    return {kDomain, Unavailable, "On-device smart cleanup is unavailable: " + reason};
}

Error SmartCleanupError::unavailable(LanguageModelUnavailableReason reason) {
    return {kDomain, Unavailable, languageModelMissingSentence({}, reason)};
}

std::optional<LanguageModelUnavailableReason>
SmartCleanupError::unavailableReason(const std::string& message) {
    return languageModelMissingReason({}, message);
}

const char* SmartCleanupError::featureName(Feature feature) {
    switch (feature) {
    case Feature::Cleanup: return "Smart cleanup";
    case Feature::EditMode: return "Edit Mode";
    case Feature::Transform: return "Transform";
    case Feature::WakeCommand: return "Wake command";
    case Feature::Translation: return "Translation";
    case Feature::Chat: return "Chat";
    }
    return "Smart cleanup";
}

Error SmartCleanupError::invalidOutput(const std::string& reason, Feature feature) {
    return {kDomain, InvalidOutput, std::string(featureName(feature)) + " output was rejected: " + reason};
}

Error SmartCleanupError::timedOut(double seconds) {
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, "%.1f", seconds);
    return {kDomain, TimedOut, std::string("Smart cleanup timed out after ") + formatted + " seconds"};
}

Error SmartCleanupError::staleSession() {
    return {kDomain, StaleSession, "The smart cleanup session is no longer active"};
}

Error SmartCleanupError::emptyOutput(Feature feature) {
    return {kDomain, EmptyOutput, std::string(featureName(feature)) + " returned no text"};
}

} // namespace talvora
