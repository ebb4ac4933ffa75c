#include "overlays/NotchIslandPhase.h"

#include "foundation/Text.h"

namespace talvora {

bool NotchIslandPhase::operator==(const NotchIslandPhase& other) const {
    if (kind != other.kind) return false;
    if (text == other.text) return true;
    return text::precomposed(text) == text::precomposed(other.text);
}

std::string_view rawValue(NotchIslandPhase::Kind kind) {
    using Kind = NotchIslandPhase::Kind;
    switch (kind) {
    case Kind::Idle: return "idle";
    case Kind::Dictating: return "dictating";
    case Kind::Transcribing: return "transcribing";
    case Kind::CleaningUp: return "cleaningUp";
    case Kind::CopyPrompt: return "copyPrompt";
    case Kind::MeetingRecording: return "meetingRecording";
    case Kind::Error: return "error";
    case Kind::UpdateAvailable: return "updateAvailable";
    }
    return "idle";
}

} // namespace talvora
