#pragma once

#include <vector>

namespace talvora {

// A point of an outline, in the island's own coordinates (y grows downwards).
struct PathPoint {
    double x = 0, y = 0;
    bool operator==(const PathPoint&) const = default;
};

// One step of an outline. Arcs are circular: around `center` with `radius`, from `startAngle` through
// `sweepAngle` (radians, measured from +x towards +y, so a positive sweep turns clockwise on screen),
// ending at `to`.
struct PathElement {
    enum class Kind { MoveTo, LineTo, CubicTo, ArcTo, Close };
    Kind kind = Kind::MoveTo;
    PathPoint to;
    PathPoint control1, control2;
    PathPoint center;
    double radius = 0;
    double startAngle = 0, sweepAngle = 0;

    static PathElement move(PathPoint p) { return {Kind::MoveTo, p, {}, {}, {}, 0, 0, 0}; }
    static PathElement line(PathPoint p) { return {Kind::LineTo, p, {}, {}, {}, 0, 0, 0}; }
    static PathElement cubic(PathPoint c1, PathPoint c2, PathPoint p) {
        return {Kind::CubicTo, p, c1, c2, {}, 0, 0, 0};
    }
    static PathElement close() { return {Kind::Close, {}, {}, {}, {}, 0, 0, 0}; }
};

using Path = std::vector<PathElement>;

// A rectangle of the island's own coordinates.
struct PathRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// The island's body fused with the camera housing: a column as wide as the housing, `barHeight`
// deep, that widens with concave shoulders into the body below it; or, without a column (barHeight
// 0), a body whose top corners flare outwards into the screen's top edge. Negative lengths count as 0.
struct NotchFusedShape {
    // Width of the housing column at the top centre.
    double cutoutWidth = 0;
    // How far the column reaches down; 0 for no column (the outline flares instead).
    double barHeight = 0;
    // Upper limit of the body's corner radii.
    double cornerRadius = 0;
    // Upper limit of the concave shoulders' and flares' radii.
    double flare = 0;

    // Quarter circles are drawn as cubic curves with their control points this far along the tangents.
    static constexpr double kappa = 0.5523;

    // One closed outline for the rectangle; empty when the rectangle has no area.
    Path path(const PathRect& rect) const;
};

// The outline of a rectangle whose top corners have one radius and bottom corners another, each
// limited to half the shorter side.
Path roundedRectPath(const PathRect& rect, double topRadius, double bottomRadius);

} // namespace talvora
