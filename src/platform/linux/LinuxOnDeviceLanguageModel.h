#pragma once

#include "platform/OnDeviceLanguageModel.h"

namespace talvora {

// No on-device language model runs on this system: it always reports itself unavailable, so smart
// cleanup falls back to the rule-based cleanup.
class LinuxOnDeviceLanguageModel : public OnDeviceLanguageModel {
public:
    LanguageModelAvailability availability() override {
        return LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::DeviceNotEligible);
    }
};

} // namespace talvora
