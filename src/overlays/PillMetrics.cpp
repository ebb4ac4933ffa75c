#include "overlays/PillMetrics.h"

#include "foundation/Text.h"
#include "overlays/OverlayScreen.h"
#include "overlays/WrappedLines.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace talvora {

double PillMetrics::capsuleWidth(const RecordingOverlayState& state) {
    switch (state.phase()) {
    case OverlayPhase::Initializing: return 68;
    case OverlayPhase::Recording: return state.isCommandMode() ? 108 : 88;
    case OverlayPhase::Transcribing: return 72;
    case OverlayPhase::Feedback: {
        const auto& message = state.errorMessage();
        if (!message || message->empty()) return 72;
        const double count = static_cast<double>(text::characterCount(*message));
        return std::min(std::max(70 + 6.6 * count, 200.0), 430.0);
    }
    case OverlayPhase::UpdateAvailable: break;
    }
    return 210;
}

size_t PillMetrics::toastLines(const RecordingOverlayState& state) {
    if (state.phase() != OverlayPhase::Feedback || !state.toastWraps()) return 1;
    const auto& message = state.errorMessage();
    if (!message || message->empty()) return 1;
    const size_t lines =
        wrappedLineCount(*message, capsuleWidth(state) - toastTextInset, [](std::string_view piece) {
            return toastCharacterWidth * static_cast<double>(text::characterCount(piece));
        });
    return std::min(lines, maximumToastLines);
}

double PillMetrics::capsuleHeightFor(const RecordingOverlayState& state) {
    return capsuleHeight + toastLineHeight * static_cast<double>(toastLines(state) - 1);
}

double PillMetrics::gutter(const RecordingOverlayState& state) {
    return state.phase() == OverlayPhase::Recording && state.pillHovering() ? hoverGutter : 0;
}

bool PillMetrics::showsTranscript(const RecordingOverlayState& state) {
    return state.livePreviewEnabled && state.phase() == OverlayPhase::Recording &&
           !state.partialTranscript().empty();
}

bool PillMetrics::offersFinishControl(const RecordingOverlayState& state) {
    return state.phase() == OverlayPhase::Recording &&
           state.recordingTriggerMode() == RecordingTriggerMode::Toggle;
}

PillFrame pillFrame(const RecordingOverlayState& state, PillPosition position, const ScreenRect& vf) {
    const double w = PillMetrics::capsuleWidth(state);
    const ScreenRect capsule =
        anchoredRect(position, w, PillMetrics::capsuleHeightFor(state), PillMetrics::screenMargin, vf);
    const bool shows = PillMetrics::showsTranscript(state);
    const double g = PillMetrics::gutter(state);
    if (g <= 0 && !shows) return {capsule, std::nullopt};

    // Widen symmetrically about the capsule's centre, by no more than the room to the nearer edge.
    const double room = std::min({vf.right() - capsule.right(), capsule.x - vf.x, g});
    double width = room >= 0 ? w + 2 * room : w;
    if (shows) width = std::max(width, PillMetrics::minimumTranscriptWidth);
    const double midX = capsule.x + w / 2;

    if (!shows)
        return {OverlayScreen::clamp({midX - width / 2, capsule.y, width, capsule.height}, vf), std::nullopt};

    // The transcript goes above the capsule when the visible frame has room for it there.
    const bool above = capsule.y - PillMetrics::transcriptArea >= vf.y;
    const double y = above ? capsule.y - PillMetrics::transcriptArea : capsule.y;
    // Kept inside horizontally; a panel wider than the frame starts at its left edge, as everywhere
    // else an overlay is clamped. The vertical position is left as it is.
    double x = midX - width / 2;
    x = std::min(vf.right() - width, x);
    x = std::max(x, vf.x);
    return {{x, y, width, PillMetrics::capsuleHeight + PillMetrics::transcriptArea}, above};
}

std::string truncatedToastMessage(std::string_view message) {
    if (text::characterCount(message) <= PillMetrics::maximumErrorCharacters) return std::string(message);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::string(message);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(message.data(), static_cast<int32_t>(message.size())));
    it->setText(text);
    // The end of the 89th character: the ellipsis makes the 90th.
    int32_t end = it->first();
    for (size_t i = 0; i + 1 < PillMetrics::maximumErrorCharacters; ++i) end = it->next();
    std::string out;
    text.tempSubString(0, end).toUTF8String(out);
    out += "…";
    return out;
}

} // namespace talvora
