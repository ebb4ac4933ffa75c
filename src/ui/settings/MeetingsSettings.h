#pragma once

#include "Meetings/SystemAudioScope.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

class SettingsStore;

// The Meetings page: the settings of meeting detection, the early prompt and the captured system audio
// (read by the meeting feature with the same defaults), and the page's texts.
struct MeetingsSettings {
    static constexpr const char* kDetectionEnabledKey = "meeting_detection_enabled";
    static constexpr const char* kPromptOnOpenKey = "meeting_prompt_on_open";
    static constexpr const char* kAudioScopeKey = "meeting_audio_scope";
    static constexpr const char* kDefaultAudioScope = "meetingAppsOnly";

    // In the order the page offers them.
    static constexpr std::array<SystemAudioScope, 2> kScopes = kAllSystemAudioScopes;
    static std::string rawValue(SystemAudioScope scope);
    static std::optional<SystemAudioScope> scope(std::string_view rawValue);
    static std::string title(SystemAudioScope scope);
    // What the stored value captures; empty for a value that is no scope.
    static std::string description(std::string_view rawValue, std::string_view displayName);

    // The stored values, or their defaults while absent (or of another type).
    static bool detectionEnabled(const SettingsStore& defaults);
    static bool promptOnOpen(const SettingsStore& defaults);
    static std::string audioScope(const SettingsStore& defaults);
    // What the meeting feature records for the stored value: anything but "allSystemAudio" means the
    // meeting applications only.
    static SystemAudioScope effectiveAudioScope(const SettingsStore& defaults);

    // ---- Texts ----
    static std::string detectionHelp(std::string_view displayName);
    static constexpr const char* kPromptOnOpenHelp =
        "Off, the prompt waits until the microphone actually goes live \u2014 so it arrives a beat after "
        "you join, and never at all if you stay muted. On, simply opening a Meet, Zoom, or Teams tab in any "
        "browser is enough to ask.";
    static constexpr const char* kPrivacyNote =
        "Your recordings, transcripts, and notes never leave this computer.";
    static std::string soundsHelp(bool alertSoundsEnabled);
    static constexpr const char* kSystemAudioHelp =
        "Required to capture the other participants \u2014 without it a recording keeps only your own "
        "microphone.";
    static std::string systemAudioNote(std::string_view displayName);
};

} // namespace talvora
