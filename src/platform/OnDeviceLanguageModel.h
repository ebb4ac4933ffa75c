#pragma once

#include <string>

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

// The platform's on-device language model (general use case, permissive content transformations).
class OnDeviceLanguageModel {
public:
    virtual ~OnDeviceLanguageModel() = default;
    virtual LanguageModelAvailability availability() = 0;
};

} // namespace talvora
