#include "ui/setup/OverlayStyleOption.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace talvora {
namespace {

using Choice = RecordingOverlayChoice;
using Fill = PreviewShape::Fill;
using ShapeKind = PreviewShape::Kind;

// Screen, top panel and five toolbar blocks.
constexpr size_t kCommonLayers = 7;

bool sameShape(const PreviewShape& a, const PreviewShape& b) {
    return a.kind == b.kind && a.fill == b.fill && a.opacity == b.opacity && a.x == b.x && a.y == b.y &&
           a.width == b.width && a.height == b.height && a.radius == b.radius;
}

std::vector<PreviewShape> styleLayer(Choice style, const OverlayStylePreviewMetrics& metrics = {}) {
    auto shapes = overlayStylePreviewShapes(style, metrics);
    return {shapes.begin() + kCommonLayers, shapes.end()};
}

// The five white bars of the small waveform, left to right.
std::vector<PreviewShape> waveBars(const std::vector<PreviewShape>& shapes) {
    std::vector<PreviewShape> bars;
    for (const auto& s : shapes)
        if (s.fill == Fill::White && s.opacity == 0.8) bars.push_back(s);
    return bars;
}

double centreY(const PreviewShape& s) { return s.y + s.height / 2; }
double centreX(const PreviewShape& s) { return s.x + s.width / 2; }

TEST(OverlayStyleOptionTest, OnlyTheMenuBarOnlyRowWarnsAndOnlyWhileTheIconIsHidden) {
    for (Choice choice : kAllRecordingOverlayChoices) {
        EXPECT_EQ(overlayStyleOptionWarning(choice, false), "") << rawValue(choice);
        const std::string hidden = overlayStyleOptionWarning(choice, true);
        if (choice == Choice::MenuBarOnly)
            EXPECT_EQ(hidden,
                      "The tray icon is currently hidden, so recording will have no visible indicator "
                      "at all. Sounds still play.");
        else
            EXPECT_EQ(hidden, "") << rawValue(choice);
    }
}

TEST(OverlayStyleOptionTest, EveryChoiceHasItsOwnTitleAndADescription) {
    std::set<std::string> titles;
    for (Choice choice : kAllRecordingOverlayChoices) {
        const auto text = overlayStyleOptionText(choice);
        EXPECT_FALSE(text.description.empty()) << rawValue(choice);
        titles.insert(text.title);
    }
    EXPECT_EQ(titles.size(), kAllRecordingOverlayChoices.size());
    EXPECT_EQ(overlayStyleOptionText(Choice::NotchIsland).title, "Top-centre bar");
    // What the tray icon does while recording: a tray icon is too small for the time, which its tool tip
    // shows instead.
    EXPECT_EQ(overlayStyleOptionText(Choice::MenuBarOnly).description,
              "No pill, no bar. The tray icon turns into a red dot while recording, its tool tip shows the "
              "time, and its menu stops the recording.");
}

TEST(OverlayStylePreviewTest, EveryStyleDrawsTheSameScreenAndOnlyTheLastLayerDiffers) {
    const auto reference = overlayStylePreviewShapes(Choice::FloatingPill);
    ASSERT_GT(reference.size(), kCommonLayers);
    // Screen with its faint outline, then the menu bar across the full width.
    EXPECT_EQ(reference[0].kind, ShapeKind::RoundedRect);
    EXPECT_EQ(reference[0].fill, Fill::Window);
    EXPECT_DOUBLE_EQ(reference[0].strokeWidth, 0.5);
    EXPECT_DOUBLE_EQ(reference[0].width, 110);
    EXPECT_DOUBLE_EQ(reference[0].height, 56);
    EXPECT_EQ(reference[1].kind, ShapeKind::TopRounded);
    EXPECT_DOUBLE_EQ(reference[1].radius, 6);
    EXPECT_DOUBLE_EQ(reference[1].width, 110);
    EXPECT_DOUBLE_EQ(reference[1].height, 8);
    // Five toolbar blocks 3 apart, 6 from either edge, 4 under the menu bar.
    EXPECT_DOUBLE_EQ(reference[2].x, 6);
    EXPECT_DOUBLE_EQ(reference[6].x + reference[6].width, 104);
    EXPECT_DOUBLE_EQ(reference[3].x - (reference[2].x + reference[2].width), 3);
    EXPECT_DOUBLE_EQ(reference[2].y, 12);
    // A screen without a camera housing: nothing black is drawn at its top but the overlay itself.
    for (size_t i = 0; i < kCommonLayers; ++i) EXPECT_NE(reference[i].fill, Fill::Black) << "layer " << i;
    EXPECT_EQ(reference[kCommonLayers].fill, Fill::Black);
    EXPECT_DOUBLE_EQ(reference[kCommonLayers].y, 27);
    for (Choice style : kAllRecordingOverlayChoices) {
        const auto shapes = overlayStylePreviewShapes(style);
        ASSERT_GT(shapes.size(), kCommonLayers) << rawValue(style);
        for (size_t i = 0; i < kCommonLayers; ++i)
            EXPECT_TRUE(sameShape(shapes[i], reference[i])) << rawValue(style) << " layer " << i;
        for (const auto& s : shapes) {
            EXPECT_GE(s.x, 0) << rawValue(style);
            EXPECT_LE(s.x + s.width, 110 + 1e-9) << rawValue(style);
            EXPECT_GE(s.y, 0) << rawValue(style);
            EXPECT_LE(s.y + s.height, 56) << rawValue(style);
        }
    }
}

TEST(OverlayStylePreviewTest, BandsAreCentredUnderTheMenuBarWithTheWaveformCentredInThem) {
    struct BandCase {
        Choice style;
        double bandWidth;
        double waveOffset; // horizontal offset of the waveform from the centre
    };
    for (const auto& c :
         {BandCase{Choice::MinimalistNotch, 52, -16}, BandCase{Choice::NotchIsland, 70, 24}}) {
        const auto layer = styleLayer(c.style);
        const PreviewShape& band = layer.front();
        EXPECT_EQ(band.kind, ShapeKind::BottomRounded);
        EXPECT_DOUBLE_EQ(band.width, c.bandWidth);
        EXPECT_DOUBLE_EQ(centreX(band), 55);
        EXPECT_DOUBLE_EQ(band.y, 0);
        const auto bars = waveBars(layer);
        ASSERT_EQ(bars.size(), 5u);
        const double waveCentre = (bars.front().x + bars.back().x + bars.back().width) / 2;
        EXPECT_DOUBLE_EQ(waveCentre, 55 + c.waveOffset) << rawValue(c.style);
        // The tallest bar is 6 high, 1 below the top: centred in the 8-point band.
        EXPECT_DOUBLE_EQ(bars[3].height, 6);
        for (const auto& bar : bars) EXPECT_DOUBLE_EQ(centreY(bar), 4) << rawValue(c.style);
    }
    // The island's small text bar sits 3.25 down, centred in the band as well.
    const auto island = styleLayer(Choice::NotchIsland);
    EXPECT_DOUBLE_EQ(island[1].y, 3.25);
    EXPECT_DOUBLE_EQ(centreY(island[1]), 4);
    EXPECT_DOUBLE_EQ(centreX(island[1]), 55 - 24);
}

TEST(OverlayStylePreviewTest, CapsulesSitBelowTheMenuBarWithTheWaveformCentredOnThem) {
    struct CapsuleCase {
        Choice style;
        double top, width, height;
    };
    for (const auto& c :
         {CapsuleCase{Choice::DropdownPill, 13, 44, 13}, CapsuleCase{Choice::FloatingPill, 27, 48, 15}}) {
        const auto layer = styleLayer(c.style);
        const PreviewShape& capsule = layer.front();
        EXPECT_DOUBLE_EQ(capsule.y, c.top) << rawValue(c.style);
        EXPECT_DOUBLE_EQ(capsule.width, c.width);
        EXPECT_DOUBLE_EQ(capsule.height, c.height);
        EXPECT_DOUBLE_EQ(capsule.radius, c.height / 2);
        EXPECT_DOUBLE_EQ(centreX(capsule), 55);
        const auto bars = waveBars(layer);
        ASSERT_EQ(bars.size(), 5u);
        EXPECT_DOUBLE_EQ((bars.front().x + bars.back().x + bars.back().width) / 2, 55);
        for (const auto& bar : bars) EXPECT_DOUBLE_EQ(centreY(bar), centreY(capsule)) << rawValue(c.style);
    }
    // The floating capsule stays clear of the toolbar row (which ends 17 points down).
    EXPECT_GT(styleLayer(Choice::FloatingPill).front().y, 17);
}

TEST(OverlayStylePreviewTest, MenuBarOnlyKeepsItsDotAndTimerCentredInAnyMenuBarHeight) {
    for (double menuBar : {3.0, 8.0, 11.0, 20.0}) {
        OverlayStylePreviewMetrics metrics;
        metrics.menuBarHeight = menuBar;
        const auto layer = styleLayer(Choice::MenuBarOnly, metrics);
        ASSERT_EQ(layer.size(), 2u);
        const PreviewShape& dot = layer[0];
        const PreviewShape& timer = layer[1];
        EXPECT_EQ(dot.fill, Fill::Red);
        EXPECT_DOUBLE_EQ(dot.width, 3);
        EXPECT_DOUBLE_EQ(centreY(dot), menuBar / 2) << menuBar;
        EXPECT_DOUBLE_EQ(centreY(timer), menuBar / 2) << menuBar;
        EXPECT_DOUBLE_EQ(timer.x - (dot.x + dot.width), 1.5);
        EXPECT_DOUBLE_EQ(timer.x + timer.width, 110 - 5);
    }
}

} // namespace
} // namespace talvora
