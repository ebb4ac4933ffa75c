#pragma once

#include <string_view>

namespace talvora {

// What the floating pill shows.
enum class OverlayPhase {
    // Recording was asked for; audio is not flowing yet.
    Initializing,
    // The microphone is live: level, optional live text, controls under the pointer.
    Recording,
    // Recording stopped; the text is being made.
    Transcribing,
    // A short notice (see OverlayFeedbackKind).
    Feedback,
    // A newer version exists; the pill is a button.
    UpdateAvailable,
};

// Which notice the pill shows in the feedback phase.
enum class OverlayFeedbackKind { Error, BasicCleanupFallback, DismissedHint };

// Names for logs and views.
inline std::string_view rawValue(OverlayPhase phase) {
    switch (phase) {
    case OverlayPhase::Initializing: return "initializing";
    case OverlayPhase::Recording: return "recording";
    case OverlayPhase::Transcribing: return "transcribing";
    case OverlayPhase::Feedback: return "feedback";
    case OverlayPhase::UpdateAvailable: break;
    }
    return "updateAvailable";
}

inline std::string_view rawValue(OverlayFeedbackKind kind) {
    switch (kind) {
    case OverlayFeedbackKind::BasicCleanupFallback: return "basicCleanupFallback";
    case OverlayFeedbackKind::DismissedHint: return "dismissedHint";
    case OverlayFeedbackKind::Error: break;
    }
    return "error";
}

} // namespace talvora
