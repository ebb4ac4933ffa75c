#pragma once

#include "Transcription/AudioDevice.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora {

// One row of the Permissions page's microphone list.
struct MicrophoneOptionRow {
    // What choosing the row stores: "default" or the device's UID.
    std::string id;
    std::string name;
    // Secondary text at the trailing end.
    std::optional<std::string> detail;
    bool isSelected = false;
    bool operator==(const MicrophoneOptionRow&) const = default;
};

// Whether the stored choice is the system default ("default" or empty).
bool choosesSystemDefault(const std::string& selectedID);

// The name of the device the system default resolves to, shown beside "System Default" only while the
// default is the choice and the name is known.
std::optional<std::string> systemDefaultDetail(const std::string& selectedID,
                                               const std::string& effectiveMicrophoneName);

// "System Default" first, then one row per device in the list's order. At most one row is selected; none
// when the stored device is not connected.
std::vector<MicrophoneOptionRow> microphoneOptionRows(const std::string& selectedID,
                                                      const std::vector<AudioDevice>& devices,
                                                      const std::string& effectiveMicrophoneName);

// The warning shown while the chosen microphone is not connected.
std::string unavailableMicrophoneWarning(const std::string& effectiveMicrophoneName);

} // namespace talvora
