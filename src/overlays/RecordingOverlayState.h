#pragma once

#include "ShortcutCore/RecordingTriggerMode.h"
#include "foundation/Signal.h"
#include "foundation/Uuid.h"
#include "overlays/OverlayPhase.h"

#include <optional>
#include <string>

namespace talvora {

// The floating pill's state: the pill controller writes it, the pill's views draw it. Every published
// member notifies its observers on each assignment. Main thread only.
struct RecordingOverlayState {
    Published<OverlayPhase> phase{OverlayPhase::Recording};
    // The input level, nominally 0 to 1.
    Published<float> audioLevel{0.0f};
    Published<RecordingTriggerMode> recordingTriggerMode{RecordingTriggerMode::Hold};
    // The dictation is an Edit Mode session (a spoken instruction for the selected text).
    Published<bool> isCommandMode{false};
    Published<std::string> updateVersion;
    // The text of the toast on screen (an error or a notice).
    Published<std::optional<std::string>> errorMessage;
    // Which toast is on screen: only the newest toast's timer may close the pill.
    Published<std::optional<Uuid>> toastID;
    Published<bool> pillHovering{false};
    Published<OverlayFeedbackKind> feedbackKind{OverlayFeedbackKind::Error};
    // The toast is a dictation's notice, said whole: its message wraps onto as many lines as it takes.
    Published<bool> toastWraps{false};
    Published<std::string> partialTranscript;

    // Not published: the live-preview setting as read when the dictation started, and where the pill's
    // frame put the live transcript (above the capsule, or below it near the top of the screen).
    bool livePreviewEnabled = false;
    bool transcriptAbove = true;
};

} // namespace talvora
