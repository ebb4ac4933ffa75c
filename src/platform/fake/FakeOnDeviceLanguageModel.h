#pragma once

#include "platform/OnDeviceLanguageModel.h"

namespace talvora {

class FakeOnDeviceLanguageModel : public OnDeviceLanguageModel {
public:
    LanguageModelAvailability current = LanguageModelAvailability::available();
    LanguageModelAvailability availability() override { return current; }
};

} // namespace talvora
