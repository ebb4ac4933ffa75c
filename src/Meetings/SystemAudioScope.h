#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talvora {

// Which playback the system-audio track of a meeting captures: the meeting applications and browsers
// only (the default), or everything this computer plays except this application's own sounds.
enum class SystemAudioScope { meetingAppsOnly, allSystemAudio };

// In the order the settings offer them.
inline constexpr std::array<SystemAudioScope, 2> kAllSystemAudioScopes{SystemAudioScope::meetingAppsOnly,
                                                                       SystemAudioScope::allSystemAudio};

// The stored value ("meetingAppsOnly", "allSystemAudio") and back; nothing for any other string.
const char* storedString(SystemAudioScope scope);
std::optional<SystemAudioScope> systemAudioScope(std::string_view stored);

} // namespace talvora
