#pragma once

#include "Transcription/AudioDevice.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvora {

// One device as the automatic microphone switch sees it.
struct MicrophoneCandidate {
    std::string uid;
    std::string name;
    bool isPluggable = false; // a kind of device a user connects as a microphone

    bool operator==(const MicrophoneCandidate&) const = default;
};

// Which newly connected microphone to adopt, if any: a pure decision over the device lists before and
// after a change.
class MicrophoneAutoSwitch {
public:
    MicrophoneAutoSwitch() = delete;

    // AirPlay, DisplayPort, aggregate, HDMI and virtual devices are not microphones a user plugs in;
    // every other transport is, unknown (0) and built-in included.
    static bool isPluggable(std::uint32_t transportType);
    // One candidate per device, in list order.
    static std::vector<MicrophoneCandidate> candidates(const std::vector<AudioDevice>& devices);

    // The device to select after a change, or nothing: the last pluggable device of `current` that was
    // not among `previousUIDs`, unless it already is the selection. Nothing while switching is off or on
    // the first listing (no previous devices).
    static std::optional<MicrophoneCandidate> deviceToAdopt(const std::set<std::string>& previousUIDs,
                                                            const std::vector<MicrophoneCandidate>& current,
                                                            const std::string& selection, bool isEnabled);
};

} // namespace talvora
