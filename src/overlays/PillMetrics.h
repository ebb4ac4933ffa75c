#pragma once

#include "overlays/PillPosition.h"
#include "overlays/RecordingOverlayState.h"
#include "platform/Screens.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// How big the floating pill is and where its panel goes. All lengths are logical pixels.
struct PillMetrics {
    static constexpr double capsuleHeight = 28;
    // Distance from the edges of the visible frame.
    static constexpr double screenMargin = 26;
    // Extra width on each side of a recording capsule under the pointer, room for its two controls.
    static constexpr double hoverGutter = 28;
    // The live transcript: its panel and the gap to the capsule.
    static constexpr double transcriptPanelHeight = 52;
    static constexpr double transcriptSpacing = 6;
    static constexpr double transcriptArea = transcriptPanelHeight + transcriptSpacing;
    static constexpr double minimumTranscriptWidth = 380;
    // Toast messages longer than this many characters are cut, with an ellipsis as the last.
    static constexpr size_t maximumErrorCharacters = 90;
    // A notice that wraps: each line after the first makes the capsule this much taller, up to this many
    // lines. Its lines are counted at a width per character above the usual for the notice's 12-pixel
    // font (a line to spare beats a cut word), inside the capsule's insets (8 on each side) beside the
    // notice's glyph (13 and 7 apart).
    static constexpr double toastLineHeight = 15;
    static constexpr size_t maximumToastLines = 6;
    static constexpr double toastCharacterWidth = 7.2;
    static constexpr double toastTextInset = 8 + 8 + 13 + 7;

    // The capsule's width for the phase: initializing 68; recording 88, 108 in Edit Mode; transcribing
    // 72; a toast 70 + 6.6 per character of its message within 200 … 430, or 72 without a message;
    // the update button 210. Characters are user-perceived ones (an emoji counts once).
    static double capsuleWidth(const RecordingOverlayState& state);
    // The lines of the toast's message: one, unless the toast wraps (a dictation's notice).
    static size_t toastLines(const RecordingOverlayState& state);
    // The capsule's height: 28, taller by a line's height for each further line of a wrapped notice.
    static double capsuleHeightFor(const RecordingOverlayState& state);
    // The gutter while a recording pill is under the pointer, else 0.
    static double gutter(const RecordingOverlayState& state);
    // Live preview is on, the pill records and there is text to show.
    static bool showsTranscript(const RecordingOverlayState& state);
    // A hands-free (toggle) recording can be finished from the pill.
    static bool offersFinishControl(const RecordingOverlayState& state);
};

// The pill's panel on its display.
struct PillFrame {
    ScreenRect rect;
    // Where the transcript goes, when the panel has one: above the capsule when the visible frame has
    // room for it there, else below.
    std::optional<bool> transcriptAbove;
};

// The panel for the state at the anchor inside the visible frame: the capsule itself at rest; wider
// by the gutter on each side while hovered (never past the nearer edge of the frame, and moved back
// inside it); 86 high and at least 380 wide with a live transcript.
PillFrame pillFrame(const RecordingOverlayState& state, PillPosition position,
                    const ScreenRect& visibleFrame);

// A toast message as the pill shows it: at most 90 characters, a longer one cut to its first 89 and
// "…".
std::string truncatedToastMessage(std::string_view message);

} // namespace talvora
