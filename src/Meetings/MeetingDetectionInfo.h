#pragma once

#include <optional>
#include <string>

namespace talvora {

// One detected meeting, as the record prompt offers it.
struct MeetingDetectionInfo {
    // The service shown in the prompt ("Zoom", "Google Meet", ...).
    std::string sourceName;
    // The application that shows the meeting (a table identifier, see MeetingApps::tableBundleID).
    std::optional<std::string> bundleID;
    // That application's name as the user sees it.
    std::string appDisplayName;
    // Identity of the meeting for prompting and cool-down: "app:<bundle id>" for a call application,
    // "web:<service>:<hash of the normalised address or title>" for a browser meeting.
    std::string meetingKey;

    bool operator==(const MeetingDetectionInfo&) const = default;
};

} // namespace talvora
