#pragma once

#include "overlays/RecordingOverlayState.h"

#include <string>

namespace talvora {

// What fills the pill's capsule.
enum class PillContentKind {
    InitializingDots,
    Recording,
    Processing,
    BasicCleanupNotice,
    DismissedHint,
    ErrorMessage,
    FailureIndicator,
    UpdateAvailable,
};

std::string_view rawValue(PillContentKind kind);

struct PillContent {
    PillContentKind kind = PillContentKind::Recording;
    // The notice's text, shown verbatim (empty for the kinds without one).
    std::string message;
    bool operator==(const PillContent&) const = default;
};

// The capsule row of a panel P wide: the capsule, centred, and the free width beside it.
struct PillCapsuleRow {
    double capsuleWidth = 0;
    // Free width on each side of the capsule.
    double inset = 0;
    // How far the discard and finish controls move out from the capsule's ends: into the gutter of a
    // hovered pill, never more than the gutter.
    double controlOffset = 0;
};

// The decisions of the pill's views, as pure functions of its state, so that they are checked without
// a screen and the views only draw them.
struct PillLayout {
    static constexpr const char* basicCleanupFallbackText =
        "The language model is still downloading — used Basic cleanup";
    static constexpr const char* dismissedHintText = "Dismissed — recover from the Dashboard";
    static constexpr const char* updateAvailableText = "Update Available";
    static constexpr const char* discardToolTip = "Discard";
    static constexpr const char* finishToolTip = "Finish and transcribe";
    static constexpr double controlDiameter = 22;
    // The transcript panel and the capsule row are stacked this far apart.
    static constexpr double stackSpacing = 6;

    // Initializing shows the dots, recording the level, transcribing the processing indicator, the
    // update phase its button. A toast shows its kind's notice with its message (the kind's own text
    // when the message is absent; an empty one stays empty); an error without a message, or with an
    // empty one, shows the failure glyph alone.
    static PillContent content(const RecordingOverlayState& state);

    static PillCapsuleRow capsuleRow(const RecordingOverlayState& state, double panelWidth);

    // The discard control shows while the pointer is over a recording pill; the finish control too,
    // when the recording is hands-free.
    static bool showsCancelControl(const RecordingOverlayState& state);
    static bool showsFinishControl(const RecordingOverlayState& state);

    // Height of the pill's content: the capsule row, with the transcript panel when there is one.
    static double contentHeight(const RecordingOverlayState& state);
};

} // namespace talvora
