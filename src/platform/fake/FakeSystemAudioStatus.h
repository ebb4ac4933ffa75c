#pragma once

#include "platform/SystemAudioStatus.h"

#include <optional>
#include <vector>

namespace talvora {

// The default output's mute switch and volume in memory; setting the switch can be made to fail.
class FakeSystemAudioStatus : public SystemAudioStatus {
public:
    bool muted = false;
    bool failToSet = false;
    // Nothing: the volume cannot be read.
    std::optional<float> volume = 1.0f;
    std::vector<bool> setCalls;

    bool isDefaultOutputMuted() override { return muted; }
    bool setDefaultOutputMuted(bool value) override {
        setCalls.push_back(value);
        if (failToSet) return false;
        muted = value;
        return true;
    }
    std::optional<float> defaultOutputVolume() override { return volume; }
};

} // namespace talvora
