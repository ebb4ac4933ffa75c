#include "overlays/MeetingOverlayText.h"

#include "foundation/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace talvora {

std::string meetingPromptSubtitle(const std::string& sourceName, const std::string& appName) {
    const std::string name(text::trimmed(appName));
    if (!name.empty() && text::lowercased(sourceName) != text::lowercased(name))
        return sourceName + " · " + name;
    return sourceName;
}

std::string meetingElapsedText(double seconds) {
    std::int64_t whole = 0;
    // Beyond a few thousand years of recording the text stops growing.
    if (std::isfinite(seconds) && seconds > 0) whole = static_cast<std::int64_t>(std::min(seconds, 1e15));
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
    return buffer;
}

std::string meetingScopeTitle(SystemAudioScope scope) {
    switch (scope) {
    case SystemAudioScope::meetingAppsOnly: return "Meeting app audio only";
    case SystemAudioScope::allSystemAudio: return "All system audio";
    }
    return {};
}

std::string meetingScopeDescription(SystemAudioScope scope) {
    switch (scope) {
    case SystemAudioScope::meetingAppsOnly:
        return "Capture only the meeting app or browser carrying the call.";
    case SystemAudioScope::allSystemAudio:
        return "Capture everything the computer plays while recording (except Talvora itself).";
    }
    return {};
}

std::string meetingScopeMenuTitle(SystemAudioScope scope, SystemAudioScope defaultScope) {
    return (scope == defaultScope ? "✓ " : "    ") + meetingScopeTitle(scope);
}

std::string meetingMuteTitle(const std::string& appName) {
    const std::string name(text::trimmed(appName));
    return name.empty() ? "Don't ask again" : "Don't ask for " + name + " again";
}

MeetingOverlaySize meetingOverlaySize(const MeetingOverlayState& state) {
    switch (state.phase) {
    case MeetingOverlayPhase::prompt: {
        // Room for the widest letters of each line's font: the title's is the larger.
        const double title = static_cast<double>(text::characterCount(kMeetingPromptTitle)) * 8.0;
        const double subtitle = static_cast<double>(text::characterCount(
                                    meetingPromptSubtitle(state.sourceName, state.appName))) *
                                6.8;
        return {std::clamp(std::max(title, subtitle) + 300, 460.0, 600.0), 64};
    }
    case MeetingOverlayPhase::indicator: return {204, 36};
    case MeetingOverlayPhase::processing:
        return {std::clamp(static_cast<double>(text::characterCount(state.processingMessage)) * 6.8 + 60,
                           180.0, 360.0),
                42};
    }
    return {204, 36};
}

} // namespace talvora
