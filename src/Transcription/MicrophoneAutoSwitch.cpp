#include "Transcription/MicrophoneAutoSwitch.h"

namespace talvora {

bool MicrophoneAutoSwitch::isPluggable(std::uint32_t transportType) {
    using namespace AudioTransportType;
    return transportType != kAirPlay && transportType != kDisplayPort && transportType != kAggregate &&
           transportType != kHDMI && transportType != kVirtual;
}

std::vector<MicrophoneCandidate> MicrophoneAutoSwitch::candidates(const std::vector<AudioDevice>& devices) {
    std::vector<MicrophoneCandidate> out;
    out.reserve(devices.size());
    for (const auto& device : devices)
        out.push_back(MicrophoneCandidate{device.uid, device.name, isPluggable(device.transportType)});
    return out;
}

std::optional<MicrophoneCandidate>
MicrophoneAutoSwitch::deviceToAdopt(const std::set<std::string>& previousUIDs,
                                    const std::vector<MicrophoneCandidate>& current,
                                    const std::string& selection, bool isEnabled) {
    if (!isEnabled || previousUIDs.empty()) return std::nullopt;
    const MicrophoneCandidate* newcomer = nullptr;
    for (const auto& candidate : current)
        if (candidate.isPluggable && !previousUIDs.contains(candidate.uid)) newcomer = &candidate;
    if (!newcomer || newcomer->uid == selection) return std::nullopt;
    return *newcomer;
}

} // namespace talvora
