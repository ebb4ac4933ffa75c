#include "ui/settings/MeetingsSettings.h"

#include "foundation/SettingsStore.h"

namespace talvora {

std::string MeetingsSettings::rawValue(SystemAudioScope scope) { return storedString(scope); }

std::optional<SystemAudioScope> MeetingsSettings::scope(std::string_view raw) { return systemAudioScope(raw); }

std::string MeetingsSettings::title(SystemAudioScope scope) {
    return scope == SystemAudioScope::allSystemAudio ? "All system audio" : "Meeting app audio only";
}

std::string MeetingsSettings::description(std::string_view raw, std::string_view displayName) {
    const std::optional<SystemAudioScope> stored = scope(raw);
    if (!stored) return {};
    if (*stored == SystemAudioScope::allSystemAudio)
        return "Capture everything the computer plays while recording (except " + std::string(displayName) +
               " itself).";
    return "Capture only the meeting app or browser carrying the call.";
}

bool MeetingsSettings::detectionEnabled(const SettingsStore& defaults) {
    return defaults.boolValue(kDetectionEnabledKey).value_or(true);
}

bool MeetingsSettings::promptOnOpen(const SettingsStore& defaults) {
    return defaults.boolValue(kPromptOnOpenKey).value_or(true);
}

std::string MeetingsSettings::audioScope(const SettingsStore& defaults) {
    return defaults.stringValue(kAudioScopeKey).value_or(kDefaultAudioScope);
}

SystemAudioScope MeetingsSettings::effectiveAudioScope(const SettingsStore& defaults) {
    return scope(audioScope(defaults)).value_or(SystemAudioScope::meetingAppsOnly);
}

std::string MeetingsSettings::detectionHelp(std::string_view displayName) {
    return "When a Zoom, Google Meet, Teams, or Webex call is active, " + std::string(displayName) +
           " shows a small prompt to start recording. Recording never starts on its own.";
}

std::string MeetingsSettings::soundsHelp(bool alertSoundsEnabled) {
    return alertSoundsEnabled ? "Set either to None to record silently. Both are short by design \u2014 they "
                                "play while a call is in progress."
                              : "Alert sounds are switched off in Overlay & Sound.";
}

std::string MeetingsSettings::systemAudioNote(std::string_view displayName) {
    return std::string(displayName) +
           " records what this computer plays through the sound server, which asks for no permission on "
           "Linux: there is nothing to grant in the system settings.";
}

} // namespace talvora
