#pragma once

#include "Meetings/SystemAudioScope.h"
#include "overlays/MeetingOverlayPanel.h"

#include <optional>
#include <string>

namespace talvora {

// The texts and sizes of the meeting panel's views.

// The prompt's title.
inline constexpr const char* kMeetingPromptTitle = "Record this meeting";
// The line under "Record this meeting": the source, then " · " and the application when it has a name
// that is not the source's (letter case aside).
std::string meetingPromptSubtitle(const std::string& sourceName, const std::string& appName);
// Whole seconds of recording as "MM:SS"; minutes go past 59. Negative, or not a number: "00:00".
std::string meetingElapsedText(double seconds);
// The scope menu's entry and its description (also the start button's tool tip).
std::string meetingScopeTitle(SystemAudioScope scope);
std::string meetingScopeDescription(SystemAudioScope scope);
// The scope menu's entry, with a check mark before the default scope and four spaces before the other.
std::string meetingScopeMenuTitle(SystemAudioScope scope, SystemAudioScope defaultScope);
// The menu entry that stops the prompts for the application.
std::string meetingMuteTitle(const std::string& appName);

struct MeetingOverlaySize {
    double width = 0;
    double height = 0;
    bool operator==(const MeetingOverlaySize&) const = default;
};
// The panel's size for the state's phase: the prompt is wide enough for its title and the line under it
// beside the icon and the buttons (460 to 600), the indicator is fixed, the processing message widens
// with its text (180 to 360).
MeetingOverlaySize meetingOverlaySize(const MeetingOverlayState& state);

} // namespace talvora
