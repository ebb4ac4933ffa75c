#pragma once

#include <optional>
#include <string_view>

namespace talvora {

// How a dictation was started: held (ends on release) or toggled (hands-free, ends on the next press).
enum class RecordingTriggerMode { Hold, Toggle };

inline std::string_view rawValue(RecordingTriggerMode mode) {
    return mode == RecordingTriggerMode::Toggle ? "toggle" : "hold";
}

inline std::optional<RecordingTriggerMode> recordingTriggerModeFromRaw(std::string_view raw) {
    if (raw == "hold") return RecordingTriggerMode::Hold;
    if (raw == "toggle") return RecordingTriggerMode::Toggle;
    return std::nullopt;
}

} // namespace talvora
