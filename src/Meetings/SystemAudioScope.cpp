#include "Meetings/SystemAudioScope.h"

namespace talvora {

const char* storedString(SystemAudioScope scope) {
    return scope == SystemAudioScope::allSystemAudio ? "allSystemAudio" : "meetingAppsOnly";
}

std::optional<SystemAudioScope> systemAudioScope(std::string_view stored) {
    for (SystemAudioScope scope : kAllSystemAudioScopes)
        if (stored == storedString(scope)) return scope;
    return std::nullopt;
}

} // namespace talvora
