#pragma once

#include "overlays/NotchFusedShape.h"
#include "overlays/NotchIslandModel.h"
#include "overlays/NotchIslandPhase.h"
#include "overlays/NotchIslandVariant.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace talvora {

// Everything the island's size and outline depend on: the island model's state, with the width of the
// error message as it is drawn (the banner's font, 11.5 semibold, on one line).
struct IslandLayoutInput {
    NotchIslandPhase phase;
    NotchIslandVariant variant = NotchIslandVariant::Island;
    bool hovering = false;
    bool expanded = false;
    // The display has a camera housing, `notchWidth` wide (0 when it does not say).
    bool hasNotch = false;
    double notchWidth = 0;
    double menuBarHeight = 24;
    size_t recentCount = 0;
    // The copy card names an application (its always-paste row shows).
    bool hasCopyApp = false;
    bool livePreviewEnabled = false;
    // The drawn width of the phase's error message (only read in the error phase).
    double errorTextWidth = 0;
    // The lines the message takes: an error's stays on one, a notice's wraps (see noticeLineWidth).
    size_t errorLines = 1;
    // The drawn width of the copy card's note on one line; 0 without a note.
    double copyNoteWidth = 0;
};

struct IslandSize {
    double width = 0, height = 0;
    bool operator==(const IslandSize&) const = default;
};

// How the island's body is outlined: fused with the housing, or a rectangle with rounded corners.
struct IslandOutline {
    bool fused = false;
    NotchFusedShape shape; // when fused
    // When not fused: the radii of the top and of the bottom corners, and the clear band left above the
    // body (the dropdown pill hangs below the top edge as a capsule where no housing fills that band).
    double topRadius = 0, bottomRadius = 0;
    double topInset = 0;
    bool operator==(const IslandOutline& o) const {
        return fused == o.fused && shape.cutoutWidth == o.shape.cutoutWidth &&
               shape.barHeight == o.shape.barHeight && shape.cornerRadius == o.shape.cornerRadius &&
               shape.flare == o.shape.flare && topRadius == o.topRadius && bottomRadius == o.bottomRadius &&
               topInset == o.topInset;
    }
};

struct IslandShadow {
    double opacity = 0, radius = 0, offsetX = 0, offsetY = 0;
    bool operator==(const IslandShadow&) const = default;
};

// The island's widths, sizes and outline as pure functions, shared by the controller (which sizes the
// window) and the view (which draws into it), so that both agree. Lengths are logical pixels.
struct IslandGeometry {
    // The width of a text in the banner's font; the views measure it with the real font.
    using TextWidth = std::function<double(std::string_view)>;
    // An estimate for when no font is at hand: 6.5 per user-perceived character.
    static double estimatedTextWidth(std::string_view text);

    // The dropdown pill showing an error: the text (raised to a whole pixel) plus 54, kept within
    // 168 … 560.
    static double pillErrorWidth(double textWidth);
    // The island showing an error: the text and its margins on each side of the housing column (40
    // wide without a housing), kept within 380 … 560.
    static double errorWidth(double textWidth, bool hasNotch, double notchWidth);
    // A notice in the banner's place is drawn in the banner's font, wrapped into lines this wide (the
    // text column of the widest banner: beside the housing column, or the dropdown pill's inside), each
    // this high; the banner grows by a line's height for each line after the first.
    static double noticeLineWidth(NotchIslandVariant variant, double columnWidth);
    static constexpr double noticeLineHeight = 15;
    // Margins of a wrapped notice's text column at the body's outer edge and at the housing column.
    static constexpr double noticeOuterMargin = 14;
    static constexpr double noticeInnerMargin = 12;
    // Whether the pointer over the island widens it to its hover flanks in this phase.
    static bool hoverRevealsContent(const NotchIslandPhase& phase, NotchIslandVariant variant);
    // Width of each flank beside the housing, without and with the pointer over the island.
    static double restFlankWidth(NotchIslandVariant variant, const NotchIslandPhase& phase, bool livePreview);
    static double hoverFlankWidth(NotchIslandVariant variant, const NotchIslandPhase& phase);

    // The layout input the model stands for now; `measure` gives the drawn width of the error message
    // (the estimate above when unset).
    static IslandLayoutInput layoutInput(const NotchIslandModel& model, const TextWidth& measure = {});

    // Derived quantities.
    // The band the island stands in: the menu bar's height, at least 24.
    static double barHeight(const IslandLayoutInput& in);
    // A housing is present and has a known width.
    static bool notchPresent(const IslandLayoutInput& in) { return in.hasNotch && in.notchWidth > 0; }
    // The width of the housing column: the housing's, else 40.
    static double columnWidth(const IslandLayoutInput& in);

    static IslandSize islandSize(const IslandLayoutInput& in);
    // The width of each flank column of the flank row.
    static double flankWidth(const IslandLayoutInput& in);
    // The height of the top row (the strip).
    static double stripHeight(const IslandLayoutInput& in);
    // Whether the expanded panel (the copy card, or recents and quick actions) hangs below the strip.
    static bool showsDropdownBody(const IslandLayoutInput& in);
    // The width of each side column of the island's error row: beside the housing column, never
    // negative.
    static double errorSideWidth(const IslandLayoutInput& in);
    // The width of the expanded panel's content.
    static double innerWidth(const IslandLayoutInput& in);
    static IslandOutline outline(const IslandLayoutInput& in);
    static IslandShadow shadow(const IslandLayoutInput& in);
    // The body is opaque against a housing, slightly see-through without one.
    static double fillOpacity(bool hasNotch) { return hasNotch ? 1.0 : 0.95; }

    // The expanded island lists at most this many recent transcripts.
    static constexpr size_t maximumRecents = 3;
    // Room the window leaves beside and below the island for the shadow and for motion.
    static constexpr double panelMargin = 28;
    // Whether the window leaves that room in this state.
    static bool hasPanelMargin(const IslandLayoutInput& in);
};

} // namespace talvora
