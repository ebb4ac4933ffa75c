#include "ui/settings/MicrophoneOptionRows.h"

namespace talvora {

bool choosesSystemDefault(const std::string& selectedID) {
    return selectedID.empty() || selectedID == "default";
}

std::optional<std::string> systemDefaultDetail(const std::string& selectedID,
                                               const std::string& effectiveMicrophoneName) {
    if (!choosesSystemDefault(selectedID) || effectiveMicrophoneName.empty()) return std::nullopt;
    return effectiveMicrophoneName;
}

std::vector<MicrophoneOptionRow> microphoneOptionRows(const std::string& selectedID,
                                                      const std::vector<AudioDevice>& devices,
                                                      const std::string& effectiveMicrophoneName) {
    std::vector<MicrophoneOptionRow> rows;
    rows.reserve(devices.size() + 1);
    rows.push_back({"default", "System Default", systemDefaultDetail(selectedID, effectiveMicrophoneName),
                    choosesSystemDefault(selectedID)});
    for (const auto& device : devices)
        rows.push_back({device.uid, device.name, std::nullopt, device.uid == selectedID});
    return rows;
}

std::string unavailableMicrophoneWarning(const std::string& effectiveMicrophoneName) {
    return "Your chosen microphone isn't connected. Recording uses " + effectiveMicrophoneName +
           " until it's back.";
}

} // namespace talvora
