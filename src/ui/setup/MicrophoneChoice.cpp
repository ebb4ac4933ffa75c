#include "ui/setup/MicrophoneChoice.h"

#include "foundation/Text.h"

namespace talvora {

std::vector<MicrophoneChoice> microphoneChoices(const std::vector<AudioDevice>& devices,
                                                const std::optional<std::string>& defaultName) {
    std::vector<MicrophoneChoice> choices;
    choices.push_back({kDefaultMicrophoneChoiceID, defaultName ? "System Default (" + *defaultName + ")"
                                                               : std::string("System Default")});
    for (const AudioDevice& device : devices) choices.push_back({device.uid, device.name});
    return choices;
}

int selectedMicrophoneIndex(const std::vector<MicrophoneChoice>& choices, const std::string& selectedID) {
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].id == selectedID) return static_cast<int>(i);
    return 0;
}

std::optional<CaptureDeviceInfo>
captureDeviceForChoice(const std::string& selectedID, const std::vector<CaptureDeviceInfo>& devices,
                       const std::optional<CaptureDeviceInfo>& systemDefault) {
    if (selectedID != kDefaultMicrophoneChoiceID)
        for (const auto& device : devices)
            if (text::trimmed(device.uid) == selectedID) return device;
    if (systemDefault) return systemDefault;
    if (!devices.empty()) return devices.front();
    return std::nullopt;
}

} // namespace talvora
