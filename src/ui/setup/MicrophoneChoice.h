#pragma once

#include "Transcription/AudioDevice.h"
#include "platform/AudioInputDevices.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora {

// One entry of the microphone list: the stored identifier ("default" or a device's UID) and its label.
struct MicrophoneChoice {
    std::string id;
    std::string label;
    bool operator==(const MicrophoneChoice&) const = default;
};

inline constexpr const char* kDefaultMicrophoneChoiceID = "default";

// The system default first (named after the device it stands for, when known), then every device.
std::vector<MicrophoneChoice> microphoneChoices(const std::vector<AudioDevice>& devices,
                                                const std::optional<std::string>& defaultName);
// The entry of `selectedID`; the system default's when that device is not connected (recording falls
// back to the default then too).
int selectedMicrophoneIndex(const std::vector<MicrophoneChoice>& choices, const std::string& selectedID);

// The device to listen to for the stored choice: the device with that UID, else the system default,
// else the first device; nothing when there is none.
std::optional<CaptureDeviceInfo>
captureDeviceForChoice(const std::string& selectedID, const std::vector<CaptureDeviceInfo>& devices,
                       const std::optional<CaptureDeviceInfo>& systemDefault);

} // namespace talvora
