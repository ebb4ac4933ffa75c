#include "overlays/PillLayout.h"

#include "overlays/PillMetrics.h"

#include <algorithm>

namespace talvora {

std::string_view rawValue(PillContentKind kind) {
    switch (kind) {
    case PillContentKind::InitializingDots: return "initializingDots";
    case PillContentKind::Recording: return "recording";
    case PillContentKind::Processing: return "processing";
    case PillContentKind::BasicCleanupNotice: return "basicCleanupNotice";
    case PillContentKind::DismissedHint: return "dismissedHint";
    case PillContentKind::ErrorMessage: return "errorMessage";
    case PillContentKind::FailureIndicator: return "failureIndicator";
    case PillContentKind::UpdateAvailable: break;
    }
    return "updateAvailable";
}

PillContent PillLayout::content(const RecordingOverlayState& state) {
    switch (state.phase()) {
    case OverlayPhase::Initializing: return {PillContentKind::InitializingDots, {}};
    case OverlayPhase::Recording: return {PillContentKind::Recording, {}};
    case OverlayPhase::Transcribing: return {PillContentKind::Processing, {}};
    case OverlayPhase::UpdateAvailable: return {PillContentKind::UpdateAvailable, {}};
    case OverlayPhase::Feedback: break;
    }
    const auto& message = state.errorMessage();
    switch (state.feedbackKind()) {
    case OverlayFeedbackKind::BasicCleanupFallback:
        return {PillContentKind::BasicCleanupNotice, message.value_or(basicCleanupFallbackText)};
    case OverlayFeedbackKind::DismissedHint:
        return {PillContentKind::DismissedHint, message.value_or(dismissedHintText)};
    case OverlayFeedbackKind::Error: break;
    }
    if (message && !message->empty()) return {PillContentKind::ErrorMessage, *message};
    return {PillContentKind::FailureIndicator, {}};
}

PillCapsuleRow PillLayout::capsuleRow(const RecordingOverlayState& state, double panelWidth) {
    PillCapsuleRow row;
    row.capsuleWidth = std::min(PillMetrics::capsuleWidth(state), std::max(0.0, panelWidth));
    row.inset = std::max(0.0, (panelWidth - row.capsuleWidth) / 2);
    row.controlOffset = std::min(row.inset, PillMetrics::hoverGutter);
    return row;
}

bool PillLayout::showsCancelControl(const RecordingOverlayState& state) {
    return state.phase() == OverlayPhase::Recording && state.pillHovering();
}

bool PillLayout::showsFinishControl(const RecordingOverlayState& state) {
    return PillMetrics::offersFinishControl(state) && state.pillHovering();
}

double PillLayout::contentHeight(const RecordingOverlayState& state) {
    return PillMetrics::showsTranscript(state) ? PillMetrics::capsuleHeight + PillMetrics::transcriptArea
                                               : PillMetrics::capsuleHeightFor(state);
}

} // namespace talvora
