#pragma once

#include "platform/SystemAudioStatus.h"

#include <vector>

namespace talvora {

// The default output's mute switch in memory; setting it can be made to fail.
class FakeSystemAudioStatus : public SystemAudioStatus {
public:
    bool muted = false;
    bool failToSet = false;
    std::vector<bool> setCalls;

    bool isDefaultOutputMuted() override { return muted; }
    bool setDefaultOutputMuted(bool value) override {
        setCalls.push_back(value);
        if (failToSet) return false;
        muted = value;
        return true;
    }
};

} // namespace talvora
