#pragma once

#include "platform/AudioInputDevices.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// One audio input device the user can choose as microphone.
struct AudioDevice {
    std::string id;                  // equal to uid
    std::string uid;                 // the capture device's unique ID, trimmed of white space and line ends
    std::string name;                // its display name, trimmed of white space and line ends
    std::uint32_t transportType = 0; // AudioTransportType code; 0 when the system reports none

    bool operator==(const AudioDevice&) const = default;

    // The input devices for the menu, the settings and the device reconciliation: devices with an empty
    // (trimmed) name or UID left out, each UID once (its first occurrence), sorted by name in the
    // user's language, ignoring case.
    static std::vector<AudioDevice> availableInputDevices(AudioInputDevices& system);
    // The name shown for the "default" choice: the default device's name, else the first device's,
    // else nothing.
    static std::optional<std::string> systemDefaultInputName(AudioInputDevices& system);
    // The discovered capture devices in the system's order (the recorder's lookups start here).
    static std::vector<CaptureDeviceInfo> captureDevices(AudioInputDevices& system);
    // UID → transport type; a later entry for the same UID replaces an earlier one.
    static std::map<std::string, std::uint32_t> transportTypesByUID(AudioInputDevices& system);
};

} // namespace talvora
