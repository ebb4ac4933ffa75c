#include "ui/setup/OverlayStyleOption.h"

#include <algorithm>

namespace talvora {

OverlayStyleOptionText overlayStyleOptionText(RecordingOverlayChoice choice) {
    switch (choice) {
    case RecordingOverlayChoice::MinimalistNotch:
        return {"Minimalist top band",
                "A slim band at the top centre of the screen showing just the waveform. Never covers your "
                "app's toolbar."};
    case RecordingOverlayChoice::DropdownPill:
        return {"Drop-down pill",
                "A capsule that drops just below the top edge of the screen while recording. Larger and "
                "easier to see."};
    case RecordingOverlayChoice::NotchIsland:
        return {"Top-centre bar",
                "Sits flush at the top of the screen, also when idle. Hover to expand sideways; click "
                "for recent transcripts and quick actions."};
    case RecordingOverlayChoice::FloatingPill:
        return {"Floating pill",
                "A capsule you can anchor anywhere on screen. Live waveform; discard and finish "
                "appear on hover."};
    case RecordingOverlayChoice::MenuBarOnly:
        return {"Status area only",
                "No pill, no bar. The tray icon turns into a red dot while recording, its tool tip shows "
                "the time, and its menu stops the recording."};
    }
    return {};
}

std::string overlayStyleOptionWarning(RecordingOverlayChoice choice, bool menuBarIconHidden) {
    if (choice != RecordingOverlayChoice::MenuBarOnly || !menuBarIconHidden) return {};
    return "The tray icon is currently hidden, so recording will have no visible indicator at all. "
           "Sounds "
           "still play.";
}

namespace {

using Kind = PreviewShape::Kind;
using Fill = PreviewShape::Fill;

constexpr double kScreenRadius = 6;
constexpr double kWaveBarWidth = 1.5;
constexpr double kWaveSpacing = 1.5;
constexpr double kWaveHeight = 6;
constexpr double kWaveScales[] = {0.45, 0.9, 0.6, 1.0, 0.55};
constexpr double kWaveWidth = 5 * kWaveBarWidth + 4 * kWaveSpacing;

PreviewShape shape(Kind kind, Fill fill, double opacity, double x, double y, double width, double height,
                   double radius = 0) {
    PreviewShape s;
    s.kind = kind;
    s.fill = fill;
    s.opacity = opacity;
    s.x = x;
    s.y = y;
    s.width = width;
    s.height = height;
    s.radius = radius;
    return s;
}

PreviewShape capsule(Fill fill, double opacity, double x, double y, double width, double height) {
    return shape(Kind::RoundedRect, fill, opacity, x, y, width, height, std::min(width, height) / 2);
}

// The five bars of the small waveform, each centred vertically in a 6-point-high row at (x, y).
void addMiniWave(std::vector<PreviewShape>& shapes, double x, double y) {
    for (int i = 0; i < 5; ++i) {
        const double height = kWaveHeight * kWaveScales[i];
        shapes.push_back(capsule(Fill::White, 0.8, x + i * (kWaveBarWidth + kWaveSpacing),
                                 y + (kWaveHeight - height) / 2, kWaveBarWidth, height));
    }
}

} // namespace

std::vector<PreviewShape> overlayStylePreviewShapes(RecordingOverlayChoice style,
                                                    const OverlayStylePreviewMetrics& m) {
    std::vector<PreviewShape> shapes;
    // Everything is placed from the top centre of the frame.
    const auto centredX = [&m](double width) { return (m.frameWidth - width) / 2; };

    PreviewShape screen =
        shape(Kind::RoundedRect, Fill::Window, 1.0, 0, 0, m.frameWidth, m.frameHeight, kScreenRadius);
    screen.strokeWidth = 0.5;
    screen.strokeOpacity = 0.15;
    shapes.push_back(screen);
    shapes.push_back(
        shape(Kind::TopRounded, Fill::Primary, 0.10, 0, 0, m.frameWidth, m.menuBarHeight, kScreenRadius));

    constexpr double kToolbarMargin = 6, kToolbarSpacing = 3;
    const double toolWidth = (m.frameWidth - 2 * kToolbarMargin - 4 * kToolbarSpacing) / 5;
    for (int i = 0; i < 5; ++i)
        shapes.push_back(shape(Kind::RoundedRect, Fill::Primary, 0.18,
                               kToolbarMargin + i * (toolWidth + kToolbarSpacing), m.menuBarHeight + 4,
                               toolWidth, 5, 1.5));

    switch (style) {
    case RecordingOverlayChoice::MinimalistNotch: {
        const double band = m.notchWidth + 26;
        shapes.push_back(
            shape(Kind::BottomRounded, Fill::Black, 1.0, centredX(band), 0, band, m.notchHeight, 3));
        addMiniWave(shapes, centredX(kWaveWidth) - 16, 1);
        break;
    }
    case RecordingOverlayChoice::DropdownPill: {
        const double top = m.menuBarHeight + 5;
        shapes.push_back(capsule(Fill::Black, 1.0, centredX(44), top, 44, 13));
        addMiniWave(shapes, centredX(kWaveWidth), top + (13 - kWaveHeight) / 2);
        break;
    }
    case RecordingOverlayChoice::NotchIsland: {
        const double band = m.notchWidth + 44;
        shapes.push_back(
            shape(Kind::BottomRounded, Fill::Black, 1.0, centredX(band), 0, band, m.notchHeight, 3));
        shapes.push_back(shape(Kind::RoundedRect, Fill::White, 0.7, centredX(14) - 24, 3.25, 14, 1.5, 0.75));
        addMiniWave(shapes, centredX(kWaveWidth) + 24, 1);
        break;
    }
    case RecordingOverlayChoice::FloatingPill: {
        constexpr double top = 27;
        shapes.push_back(capsule(Fill::Black, 1.0, centredX(48), top, 48, 15));
        addMiniWave(shapes, centredX(kWaveWidth), top + (15 - kWaveHeight) / 2);
        break;
    }
    case RecordingOverlayChoice::MenuBarOnly: {
        // A recording dot and a timer at the right end of the menu bar, centred in its height.
        constexpr double kDot = 3, kBarWidth = 11, kSpacing = 1.5, kRightMargin = 5;
        const double top = (m.menuBarHeight - 3) / 2;
        const double left = m.frameWidth - kRightMargin - (kDot + kSpacing + kBarWidth);
        shapes.push_back(capsule(Fill::Red, 1.0, left, top, kDot, kDot));
        shapes.push_back(
            shape(Kind::RoundedRect, Fill::Primary, 0.55, left + kDot + kSpacing, top, kBarWidth, 3, 0.75));
        break;
    }
    }
    return shapes;
}

} // namespace talvora
