#pragma once

#include "ui/setup/RecordingOverlayChoice.h"

#include <string>
#include <vector>

namespace talvora {

// What the option row of one overlay choice says.
struct OverlayStyleOptionText {
    std::string title;
    std::string description;
};

OverlayStyleOptionText overlayStyleOptionText(RecordingOverlayChoice choice);

// The warning under the menu-bar-only row while the status icon is hidden (empty otherwise): with both,
// nothing on screen shows that a recording runs.
std::string overlayStyleOptionWarning(RecordingOverlayChoice choice, bool menuBarIconHidden);

// One plain shape of the small overlay preview, in points from the preview's top-left corner.
struct PreviewShape {
    enum class Kind {
        Rect,          // square corners
        RoundedRect,   // every corner rounded by `radius`
        BottomRounded, // square top corners, bottom corners rounded by `radius`
        TopRounded,    // top corners rounded by `radius`, square bottom corners
    };
    // The colour a shape is filled with; the view maps these to its theme.
    enum class Fill { Window, Primary, Black, White, Red };
    Kind kind = Kind::Rect;
    Fill fill = Fill::Primary;
    double opacity = 1.0;
    double x = 0, y = 0, width = 0, height = 0;
    double radius = 0;
    // An outline drawn inside the shape (0: none), in the primary colour at `strokeOpacity`.
    double strokeWidth = 0;
    double strokeOpacity = 0;
};

// The preview's lengths; the option rows use the defaults.
struct OverlayStylePreviewMetrics {
    double frameWidth = 110;
    double frameHeight = 56;
    double menuBarHeight = 8;
    // The centre column the top bands are built around, and their height.
    double notchWidth = 26;
    double notchHeight = 8;
};

// The top of a screen with its top panel and an application's toolbar, then the chosen overlay, back to
// front. The whole lies inside the screen's rounded rectangle of radius 6: the top panel, the one shape
// that reaches its corners, is rounded like it at the top.
std::vector<PreviewShape> overlayStylePreviewShapes(RecordingOverlayChoice style,
                                                    const OverlayStylePreviewMetrics& metrics = {});

} // namespace talvora
